#!/usr/bin/env bash
# Installs the Debian packages of a build on a fresh Debian 12 root, made with
# debootstrap from the Debian mirror this machine's apt uses, with the
# system's package tool (apt-get), and tries them there as a user would: the
# programs run (kitlevel records a level), `man kitlevel` shows the page, the C consumer builds with
# pkg-config against the installed library (shared and archive) and edits a
# profile, and the DOS package is in /usr/share/morvek-dos.
#
#   tests/install/debian_root.sh DEB_DIR SOURCE_DIR   (as root)
#
# Needs root and debootstrap, and reaches Debian's package registry only.
# Exits 77 (skipped) when it is not root, debootstrap is missing or the
# mirror cannot be reached. Takes about a minute on a fast link (a download of about 100 MB).
set -euo pipefail
debs=$1
source_dir=$2

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "not root (debootstrap and chroot need root)"
command -v debootstrap >/dev/null || skip "debootstrap is not installed"
shopt -s nullglob
packages=("$debs"/*.deb)
[ ${#packages[@]} -gt 0 ] || { echo "FAIL no packages in $debs (cmake --build build --target deb)"; exit 1; }

# The mirror of this machine's own apt configuration.
mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v security | head -n 1 || true)
if [ -z "$mirror" ]; then
  mirror=$(sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\) bookworm .*/\2/p' /etc/apt/sources.list 2>/dev/null | head -n 1 || true)
fi
[ -n "$mirror" ] || skip "no Debian mirror in this machine's apt sources"
if ! timeout 20 bash -c 'exec 3<>/dev/tcp/$0/80' "$(sed -E 's|^[a-z]+://([^/:]+).*|\1|' <<<"$mirror")" 2>/dev/null; then
  skip "the Debian mirror $mirror cannot be reached"
fi

root=$(mktemp -d /tmp/morvek-debian-root-XXXXXX)
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT

echo "== a Debian 12 root in $root (debootstrap, minbase)"
if ! debootstrap --variant=minbase bookworm "$root" "$mirror" > "$root.log" 2>&1; then
  tail -n 20 "$root.log"
  rm -f "$root.log"
  echo "FAIL debootstrap could not make the root"
  exit 1
fi
rm -f "$root.log"
mount -t proc proc "$root/proc"
mkdir -p "$root/tmp/debs" "$root/tmp/consumer"
cp "${packages[@]}" "$root/tmp/debs/"
cp "$source_dir/tests/install/consumer/consumer.c" "$root/tmp/consumer/"
cp "$source_dir/sample/C/NET/ETC/MORVEK.INI" "$root/tmp/consumer/SAMPLE.INI"

failed=0
fail() { echo "FAIL $*"; failed=1; }
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

echo "== apt-get install the packages (and man-db, gcc, pkg-config to try them)"
if ! in_root bash -c 'export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends /tmp/debs/*.deb man-db gcc libc6-dev pkg-config' \
    > "$root/tmp/apt.log" 2>&1; then
  tail -n 20 "$root/tmp/apt.log"
  echo "FAIL apt-get could not install the packages"
  exit 1
fi

for program in kitlevel lodrant ravvel profile; do
  out=$(in_root "$program" '/?' 2>&1) || fail "$program /?: $out"
done
# kitlevel records a level in a copy of the sample profile.
mkdir -p "$root/tmp/etc"
cp "$root/tmp/consumer/SAMPLE.INI" "$root/tmp/etc/MORVEK.INI"
out=$(in_root bash -c 'cd /tmp && ETC=/tmp/etc kitlevel Tesk 2.1' 2>&1) || fail "kitlevel Tesk 2.1: $out"
grep -q '^   Tesk = 2\.1' "$root/tmp/etc/MORVEK.INI" || fail "kitlevel Tesk 2.1: the profile does not hold it ($out)"
page=$(in_root man -P cat kitlevel 2>&1) || fail "man kitlevel: $page"
grep -q KITLEVEL <<<"$page" || grep -qi kitlevel <<<"$page" || fail "man kitlevel shows no page"
for file in MORVEK.ZIP MORVEK.IMG; do
  if grep -q morvek-dos <<<"$(ls "$debs")"; then
    [ -s "$root/usr/share/morvek-dos/$file" ] || fail "not installed: /usr/share/morvek-dos/$file"
  fi
done

expected='Adapter NE2000, Ambra level 2'
for form in shared static; do
  flags='$(pkg-config --cflags --libs morvek)'
  [ $form = static ] && flags='-static $(pkg-config --static --cflags --libs morvek)'
  out=$(in_root bash -c "cd /tmp/consumer && cc -std=c99 -o consumer-$form consumer.c $flags &&
                         cp SAMPLE.INI $form.ini && ./consumer-$form $form.ini" 2>&1) || fail "C consumer ($form): $out"
  [ "$out" = "$expected" ] || fail "C consumer ($form): '$out', expected '$expected'"
  grep -q 'Tesk = 2.1' "$root/tmp/consumer/$form.ini" || fail "C consumer ($form): the profile does not hold Tesk"
done

[ $failed = 0 ] && echo "Debian 12 root: the packages installed with apt-get; the programs ran, man kitlevel worked, the C consumer built (shared and static) and edited the profile"
exit $failed
