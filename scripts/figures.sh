#!/usr/bin/env bash
# Measures Rovelin's figures and prints them as one table, each beside its
# goal, ready for the README:
#
#   ./scripts/figures.sh [--no-vm] [--vm-runs N] [--container]
#
# --container installs the package on this machine (as package-check.sh
# does, root or sudo) to count the installed service's wake-ups beside a
# paused app in a booted container with a logind seat session.
#
# Not run by CI: it takes several minutes, most of them in the VM. Every row
# that cannot be measured on this machine says why instead of stopping the
# rest. Benchmarks report CPU time; on a loaded machine wall-clock rows
# (pacing, start-up) suffer first.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

vm=1
vm_runs=5
container=0
while [ $# -gt 0 ]; do
  case $1 in
    --no-vm) vm=0; shift ;;
    --vm-runs) vm_runs=$2; shift 2 ;;
    --container) container=1; shift ;;
    *) echo "usage: $0 [--no-vm] [--vm-runs N] [--container]" >&2; exit 2 ;;
  esac
done

./scripts/install-deps.sh

# The test build's folder and type (RelWithDebInfo: -O2), so nothing is built twice.
build=${ROVELIN_FIGURES_BUILD_DIR:-build}
work=$(mktemp -d "${TMPDIR:-/tmp}/rovelin-figures-XXXXXX")
xvfb_pid=""
app_pid=""
inputd_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$inputd_pid" ] && kill "$inputd_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

log() { printf '%s\n' "$*" >&2; }
rows=()
row() { rows+=("| $1 | $2 | $3 |"); log "  $1: $2"; }

# --- Build ---------------------------------------------------------------------------
log "building in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROVELIN_WERROR=ON >/dev/null || exit 1
targets=(rovelin-bench-core rovelin-bench-engine rovelin-replay rovelin-timer-pacing rovelin)
[ $vm = 1 ] && targets+=(rovelin-vm-check rovelin-vm-vblank)
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}" >/dev/null || exit 1

# --- Benchmarks: the median of three repetitions, CPU time ------------------------
# bench_value PROGRAM NAME COLUMN: "cpu_time" in ns, or a counter ("allocs").
bench_csv() {
  "$1" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=csv \
    --benchmark_filter="$2" 2>/dev/null
}
bench_value() { # CSV NAME COLUMN
  awk -F, -v name="\"$2_median\"" -v column="$3" '
    NR == 1 { for (i = 1; i <= NF; i++) if ($i == column || $i == "\"" column "\"") c = i; next }
    $1 == name && c { print $c; exit }' <<<"$1"
}
ns() { [ -n "$1" ] && printf '%.0f ns' "$1" || printf 'n/a'; }
allocs() { [ -n "$1" ] && printf '%.0f allocations' "$1" || printf 'allocations n/a'; }

log "benchmarks"
core=$(bench_csv "$build/bench/rovelin-bench-core" 'BM_NextFrame$')
row "Frame: both axes stepped, frame event built (\`nextFrame\`)" \
  "$(ns "$(bench_value "$core" BM_NextFrame cpu_time)"), $(allocs "$(bench_value "$core" BM_NextFrame allocs)")" \
  "well under 100 ns, 0 allocations"
# One benchmark a run: the CSV report stops at counters that differ between them.
wheel=$(bench_csv "$build/bench/rovelin-bench-engine" 'BM_WheelEventDuringGlide/diagnostics:0$')
row "Engine: wheel event during a glide" \
  "$(ns "$(bench_value "$wheel" BM_WheelEventDuringGlide/diagnostics:0 cpu_time)"), $(allocs "$(bench_value "$wheel" BM_WheelEventDuringGlide/diagnostics:0 allocs)")" \
  "well under 1 µs, 0 allocations"
modifier=$(bench_csv "$build/bench/rovelin-bench-engine" 'BM_ModifierChange/changes:0$')
row "Engine: modifier change" "$(ns "$(bench_value "$modifier" BM_ModifierChange/changes:0 cpu_time)")" "well under 1 µs"
tick=$(bench_csv "$build/bench/rovelin-bench-engine" 'BM_TickPostingFrame/diagnostics:0$')
row "Engine: tick posting a frame" \
  "$(ns "$(bench_value "$tick" BM_TickPostingFrame/diagnostics:0 cpu_time)"), $(allocs "$(bench_value "$tick" BM_TickPostingFrame/diagnostics:0 allocs)")" \
  "well under 1 µs, 0 allocations"

