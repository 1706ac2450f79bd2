#!/usr/bin/env bash
# The guards that keep the scripts from harming the machine they run on:
#  - scripts/soak takes its counts as plain numbers and never evaluates them;
#  - scripts/firebird-server restarts only the server its own pidfile names,
#    checked by process id, start time and program, never another process;
#  - without a known SYSDBA password it stops and says how to give one,
#    instead of setting one on a server it did not just install (checked
#    against a stand-in listener, and once against the real server);
#  - a server that systemd manages is started with systemctl, never by hand;
#    one started by hand runs from /, with a fixed umask and none of the
#    caller's environment;
#  - scripts/run refuses a database path that is a symbolic link;
#  - the virtual display is the one its own Xvfb got, with a cookie, or none.
#
#   guards_test.sh SOURCE_DIR SECTION
#
# SECTION is one of soak-counts, restart-target, own-record, no-password,
# no-password-server, server-start, started-by-hand, run-link, virtual-display. A
# section that this machine cannot exercise (no server of the scripts' own,
# no server at all) says why and exits 77, which CTest reports as skipped.
set -uo pipefail
scripts=$1/scripts
section=${2:-}
tmp=$(mktemp -d)
sleeper="" listener=""
cleanup() {
  local pid
  for pid in "$sleeper" "$listener"; do
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; fi
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "skipped: $*"; exit 77; }

