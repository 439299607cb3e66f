#!/bin/sh
# Pictures of the settings window for the README: the three pages as a new
# user first sees them (no input service), the help window, the application
# picker and the permission alert, light and dark, taken from the
# real window on a private Xvfb into docs/screenshots/.
#
#   scripts/screenshots.sh [build-dir]     (default: build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
out="$root/docs/screenshots"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target rovelin-screenshots --parallel 2
tool=$(find "$build" -type f -name rovelin-screenshots -perm -u+x | head -n 1)
[ -n "$tool" ] || { echo "screenshots: rovelin-screenshots was not built" >&2; exit 1; }

# A private X server on a free display, 1280x1024 so that the window fits whole.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT INT TERM
tries=0
until [ -e "/tmp/.X11-unix/X$display" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || { echo "screenshots: Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done

mkdir -p "$out"
# Fixed fonts and scale, whatever the caller's desktop says.
env -u WAYLAND_DISPLAY DISPLAY=":$display" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="${SCALE:-1}" QT_QPA_PLATFORMTHEME= \
    LANG=C.UTF-8 "$tool" "$out"
