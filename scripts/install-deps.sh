#!/usr/bin/env bash
# Installs the Debian packages Rovelin builds and tests with. Idempotent: it
# asks apt only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the sanitizer builds and the fuzz targets (libFuzzer), with readable stacks
  clang libclang-rt-dev llvm
  # scripts/figures.sh: peak memory of a run
  time
  nlohmann-json3-dev
  libevdev-dev libudev-dev
  # the input service: sd-login
  libsystemd-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev
  # native Wayland: Qt's plugin, and the foreign-toplevel client (libwayland-client)
  qt6-wayland libwayland-dev
  libx11-dev libxi-dev libxcb1-dev libxcb-xkb-dev
  # the X11 workspace and modifier tests: XTest key presses, a private D-Bus
  libxcb-xtest0-dev dbus-daemon
  # the VM harness: a kernel with uinput, booted under software emulation
  qemu-system-x86 busybox-static cpio xz-utils zstd kmod libinput-tools
  # Qt tests and screenshots without a desktop
  xvfb xauth
  # the Wayland and window-manager tests: headless sway, openbox; the GNOME
  # extension's and KWin script's syntax check
  sway openbox nodejs
  # the same on the real KDE and GNOME compositors, headless, each on a bus of
  # its own (dbus-run-session); setpriv drops to the test user
  kwin-wayland gnome-shell dbus-bin util-linux
  # the Debian package and its checks; the glide plot of the README
  lintian desktop-file-utils systemd systemd-container udev man-db gnuplot-nox
  # the package check's logind sessions in its container (pam_systemd), and
  # which process holds which connection to the service (ss)
  libpam-systemd iproute2
  # the apps harness: a Debian root (debootstrap), its disk image and logs
  # (mke2fs -d, debugfs), the table (python3), the GTK 4 logging program
  debootstrap e2fsprogs python3 libgtk-4-dev
)

# sway refuses to run as root, and the desktops are tested as an ordinary user
# runs them: under root the Wayland tests start sway, KWin and GNOME Shell as
# this unprivileged user of their own.
if [ "$(id -u)" -eq 0 ] && ! id rovelin-test >/dev/null 2>&1; then
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin rovelin-test
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing: ${missing[*]}" >&2
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
