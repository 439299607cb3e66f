#!/usr/bin/env bash
# Builds and tests Rovelin on another Debian release, in a root of its own
# made with debootstrap: ./scripts/release-check.sh RELEASE [PACKAGE.deb]
#   RELEASE   trixie (Debian 13), sid (the next release), or another suite
#   PACKAGE   a .deb built elsewhere (on Debian 12): installed into the root
#             with apt, and `rovelin --check` run there
# In the root: scripts/install-deps.sh, the build with warnings as errors, the
# unit and Qt tests, the real compositors of that release (sway, KWin, GNOME
# Shell), the VM suite with that release's kernel and libinput, and the
# package check (its booted container runs that release's systemd).
#
# The root is made once and kept under $ROVELIN_BUILD_DIR/releases (build/ by
# default), named by the release and the date of its package lists; a later
# run with the same lists reuses it. Needs root (debootstrap, chroot), as CI
# runs. Environment:
#   ROVELIN_RELEASE_STEPS  the steps to run, of: deps build tests vm package
#                          foreign (default: all of them)
#   ROVELIN_MIRROR         the archive (default http://deb.debian.org/debian)
#   ROVELIN_JOBS           parallel build and test jobs (default: every CPU)
#   ROVELIN_RELEASE_COMMAND  a shell command run in the root after the steps
# Exit status 0 when every step passed; 3 (one line said) when no root could
# be made, so that a caller can go on.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)

