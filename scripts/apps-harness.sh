#!/usr/bin/env bash
# What a wheel notch does in real applications, with and without Rovelin.
#
# Makes a Debian root with debootstrap (once; kept under the build tree and
# reused while its recipe is unchanged), installs the project's package into
# a copy of it with apt, writes that copy into an ext4 image (mke2fs -d, no
# mounts) and boots it under qemu (software emulation, 4 vCPUs): systemd,
# logind, autologin on tty1 into sway on the virtual GPU (DRM, libinput,
# pixman), the PS/2 mouse as the only pointer. In the session a GTK 4 and a
# Qt 6 program of ours log their scroll position; the guest asks the host for
# each notch over a second serial line, and the host sends it to the PS/2
# mouse over QMP. Once the VM is off its logs are read out of the image
# (debugfs) and the table is printed. Exit status 0 when every application
# moved in every run.
#
#   apps-harness.sh --gtk PROG --qt PROG --probe PROG [--build DIR] [--release bookworm|trixie]
#                   [--cases "one three downup"] [--runs N] [--modes "without with"] [--apps "gtk qt"]
#                   [--root-only]   (make the root and stop: for a cache)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
build="$source_dir/build"
release=bookworm
cases="one three downup"
runs=3
modes="without with"
apps="gtk qt"
gtk="" qt="" probe=""
root_only=0
# Seconds a run is given after its first notch: the longest glide and an
# application's own animation end well within it.
gap=1.5
# Browsers under software emulation: their own animation and slow frames.
browser_gap=3
timeout_seconds=1500

while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --release) release=$2; shift 2 ;;
    --cases) cases=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --modes) modes=$2; shift 2 ;;
    --apps) apps=$2; shift 2 ;;
    --gtk) gtk=$2; shift 2 ;;
    --qt) qt=$2; shift 2 ;;
    --probe) probe=$2; shift 2 ;;
    --root-only) root_only=1; shift ;;
    *) echo "apps-harness: unknown argument $1" >&2; exit 2 ;;
  esac
done
for p in "$gtk" "$qt" "$probe"; do
  [ "$root_only" -eq 1 ] || [ -x "$p" ] || { echo "apps-harness: missing program '$p' (build the tests/apps targets)" >&2; exit 2; }
done
case "$release" in bookworm|trixie) ;; *) echo "apps-harness: unknown release $release" >&2; exit 2 ;; esac
build=$(cd "$build" && pwd)
work="$build/apps"
mkdir -p "$work"

"$source_dir/scripts/install-deps.sh"
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
started=$(date +%s)
say() { echo "apps-harness: [$(($(date +%s) - started)) s] $*" >&2; }

