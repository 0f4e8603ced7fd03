#!/usr/bin/env bash
# Makes the Debian packages of the build (its CPack configuration, as the
# target deb does) into a scratch directory, checks that each holds what it
# is for, and runs lintian on them: any error fails, warnings are shown.
#
#   tests/install/debian_lint.sh BUILD_DIR VERSION
#
# Exits 77 (skipped) when lintian or dpkg-deb is missing, unless CI=true.
set -euo pipefail
build=$1
version=$2
for tool in lintian dpkg-deb dpkg-shlibdeps; do
  if ! command -v $tool >/dev/null; then
    echo "$tool is not installed"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done

scratch=$(mktemp -d /tmp/morvek-deb-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
if ! cpack --config "$build/CPackConfig.cmake" -B "$scratch" > "$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAIL cpack could not make the packages"
  exit 1
fi

failed=0
fail() { echo "FAIL $*"; failed=1; }

# holds PACKAGE ARCH PATH...: the package is there and holds every PATH.
holds() {
  local package=$1 arch=$2
  shift 2
  local deb=$scratch/${package}_${version}_${arch}.deb
  [ -f "$deb" ] || { fail "no package $package ($(basename "$deb"))"; return; }
  dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' > "$scratch/$package.files"
  for path in "$@" /usr/share/doc/$package/copyright /usr/share/doc/$package/changelog.gz; do
    grep -qx "$path" "$scratch/$package.files" || fail "$package does not hold $path"
  done
}
arch=$(dpkg --print-architecture)
holds morvek "$arch" /usr/bin/kitlevel /usr/bin/lodrant /usr/bin/ravvel /usr/bin/profile \
      /usr/share/man/man1/kitlevel.1.gz /usr/share/man/man1/lodrant.1.gz \
      /usr/share/man/man1/ravvel.1.gz /usr/share/man/man1/profile.1.gz
holds libmorvek-profile1 "$arch" "$(sed -n 's/^libdir=\${prefix}//p' "$build/morvek.pc" | sed 's|^|/usr|')/libmorvek_profile.so.1"
holds libmorvek-profile-dev "$arch" /usr/include/morvek/profile/profile.h
for name in libmorvek_profile.a libmorvek_profile.so pkgconfig/morvek.pc cmake/morvek/morvekConfig.cmake; do
  grep -q "/$name\$" "$scratch/libmorvek-profile-dev.files" 2>/dev/null || fail "libmorvek-profile-dev does not hold $name"
done
if grep -q "Install component: dos" "$scratch/cpack.log"; then
  holds morvek-dos all /usr/share/morvek-dos/MORVEK.ZIP /usr/share/morvek-dos/MORVEK.IMG
fi
# The runtime package says which package a program linked with it needs.
shlibs=$(dpkg-deb --ctrl-tarfile "$scratch/libmorvek-profile1_${version}_$arch.deb" | tar -xO ./shlibs 2>/dev/null || true)
[ "$shlibs" = "libmorvek_profile 1 libmorvek-profile1 (>= $version)" ] || fail "libmorvek-profile1's shlibs: '$shlibs'"

lintian --tag-display-limit 0 "$scratch"/*.deb > "$scratch/lintian.txt" 2>&1 || true
grep -v '^running with root privileges' "$scratch/lintian.txt" || true
if grep -q '^E: ' "$scratch/lintian.txt"; then
  fail "lintian reports errors (above)"
fi
[ $failed = 0 ] && echo "Debian packages: $(cd "$scratch" && ls *.deb | tr '\n' ' ')built; lintian reports no errors"
exit $failed
