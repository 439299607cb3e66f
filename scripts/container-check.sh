#!/bin/bash
# Runs inside the container that package-check.sh boots (systemd as PID 1,
# this machine's /usr with the package in it, an empty /etc, the host's PAM
# configuration): container-check.sh VERSION
#   1. the installed rovelin-inputd.service starts, sandboxed;
#   2. a user with a logind session on seat0 runs `rovelin --at-login`
#      (offscreen) and is welcomed; its `rovelin --check` beside the app is
#      answered, not refused as busy;
#   3. a second user, with a session of no seat, is refused as not the
#      active session, and the app keeps its place;
#   4. what dpkg runs on a reinstall (the package's prerm and postrm
#      `upgrade`, postinst `configure`, from /check/control) restarts the
#      service while the app is connected: the app is welcomed again within 2 s;
#   5. stopped (SIGSTOP) while it holds nothing, the service is left alone;
#      stopped while it holds a client's devices, systemd's watchdog kills it
#      within 2 s, restarts it, and the client is welcomed again;
#   6. the service stops with status 0.
# With /check/idle-seconds, the service's context switches beside the paused
# app are counted over that many seconds before the reinstall (figures.sh).
# Writes what it sees to /check/result, a line "fail: REASON" for each
# expectation that does not hold, and "finished" at the end. Smoothing itself
# stays off here: offscreen has no tray, so --at-login opens the window
# instead, and without /dev/uinput no mouse could be taken over.
set -u
exec >/check/result 2>&1
export PATH=/usr/sbin:/usr/bin:/sbin:/bin

version=$1
unit=rovelin-inputd.service
socket=/run/rovelin/inputd.sock
seat_user=rovelin-seat
away_user=rovelin-away
app_unit=rovelin-seat-app.service
# The app is back within this after the service's restart (ms).
back_within=2000

fail() { echo "fail: $*"; }
# Runs the command every 0.1 s until it succeeds, at most TENTHS times.
wait_for() {
  local tenths=$1 i
  shift
  for ((i = 1; i < tenths; i++)); do "$@" && return 0; sleep 0.1; done
  "$@"
}
milliseconds() { echo $(($(date +%s%N) / 1000000)); }
main_pid() { systemctl show -p MainPID --value "$1"; }
# The service's own lines, of one process of it.
service_lines() { journalctl -b --no-pager -o short-unix "_PID=$1" | grep -v '^-- '; }
has_line() { service_lines "$1" | grep -q -- "$2"; }
# Whether process $1 holds a connection that the service's process $2 accepted.
connected() {
  local peer ours
  while read -r _ _ _ _ _ _ peer ours; do
    [[ $ours == *"pid=$2,"* ]] || continue
    ss -xpnH state established | while read -r _ _ _ _ inode _ _ theirs; do
      [ "$inode" = "$peer" ] && [[ $theirs == *"pid=$1,"* ]] && echo yes
    done | grep -q yes && return 0
  done < <(ss -xpnH state established src "$socket")
  return 1
}
# A logind session opened through PAM, as a login opens one, without a
# terminal: pam_systemd takes the seat and the session's kind from XDG_*.
session() {
  local user=$1
  shift
  systemd-run --quiet -p PAMName=login -p User="$user" -E XDG_SESSION_TYPE=tty -E XDG_SESSION_CLASS=user \
    -E QT_QPA_PLATFORM=offscreen "$@"
}
# `rovelin --check` of a user's uid beside its session, opening none.
check_as() {
  local user=$1
  setpriv --reuid="$user" --regid="$user" --init-groups env -i PATH=/usr/bin:/bin HOME="/home/$user" \
    XDG_RUNTIME_DIR="/run/user/$(id -u "$user")" QT_QPA_PLATFORM=offscreen timeout 20 rovelin --check 2>/dev/null
}

# --- the unit, sandboxed
systemctl start "$unit"
wait_for 50 test -S "$socket"
service=$(main_pid "$unit")
{
  echo "active=$(systemctl is-active "$unit")"
  echo "socket=$(stat -c '%a %U' "$socket")"
  echo "groups=$(id -Gn rovelin-inputd)"
  grep -E '^(Uid|CapEff|NoNewPrivs|Seccomp):' "/proc/$service/status" | tr -d '\t' | sed 's/:/=/'
} >/check/unit
cat /check/unit
for want in "active=active" "socket=666 rovelin-inputd" "NoNewPrivs=1" "Seccomp=2" "CapEff=0000000000000000"; do
  grep -qx "$want" /check/unit || fail "expected $want"
done
[[ " $(id -Gn rovelin-inputd) " == *" input "* ]] || fail "the user rovelin-inputd is not in input"

# --- a seat0 session running the app
systemd-sysusers --inline "u $seat_user - \"Rovelin check, seat0\" /home/$seat_user /bin/sh" \
  "u $away_user - \"Rovelin check, no seat\" /home/$away_user /bin/sh"