# --- The package --------------------------------------------------------------------
app_binary="$build/src/app/rovelin"
deb=$(ls -t "$build"/package/rovelin_*.deb 2>/dev/null | head -n 1 || true)
if [ -z "$deb" ] || [ "$app_binary" -nt "$deb" ]; then
  say "making the package"
  (cd "$build" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build/package" >/dev/null)
  deb=$(ls -t "$build"/package/rovelin_*.deb | head -n 1)
fi

# --- The root, made once -----------------------------------------------------------
# The session's programs; the package's own dependencies come with it (the
# package is installed once into the root and removed again, so that each
# run's installation needs no network).
packages=systemd,systemd-sysv,dbus,dbus-user-session,libpam-systemd,udev,kmod,procps,linux-image-amd64
packages+=,sway,libgtk-4-1,qt6-wayland,fonts-dejavu-core,hicolor-icon-theme,libseat1
packages+=,libevdev2,libudev1,libsystemd0,e2fsprogs
# Debian 12's root was first made with Qt Widgets named here; kept so that
# its cached root stays valid.
[ "$release" = bookworm ] && packages=${packages/qt6-wayland,/libqt6widgets6,qt6-wayland,}
# Bump when the root's setup below changes; the setup runs again on the
# same debootstrap.
root_version=3
root="$work/root-$release"
if [ ! -f "$root.base" ] || [ "$(cat "$root.base")" != "$release $packages" ]; then
  say "making the $release root with debootstrap"
  as_root rm -rf "$root" "$root.base" "$root.done"
  mkdir -p "$work/debs-$release"
  as_root debootstrap --variant=minbase --cache-dir="$work/debs-$release" --include="$packages" \
    "$release" "$root" http://deb.debian.org/debian >"$work/debootstrap-$release.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap-$release.log" >&2; exit 1; }
  echo "$release $packages" >"$root.base"
fi
if [ ! -f "$root.done" ] || [ "$(cat "$root.done")" != "$root_version" ]; then
  say "setting the root up"
  as_root chroot "$root" /bin/sh -e <<'EOF'
echo rovelin-apps >/etc/hostname
id user >/dev/null 2>&1 || useradd --create-home --shell /bin/bash --groups dialout,input,video user
mkdir -p /var/log/rovelin-apps /etc/systemd/system/getty@tty1.service.d
chown user:user /var/log/rovelin-apps
cat >/etc/systemd/system/getty@tty1.service.d/autologin.conf <<'UNIT'
[Service]
ExecStart=
ExecStart=-/sbin/agetty --autologin user --noclear %I $TERM
UNIT
cat >/home/user/.bash_profile <<'PROFILE'
if [ "$(tty)" = /dev/tty1 ]; then
  export WLR_RENDERER=pixman WLR_NO_HARDWARE_CURSORS=1 XDG_CURRENT_DESKTOP=sway
  sway -c /usr/local/lib/rovelin-apps/sway-config >/var/log/rovelin-apps/sway.log 2>&1
  # The host waits for this line: say so should sway stop early.
  echo "log sway exited with status $?" >/dev/ttyS1
  echo done >/dev/ttyS1
  sleep infinity
fi
PROFILE
chown user:user /home/user/.bash_profile
# Nothing of the network or the clock in a VM without either.
systemctl mask systemd-timesyncd.service apt-daily.timer apt-daily-upgrade.timer e2scrub_all.timer \
  fstrim.timer man-db.timer 2>/dev/null || true
EOF
  as_root cp "$deb" "$root/tmp/rovelin.deb"
  printf '#!/bin/sh\nexit 101\n' | as_root tee "$root/usr/sbin/policy-rc.d" >/dev/null
  as_root chmod +x "$root/usr/sbin/policy-rc.d"
  as_root chroot "$root" /bin/sh -ec 'export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -q /tmp/rovelin.deb && apt-get purge -y -q rovelin && apt-get clean' \
    >"$work/root-deps-$release.log" 2>&1 || { tail -n 20 "$work/root-deps-$release.log" >&2; exit 1; }
  as_root rm -f "$root/usr/sbin/policy-rc.d" "$root/tmp/rovelin.deb"
  echo "$root_version" >"$root.done"
fi
# The browsers are big: put into the root only when asked for.
browsers=()
case " $apps " in *" firefox "*) browsers+=(firefox-esr) ;; esac
case " $apps " in *" chromium "*) browsers+=(chromium) ;; esac
for b in "${browsers[@]}"; do
  if [ ! -x "$root/usr/bin/$b" ]; then
    say "adding $b to the root"
    as_root chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$b" \
      >"$work/root-$b-$release.log" 2>&1 || { tail -n 20 "$work/root-$b-$release.log" >&2; exit 1; }
    as_root chroot "$root" apt-get clean
  fi
done
[ "$root_only" -eq 1 ] && exit 0

