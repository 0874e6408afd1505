#!/usr/bin/env bash
# Install, upgrade and purge in a clean Debian chroot made here with mmdebstrap from the Debian
# mirror this machine's apt is configured with: the previous release (the one package made with
# CPack, built from the last commit before debian/ came), then an upgrade to the packages
# scripts/package made, then purge; every dependency comes from the mirror, none from this
# machine. Exit 77 (skipped) with the reason where the tools cannot run.
#   chroot_test.sh PACKAGE_DIR SOURCE_DIR
set -euo pipefail
pkg=$1
src=$2
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "making a chroot needs root"
command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed"
# The machine's own apt sources: the mirror and suites it uses.
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -s "$f" ] && grep -qE '^(deb |Types:.*deb)' "$f" && sources+=("$f")
done
[ ${#sources[@]} -gt 0 ] || skip "this machine's apt names no Debian mirror"
. /etc/os-release
suite=${VERSION_CODENAME:-}
[ -n "$suite" ] || skip "no VERSION_CODENAME in /etc/os-release"

version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
work=$(mktemp -d "${TMPDIR:-/tmp}/orv-chroot-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/debs/new" "$work/debs/previous"
for p in orvantide liborvantide1 liborvantide-dev; do
  cp "$pkg/${p}_${version}_${arch}.deb" "$work/debs/new/" || fail "no ${p}_${version}_${arch}.deb in $pkg"
done

# The previous release, from git: the commit before debian/ first appeared, packaged its way.
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  first=$(git -C "$src" rev-list --reverse HEAD -- debian/changelog | head -n 1)
  [ -n "$first" ] || fail "debian/changelog is in no commit"
  previous=$(git -C "$src" rev-parse "$first^")
  cache=$src/build-package/previous/$previous
  if ! ls "$cache"/orvantide_*.deb >/dev/null 2>&1; then
    rm -rf "$cache" && mkdir -p "$cache/src"
    git -C "$src" archive "$previous" | tar -x -C "$cache/src"
    "$cache/src/scripts/package" --build-dir "$cache/build" --out "$cache" >"$cache/build.log" 2>&1 ||
      { tail -n 30 "$cache/build.log" >&2; fail "the previous release ($previous) does not build"; }
  fi
  cp "$cache"/orvantide_*.deb "$work/debs/previous/"
else
  echo "note: no git history here, so no previous release: install and purge only"
fi

cat >"$work/debs/inside.sh" <<'INSIDE'
#!/bin/bash
# Runs inside the chroot: /tmp/debs holds previous/ and new/.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
fail() { echo "FAIL (in the chroot): $*" >&2; exit 1; }
snapshot() {  # every file outside what apt, dpkg, logs and the test itself keep
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /run -o -path /var/cache \
    -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/log -o -path /var/lib/systemd \) -prune -o -print |
    grep -vxE '/etc/(passwd|group|shadow|gshadow|subuid|subgid)-?|/etc/ld.so.cache|/var/lib/ucf.*' | sort
}
apt-get update -qq
# What our packages need from the archive, installed first: the comparison after the purge is
# then of our own files alone.
ours='orvantide|liborvantide1|liborvantide-dev'
needs=$(for deb in /tmp/debs/previous/*.deb /tmp/debs/new/*.deb; do
    [ -e "$deb" ] && dpkg-deb -f "$deb" Depends
  done | tr ',' '\n' | sed 's/^ *//' | grep -vE "^($ours)( |$)" | grep . | sort -u | paste -sd, -)
apt-get satisfy -y -qq --no-install-recommends "$needs" >/tmp/apt.log || { cat /tmp/apt.log; fail "the dependencies from the archive"; }
snapshot >/tmp/before.txt
cd /tmp
if ls /tmp/debs/previous/*.deb >/dev/null 2>&1; then
  echo "== install the previous release"
  apt-get install -y -qq --no-install-recommends /tmp/debs/previous/*.deb >/tmp/apt.log || { cat /tmp/apt.log; fail "install of the previous release"; }
  orvantide new /tmp/before.orvd >/dev/null || fail "the previous release does not run"
  echo "== upgrade"
fi
apt-get install -y -qq --no-install-recommends /tmp/debs/new/*.deb >/tmp/apt.log || { cat /tmp/apt.log; fail "install of the new packages"; }
dpkg-query -W -f='${Package} ${Version} ${Status}\n' orvantide liborvantide1 liborvantide-dev
for p in orvantide liborvantide1 liborvantide-dev; do
  dpkg-query -W -f='${Status}' "$p" | grep -q 'install ok installed' || fail "$p is not installed"
done
# It runs, with the libraries from the multiarch folder and the module from /usr/lib/orvantide.
orvantide info | grep -q '^module: /usr/lib/orvantide/OrvantideIndication.so' || fail "orvantide info"
orvantide new /tmp/after.orvd >/dev/null && orvantide show /tmp/after.orvd --format json >/dev/null || fail "new and show"
[ ! -e /tmp/before.orvd ] || orvantide show /tmp/before.orvd >/dev/null || fail "a display of the previous release"
man -w orvantide-serve >/dev/null 2>&1 || [ ! -x /usr/bin/man ] || fail "no manual page orvantide-serve"
# The services' users and folders.
getent passwd orvantide >/dev/null || fail "no system user orvantide"
getent passwd orvantide-plc >/dev/null || fail "no system user orvantide-plc"
[ "$(stat -c '%U %a' /etc/orvantide/serve)" = "orvantide 750" ] || fail "/etc/orvantide/serve: $(stat -c '%U %a' /etc/orvantide/serve)"
runuser -u orvantide -- orvantide new /etc/orvantide/serve/plant.orvd >/dev/null || fail "the service user cannot write its display"
echo pw | orvantide user add /etc/orvantide/serve/users.json op --password-stdin >/dev/null || fail "user add"
[ "$(stat -c '%U %a' /etc/orvantide/serve/users.json)" = "orvantide 600" ] ||
  fail "users file made by root: $(stat -c '%U %a' /etc/orvantide/serve/users.json)"
echo "== purge"
apt-get purge -y -qq orvantide liborvantide1 liborvantide-dev >/tmp/apt.log || { cat /tmp/apt.log; fail "purge"; }
snapshot >/tmp/after.txt
if ! diff -u /tmp/before.txt /tmp/after.txt >/tmp/left.txt; then
  cat /tmp/left.txt
  fail "purge left files behind (or took some away)"
fi
echo "inside: install, upgrade and purge passed"
INSIDE
chmod +x "$work/debs/inside.sh"

echo "== making a clean $suite chroot from the machine's apt sources"
mmdebstrap --variant=apt --mode=root --include=ca-certificates \
  --customize-hook='copy-in "'"$work/debs"'" /tmp' \
  --customize-hook='chroot "$1" /tmp/debs/inside.sh' \
  "$suite" /dev/null "${sources[@]}" 2>&1 | tee "$work/mmdebstrap.log" | grep -vE '^I: ' || true
grep -q 'inside: install, upgrade and purge passed' "$work/mmdebstrap.log" ||
  { grep -E '^(E|W): ' "$work/mmdebstrap.log" >&2 || true; fail "the chroot test did not pass"; }
echo "chroot: install, upgrade from the previous release and purge passed"
