#!/usr/bin/env bash
# Checks that the host layer makes every system call through its fault
# wrappers: no object of platform/host but host_faults refers to a C library
# function other than the few that make no system call (memory and string
# functions, snprintf, errno) or to the C++ runtime's. A call added anywhere
# else names its object and the function.
#
#   tests/build/host_calls.sh OBJECT...      (the objects of platform_host;
#                                             a CMake list of them is split)
#
# Exits 77 (skipped) when nm is missing, unless CI=true.
set -euo pipefail
if ! command -v nm >/dev/null; then
  echo "nm is not installed"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi

# What an object may refer to without a wrapper: the C++ runtime and the
# standard library's strings and containers (mangled names, but not the
# library parts that make system calls: files, threads, clocks), errno, the
# memory and string functions, snprintf, the sanitizers' hooks.
allowed='^(_Z|_GLOBAL_OFFSET_TABLE_$|__dso_handle$|__cxa_|_Unwind_|__gxx_personality_v0$|__errno_location$|__stack_chk_fail$|mem(cpy|cmp|move|set|chr)$|str(len|cmp|ncmp|chr|rchr)$|snprintf$|__asan_|__ubsan_|__sanitizer_|__tsan_)'
denied='^_Z.*(filesystem|thread|chrono|fstream|this_thread)'
failed=0
checked=0
IFS=';' read -r -a objects <<<"$(IFS=';'; echo "$*")"
for object in "${objects[@]}"; do
  case $(basename "$object") in host_faults.*) continue ;; esac
  checked=$((checked + 1))
  symbols=$(nm -u "$object" | awk '{print $NF}')
  while read -r symbol; do
    [ -n "$symbol" ] || continue
    if ! [[ $symbol =~ $allowed ]] || [[ $symbol =~ $denied ]]; then
      echo "$(basename "$object"): calls $symbol outside the fault wrappers (host_faults.h)"
      failed=1
    fi
  done <<<"$symbols"
done
if [ "$checked" -eq 0 ]; then
  echo "no object of the host layer was given"
  exit 1
fi
[ "$failed" -eq 0 ] && echo "$checked objects of the host layer: every system call through the fault wrappers"
exit $failed
