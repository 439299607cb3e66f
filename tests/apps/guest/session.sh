#!/bin/sh
# Runs in the sway session of the apps harness's VM: for each mode (without
# and with Rovelin) and each application, starts the application, asks the
# host for the notches of each case over the control line, and logs. The
# host reads the logs from the disk image once the VM is off.
set -u
. /etc/rovelin-apps.conf
lib=/usr/local/lib/rovelin-apps
logs=/var/log/rovelin-apps
control=/dev/ttyS1
probe=$lib/apps-probe

say() {
  echo "$($probe now) $*" >>"$logs/runs.log"
  echo "log $*" >"$control"
}
# Waits up to $2 s for a line matching $3 in file $1.
wait_for() {
  n=0
  while [ $n -lt $(($2 * 10)) ]; do
    grep -q "$3" "$1" 2>/dev/null && return 0
    sleep 0.1
    n=$((n + 1))
  done
  return 1
}
steps() {
  case "$1" in
    one) echo "down@0" ;;
    three) echo "down@0 down@80 down@160" ;;
    downup) echo "down@0 up@100" ;;
  esac
}
finish() {
  say "finished"
  sync
  echo done >"$control"
  exit 0
}

export QT_QPA_PLATFORM=wayland
# No GL in the VM: the toolkits draw with the CPU.
export GSK_RENDERER=cairo
$probe evdev >"$logs/evdev.log" 2>&1 &
# The pointer starts at a corner: put it over the middle of the window.
$probe move "$control" 300 180
say "session $(sway --version 2>/dev/null | sed 's/ version / /')"
swaymsg -t get_outputs -r >"$logs/outputs.json" 2>&1

for mode in $MODES; do
  rovelin_pid=""
  if [ "$mode" = with ]; then
    rovelin --at-login >"$logs/rovelin.log" 2>&1 &
    rovelin_pid=$!
    if wait_for "$logs/evdev.log" 30 "phys=rovelin-clone"; then
      sleep 2
    elif rovelin --check >"$logs/check-with.log" 2>&1; grep -q "Rovelin leaves the wheel alone" "$logs/check-with.log"; then
      # A desktop that passes only whole notches: Rovelin takes nothing over,
      # and the runs measure that it changes nothing.
      say "with: $(grep -o 'wheel steps: [^;]*' "$logs/check-with.log"): the wheel is left alone"
    else
      say "error: no clone of the mouse within 30 s"
      systemctl status rovelin-inputd >>"$logs/runs.log" 2>&1
      finish
    fi
  fi
  for app in $APPS; do
    gap=$GAP
    ready="$logs/$app-$mode.log"
    page=file://$lib/page.html
    case "$app" in
      gtk) set -- "$lib/rovelin-gtk-scroll-log" ;;
      qt) set -- "$lib/rovelin-qt-scroll-log" ;;
      firefox)
        profile=$HOME/firefox-$mode
        mkdir -p "$profile"
        # Console lines on the output; no first-run pages.
        cat >"$profile/user.js" <<'PREFS'
user_pref("devtools.console.stdout.content", true);
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
PREFS
        set -- env MOZ_ENABLE_WAYLAND=1 firefox-esr --new-instance --profile "$profile" "$page" ;;
      chromium)
        set -- chromium --ozone-platform=wayland --no-first-run --no-default-browser-check \
          --user-data-dir="$HOME/chromium-$mode" --enable-logging=stderr --v=0 "$page" ;;
    esac
    out="$logs/$app-$mode.log"
    : >"$out"
    : >"$logs/$app-$mode.wl"
    case "$app" in
      firefox|chromium)
        # The page logs on the wall clock: both clocks, to put it on ours.
        # Its console lines come with the browser's output.
        echo "epoch $($probe now) $($probe wallclock)" >"$out"
        out="$logs/$app-$mode.wl"
        ready=$out
        gap=$BROWSER_GAP ;;
    esac
    # A session of its own: a browser's helpers end with it.
    WAYLAND_DEBUG=1 setsid "$@" >>"$out" 2>>"$logs/$app-$mode.wl" &
    app_pid=$!
    if ! wait_for "$ready" 240 " ready "; then
      say "error: $app did not show within 90 s"
      kill "$app_pid" 2>/dev/null
      continue
    fi
    # A small motion gives the new window the pointer.
    sleep 2
    $probe move "$control" 2 0
    sleep 0.5
    $probe move "$control" -2 0
    # GTK 4.18 repaints every frame for some seconds after it starts.
    sleep 6
    for case in $CASES; do
      run=1
      while [ $run -le "$RUNS" ]; do
        say "run $app $mode $case $run"
        # shellcheck disable=SC2046
        $probe send "$control" $(steps "$case") >>"$logs/runs.log"
        sleep "$gap"
        run=$((run + 1))
      done
    done
    say "end $app $mode"
    kill -- "-$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
    sleep 1
  done
  if [ -n "$rovelin_pid" ]; then
    kill "$rovelin_pid" 2>/dev/null
    wait "$rovelin_pid" 2>/dev/null
    sleep 1
  fi
done
finish
