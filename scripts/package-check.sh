#!/usr/bin/env bash
# Builds the Debian package from a finished build and checks it as a user's
# machine will see it: ./scripts/package-check.sh [BUILD_DIR]
#   file list against packaging/package-files.txt, lintian (errors and
#   hardening tags fail, warnings are shown), the unpacked files (desktop entry, unit, udev rule,
#   sysusers entry, manual pages), then a real `apt-get install` and
#   `apt-get remove` on this machine; where systemd is not PID 1, a container
#   booted for the purpose (scripts/container-check.sh) starts the installed
#   service, checks its sandbox, serves a seat0 logind session's
#   `rovelin --at-login` beside its `rovelin --check`, refuses a session
#   without a seat, and runs the reinstall's maintainer scripts under the
#   connected app, which must be welcomed again within 2 s.
# The real installation runs where CI=true or ROVELIN_INSTALL_TEST=1, since it
# changes the machine (and would replace an installed Rovelin).
set -euo pipefail
cd "$(dirname "$0")/.."
umask 022

build=${1:-${ROVELIN_BUILD_DIR:-build}}
unit=rovelin-inputd.service
begin=$SECONDS
step() { printf '\n== %s (%d s)\n' "$*" $((SECONDS - begin)); }
fail() { echo "package-check: FAILED: $*" >&2; exit 1; }
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

step "building the package"
cmake --build "$build" --parallel "$(nproc)" >"$scratch/build.log" || { cat "$scratch/build.log"; fail "build"; }
rm -rf "$build/package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build/package" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
debs=("$build"/package/rovelin_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one rovelin_*.deb in $build/package"
deb=$(realpath "${debs[0]}")
echo "$deb"
dpkg-deb -f "$deb" Package Version Architecture Section Maintainer Depends Installed-Size

step "file list"
with_service=no
cmake --build "$build" --target rovelin-inputd >/dev/null 2>&1 && with_service=yes
echo "rovelin-inputd in this build: $with_service"
expected=()
optional=()
while read -r kind path; do
  case "$kind" in
  '' | '#'*) ;;
  /*) expected+=("$kind") ;;
  service) [ "$with_service" = yes ] && expected+=("$path") ;;
  optional) optional+=("$path") ;;
  *) fail "unknown line in packaging/package-files.txt: $kind $path" ;;
  esac
done <packaging/package-files.txt
printf '%s\n' "${expected[@]}" | sort >"$scratch/expected"
# Regular files and links; every one owned by root, files 0644 and programs 0755.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sed 's| \./| /|' >"$scratch/contents"
awk '{ print $3 }' "$scratch/contents" | sort >"$scratch/actual"
printf '%s\n' "${optional[@]}" | sort >"$scratch/optional"
comm -13 "$scratch/expected" "$scratch/actual" | comm -23 - "$scratch/optional" | sed 's/^/unexpected: /' >"$scratch/unexpected"
comm -23 "$scratch/expected" "$scratch/actual" | sed 's/^/missing: /' >>"$scratch/unexpected"
comm -12 "$scratch/optional" "$scratch/actual" | sed 's/^/optional, present: /'
if [ -s "$scratch/unexpected" ]; then cat "$scratch/unexpected"; fail "the file list differs from packaging/package-files.txt"; fi
awk '$2 != "root/root" { print "owner:", $0 }
     $3 ~ /^\/usr\/s?bin\// && $1 != "-rwxr-xr-x" { print "mode:", $0 }
     $3 !~ /^\/usr\/s?bin\// && $1 != "-rw-r--r--" { print "mode:", $0 }' "$scratch/contents" >"$scratch/modes"
if [ -s "$scratch/modes" ]; then cat "$scratch/modes"; fail "owners or modes"; fi
echo "$(wc -l <"$scratch/actual") files as expected"

step "lintian"
# Informational tags too: the hardening tags (no BIND_NOW, no fortified calls,
# no RELRO, no PIE) are mostly "I:" and fail the check all the same.
lintian --fail-on error --display-level '>=info' "$deb" >"$scratch/lintian-all" 2>&1 || { cat "$scratch/lintian-all"; fail "lintian reported errors"; }
sed -i '/^running with root privileges is not recommended!$/d' "$scratch/lintian-all"
if grep -E '^[EWI]: [^ ]+: hardening-' "$scratch/lintian-all"; then fail "lintian: programs without the usual hardening (see cmake/Hardening.cmake)"; fi
grep -v '^[IPC]: ' "$scratch/lintian-all" >"$scratch/lintian" || true
if [ -s "$scratch/lintian" ]; then cat "$scratch/lintian"; else echo "no errors, no warnings, no hardening tags"; fi

step "unpacked files"
root="$scratch/root"
dpkg -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/rovelin.desktop" || fail "desktop-file-validate"
echo "desktop entry: valid"
./scripts/validate-metainfo.sh "$root/usr/share/metainfo/rovelin.metainfo.xml" || fail "appstreamcli validate"
echo "AppStream metainfo: valid"
for page in "$root"/usr/share/man/man*/*.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || fail "man ${page#"$root"}"
  [ -z "$warnings" ] || { echo "$warnings"; fail "man --warnings on ${page#"$root"}"; }
  echo "manual page ${page#"$root"}: no warnings"
