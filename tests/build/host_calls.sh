#!/usr/bin/env bash
# Checks that the host layer makes every system call through its fault
# wrappers: no object of platform/host but host_faults refers to a function
# of the C library other than the few that make no system call (memory and
# string functions, snprintf, errno), nor to the parts of the C++ library
# that make them. A call added anywhere else names its object and the
# function.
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

# The C library's functions (its dynamic symbols), of which an object may
# call without a wrapper only those that make no system call: the memory and
# string functions, snprintf, errno, the stack guard. Of the C++ library, the
# parts that make system calls (files, threads, clocks) are refused too.
libc=$(g++ -print-file-name=libc.so.6 2>/dev/null || true)
if [ ! -f "$libc" ]; then
  echo "the C library (libc.so.6) was not found"
  exit 1
fi
declare -A library
while read -r symbol; do library[$symbol]=1; done < <(nm -D --defined-only "$libc" | awk '{print $NF}' | sed 's/@.*//')
allowed='^(__errno_location|__stack_chk_fail|mem(cpy|cmp|move|set|chr)|str(len|cmp|ncmp|chr|rchr)|snprintf|__cxa_.*)$'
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
    if { [ -n "${library[$symbol]:-}" ] && ! [[ $symbol =~ $allowed ]]; } || [[ $symbol =~ $denied ]]; then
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
