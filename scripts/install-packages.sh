#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, where missing.
# Only root can install; anyone else is told what is missing.
set -euo pipefail
packages=(cmake g++ make libgtest-dev dosbox clang libclang-rt-14-dev ninja-build zip mtools dosfstools pkg-config groff-base)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
# Node and npm run DOSBox-X for the tests; any installation of them serves.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "== installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "missing Debian packages (run as root to install them): ${missing[*]}" >&2
fi
