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
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev
  libx11-dev libxi-dev libxcb1-dev libxcb-xkb-dev
  # the X11 workspace and modifier tests: XTest key presses, a private D-Bus
  libxcb-xtest0-dev dbus-daemon
  # the VM harness: a kernel with uinput, booted under software emulation
  qemu-system-x86 busybox-static cpio xz-utils zstd kmod libinput-tools
  # Qt tests and screenshots without a desktop
  xvfb xauth
)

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