# --- This run's copy, with the package and the programs ------------------------------
stage="$work/stage-$release"
say "installing $(basename "$deb") into a copy of the root"
as_root rm -rf "$stage"
as_root cp -a "$root" "$stage"
as_root cp "$deb" "$stage/tmp/rovelin.deb"
printf '#!/bin/sh\nexit 101\n' | as_root tee "$stage/usr/sbin/policy-rc.d" >/dev/null
as_root chmod +x "$stage/usr/sbin/policy-rc.d"
as_root chroot "$stage" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q /tmp/rovelin.deb \
  >"$work/install-$release.log" 2>&1 || { tail -n 20 "$work/install-$release.log" >&2; exit 1; }
as_root rm -f "$stage/usr/sbin/policy-rc.d" "$stage/tmp/rovelin.deb"
as_root chroot "$stage" systemctl is-enabled rovelin-inputd.service >/dev/null 2>&1 ||
  { echo "apps-harness: rovelin-inputd is not enabled in the root" >&2; exit 1; }
lib="$stage/usr/local/lib/rovelin-apps"
as_root mkdir -p "$lib"
as_root cp "$gtk" "$qt" "$probe" "$source_dir/tests/apps/guest/session.sh" "$source_dir/tests/apps/guest/sway-config" \
  "$source_dir/tests/apps/guest/page.html" "$lib/"
as_root mv "$lib/$(basename "$probe")" "$lib/apps-probe"
printf 'APPS="%s"\nCASES="%s"\nRUNS=%s\nMODES="%s"\nGAP=%s\nBROWSER_GAP=%s\n' "$apps" "$cases" "$runs" "$modes" "$gap" "$browser_gap" |
  as_root tee "$stage/etc/rovelin-apps.conf" >/dev/null
as_root find "$stage/var/log/rovelin-apps" -mindepth 1 -delete

image="$work/disk-$release.img"
rm -f "$image"
say "writing the image"
as_root mke2fs -q -t ext4 -d "$stage" -L rovelin-apps "$image" 4G
# qemu and the log reader run as the caller.
as_root chown "$(id -u):$(id -g)" "$image"
vmlinuz=$(ls "$stage"/boot/vmlinuz-* | head -n 1)
initrd=$(ls "$stage"/boot/initrd.img-* | head -n 1)
cp "$vmlinuz" "$work/vmlinuz-$release"
as_root cp "$initrd" "$work/initrd-$release"
as_root chmod a+r "$work/initrd-$release"

# --- Boot and serve the notches ------------------------------------------------------
# ttyS0 is the console (a log); ttyS1 the control line: the guest writes
# "wheel-down", "wheel-up", "move DX DY", "log TEXT" or "done", one a line;
# the host answers each at once through QMP. (Debian 12's bochs-drm, -vga
# std, cannot import buffers, which wlroots 0.15 needs: virtio-gpu.)
serial="$work/serial-$release.log"
memory=2048
[ ${#browsers[@]} -gt 0 ] && memory=4096
rm -f "$work/ctl-$release".in "$work/ctl-$release".out "$work/qmp-$release".in "$work/qmp-$release".out
mkfifo "$work/ctl-$release".in "$work/ctl-$release".out "$work/qmp-$release".in "$work/qmp-$release".out
say "booting (qemu, software emulation)"
timeout "$timeout_seconds" qemu-system-x86_64 \
  -machine pc -accel tcg,thread=multi -cpu max -smp 4 -m "$memory" \
  -nodefaults -no-user-config -display none -no-reboot \
  -device virtio-gpu-pci,xres=640,yres=480 \
  -drive file="$image",format=raw,if=virtio \
  -chardev file,id=console,path="$serial" -serial chardev:console \
  -chardev pipe,id=ctl,path="$work/ctl-$release" -serial chardev:ctl \
  -chardev pipe,id=qmp,path="$work/qmp-$release" -mon chardev=qmp,mode=control \
  -kernel "$work/vmlinuz-$release" -initrd "$work/initrd-$release" \
  -append "root=/dev/vda rw console=ttyS0 video=640x480@60 quiet loglevel=3 systemd.show_status=0 panic=-1" \
  </dev/null >"$work/qemu-$release.log" 2>&1 &
qemu=$!
exec {qmp_in}<>"$work/qmp-$release.in" {qmp_out}<>"$work/qmp-$release.out" {ctl_out}<>"$work/ctl-$release.out"

qmp() {
  local command reply
  for command in "$@"; do
    printf '%s\n' "$command" >&"$qmp_in"
    while IFS= read -r -t 10 reply <&"$qmp_out"; do
      case "$reply" in *'"return"'* | *'"error"'*) break ;; esac
    done
    case "$reply" in *'"error"'*) echo "apps-harness: qmp: $reply" >&2 ;; esac
  done
}
input() { printf '{"execute":"input-send-event","arguments":{"events":[%s]}}' "$1"; }
rel() { printf '{"type":"rel","data":{"axis":"%s","value":%d}}' "$1" "$2"; }
wheel() { printf '{"type":"btn","data":{"down":true,"button":"%s"}},{"type":"btn","data":{"down":false,"button":"%s"}}' "$1" "$1"; }

