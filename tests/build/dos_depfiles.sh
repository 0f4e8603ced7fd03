#!/usr/bin/env bash
# Checks that the DOS build follows its header dependencies: builds the DOS
# programs once with the given CMake generator in a scratch copy of the
# sources, touches shared headers and rebuilds, and checks which .COM files
# were made again.
#
#   tests/build/dos_depfiles.sh SOURCE_DIR GENERATOR     (Ninja, "Unix Makefiles")
#
# Exits 77 (skipped) when the generator's tool is missing, unless CI=true.
set -euo pipefail
source_dir=$1
generator=$2
case $generator in
  Ninja) tool=ninja ;;
  *) tool=make ;;
esac
if ! command -v "$tool" >/dev/null; then
  echo "$tool is not installed"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi

scratch=$(mktemp -d /tmp/morvek-depfiles-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# The sources without any build tree or repository data.
tar -C "$source_dir" --exclude='./build*' --exclude='./.git' -cf - . | tar -C "$scratch" -xf -
mkdir "$scratch/out"
cmake -S "$scratch" -B "$scratch/out" -G "$generator" -DMORVEK_DOS=ON >/dev/null
cmake --build "$scratch/out" --target dos_programs -j4 >/dev/null
dos=$scratch/out/dos
programs=(KITLEVEL LODRANT RAVVEL PROFILE)

failed=0
# Touches a file, rebuilds, and compares the rebuilt programs with the
# expected ones: one "yes" or "no" for each of programs, in order.
check() {
  local touched=$1; shift
  local expected=("$@")
  sleep 1
  touch "$scratch/$touched"
  cmake --build "$scratch/out" --target dos_programs -j4 >/dev/null
  local i got
  for i in "${!programs[@]}"; do
    if [ -n "$(find "$dos/${programs[$i]}.COM" -newer "$scratch/$touched")" ]; then got=yes; else got=no; fi
    if [ "$got" != "${expected[$i]}" ]; then
      echo "FAIL after touching $touched: ${programs[$i]}.COM rebuilt: $got, expected ${expected[$i]}"
      failed=1
    fi
  done
}

# Nothing changed: nothing is made again.
check README.md no no no no
# The platform interface is seen by every program.
check platform/platform.h yes yes yes yes
# The library's internal header only by the programs that carry the library.
check profile/profile_internal.h yes no no yes
# The text helpers' header, included by the shared sources of every program.
check common/text.h yes yes yes yes

if [ $failed = 0 ]; then
  echo "DOS header dependencies ($generator): every touched header rebuilt exactly the programs that include it"
fi
exit $failed
