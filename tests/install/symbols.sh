#!/usr/bin/env bash
# Installs the build into a scratch prefix and compares the names the
# installed profile library exports, archive and shared library, with the
# functions its header declares: the same names, and nothing else (no
# internal name, no data, no fault-injection hook). Checks the shared
# library's SONAME and the version of its names too.
#
#   tests/install/symbols.sh BUILD_DIR SOURCE_DIR MAJOR_VERSION
set -euo pipefail
build=$1
source_dir=$2
major=$3

scratch=$(mktemp -d /tmp/morvek-symbols-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

failed=0
fail() { echo "FAIL $*"; failed=1; }

# The header's functions: every line that starts with a return type and a
# name followed by "(".
header=$prefix/include/morvek/profile/profile.h
[ -f "$header" ] || { echo "FAIL not installed: $header"; exit 1; }
sed -n -E 's/^(int16_t|void|const char|ProfileFailure) \**([A-Za-z_][A-Za-z0-9_]*)\(.*/\2/p' "$header" |
  sort > "$scratch/header"
[ -s "$scratch/header" ] || fail "no function found in $header"

archive=$(find "$prefix" -name libmorvek_profile.a)
shared=$(find "$prefix" -name "libmorvek_profile.so.$major")
[ -n "$archive" ] || fail "not installed: libmorvek_profile.a"
[ -n "$shared" ] || fail "not installed: libmorvek_profile.so.$major"

compare() {
  local what=$1 list=$2
  if ! diff -u "$scratch/header" "$list" > "$scratch/diff"; then
    fail "$what exports other names than the header declares (- header, + $what):"
    sed -n '3,$p' "$scratch/diff"
  fi
}

if [ -n "$archive" ]; then
  # Every name defined and visible to a program that links the archive.
  nm -g --defined-only "$archive" | awk 'NF == 3 { print $3 }' | sort > "$scratch/archive"
  compare archive "$scratch/archive"
  # Every one a function.
  kinds=$(nm -g --defined-only "$archive" | awk 'NF == 3 { print $2 }' | sort -u | tr '\n' ' ')
  [ "$kinds" = "T " ] || fail "archive: symbol kinds $kinds, expected only T (functions)"
  # The fault-injection interface is not in it, even as a local name.
  hooks=$(nm -C "$archive" | grep -cE 'HostFault::(Arm\(|ArmExit|ArmFromText|Reset|SetCrashHandler|CallCount)' || true)
  [ "$hooks" = 0 ] || fail "archive: holds the fault-injection interface ($hooks names)"
fi
if [ -n "$shared" ]; then
  # The dynamic symbols it defines, less the version node itself.
  nm -D --defined-only "$shared" | awk 'NF == 3 && $2 != "A" { print $3 }' > "$scratch/versioned"
  sed 's/@@MORVEK_PROFILE_1$//' "$scratch/versioned" | sort > "$scratch/shared"
  compare "shared library" "$scratch/shared"
  unversioned=$(grep -vc '@@MORVEK_PROFILE_1$' "$scratch/versioned" || true)
  [ "$unversioned" = 0 ] || fail "shared library: $unversioned names without the version MORVEK_PROFILE_1"
  soname=$(readelf -d "$shared" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  [ "$soname" = "libmorvek_profile.so.$major" ] || fail "shared library: SONAME '$soname'"
  [ -L "$(dirname "$shared")/libmorvek_profile.so" ] || fail "no link libmorvek_profile.so for the linker"
fi

[ $failed = 0 ] && echo "installed library: archive and shared library export the $(wc -l < "$scratch/header") functions of the header, nothing else"
exit $failed