qmp '{"execute":"qmp_capabilities"}'
finished=0
while kill -0 "$qemu" 2>/dev/null; do
  IFS= read -r -t 5 line <&"$ctl_out" || continue
  line=${line%$'\r'}
  case "$line" in
    wheel-down) qmp "$(input "$(wheel wheel-down)")" ;;
    wheel-up) qmp "$(input "$(wheel wheel-up)")" ;;
    "log "*) say "guest: ${line#log }" ;;
    "move "*)
      set -- $line
      qmp "$(input "$(rel x "$2"),$(rel y "$3")")" ;;
    done)
      finished=1
      say "the session is done; powering off"
      qmp '{"execute":"system_powerdown"}'
      break ;;
  esac
done
# A clean shutdown takes seconds; the logs were synced before "done" anyway.
n=0
while kill -0 "$qemu" 2>/dev/null && [ $n -lt 120 ]; do sleep 1; n=$((n + 1)); done
kill -0 "$qemu" 2>/dev/null && qmp '{"execute":"quit"}'
status=0
wait "$qemu" || status=$?
exec {qmp_in}>&- {qmp_out}>&- {ctl_out}>&-
if [ "$finished" -ne 1 ]; then
  [ "$status" -eq 124 ] && echo "apps-harness: the VM did not finish within $timeout_seconds s" >&2
  echo "apps-harness: the session did not finish (console: $serial)" >&2
fi

# --- The logs and the table ----------------------------------------------------------
logs="$work/logs-$release"
as_root rm -rf "$logs"
mkdir -p "$logs"
# Replays the journal should the shutdown not have been clean.
as_root e2fsck -p "$image" >/dev/null 2>&1 || true
as_root debugfs -R "rdump /var/log/rovelin-apps $logs" "$image" >/dev/null 2>&1 || true
as_root chown -R "$(id -u):$(id -g)" "$logs"
logs="$logs/rovelin-apps"
[ -f "$logs/runs.log" ] || { echo "apps-harness: no logs came back (console: $serial)" >&2; exit 1; }
desktop="Debian $([ "$release" = bookworm ] && echo 12 || echo 13) ($release), $(grep -o 'session .*' "$logs/runs.log" | head -n 1 | sed 's/^session //')"
say "VM run done"
table="$work/table-$release.md"
result=0
python3 "$source_dir/tests/apps/apps-table.py" "$logs" --desktop "$desktop" >"$table" || result=1
cat "$table"
[ "$finished" -eq 1 ] || result=1
# Every mode asked for was run: a run that stopped early measured nothing.
for mode in $modes; do
  grep -q "^[0-9.]* run [a-z]* $mode " "$logs/runs.log" || { echo "apps-harness: no run $mode Rovelin" >&2; result=1; }
done
grep "with: .*left alone\|error:" "$logs/runs.log" | sed 's/^[0-9.]* /apps-harness: guest: /' || true
exit "$result"