start_time() { local s; s=$(cat "/proc/$1/stat") && s=${s##*) } && set -- $s && echo "${20}"; }

# Runs the rest of the line, keeping its status in $status and its error
# output in $tmp/err.
run() { status=0; "$@" >"$tmp/out" 2>"$tmp/err" || status=$?; }

# --- the soak's counts -------------------------------------------------------------
# A value that got evaluated as arithmetic would run the command substitution
# and leave $tmp/ran behind; a value that got accepted would start the soak,
# which the timeout turns into a failure here.
soak_counts() {
  for value in '1+1' '$(touch '"$tmp"'/ran)' 'a[$(touch '"$tmp"'/ran)]' '' '-5' '0x10' '2e3' ' 7' '1234567890'; do
    for option in --minutes --presses --seed; do
      run timeout 60 "$scripts/soak" "$option" "$value"
      if [ "$status" != 2 ] || ! grep -q -- "$option takes a plain number" "$tmp/err"; then
        fail "soak $option '$value': status $status, $(head -c 300 "$tmp/err")"
      fi
    done
  done
  [ ! -e "$tmp/ran" ] || fail "soak evaluated a count given on the command line"
  run timeout 60 "$scripts/soak" --minutes
  [ "$status" = 2 ] || fail "soak --minutes without a value: status $status"
}

# --- which server a restart may touch ----------------------------------------------
export STATION_FIREBIRD_PIDFILE=$tmp/fbguard.pid
owned() { run "$scripts/firebird-server" --owned; [ "$status" = 0 ]; }

restart_target() {
  sleep 300 &
  sleeper=$!
  sleeper_start=$(start_time "$sleeper")
  echo "$sleeper $sleeper_start" >"$STATION_FIREBIRD_PIDFILE"
  chmod 0644 "$STATION_FIREBIRD_PIDFILE"
  ! owned || fail "a live process that is not fbguard was taken for our server"
  run "$scripts/firebird-server" --restart
  [ "$status" != 0 ] && grep -q "left alone" "$tmp/err" || fail "restart of a pid that is not our server: status $status"
  kill -0 "$sleeper" 2>/dev/null || fail "restart signalled a process that is not our server"
  rm -f "$STATION_FIREBIRD_PIDFILE"
  ! owned || fail "no pidfile was taken for our server"
}

# Where the scripts did start the server (a fresh machine, CI), its record
# must be accepted as it is and refused as soon as anything about it is off.
own_record() {
  real=/run/rfid-station/fbguard.pid
  (unset STATION_FIREBIRD_PIDFILE; "$scripts/firebird-server" --owned) ||
    skip "the running server was not started by these scripts; there is no record of theirs to check"
  read -r pid start <"$real"
  cp "$real" "$STATION_FIREBIRD_PIDFILE"
  owned || fail "an exact copy of the scripts' own record was refused"
  # Near misses of that record, each naming the live server: a looser reading
  # (fields split at any blanks, or what follows the second ignored) would
  # take it for ours, and a restart would signal whatever the line names.
  tab=$'\t'
  for content in " $pid $start" "$pid  $start" "$pid$tab$start" "$pid $start 1" "$pid $start "; do
    printf '%s\n' "$content" >"$STATION_FIREBIRD_PIDFILE"
    chmod 0644 "$STATION_FIREBIRD_PIDFILE"
    ! owned || fail "pidfile '$content' was taken for our server"
  done
  echo "$pid $((start + 1))" >"$STATION_FIREBIRD_PIDFILE"
  ! owned || fail "a pid with another start time (a recycled pid) was taken for our server"
  echo "$pid $start" >"$STATION_FIREBIRD_PIDFILE"
  chmod 0666 "$STATION_FIREBIRD_PIDFILE"
  ! owned || fail "a pidfile anyone may write was trusted"
  chmod 0644 "$STATION_FIREBIRD_PIDFILE"
  mv "$STATION_FIREBIRD_PIDFILE" "$tmp/target"
  ln -s "$tmp/target" "$STATION_FIREBIRD_PIDFILE"
  ! owned || fail "a pidfile that is a symbolic link was trusted"
  rm -f "$STATION_FIREBIRD_PIDFILE"
}

# --- no password known -------------------------------------------------------------
# The script must stop before it does anything, whether a server listens or
# not, also when told the server package was just installed. A stand-in
# listener serves as the server; the stand-ins on the PATH (server_start,
# below) refuse to start anything, so that no fault here can start or change
# a real server.
#   no_password_case FLAG PORT
no_password_case() {
  rm -f "$tmp/SYSDBA.password" "$STATION_FIREBIRD_PIDFILE"
  run env -u ISC_PASSWORD PATH="$tmp/bin:$PATH" STANDIN_CALLS="$tmp/calls" STANDIN_LOADSTATE=loaded \
    STANDIN_START=fails STATION_SYSTEMD_DIR="$tmp/none" STATION_FIREBIRD_RUN_DIR="$tmp/run-firebird" \
    STATION_FIREBIRD_LOCK_DIR="$tmp/lock-firebird" STATION_SYSDBA_PASSWORD_FILE="$tmp/SYSDBA.password" \
    ${2:+STATION_FIREBIRD_PORT=$2} timeout 60 "$scripts/firebird-server" $1
  if [ "$status" != 1 ] || ! grep -q 'ISC_PASSWORD' "$tmp/err" ||
     ! grep -q 'dpkg-reconfigure firebird3.0-server' "$tmp/err"; then
    fail "firebird-server $1 without a password, port ${2:-3050}: status $status, $(head -c 300 "$tmp/err")"
  fi
  [ ! -e "$tmp/SYSDBA.password" ] || fail "firebird-server $1 (port ${2:-3050}) wrote a password file"
  [ ! -e "$STATION_FIREBIRD_PIDFILE" ] || fail "firebird-server $1 (port ${2:-3050}) started a server"
  # Looking for the password through sudo is allowed; nothing after it.
  if grep -v -E '^sudo (test|grep) ' "$tmp/calls" 2>/dev/null | grep -q .; then
    fail "firebird-server $1 (port ${2:-3050}) went on: $(head -c 300 "$tmp/calls")"
  fi
  rm -f "$tmp/calls"
}

no_password() {
  make_standins
  python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(16)
print(s.getsockname()[1], flush=True); time.sleep(300)' >"$tmp/listener.port" 2>/dev/null </dev/null &
  listener=$!
  for _ in $(seq 1 100); do [ -s "$tmp/listener.port" ] && break; sleep 0.1; done
  listening_port=$(cat "$tmp/listener.port")
  [ -n "$listening_port" ] || { fail "the stand-in listener did not start"; return; }
  closed_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  # The one exception, a first password for a server package installed
  # in this very run, needs nothing to listen; it is not run here.
  no_password_case '' "$listening_port"
  no_password_case --fresh-install "$listening_port"
  no_password_case '' "$closed_port"
}

# The same on this machine's own server, at the port the script looks at
# unless told otherwise.
no_password_server() {
  (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null ||
    skip "no server listens on 127.0.0.1:3050"
  make_standins
  no_password_case --fresh-install ''
}

# --- who starts a server that is not running ------------------------------------
# Stand-ins on the PATH record every call. The stand-in systemctl answers the
# unit's state as told and, asked to start it, makes something listen on a
# free port that the script is pointed at; the stand-in su and sudo (the
# script's way to the firebird user) refuse, so that no case here can start a
# real server by hand.
make_standins() {
  mkdir -p "$tmp/bin" "$tmp/systemd"
  cat >"$tmp/bin/systemctl" <<'SH'
#!/bin/sh
echo "systemctl $*" >>"$STANDIN_CALLS"
case "$*" in
  *LoadState*) echo "$STANDIN_LOADSTATE" ;;
  "start firebird3.0.service")
    [ "$STANDIN_START" = works ] || exit 1
    python3 -c 'import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(16); time.sleep(300)' "$STATION_FIREBIRD_PORT" \
      </dev/null >/dev/null 2>&1 &
    echo $! >"$STANDIN_LISTENER" ;;
esac
SH
  cat >"$tmp/bin/su" <<'SH'
#!/bin/sh
echo "su $*" >>"${STANDIN_CALLS:-/dev/null}"
exit 1
SH
  cat >"$tmp/bin/sudo" <<'SH'
#!/bin/sh
echo "sudo $*" >>"$STANDIN_CALLS"
[ "$1" = systemctl ] && exec "$@"
exit 1
SH
  chmod 0755 "$tmp/bin/systemctl" "$tmp/bin/su" "$tmp/bin/sudo"
}

# The server's folders that a start by hand prepares are the test's own: a
# server it did not start must not get new ones, nor have its own chowned.
server_start() {
  make_standins
  free_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

  # systemd folder | the unit's state | its start | status | started by | error names
  while read -r case_name folder loadstate start want_status want_by want_says; do
    rm -f "$tmp/calls" "$STATION_FIREBIRD_PIDFILE"
    run env PATH="$tmp/bin:$PATH" ISC_PASSWORD=not-used STANDIN_CALLS="$tmp/calls" \
      STANDIN_LOADSTATE="$loadstate" STANDIN_START="$start" STANDIN_LISTENER="$tmp/listener.pid" \
      STATION_SYSTEMD_DIR="$tmp/$folder" STATION_FIREBIRD_PORT="$free_port" \
      STATION_FIREBIRD_RUN_DIR="$tmp/run-firebird" STATION_FIREBIRD_LOCK_DIR="$tmp/lock-firebird" \
      timeout 120 "$scripts/firebird-server"
    by_systemctl=no by_hand=no
    grep -q "systemctl start firebird3.0.service" "$tmp/calls" 2>/dev/null && by_systemctl=yes
    grep -q "by hand" "$tmp/out" && by_hand=yes
    case $want_status in
      0) [ "$status" = 0 ] || fail "$case_name: status $status, $(head -c 300 "$tmp/err")" ;;
      *) [ "$status" != 0 ] || fail "$case_name: succeeded" ;;
    esac
    case $want_by in
      systemctl) [ "$by_systemctl" = yes ] && [ "$by_hand" = no ] ;;
      hand) [ "$by_systemctl" = no ] && [ "$by_hand" = yes ] ;;
    esac || fail "$case_name: want a start by $want_by; systemctl start: $by_systemctl, by hand: $by_hand"
    [ ! -e "$STATION_FIREBIRD_PIDFILE" ] || fail "$case_name: a server was recorded as started by hand"
    [ "$want_says" = - ] || grep -qF "$want_says" "$tmp/err" || fail "$case_name: the error does not name $want_says"
    # As root nothing stands between the script and the folders: they must be
    # the ones it was pointed at.
    if [ "$want_by" = hand ] && [ "$(id -u)" = 0 ] && [ ! -d "$tmp/run-firebird" ]; then
      fail "$case_name: the start by hand did not prepare the folders it was given"
    fi
    rm -rf "$tmp/run-firebird" "$tmp/lock-firebird"
    if [ -s "$tmp/listener.pid" ]; then kill "$(cat "$tmp/listener.pid")" 2>/dev/null; rm -f "$tmp/listener.pid"; fi
  done <<'CASES'