done
if [ "$with_service" = yes ]; then
  # The unit among this machine's units, as it will be once installed; any
  # remark (an unknown key, a bad value) fails it too.
  cp -an /usr/lib/systemd/system/. "$root/usr/lib/systemd/system/"
  remarks=$(systemd-analyze verify --man=no --root="$root" "/usr/lib/systemd/system/$unit" 2>&1) &&
    [ -z "$remarks" ] || { echo "$remarks"; fail "systemd-analyze verify $unit"; }
  echo "$unit: verified"
  systemd-analyze security --offline=yes --root="$root" --threshold=49 "/usr/lib/systemd/system/$unit" >"$scratch/security" 2>&1 ||
    { cat "$scratch/security"; fail "$unit is exposed beyond \"OK\""; }
  grep 'Overall exposure level' "$scratch/security"
  systemd-sysusers --dry-run "$root/usr/lib/sysusers.d/rovelin.conf" >/dev/null 2>&1 || fail "systemd-sysusers on the sysusers entry"
  echo "sysusers entry: valid"
  udev_verify=no
  if udevadm verify --help >/dev/null 2>&1; then
    # The rule's group is made by the package's sysusers entry, on installation.
    udevadm verify --resolve-names=never "$root/usr/lib/udev/rules.d/70-rovelin-inputd.rules" || fail "udevadm verify"
    udev_verify=yes
  else
    echo "udev rule: this udevadm has no 'verify' ($(udevadm --version)); it reads the rule once installed"
  fi
fi

step "apt-get install and remove"
if [ "${CI:-}" != true ] && [ "${ROVELIN_INSTALL_TEST:-}" != 1 ]; then
  echo "skipped: set ROVELIN_INSTALL_TEST=1 (or CI=true) to install and remove the package on this machine"
  printf '\npackage-check: passed in %d s\n' $((SECONDS - begin))
  exit 0
fi
apt_get() { $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -y -q --no-install-recommends "$@" >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; fail "apt-get $*"; }; }
installed() { dpkg-query -W -f='${Status}' rovelin 2>/dev/null | grep -q 'ok installed'; }
systemd_runs=no
[ -d /run/systemd/system ] && systemd_runs=yes
# Settings of a user at this machine: the package must never touch them.
settings="$HOME/.config/rovelin/settings.json"
sentinel=no
if [ ! -e "$settings" ]; then
  mkdir -p "$(dirname "$settings")" && echo '{"speed": 1.5}' >"$settings" && sentinel=yes
fi
installed && apt_get purge rovelin

