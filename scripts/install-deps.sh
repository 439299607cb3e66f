#!/usr/bin/env bash
# Installs the Debian packages Rovelin builds and tests with:
#   ./scripts/install-deps.sh        everything (the tests, the package, the VM)
#   ./scripts/install-deps.sh --run  only what building and running the app needs
# Idempotent: it asks apt only when something is missing.
set -euo pipefail

# What building and running the app needs: ./scripts/run.sh installs only
# these (./scripts/install-deps.sh --run).
run_packages=(
  build-essential cmake pkg-config ninja-build
  nlohmann-json3-dev
  libevdev-dev libudev-dev
  # the input service: sd-login
  libsystemd-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev
  # native Wayland: Qt's plugin, and the foreign-toplevel client (libwayland-client)
  qt6-wayland libwayland-dev
  libxcb1-dev libxcb-xkb-dev
  # XInput 2's scroll valuators: what an X server passes on of a hi-res wheel
  libx11-dev libxi-dev
  # the display links: the cards' connectors and vblank events, and on Xorg
  # where no card can be read, the X server's Present extension
  libdrm-dev libxcb-present-dev
)

# The rest, for the tests, benchmarks, checks and the package: the test
# command installs these too. Add new ones here.
test_packages=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the sanitizer builds and the fuzz targets (libFuzzer), with readable stacks
  clang libclang-rt-dev llvm
  # scripts/figures.sh: peak memory of a run
  time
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
  # the other Debian releases' roots (scripts/release-check.sh)
  debootstrap curl
  # the AppStream metainfo's check (appstreamcli validate)
  appstream
  # the apps harness: its disk image and logs (mke2fs -d, debugfs), the
  # table (python3), the GTK 4 logging program
  e2fsprogs python3 libgtk-4-dev
)

packages=("${run_packages[@]}")
if [ "${1:-}" = --run ]; then
  shift
else
  packages+=("${test_packages[@]}")
fi

# sway refuses to run as root, and the desktops are tested as an ordinary user
# runs them: under root the Wayland tests start sway, KWin and GNOME Shell as
# this unprivileged user of their own.
if [ "${#packages[@]}" -gt "${#run_packages[@]}" ] && [ "$(id -u)" -eq 0 ] && ! id rovelin-test >/dev/null 2>&1; then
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