for user in "$seat_user" "$away_user"; do install -d -o "$user" -g "$user" -m 0700 "/home/$user"; done
session "$seat_user" --unit="$app_unit" -E XDG_SEAT=seat0 /usr/bin/rovelin --at-login
# The user's session on seat0. Since systemd 256 the user's service manager
# has a session of its own (class manager, no seat): Sessions lists both.
seat_session() {
  local id
  for id in $(loginctl show-user "$seat_user" -p Sessions --value 2>/dev/null); do
    [ "$(loginctl show-session "$id" -p Seat --value 2>/dev/null)" = seat0 ] && { echo "$id"; return 0; }
  done
  return 1
}
wait_for 30 seat_session >/dev/null
id=$(seat_session)
facts=$(loginctl show-session "$id" -p Seat -p Active -p Type -p Class 2>&1 | tr '\n' ' ')
echo "session of $seat_user: $facts"
[[ " $facts" == *" Seat=seat0 "* && "$facts" == *" Active=yes "* ]] || fail "$seat_user has no active seat0 session: $facts"
app=$(main_pid "$app_unit")
welcome="client uid $(id -u "$seat_user") pid $app connected"
wait_for 30 connected "$app" "$service" || fail "rovelin --at-login of $seat_user (pid $app) is not connected to the service"
# The service says a line a second at most: this one may come a second late.
wait_for 30 has_line "$service" "$welcome" || fail "the service did not welcome the app of $seat_user: no \"$welcome\""
check_as "$seat_user" >/check/seat-check
sed "s/^/check of $seat_user: /" /check/seat-check
grep -q "^  input: through the input service rovelin-inputd ($socket)$" /check/seat-check ||
  fail "rovelin --check of $seat_user does not say the service answers"
grep -q 'another Rovelin' /check/seat-check && fail "rovelin --check of $seat_user is refused as busy"
grep -q '^  wheel mice: unknown' /check/seat-check && fail "rovelin --check of $seat_user does not learn the mice from the service"
connected "$app" "$service" || fail "the app lost its place to rovelin --check"

# --- a session of no seat: refused
away=$(session "$away_user" -p RuntimeMaxSec=30 --wait --pipe -- /bin/sh -c \
  'echo "session: $(loginctl show-session "$XDG_SESSION_ID" -p Seat -p Active -p Class | tr "\n" " ")"; rovelin --check 2>/dev/null')
sed "s/^/check of $away_user: /" <<<"$away"
grep -q '^session: Seat= ' <<<"$away" || fail "the session of $away_user is not one without a seat"
grep -q '^  input: the input service refused this user: your session is not the active one of a seat$' <<<"$away" ||
  fail "rovelin --check of $away_user is not refused as not the active session"
[ "$(main_pid "$app_unit")" = "$app" ] && connected "$app" "$service" ||
  fail "the app of $seat_user did not keep its place beside $away_user"