# Where systemd is not PID 1 (a container), it boots in a throwaway container
# over this machine's /usr, where the package now is, with an empty /etc and
# this machine's PAM configuration: scripts/container-check.sh starts the unit
# there, serves a seat0 session's app, refuses a seatless one and reinstalls
# under the app (see its header). Where no container boots, it says so.
boot_check() {
  local box="$scratch/boot"
  mkdir -p "$box"
  cp scripts/container-check.sh "$box/"
  dpkg-deb -e "$deb" "$box/control"
  # figures.sh: the service's wake-ups beside a paused app, over this many seconds.
  local idle=${ROVELIN_CONTAINER_IDLE_SECONDS:-0}
  [ "$idle" -gt 0 ] && echo "$idle" >"$box/idle-seconds"
  cat >"$box/check.service" <<UNIT
[Unit]
After=multi-user.target
[Service]
Type=oneshot
ExecStart=/bin/bash /check/container-check.sh ${version}
UNIT
  local binds=(--bind="$box:/check" --bind-ro="$box/check.service:/etc/systemd/system/rovelin-check.service"
    --bind-ro=/etc/pam.d --bind-ro=/etc/security)
  # An image's policy-rc.d ("exit 101" in Docker's) forbids the restart that
  # the postinst asks for; the container is a running system, where it may.
  if [ -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 0\n' >"$box/policy-rc.d" && chmod 0755 "$box/policy-rc.d"
    binds+=(--bind-ro="$box/policy-rc.d:/usr/sbin/policy-rc.d")
  fi
  $SUDO timeout $((120 + idle)) systemd-nspawn --quiet --register=no --keep-unit --volatile=yes -D / -M rovelin-check "${binds[@]}" \
    --boot -- systemd.firstboot=off systemd.wants=rovelin-check.service >"$box/boot.log" 2>&1 || true
  if [ ! -s "$box/result" ]; then
    echo "$unit: start not checked, systemd is not PID 1 here and no container booted ($(tail -n 1 "$box/boot.log"))"
    return
  fi
  sed 's/^/  container: /' "$box/result"
  local reason
  reason=$(sed -n 's/^fail: //p' "$box/result" | head -n 1)
  [ -z "$reason" ] || fail "$unit in a booted container: $reason"
  grep -qx finished "$box/result" || fail "$unit in a booted container: the check did not finish within $((120 + idle)) s"
  echo "$unit: in a booted container (systemd is not PID 1 here): sandboxed, serves a seat0 session, refuses a seatless one, welcomes the app again after a reinstall, stops with status 0"
}

apt_get install "$deb"
installed || fail "rovelin is not installed after apt-get install"
version=$(dpkg-deb -f "$deb" Version)
[ "$(rovelin --version)" = "rovelin ${version%-*}" ] || fail "rovelin --version says: $(rovelin --version)"
rovelin-replay --help 2>/dev/null || fail "rovelin-replay --help"
echo "rovelin ${version%-*} and rovelin-replay run"
if [ "$with_service" = yes ]; then
  [ "$(rovelin-inputd --version)" = "rovelin-inputd ${version%-*}" ] || fail "rovelin-inputd --version says: $(rovelin-inputd --version)"
  getent passwd rovelin-inputd >/dev/null || fail "no rovelin-inputd user"
  if [ "$udev_verify" = no ]; then
    # udevd's own parser over every installed rule, ours among them: each
    # remark names its file and line.
    udev_test=$($SUDO udevadm test --action=add /sys/class/mem/null 2>&1) || true
    grep -q '^Reading rules file: .*/70-rovelin-inputd\.rules$' <<<"$udev_test" || { echo "$udev_test"; fail "udevadm test did not read 70-rovelin-inputd.rules"; }
    remarks=$(grep '70-rovelin-inputd\.rules' <<<"$udev_test" | grep -v '^Reading rules file') || true
    [ -z "$remarks" ] || { echo "$remarks"; fail "udev finds fault with 70-rovelin-inputd.rules"; }
    echo "udev rule: read by udevadm test without a remark"
  fi
  [ "$(systemctl is-enabled "$unit" 2>&1)" = enabled ] || fail "$unit is not enabled: $(systemctl is-enabled "$unit" 2>&1)"
  echo "$unit: enabled"
  if [ "$systemd_runs" = yes ]; then
    systemctl is-active --quiet "$unit" || { systemctl status "$unit" --no-pager || true; fail "$unit is not running"; }
    echo "$unit: running"
  elif command -v systemd-nspawn >/dev/null 2>&1; then
    boot_check
  else
    echo "$unit: start not checked, systemd is not PID 1 here ($(cat /proc/1/comm)) and systemd-nspawn is missing"
  fi
fi

apt_get remove rovelin
installed && fail "rovelin is still installed after apt-get remove"
for gone in /usr/bin/rovelin "/usr/lib/systemd/system/$unit" /etc/systemd/system/multi-user.target.wants/$unit; do
  [ ! -e "$gone" ] && [ ! -L "$gone" ] || fail "$gone is left after apt-get remove"
done
if [ "$with_service" = yes ]; then
  state=$(systemctl is-enabled "$unit" 2>&1 || true)
  [ "$state" != enabled ] || fail "$unit is still enabled after apt-get remove"
  echo "$unit: removed (is-enabled: $state)"
  [ "$systemd_runs" = no ] || ! systemctl is-active --quiet "$unit" || fail "$unit still runs after apt-get remove"
fi
dpkg-query -W rovelin >/dev/null 2>&1 && apt_get purge rovelin
[ "$(cat "$settings")" = '{"speed": 1.5}' ] || [ "$sentinel" = no ] || fail "the package changed $settings"
[ "$sentinel" = no ] || rm -f "$settings"
echo "settings of the user: untouched"

printf '\npackage-check: passed in %d s\n' $((SECONDS - begin))
