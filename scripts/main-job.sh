#!/usr/bin/env bash
# The main job on the sample package tree shipped in sample/: builds the
# programs, copies the tree to a scratch directory (the shipped tree stays as
# it is), records the Tesk kit's level with kitlevel and shows the profile.
# Then the same job runs in DOS, under DOSBox. Run as root on a fresh machine,
# it first installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
"$root/scripts/install-packages.sh"
# One line for the build; its output only when it fails.
echo "== building (build/)"
log=$(mktemp /tmp/morvek-build-XXXXXX.log)
if ! { cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build "$root/build" -j"$(nproc 2>/dev/null || echo 2)"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "ERROR:  the build failed (its output is above, and in $log)" >&2
  exit 1
fi
rm -f "$log"
echo

scratch=$(mktemp -d /tmp/morvek-sample-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cp -r "$root/sample/." "$scratch/"

etc="$scratch/C/NET/ETC"
echo "== host: the profile before"
cat "$etc/MORVEK.INI"
echo "== host: ETC=$etc kitlevel TESK 2.1"
ETC="$etc" "$root/build/host/kitlevel" TESK 2.1
echo "== host: the profile after"
cat "$etc/MORVEK.INI"

echo
if command -v dosbox >/dev/null; then
  echo "== DOS (DOSBox)"
  "$root/tests/dosbox/main-job.sh" "$root/build"
else
  echo "dosbox is not installed: run this as root to install it and see the job in DOS" >&2
  exit 1
fi
