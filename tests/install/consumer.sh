#!/usr/bin/env bash
# Installs the build into a scratch prefix, builds a small consumer program
# against the installed profile library (through find_package and through
# pkg-config) and runs each build on a copy of the sample profile.
#
#   tests/install/consumer.sh BUILD_DIR SOURCE_DIR
#
# Exits 77 (skipped) when pkg-config is missing, unless CI=true.
set -euo pipefail
build=$1
source_dir=$2
if ! command -v pkg-config >/dev/null; then
  echo "pkg-config is not installed"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi

scratch=$(mktemp -d /tmp/morvek-install-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

failed=0
fail() { echo "FAIL $*"; failed=1; }

for path in bin/kitlevel bin/lodrant bin/ravvel bin/profile include/morvek/profile/profile.h \
            share/man/man1/profile.1 share/man/man1/kitlevel.1 share/man/man1/lodrant.1 share/man/man1/ravvel.1; do
  [ -f "$prefix/$path" ] || fail "not installed: $path"
done
# Only the public header: the library's internals stay out of the prefix.
headers=$(cd "$prefix/include" && find . -type f | sort | tr '\n' ' ')
[ "$headers" = "./morvek/profile/profile.h " ] || fail "installed headers: $headers"

# The sample profile, and what it holds once Tesk 2.1 is recorded: a new
# entry at the end of its section, everything else byte for byte.
sample=$source_dir/sample/C/NET/ETC/MORVEK.INI
expected_profile=$scratch/expected.ini
{ cat "$sample"; printf '   Tesk = 2.1\r\n'; } > "$expected_profile"
expected_output='Adapter NE2000, Ambra level 2'

# Runs one build of the consumer on a fresh copy of the sample profile.
run() {
  local how=$1 program=$2
  local profile=$scratch/$how.ini
  cp "$sample" "$profile"
  local output status=0
  output=$("$program" "$profile") || status=$?
  [ $status = 0 ] || fail "$how: exit status $status ($output)"
  [ "$output" = "$expected_output" ] || fail "$how: output '$output', expected '$expected_output'"
  cmp -s "$profile" "$expected_profile" || fail "$how: the profile holds $(od -c "$profile" | head -20)"
}

# find_package(morvek CONFIG) and morvek::profile.
cmake -S "$source_dir/tests/install/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
run find_package "$scratch/consumer/consumer"
# The installed library takes no faults from the test hook's variable.
MORVEK_FAULT=write:1:EIO,rename:1:EIO run fault-variable "$scratch/consumer/consumer"

# pkg-config, in a plain compiler command line.
pc_dir=$(dirname "$(find "$prefix" -name morvek.pc)")
flags=$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs morvek)
c++ -std=c++17 -o "$scratch/consumer-pc" "$source_dir/tests/install/consumer/consumer.cpp" $flags
run pkg-config "$scratch/consumer-pc"

[ $failed = 0 ] && echo "installed library: the consumer built through find_package and pkg-config and edited the profile"
exit $failed
