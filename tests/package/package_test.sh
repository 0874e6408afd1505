#!/usr/bin/env bash
# The Debian packages scripts/package made (the package_build test):
#   package_test.sh lintian PACKAGE_DIR SOURCE_DIR   no error and no warning; the rest is listed
#   package_test.sh units PACKAGE_DIR SOURCE_DIR     the systemd units pass systemd-analyze verify
#   package_test.sh start PACKAGE_DIR SOURCE_DIR     where systemd runs: both services start (77: skipped)
set -euo pipefail
case_name=$1
pkg=$2
src=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }
changes=$(ls "$pkg"/*.changes | head -n 1)
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
work=$(mktemp -d "${TMPDIR:-/tmp}/orv-package-test.XXXXXX")
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

case $case_name in
lintian)
  command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup --test installs it)"
  # What a Debian developer would be shown first: the default level must be clean.
  lintian --fail-on error,warning --tag-display-limit 0 "$changes" 2>&1 | tee "$work/default.txt" ||
    fail "lintian reports errors or warnings"
  grep -E '^[EW]: ' "$work/default.txt" && fail "lintian reports errors or warnings"
  # The pedantic and informational tags, for the record; they do not fail the test.
  lintian --pedantic -I -E --tag-display-limit 0 "$changes" 2>&1 | sed 's/^/  /' || true
  echo "lintian: no error and no warning"
  ;;
units)
  command -v systemd-analyze >/dev/null || fail "systemd-analyze is not installed"
  root=$work/root
  dpkg-deb -x "$pkg/orvantide_${version}_${arch}.deb" "$root"
  dpkg-deb -x "$pkg/liborvantide1_${version}_${arch}.deb" "$root"
  # The system's own units (the targets ours are ordered against), beside the package's.
  cp -an /lib/systemd/system/. "$root/lib/systemd/system/"
  units=("$root"/lib/systemd/system/orvantide-*.service)
  [ ${#units[@]} -eq 2 ] || fail "expected the serve and plc-sim units, found: ${units[*]}"
  for unit in "${units[@]}"; do
    name=$(basename "$unit")
    # Verified against the extracted package, so the ExecStart binary is the packaged one.
    systemd-analyze verify --man=no --root="$root" "/lib/systemd/system/$name" >"$work/verify.txt" 2>&1 ||
      { cat "$work/verify.txt" >&2; fail "$name does not verify"; }
    grep -v '^$' "$work/verify.txt" && fail "systemd-analyze has remarks on $name"
    for setting in User= StateDirectory=orvantide/ NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes \
        PrivateTmp=yes PrivateDevices=yes CapabilityBoundingSet= SystemCallFilter=@system-service \
        RestrictAddressFamilies= EnvironmentFile=/etc/orvantide/; do
      grep -q "^$setting" "$unit" || fail "$name does not set $setting"
    done
    page=$(sed -n 's/^Documentation=man:\(.*\)(1)$/\1/p' "$unit")
    [ -n "$page" ] && [ -f "$root/usr/share/man/man1/$page.1.gz" ] || fail "$name names no manual page of the package"
    user=$(sed -n 's/^User=//p' "$unit")
    grep -q "^u $user " "$root/usr/lib/sysusers.d/orvantide.conf" || fail "$name runs as $user, whom sysusers.d does not make"
    # The security review of systemd itself, for the record.
    systemd-analyze security --offline=true --root="$root" "/lib/systemd/system/$name" 2>/dev/null | tail -n 1 || true
  done
  [ "$(sed -n 's/^User=//p' "$root/lib/systemd/system/orvantide-serve.service")" != \
    "$(sed -n 's/^User=//p' "$root/lib/systemd/system/orvantide-plc-sim.service")" ] ||
    fail "serve and plc-sim share a user"
  echo "units: both verify and are sandboxed"
  ;;
start)
  [ -d /run/systemd/system ] || skip "systemd is not running on this machine (PID 1 is $(ps -p 1 -o comm= 2>/dev/null || echo unknown)): the services cannot be started here"
  [ "$(id -u)" -eq 0 ] || skip "starting the services needs root (they are installed with apt)"
  ! dpkg-query -W -f='${Status}' orvantide 2>/dev/null | grep -q 'install ok installed' ||
    skip "orvantide is installed on this machine already; the test does not replace it"
  cli_cleanup() {
    systemctl stop orvantide-serve orvantide-plc-sim 2>/dev/null || true
    apt-get purge -y -qq orvantide liborvantide1 liborvantide-dev >/dev/null 2>&1 || true
    rm -rf "$work"
  }
  trap cli_cleanup EXIT
  apt-get install -y -qq "$pkg/orvantide_${version}_${arch}.deb" "$pkg/liborvantide1_${version}_${arch}.deb" >/dev/null
  # The configuration an administrator writes: a display, a users file, a profile.
  runuser -u orvantide -- orvantide new /etc/orvantide/serve/plant.orvd >/dev/null
  echo 'pw-of-op' | runuser -u orvantide -- orvantide user add /etc/orvantide/serve/users.json op --password-stdin
  [ "$(stat -c %a /etc/orvantide/serve/users.json)" = 600 ] || fail "the users file is not mode 0600"
  cat >/etc/orvantide/plc-sim/profile.json <<'PROFILE'
{"sources": [{"name": "plc1", "kind": "modbus", "host": "127.0.0.1", "port": 1502, "poll": 0.5, "timeout": 0.25}],
 "tags": {"FIC101_MES.PV": {"source": "plc1", "address": 0, "type": "float32", "value": 55,
                            "generator": {"kind": "sine", "offset": 55, "amplitude": 15, "period": 40}}}}
PROFILE
  chgrp orvantide-plc /etc/orvantide/plc-sim/profile.json
  chmod 0640 /etc/orvantide/plc-sim/profile.json
  systemctl start orvantide-serve orvantide-plc-sim
  for _ in $(seq 1 50); do
    curl -fsS http://127.0.0.1:8080/ >/dev/null 2>&1 && break
    sleep 0.2
  done
  curl -fsS http://127.0.0.1:8080/ | grep -qi '<html' || { journalctl -u orvantide-serve --no-pager | tail -20; fail "serve does not answer"; }
  systemctl is-active --quiet orvantide-serve || fail "orvantide-serve is not active"
  systemctl is-active --quiet orvantide-plc-sim || { journalctl -u orvantide-plc-sim --no-pager | tail -20; fail "orvantide-plc-sim is not active"; }
  [ "$(ps -o user= -p "$(systemctl show -p MainPID --value orvantide-serve)")" = orvantide ] || fail "serve does not run as orvantide"
  [ -d /var/lib/orvantide/serve ] || fail "no state folder /var/lib/orvantide/serve"
  systemctl stop orvantide-serve orvantide-plc-sim
  echo "services: both started under systemd and answered"
  ;;
*) fail "unknown case $case_name" ;;
esac