# --- Replay: throughput and peak memory of rovelin-replay ----------------------------
# Notches 0.05 s apart in bursts of 20 that change direction, on a 1000 Hz
# display: the script of the memory fault (16 000 notches, 749 KB), and a
# shorter one. Peak memory must not grow with the length.
replay_script() { # NOTCHES FILE
  awk -v n="$1" 'BEGIN {
    print "{\"setup\": {\"displays\": [{\"id\": 1, \"bounds\": [0, 0, 2560, 1440], \"fps\": 1000}]}}"
    for (i = 0; i < n; i++) printf "{\"t\": %.2f, \"event\": \"scrollWheel\", \"lines1\": %d}\n", i * 0.05, (int(i / 20) % 2 ? 1 : -1)
  }' >"$2"
}
# Runs under 2 GB of address space and 5 minutes; prints "SECONDS KB LINES STATUS".
replay_run() {
  local out=$work/replay.out
  (ulimit -v 2097152; /usr/bin/time -f '%e %M' -o "$work/replay.time" timeout 300 \
    "$build/src/replay/rovelin-replay" "$1" >"$out" 2>"$work/replay.err")
  local status=$?
  local lines
  lines=$(grep -c '"post"' "$out" 2>/dev/null || echo 0)
  rm -f "$out"
  printf '%s %s %s\n' "$(tail -n 1 "$work/replay.time" 2>/dev/null)" "$lines" "$status"
}
log "replay"
replay_cell() { # NOTCHES
  replay_script "$1" "$work/script.jsonl"
  local size seconds kb lines status
  size=$(( $(stat -c %s "$work/script.jsonl") / 1024 ))
  read -r seconds kb lines status < <(replay_run "$work/script.jsonl")
  if [ "${status:-1}" != 0 ] || [ -z "${kb:-}" ]; then
    printf '%s notches (%s KB): failed (status %s: %s)' "$1" "$size" "${status:-?}" \
      "$(head -c 80 "$work/replay.err" | tr '\n' ' ')"
  else
    awk -v n="$1" -v size="$size" -v s="$seconds" -v kb="$kb" -v f="$lines" 'BEGIN {
      printf "%d notches (%d KB): %d frames in %.1f s (%.0f k frames/s), peak %.0f MB", n, size, f, s, (s > 0 ? f / s / 1000 : 0), kb / 1024 }'
  fi
}
small=$(replay_cell 1000)
large=$(replay_cell 16000)
row "Replay: \`rovelin-replay\`, 1000 Hz display" "$small; $large" \
  "peak memory independent of the script's length"
engine_replay=$(bench_csv "$build/bench/rovelin-bench-engine" 'BM_ReplayTenMinutes$')
replay_ns=$(bench_value "$engine_replay" BM_ReplayTenMinutes cpu_time)
row "Replay: ten minutes of scrolling at 60 Hz (36 000 frames), parsed and run" \
  "$([ -n "$replay_ns" ] && printf '%.0f ms' "$replay_ns" || echo n/a)" "under 1 s"

# --- Frame pacing of the real timer -------------------------------------------------
log "frame pacing (10 s)"
pacing=$("$build/bench/rovelin-timer-pacing" 10 60 2>/dev/null)
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"; }
if [ -n "$pacing" ] && [ -n "$(field p50_us "$pacing")" ]; then
  row "Frame pacing: timerfd frame timer at 60 Hz for 10 s, \\|interval − period\\|" \
    "p50 $(field p50_us "$pacing") µs, p95 $(field p95_us "$pacing") µs, max $(field max_us "$pacing") µs; $(field rate_hz "$pacing") Hz" \
    "within the timer's 500 µs tolerance; 60.0 Hz, no drift"