# --- the service beside a paused app, left alone (figures.sh asks for it)
if [ -s /check/idle-seconds ]; then
  idle=$(cat /check/idle-seconds)
  # In bash: awk is an alternatives link, and /etc is empty here.
  switches() {
    local n=0 key value status
    for status in /proc/"$service"/task/*/status; do
      while read -r key value; do
        case $key in voluntary_ctxt_switches: | nonvoluntary_ctxt_switches:) n=$((n + value)) ;; esac
      done <"$status"
    done
    echo "$n"
  }
  sleep 2 # what --check and the refusal started has settled
  before=$(switches)
  sleep "$idle"
  echo "idle: the service with a paused app: $(($(switches) - before)) context switches in $idle s"
fi

# --- a reinstall while the app is connected
ctl=/check/control
begin=$(milliseconds)
# As dpkg runs them, in its order for a package replaced by the same version.
maintscript() {
  DPKG_MAINTSCRIPT_PACKAGE=rovelin DPKG_MAINTSCRIPT_NAME=$1 DPKG_MAINTSCRIPT_ARCH=$(dpkg --print-architecture) \
    DPKG_RUNNING_VERSION=$(dpkg-query -W -f='${Version}' dpkg 2>/dev/null) "$ctl/$1" "$2" "$version"
}
{ maintscript prerm upgrade && maintscript postrm upgrade && maintscript postinst configure; } >/check/scripts 2>&1 ||
  fail "a maintainer script of the reinstall failed"
sed 's/^/reinstall: /' /check/scripts
restarted=$(main_pid "$unit")
# Times in ms since the epoch: the journal's, and ours as we see the connection.
journal_ms() { service_lines "$1" | grep -m1 -- "$2" | cut -d' ' -f1 | sed 's/\.//; s/...$//'; }
connected_at="" welcomed_at=""
for ((i = 0; i < 50; i++)); do
  [ -z "$connected_at" ] && connected "$app" "$restarted" && connected_at=$(milliseconds)
  [ -z "$welcomed_at" ] && welcomed_at=$(journal_ms "$restarted" "$welcome")
  [ -n "$connected_at" ] && [ -n "$welcomed_at" ] && break
  sleep 0.1
done
# The app is without a service from the old one's exit on.
stopped_at=$(journal_ms "$service" "stopped, every device released")
stopped_at=${stopped_at:-$begin}
after() { [ -n "$1" ] && echo $(($1 - stopped_at)) || echo "(never)"; }
echo "reinstall: prerm upgrade, postrm upgrade, postinst configure; service pid $service, then $restarted"
echo "reinstall: the old service stopped $((stopped_at - begin)) ms into it; the app (pid $(main_pid "$app_unit"))" \
  "connected again $(after "$connected_at") ms after that, welcomed in the journal $(after "$welcomed_at") ms after"
[ "$restarted" != "$service" ] && [ "$restarted" != 0 ] || fail "the reinstall did not restart $unit"
[ "$(main_pid "$app_unit")" = "$app" ] || fail "the app of $seat_user did not live through the reinstall"
[ -n "$connected_at" ] && [ $((connected_at - stopped_at)) -le "$back_within" ] ||
  fail "the app was not connected again within $back_within ms of the restart"
[ -n "$welcomed_at" ] && [ $((welcomed_at - stopped_at)) -le "$back_within" ] ||
  fail "the service did not welcome the app again within $back_within ms of the restart"

# --- a hung service: with nothing held it may sleep as long as it likes; holding
# a client's devices its loop must prove it turns, and stopped it is killed by
# systemd's watchdog (the kernel lets go of every grab), restarted, and the
# client is served again
sleep 1 # the watchdog is switched off a moment after the last client message
kill -STOP "$restarted"
sleep 2.5
kill -CONT "$restarted"
[ "$(main_pid "$unit")" = "$restarted" ] || fail "the service was killed while it held nothing"
tap_unit=rovelin-seat-tap.service
# A client that asks for the tap at once, as the app does when smoothing is
# on (the app itself cannot turn it on here), and connects again when it must.
install -m 0644 /dev/stdin /run/rovelin-tap-client.py <<'PY'
import socket, struct, sys, time
def message(kind, payload=b""):
    body = struct.pack("<IHH", 0x4E4C5652, 2, kind) + payload
    return body + bytes(64 - len(body))
mask = sum(1 << t for t in (1, 3, 12, 22, 25))
while True:
    s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    try:
        s.connect("/run/rovelin/inputd.sock")
        s.send(message(1, b"\0"))
        s.send(message(2, b"\1" + bytes(7) + struct.pack("<Q", mask)))
        while True:
            data = s.recv(64)
            if not data:
                break
            kind = struct.unpack_from("<H", data, 6)[0]
            if kind == 64:
                print("welcomed", flush=True)
            elif kind == 65:
                print("refused:", data[16:].rstrip(b"\0").decode(), flush=True)
                break
    except OSError:
        pass
    s.close()
    time.sleep(0.1)
PY
systemctl stop "$app_unit"
session "$seat_user" --unit="$tap_unit" -E XDG_SEAT=seat0 /usr/bin/python3 /run/rovelin-tap-client.py
# Its lines (the session's scope holds it, not its unit).
welcomes() { journalctl -b -o cat -t python3 | grep -c '^welcomed'; }
wait_for 50 has_line "$restarted" "took over" || fail "the tap client did not have the devices taken over"
sleep 1.2 # a few rounds of the watchdog
before=$(welcomes)
stopped_at=$(milliseconds)
kill -STOP "$restarted"
for ((i = 0; i < 500; i++)); do kill -0 "$restarted" 2>/dev/null || break; sleep 0.01; done
gone_at=$(milliseconds)
up_at="" served_at=""
for ((i = 0; i < 200; i++)); do
  now=$(main_pid "$unit")
  [ -z "$up_at" ] && [ "$now" != 0 ] && [ "$now" != "$restarted" ] && [ "$(systemctl is-active "$unit")" = active ] &&
    up_at=$(milliseconds)
  [ -n "$up_at" ] && [ "$(welcomes)" -gt "$before" ] && served_at=$(milliseconds) && break
  sleep 0.05
done
hung=$restarted
restarted=$(main_pid "$unit")
since() { [ -n "$1" ] && echo "$(($1 - stopped_at)) ms" || echo "(never)"; }
echo "hang: the service (pid $hung) stopped while it held its client's devices: killed $(since "$gone_at") after," \
  "running again $(since "$up_at") after, its client welcomed again $(since "$served_at") after (pid $restarted)"
journalctl -b --no-pager -o cat -u "$unit" | grep -i -m2 'watchdog' | sed 's/^/hang: systemd: /'
[ $((gone_at - stopped_at)) -lt 2000 ] || fail "the stopped service was not killed within 2 s"
[ -n "$served_at" ] || {
  journalctl -b --no-pager -o short-unix -t python3 | tail -n 5 | sed 's/^/hang: the client: /'
  fail "the service did not serve its client again after the watchdog restarted it"
}
systemctl stop "$tap_unit"

# --- the stop
systemctl stop "$app_unit" "$unit"
echo "stopped=$(systemctl is-active "$unit") $(systemctl show -p ExecMainStatus --value "$unit")"
[ "$(systemctl is-active "$unit") $(systemctl show -p ExecMainStatus --value "$unit")" = "inactive 0" ] ||
  fail "$unit did not stop with status 0"
for pid in "$service" "$restarted"; do service_lines "$pid" | cut -d' ' -f4- | sed "s/^/journal of pid $pid: /"; done
echo finished
systemctl poweroff
