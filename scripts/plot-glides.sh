#!/usr/bin/env bash
# Plots one notch's glide for each preset, pixels scrolled over time, from what
# rovelin-replay prints: ./scripts/plot-glides.sh [BUILD_DIR] -> docs/glides.png
# Builds rovelin-replay when needed; needs gnuplot (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-${ROVELIN_BUILD_DIR:-build}}
out=docs/glides.png
replay="$build/src/replay/rovelin-replay"
if [ ! -x "$replay" ]; then
  [ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$build" --target rovelin-replay
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The presets as the program defines them: name, speed, smoothing.
sed -n 's/^ *{"\([A-Za-z]*\)", \([0-9.]*\), \([0-9.]*\)},$/\1 \2 \3/p' src/core/ScrollPreset.cpp >"$work/presets"
[ "$(wc -l <"$work/presets")" -eq 3 ] || { echo "plot-glides: cannot read the presets from src/core/ScrollPreset.cpp" >&2; exit 1; }

plots=()
while read -r name speed smoothing; do
  # One notch down at time 0 on a 60 Hz display; the total distance is
  # 30 px times the speed.
  printf '{"setup": {"speed": %s, "smoothing": %s}}\n{"t": 0, "event": "scrollWheel", "lines1": -1}\n' \
    "$speed" "$smoothing" >"$work/$name.jsonl"
  "$replay" "$work/$name.jsonl" >"$work/$name.out"
  # Milliseconds and the pixels scrolled so far, from 0 at the notch.
  {
    echo "0 0"
    sed -n 's/^{"t":\([0-9.e-]*\),"post":{"point1":\(-\{0,1\}[0-9]*\),.*/\1 \2/p' "$work/$name.out" |
      awk '{ total += ($2 < 0 ? -$2 : $2); printf "%.3f %d\n", $1 * 1000, total }'
  } >"$work/$name.dat"
  frames=$(($(wc -l <"$work/$name.dat") - 1))
  last=$(tail -n 1 "$work/$name.dat")
  echo "$name (speed $speed, smoothing $smoothing): $frames frames, ${last#* } px in ${last% *} ms"
  plots+=("'$work/$name.dat' using 1:2 with linespoints title '$name (speed $speed, smoothing $smoothing)'")
done <"$work/presets"

joined=$(IFS=,; echo "${plots[*]}")
gnuplot <<GNUPLOT
set terminal pngcairo size 960,540 font "sans,12"
set output "$out"
set title "One wheel notch, 60 Hz display: pixels scrolled over time"
set xlabel "time after the notch (ms)"
set ylabel "pixels scrolled"
set key right bottom
set grid
set xrange [0:*]
set yrange [0:*]
plot $joined
GNUPLOT
echo "wrote $out"
