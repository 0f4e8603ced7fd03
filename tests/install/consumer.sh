#!/usr/bin/env bash
# Installs the build into a scratch prefix, builds small consumer programs in
# C and C++ against the installed profile library, shared and archive
# (through find_package and through pkg-config), and runs each build on a
# copy of the sample profile.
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

# Which library a program loads: the shared one, or none (the archive).
check_form() {
  local how=$1 program=$2 form=$3 needed
  needed=$(readelf -d "$program" | grep -c 'NEEDED.*libmorvek_profile\.so\.1' || true)
  case $form in
    shared) [ "$needed" = 1 ] || fail "$how: does not load libmorvek_profile.so.1" ;;
    static) [ "$needed" = 0 ] || fail "$how: loads libmorvek_profile.so.1, expected the archive" ;;
  esac
}

# find_package(morvek CONFIG) and morvek::profile: the shared library, and
# with MORVEK_PROFILE_STATIC the archive; in C, in C++, and with the names of
# the program's own.
for form in shared static; do
  static=OFF
  [ $form = static ] && static=ON
  dir=$scratch/consumer-$form
  cmake -S "$source_dir/tests/install/consumer" -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" \
        -DMORVEK_PROFILE_STATIC=$static >/dev/null
  cmake --build "$dir" >/dev/null
  for program in consumer_c consumer_cpp own_names; do
    check_form "find_package $form $program" "$dir/$program" $form
    run "find_package-$form-$program" "$dir/$program"
  done
done
# The installed library takes no faults from the test hook's variable.
MORVEK_FAULT=write:1:EIO,rename:1:EIO run fault-variable-shared "$scratch/consumer-shared/consumer_c"
MORVEK_FAULT=write:1:EIO,rename:1:EIO run fault-variable-static "$scratch/consumer-static/consumer_c"

# pkg-config, in a plain compiler command line, as a user under a prefix
# types it: the shared library, and with --static (and the compiler's
# -static) the archive.
pc_file=$(find "$prefix" -name morvek.pc)
[ -n "$pc_file" ] || { fail "not installed: morvek.pc"; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc_file")
libdir=$(dirname "$PKG_CONFIG_PATH")
consumer=$source_dir/tests/install/consumer
cc -std=c99 -o "$scratch/pc-shared-c" "$consumer/consumer.c" $(pkg-config --cflags --libs morvek)
c++ -std=c++11 -o "$scratch/pc-shared-cpp" "$consumer/consumer.cpp" $(pkg-config --cflags --libs morvek)
cc -std=c99 -static -o "$scratch/pc-static-c" "$consumer/consumer.c" $(pkg-config --static --cflags --libs morvek)
c++ -std=c++11 -static -o "$scratch/pc-static-cpp" "$consumer/consumer.cpp" $(pkg-config --static --cflags --libs morvek)
for form in shared static; do
  for lang in c cpp; do
    check_form "pkg-config $form $lang" "$scratch/pc-$form-$lang" $form
    LD_LIBRARY_PATH=$libdir run "pkg-config-$form-$lang" "$scratch/pc-$form-$lang"
  done
done

[ $failed = 0 ] && echo "installed library: the consumers in C and C++ built against the shared library and the archive, through find_package and pkg-config, and edited the profile"
exit $failed
