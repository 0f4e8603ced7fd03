#!/usr/bin/env bash
# Installs the Debian packages (Debian 12) the build and the tests need, where
# missing, without the packages they only recommend. Only root can install:
# anyone else is shown the one command to run as root, and the script fails.
set -euo pipefail
# One package a line.
packages=(
  cmake
  g++
  make
  ninja-build
  pkg-config
  libgtest-dev
  clang
  clang-format
  libclang-rt-14-dev
  python3
  dosbox
  zip
  mtools
  dosfstools
  groff-base
  dpkg-dev
  file
  lintian
  # The benchmarks only (scripts/bench.sh): Google Benchmark, the C INI
  # parser they are measured against, the system-call counts.
  libbenchmark-dev
  libinih-dev
  strace
)
missing=()
for p in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null)" = "ii " ] || missing+=("$p")
done
# Node and npm run DOSBox-X for the tests; any installation of them serves.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

install="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" != 0 ]; then
  echo "ERROR:  missing Debian packages: ${missing[*]}" >&2
  echo "Install them as root (a fresh Debian has no sudo), then run this again:" >&2
  echo "  su -c 'apt-get update && $install'" >&2
  exit 1
fi

echo "== installing ${#missing[@]} packages and what they need: ${missing[*]}"
echo "   updating the package lists"
apt-get update -qq
# What apt will do, in its own figures, before it starts.
plan=$(LC_ALL=C apt-get install --assume-no --no-install-recommends "${missing[@]}" 2>/dev/null || true)
count=$(sed -n 's/^.* \([0-9]*\) newly installed.*$/\1/p' <<<"$plan")
download=$(sed -n 's/^Need to get \([^ ]* [kMG]*B\).*$/\1/p' <<<"$plan")
disk=$(sed -n 's/^After this operation, \([^ ]* [kMG]*B\) of additional.*$/\1/p' <<<"$plan")
echo "   apt-get will install ${count:-?} packages: ${download:-?} to download, ${disk:-?} on disk"
log=$(mktemp /tmp/morvek-apt-XXXXXX.log)
# A line for every 50 packages set up, so that a long install is not silent.
if ! DEBIAN_FRONTEND=noninteractive $install -o Dpkg::Use-Pty=0 2>&1 | tee "$log" |
     awk '/^Setting up / && ++n % 50 == 0 { print "   " n " packages set up"; fflush() }'; then
  tail -n 20 "$log" >&2
  echo "ERROR:  apt-get could not install the packages; its output is in $log" >&2
  exit 1
fi
rm -f "$log"
echo "   installed"