else
  row "Frame pacing: timerfd frame timer at 60 Hz for 10 s" "n/a (the pacing program failed)" "within 500 µs"
fi

# --- The application under Xvfb: start-up, memory, wake-ups -------------------------
threads() { # PID: "thread-id context-switches" for each of its threads (voluntary + involuntary)
  local status
  for status in /proc/"$1"/task/*/status; do
    awk -v t="$(basename "$(dirname "$status")")" '/ctxt_switches/ { s += $2 } END { print t, s + 0 }' "$status" 2>/dev/null
  done
}
wakeups_during() { # PID SECONDS [THREAD]: context switches of its threads over SECONDS. A thread
  # that ends meanwhile (Qt's pooled threads end after 30 s unused) is left out, not subtracted.
  local before
  before=$(threads "$1")
  sleep "$2"
  threads "$1" | BEFORE=$before awk -v only="${3:-}" '
    BEGIN { n = split(ENVIRON["BEFORE"], lines, "\n"); for (i = 1; i <= n; i++) { split(lines[i], f, " "); was[f[1]] = f[2] } }
    only == "" || $1 == only { total += $2 - ($1 in was ? was[$1] : 0) }
    END { print total + 0 }'
}
log "application under Xvfb"
app_rows_done=0
if command -v Xvfb >/dev/null && command -v xwininfo >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  if [ -s "$work/display" ]; then
    display=:$(head -n 1 "$work/display")
    mkdir -p "$work/home" "$work/runtime" && chmod 700 "$work/runtime"
    start=$(date +%s%N)
    env -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$work/home" \
      XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/runtime" \
      "$build/src/app/rovelin" >"$work/app.log" 2>&1 &
    app_pid=$!
    shown=""
    for _ in $(seq 1000); do
      # The settings window (class "rovelin"), not Qt's hidden leader of the same name.
      window=$(xwininfo -display "$display" -root -tree 2>/dev/null | awk '/"Rovelin": \("rovelin"/ { print $1; exit }')
      if [ -n "$window" ] && xwininfo -display "$display" -id "$window" 2>/dev/null | grep -q IsViewable; then
        shown=$(date +%s%N)
        break
      fi
      kill -0 "$app_pid" 2>/dev/null || break
      sleep 0.01
    done
    if [ -n "$shown" ]; then
      read -r utime stime < <(awk '{ print $14, $15 }' /proc/"$app_pid"/stat)
      ticks=$(getconf CLK_TCK)
      row "Start-up: launch to settings window shown (Xvfb, no window manager)" \
        "$(awk -v a="$start" -v b="$shown" -v u="$utime" -v s="$stime" -v t="$ticks" 'BEGIN { printf "%.2f s wall, %.0f ms CPU", (b - a) / 1e9, (u + s) * 1000 / t }')" \
        "at once for a tray utility: under 1 s"
      sleep 3
      row "Resident memory, idle with the window shown" \
        "$(awk '/^VmRSS/ { r = $2 } /^RssAnon/ { a = $2 } END { printf "%.1f MB, of which %.1f MB private", r / 1024, a / 1024 }' /proc/"$app_pid"/status)" \
        "small for a tray utility: under 50 MB"
      # Over 60 s: the 2 s health check (give or take 0.4 s) is the only thing
      # that may wake it, about 0.5 times a second.
      main_before=$(threads "$app_pid" | awk -v t="$app_pid" '$1 == t { print $2 }')
      switches=$(wakeups_during "$app_pid" 60)
      main_after=$(threads "$app_pid" | awk -v t="$app_pid" '$1 == t { print $2 }')
      row "Idle wake-ups, paused, window shown, with the in-process service (context switches of all threads over 60 s)" \
        "$(awk -v a="$switches" -v c="$main_before" -v d="$main_after" 'BEGIN { printf "%.2f per second (main thread %.2f)", a / 60, (d - c) / 60 }')" \
        "≤ 0.6: the 2 s health check and nothing else"
      if [ -w /dev/uinput ]; then
        row "Idle wake-ups, enabled" "not measured: turning smoothing on is not automated yet" "nothing but the 2 s health check"
      else
        row "Idle wake-ups, enabled" "n/a here: smoothing cannot be turned on without /dev/uinput" "nothing but the 2 s health check"
      fi
      app_rows_done=1
    else
      log "the window did not appear: $(head -c 300 "$work/app.log")"
    fi
    kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; app_pid=""
  fi
  # Kept for the input service's client below.
fi
if [ $app_rows_done = 0 ]; then
  row "Start-up, memory and idle wake-ups" "n/a (no Xvfb, or the window never appeared)" "under 1 s, under 50 MB, nothing but the health check"
fi

# --- The input service run by hand: idle wake-ups ----------------------------------------
log "input service, idle"
if [ -x "$build/src/inputd/rovelin-inputd" ]; then
  "$build/src/inputd/rovelin-inputd" --socket "$work/inputd.sock" 2>"$work/inputd.log" &
  inputd_pid=$!
  for _ in $(seq 100); do [ -S "$work/inputd.sock" ] && break; sleep 0.05; done
  if [ -S "$work/inputd.sock" ]; then
    sleep 1
    switches=$(wakeups_during "$inputd_pid" 60)
    where=$([ -d /dev/input ] && echo "$(ls /dev/input | grep -c '^event') input devices" || echo "no /dev/input")
    row "Idle wake-ups, input service without a client (context switches over 60 s; $where)" \
      "$(awk -v a="$switches" 'BEGIN { printf "%.2f per second", a / 60 }')" "none"
    # A paused client: the app, served by this service where a seat session of ours is active.
    served=""
    if [ -n "${display:-}" ]; then
      env -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$work/home" \
        XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/runtime" \
        ROVELIN_INPUTD_SOCKET="$work/inputd.sock" "$build/src/app/rovelin" >"$work/client.log" 2>&1 &
      client_pid=$!
      sleep 5
      if grep -q 'connected$' "$work/inputd.log" && ! grep -q 'client dropped' "$work/inputd.log"; then
        served=$(awk -v a="$(wakeups_during "$inputd_pid" 60)" 'BEGIN { printf "%.2f per second", a / 60 }')
      else
        served="n/a here: $(grep -m1 -o 'refused.*' "$work/inputd.log" || echo 'the app was not served')"
      fi
      kill "$client_pid" 2>/dev/null; wait "$client_pid" 2>/dev/null
    fi
    if [ $container = 1 ]; then
      # The installed service, a seat0 session's app beside it, in a booted container.
      boot=$(ROVELIN_INSTALL_TEST=1 ROVELIN_CONTAINER_IDLE_SECONDS=60 ./scripts/package-check.sh "$build" 2>&1)
      counted=$(sed -n 's/.*idle: the service with a paused app: \([0-9]*\) context switches in 60 s.*/\1/p' <<<"$boot")
      if [ -n "$counted" ]; then
        served="$(awk -v a="$counted" 'BEGIN { printf "%.2f per second", a / 60 }') (installed, in a booted container, the app of a seat0 session paused)"
      else
        served="n/a (the container check did not count: $(grep -m1 'FAILED\|not checked' <<<"$boot"))"
      fi
    fi
    row "Idle wake-ups, input service with a paused client (context switches over 60 s)" \
      "${served:-n/a (no X server for the client)}" "≤ 0.5 per second"
    if [ $container = 1 ]; then
      # The same run: the service stopped (SIGSTOP) while it held its client's devices.
      hang=$(sed -n 's/.*hang: the service (pid [0-9]*) stopped while it held its client.s devices: //p' <<<"$boot")
      row "How long the pointer is dead after a hang (the service stopped while it holds the mice, until systemd's watchdog kills it)" \
        "${hang:-n/a (the container check did not say)}" "under 2 s"
    fi
  else
    row "Idle wake-ups, input service" "n/a (it did not start: $(head -c 200 "$work/inputd.log"))" "none; ≤ 0.5/s with a paused client"
  fi
  kill "$inputd_pid" 2>/dev/null; wait "$inputd_pid" 2>/dev/null; inputd_pid=""
else
  row "Idle wake-ups, input service" "n/a (rovelin-inputd is not built here)" "none; ≤ 0.5/s with a paused client"
fi
if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; xvfb_pid=""; fi

# --- VM latency of a motion event ------------------------------------------------------
if [ $vm = 1 ] && [ -x "$build/tests/vm/rovelin-vm-check" ]; then
  ratios=()
  details=()
  for run in $(seq "$vm_runs"); do
    log "VM latency, run $run of $vm_runs"
    out=$(timeout 900 bash tests/vm/run-vm-tests.sh --program "$build/tests/vm/rovelin-vm-check" \
      --work "${ROVELIN_VM_WORK:-$root/build/vm}" --bench 10000 2>&1)
    ratio=$(sed -n 's/.*p99 ratio service\/bare = \([0-9.]*\).*/\1/p' <<<"$out" | tail -n 1)
    # The whole latency's p50/p99, not the split's after the '|'.
    totals='n=[0-9]* lost=[0-9]* p50=\([0-9]*\) p90=[0-9]* p99=\([0-9]*\) '
    bare=$(sed -n "s/.*BENCH bare *$totals.*/\\1\\/\\2/p" <<<"$out" | tail -n 1)
    ours=$(sed -n "s/.*BENCH service *$totals.*/\\1\\/\\2/p" <<<"$out" | tail -n 1)
    if [ -n "$ratio" ]; then
      ratios+=("$ratio")
      details+=("$ratio (bare $bare, service $ours µs p50/p99)")
    else
      details+=("failed")
    fi
  done
  if [ ${#ratios[@]} -gt 0 ]; then
    median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    row "VM: motion latency p99, relay ÷ bare pass-through, $vm_runs runs of 10 000 events at 1000 Hz" \
      "median ${median}×; runs: $(IFS=';'; echo "${details[*]}" | sed 's/;/; /g')" "≤ 1.2× (median of runs)"
  else
    row "VM: motion latency p99 ratio" "n/a (the VM runs failed: ${details[*]})" "≤ 1.2×"
  fi
else
  row "VM: motion latency p99 ratio" "not measured (--no-vm, or no VM program)" "≤ 1.2×"
fi

# --- VM: glide steps per display frame, display link against timer -------------------
if [ $vm = 1 ] && [ -x "$build/tests/vm/vblank/rovelin-vm-vblank" ]; then
  log "VM vblank: 60 s on the display link, 60 s on the timer"
  out=$(timeout 1200 bash tests/vm/vblank/run-vblank-vm.sh --program "$build/tests/vm/vblank/rovelin-vm-vblank" \
    --work "${ROVELIN_VBLANK_VM_WORK:-$root/build/vblank-vm}" --seconds 60 2>&1)
  judder=$(sed -n 's/.*ROVELIN-VM-FIGURE judder-per-minute link \([0-9.]*\) timer \([0-9.]*\).*/link \1, timer \2/p' <<<"$out")
  first=$(sed -n 's/.*ROVELIN-VM-FIGURE first-step-ms link median \([0-9.]*\) p95 \([0-9.]*\) timer median \([0-9.]*\) p95 \([0-9.]*\).*/link \1 \/ \2 ms, timer \3 \/ \4 ms/p' <<<"$out")
  mode=$(sed -n 's/.*HOLDER modeset \(.*\)/\1/p' <<<"$out")
  row "VM (bochs-drm, ${mode:-?}): frames with 0 or 2 glide steps per minute, display link against timer" \
    "${judder:-n/a (the VM run failed)}" "0 on the display link"
  row "VM: notch → first glide step, median / p95, 100 glides each" "${first:-n/a}" \
    "the next refresh on the display link (half a frame on average), not a whole frame"
else
  row "VM: glide steps per display frame" "not measured (--no-vm, or no VM program)" "0 judder frames on the display link"
fi

# --- The table ---------------------------------------------------------------------------
load=$(cut -d' ' -f1-3 /proc/loadavg)
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
printf '\nMeasured %s on %s cores (load %s), Linux %s, %s build.\n\n' "$(date -u +%F)" "$(nproc)" "$load" "$(uname -r)" "$type"
printf '| figure | measured | goal |\n|---|---|---|\n'
printf '%s\n' "${rows[@]}"