unit-starts           systemd loaded    works 0 systemctl -
unit-fails-to-start   systemd loaded    fails 1 systemctl journalctl
no-unit-under-systemd systemd not-found works 1 hand      -
no-systemd            none    loaded    works 1 hand      -
CASES
}

# --- the server these scripts started by hand ---------------------------------------
# Checked on the real one, which scripts/setup starts this way wherever
# systemd does not run (CI, containers).
started_by_hand() {
  read_as_root() { if [ "$(id -u)" = 0 ]; then cat "$1"; else sudo -n cat "$1"; fi; }
  real=/run/rfid-station/fbguard.pid
  (unset STATION_FIREBIRD_PIDFILE; "$scripts/firebird-server" --owned) ||
    skip "the running server was not started by these scripts by hand; its start is not checked"
  read -r pid _ <"$real"
  cwd=$(readlink "/proc/$pid/cwd" 2>/dev/null || sudo -n readlink "/proc/$pid/cwd")
  [ "$cwd" = / ] || fail "the server started by hand runs from '$cwd', not /"
  environment=$(read_as_root "/proc/$pid/environ" | tr '\0' '\n') || fail "cannot read the server's environment"
  if grep -q '^ISC_' <<<"$environment"; then fail "the server started by hand inherited ISC_ variables"; fi
  umask_now=$(sed -n 's/^Umask:[[:space:]]*//p' "/proc/$pid/status")
  [ "$umask_now" = 0007 ] || fail "the server started by hand runs with umask $umask_now, not 0007"
}