release=${1:?usage: release-check.sh RELEASE [PACKAGE.deb]}
foreign_deb=${2:-}
[ -z "$foreign_deb" ] || foreign_deb=$(realpath "$foreign_deb")
mirror=${ROVELIN_MIRROR:-http://deb.debian.org/debian}
steps=" ${ROVELIN_RELEASE_STEPS:-deps build tests vm package foreign} "
build=${ROVELIN_BUILD_DIR:-build}
mkdir -p "$build/releases"
cache=$(cd "$build/releases" && pwd)
begin=$SECONDS
say() { printf '\n== %s: %s (%d s)\n' "$release" "$*" $((SECONDS - begin)); }
fail() { echo "release-check $release: FAILED: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "run as root (debootstrap and chroot need it)"

# The archive's suites can be out of date by their own clock (sid's Release
# file is valid a week, and a mirror lags): accept them all the same.
apt_options=(-o Acquire::Check-Valid-Until=false)

# Seconds of CPU the waited-for children of this shell have used (cutime
# and cstime of its /proc stat; the name in field 2 has no spaces here).
ticks=$(getconf CLK_TCK)
children_cpu() { awk -v t="$ticks" '{ printf "%d", ($16 + $17) / t }' /proc/$$/stat; }
# Runs a step and writes its wall and CPU time (of everything it ran).
timed() {
  local name=$1 start=$SECONDS cpu
  shift
  cpu=$(children_cpu)
  local rc=0
  "$@" || rc=$?
  printf '%s %s: %d s wall, %d s CPU%s\n' "$release" "$name" $((SECONDS - start)) $(($(children_cpu) - cpu)) \
    "$([ $rc -eq 0 ] || echo ", failed")" | tee -a "$cache/$release-times.txt"
  return $rc
}

# --- the root: one per release and date of its package lists -----------------
lists_date() {
  local date
  date=$(curl -fsS --max-time 30 "$mirror/dists/$release/Release" 2>/dev/null | sed -n 's/^Date: //p' | head -n 1) || true
  [ -n "$date" ] && date -u -d "$date" +%Y%m%d
}
stamp=$(lists_date) || { echo "release-check $release: cannot read $mirror/dists/$release/Release; no root made, nothing run"; exit 3; }
root="$cache/$release-$stamp"
if [ ! -f "$root/.made" ]; then
  say "making the root ($stamp)"
  # Roots of older package lists are of no more use.
  for old in "$cache/$release"-[0-9]*; do [ -d "$old" ] && [ "$old" != "$root" ] && rm -rf --one-file-system "$old"; done
  rm -rf --one-file-system "$root"
  if ! timed debootstrap debootstrap --variant=minbase --include=ca-certificates,curl "$release" "$root" "$mirror" >"$cache/$release-debootstrap.log" 2>&1; then
    echo "release-check $release: debootstrap failed ($(tail -n 1 "$cache/$release-debootstrap.log")); no root made, nothing run"
    rm -rf --one-file-system "$root"
    exit 3
  fi
  printf 'Acquire::Check-Valid-Until "false";\nAPT::Install-Recommends "false";\n' >"$root/etc/apt/apt.conf.d/90rovelin"
  # Services the packages would start have no system to run in here; the
  # package check boots its own container for that.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 0755 "$root/usr/sbin/policy-rc.d"
  touch "$root/.made"
else
  say "reusing the root made from the package lists of $stamp"
fi

# --- entering it ----------------------------------------------------------------
# The checkout is bound at /rovelin; the build goes to /rovelin/<build>/releases/<release>-build.
mounts=()
unmount_all() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null || true; done
  mounts=()
}
trap unmount_all EXIT
trap 'exit 130' INT TERM
mount_in() {
  local target="$root$2"
  shift 2
  mkdir -p "$target"
  mount "$@" "$target"
  mounts+=("$target")
}
# The root a mount of its own: the package check's container needs its / to
# be one (systemd-nspawn makes it a slave mount).
mount_in self "" --bind "$root"
mount --make-private "$root"
mount_in proc /proc -t proc proc
mount_in sys /sys --rbind /sys
mount --make-rslave "$root/sys"
# systemd 258 and later refuse to boot a container on cgroup v1: where this
# machine mixes both (v1 controllers, v2 at unified), the root sees v2 alone.
if [ "$(stat -fc %T /sys/fs/cgroup)" != cgroup2fs ] && [ "$(stat -fc %T /sys/fs/cgroup/unified 2>/dev/null)" = cgroup2fs ]; then
  mount_in cgroup /sys/fs/cgroup --bind /sys/fs/cgroup/unified
fi
mount_in dev /dev --rbind /dev
mount --make-rslave "$root/dev"
mount_in run /run -t tmpfs -o mode=0755 tmpfs
mount_in tmp /tmp -t tmpfs -o mode=1777 tmpfs
mount_in src /rovelin --bind "$source_dir"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
rel_build=$(realpath --relative-to="$source_dir" "$cache")/$release-build
# A build dir outside the checkout is bound beside it.
if [[ $rel_build == ../* ]]; then
  mount_in releases /rovelin-releases --bind "$cache"
  rel_build=/rovelin-releases/$release-build
fi
in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 TERM=dumb CI="${CI:-true}" ROVELIN_BUILD_DIR="$rel_build" JOBS="${ROVELIN_JOBS:-$(nproc)}" "$@"
}
# --- the steps --------------------------------------------------------------------
status=0
if [[ $steps == *" deps "* ]]; then
  say "install-deps.sh"
  timed deps in_root bash -c 'apt-get "$@" update -qq && cd /rovelin && ./scripts/install-deps.sh' - "${apt_options[@]}" ||
    fail "install-deps.sh in the $release root"
  in_root sh -c 'echo "  gcc $(gcc -dumpfullversion), Qt $(dpkg-query -W -f="\${Version}" qt6-base-dev), cmake $(dpkg-query -W -f="\${Version}" cmake), systemd $(dpkg-query -W -f="\${Version}" systemd), libinput $(dpkg-query -W -f="\${Version}" libinput-tools), sway $(dpkg-query -W -f="\${Version}" sway), kwin $(dpkg-query -W -f="\${Version}" kwin-wayland), gnome-shell $(dpkg-query -W -f="\${Version}" gnome-shell)"'
fi
if [[ $steps == *" build "* ]]; then
  say "build with warnings as errors"
  timed build in_root bash -c 'cd /rovelin && cmake -S . -B "$ROVELIN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROVELIN_WERROR=ON >/dev/null &&
    cmake --build "$ROVELIN_BUILD_DIR" --parallel "$JOBS" -- -k 0' || fail "the build on $release"
fi
if [[ $steps == *" tests "* ]]; then
  say "the unit, Qt and desktop tests (everything but the VMs; the apps harness runs once, on Debian 12)"
  timed tests in_root bash -c 'cd /rovelin && QT_QPA_PLATFORM=offscreen ctest --test-dir "$ROVELIN_BUILD_DIR" --output-on-failure --parallel "$JOBS" -LE "vm|apps"' ||
    { echo "release-check $release: a test failed" >&2; status=1; }
fi
if [[ $steps == *" vm "* ]]; then
  say "the VM suite, on this release's kernel and libinput (the vblank VM boots sid's kernel anyway: once, on Debian 12)"
  timed vm in_root bash -c 'cd /rovelin && QT_QPA_PLATFORM=offscreen ctest --test-dir "$ROVELIN_BUILD_DIR" --output-on-failure -L vm -E RovelinVblankVmTests' ||
    { echo "release-check $release: the VM suite failed" >&2; status=1; }
fi
if [[ $steps == *" package "* ]]; then
  say "the package check"
  # Here the service's start must be seen in the container, not skipped.
  timed package in_root bash -c 'set -o pipefail; cd /rovelin && ./scripts/package-check.sh "$ROVELIN_BUILD_DIR" | tee /tmp/package-check.log &&
    grep -q "^rovelin-inputd.service: in a booted container" /tmp/package-check.log' ||
    { echo "release-check $release: the package check failed, or its container did not boot" >&2; status=1; }
fi
if [[ $steps == *" foreign "* ]] && [ -n "$foreign_deb" ]; then
  say "the package built elsewhere: $(basename "$foreign_deb")"
  cp "$foreign_deb" "$root/tmp/"
  timed foreign in_root bash -c 'deb=/tmp/$(basename "$1")
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; exit 1; }
    echo "  installed: $(dpkg-query -W -f="\${Package} \${Version}" rovelin); $(rovelin --version)"
    env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp rovelin --check | sed "s/^/  /"
    [ "${PIPESTATUS[0]}" -le 1 ] || { echo "rovelin --check crashed"; exit 1; }
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q rovelin >/dev/null 2>&1' - "$foreign_deb" ||
    { echo "release-check $release: the package built elsewhere does not install and run here" >&2; status=1; }
fi

# A command of one's own in the root, with the same mounts (for looking around).
if [ -n "${ROVELIN_RELEASE_COMMAND:-}" ]; then
  in_root bash -c "cd /rovelin && $ROVELIN_RELEASE_COMMAND" || status=$?
fi

say "done (status $status)"
exit $status