# --- scripts/run and a database path that is a link ------------------------------
# It would hand whatever the link names to the firebird user; it must refuse
# before it installs, builds or changes anything.
run_link() {
  mkdir -p "$tmp/build/app"
  : >"$tmp/elsewhere"
  chmod 0600 "$tmp/elsewhere"
  ln -s "$tmp/elsewhere" "$tmp/build/app/RFID-SCAN-AUTOBUS.FDB"
  run env STATION_BUILD_DIR="$tmp/build" timeout 60 "$scripts/run"
  [ "$status" = 1 ] && grep -q "symbolic link" "$tmp/err" || fail "run with a linked database: status $status, $(head -c 300 "$tmp/err")"
  [ "$(stat -c '%U %a' "$tmp/elsewhere")" = "$(id -un) 600" ] || fail "run changed the file a linked database path names"
}

# --- scripts/virtual-display and a display someone else holds ------------------------
# When its Xvfb does not come up (its display taken in between), the station
# and the test tools must not go on with another server that answers there,
# one without access control above all. The stand-in Xvfb starts such a
# server, as another user would, and fails as ours then would.
virtual_display() {
  command -v Xvfb >/dev/null && command -v xdotool >/dev/null || skip "Xvfb and xdotool are needed (scripts/setup installs them)"
  local real_xvfb
  real_xvfb=$(command -v Xvfb)
  mkdir -p "$tmp/bin"
  cat >"$tmp/bin/Xvfb" <<SH
#!/bin/bash
display=""
for arg in "\$@"; do case \$arg in :[0-9]*) display=\$arg ;; esac; done
if [ -n "\$display" ]; then
  $real_xvfb "\$display" -ac -nolisten tcp >/dev/null 2>&1 &
else
  $real_xvfb -displayfd 4 -ac -nolisten tcp 4>"$tmp/foreign-display" >/dev/null 2>&1 &
fi
echo \$! >"$tmp/foreign.pid"
for _ in \$(seq 1 100); do [ -s "$tmp/foreign-display" ] || [ -n "\$display" ] && break; sleep 0.1; done
sleep 1
exit 1
SH
  chmod 0755 "$tmp/bin/Xvfb"
  status=0
  # Its temporary folder (the cookie's) goes here, to be seen gone after.
  mkdir -p "$tmp/vd-tmp"
  (
    PATH="$tmp/bin:$PATH"
    unset DISPLAY
    export TMPDIR="$tmp/vd-tmp"
    . "$scripts/virtual-display"
    if vd_start "$tmp/xvfb.log" 2>"$tmp/err"; then
      echo "started: $DISPLAY" >"$tmp/out"
      exit 0
    fi
    exit 1
  ) || status=$?
  [ -s "$tmp/foreign.pid" ] && sleeper=$(cat "$tmp/foreign.pid")
  [ "$status" != 0 ] || fail "vd_start went on with a display its Xvfb did not get: $(cat "$tmp/out")"
  [ -z "$(ls -A "$tmp/vd-tmp")" ] || fail "a vd_start that failed left its folder behind: $(ls -A "$tmp/vd-tmp")"
  if [ -n "$sleeper" ]; then kill "$sleeper" 2>/dev/null; wait "$sleeper" 2>/dev/null; sleeper=""; fi
  # The real one: the display its Xvfb named, and no client without the cookie.
  (
    unset DISPLAY
    . "$scripts/virtual-display"
    vd_start "$tmp/xvfb-real.log" || { echo "FAIL: vd_start with the real Xvfb: $(cat "$tmp/xvfb-real.log")"; exit 1; }
    trap vd_stop EXIT
    bad=0
    [ "$DISPLAY" = ":$(sed -n 1p "$vd_auth_dir/display")" ] \
      || { echo "FAIL: DISPLAY $DISPLAY is not the number Xvfb wrote"; bad=1; }
    xdotool getdisplaygeometry >/dev/null 2>&1 || { echo "FAIL: the display does not answer with its cookie"; bad=1; }
    if XAUTHORITY=/dev/null xdotool getdisplaygeometry >/dev/null 2>&1; then echo "FAIL: a client without the cookie got in"; bad=1; fi
    exit "$bad"
  ) || failures=$((failures + 1))
}

case $section in
  soak-counts) soak_counts ;;
  restart-target) restart_target ;;
  own-record) own_record ;;
  no-password) no_password ;;
  no-password-server) no_password_server ;;
  server-start) server_start ;;
  started-by-hand) started_by_hand ;;
  run-link) run_link ;;
  virtual-display) virtual_display ;;
  *) echo "usage: $0 SOURCE_DIR soak-counts|restart-target|own-record|no-password|no-password-server|server-start|started-by-hand|run-link|virtual-display" >&2
     exit 2 ;;
esac

[ "$failures" = 0 ] && echo "the guards of $section hold"
exit $((failures != 0))
