#!/usr/bin/env bash
# The guards that keep the scripts from harming the machine they run on:
#  - scripts/soak takes its counts as plain numbers and never evaluates them;
#  - scripts/firebird-server restarts only the server its own pidfile names,
#    checked by process id, start time and program, never another process;
#  - without a known SYSDBA password it stops and says how to give one,
#    instead of setting one on a server it did not just install.
#
#   guards_test.sh SOURCE_DIR SECTION
#
# SECTION is one of soak-counts, restart-target, own-record, no-password. A
# section that this machine cannot exercise (no server of the scripts' own,
# no server at all) says why and exits 77, which CTest reports as skipped.
set -uo pipefail
scripts=$1/scripts
section=${2:-}
tmp=$(mktemp -d)
sleeper=""
cleanup() {
  if [ -n "$sleeper" ]; then kill "$sleeper" 2>/dev/null; wait "$sleeper" 2>/dev/null; fi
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

  for content in '' 'abc' "$sleeper" "$sleeper x" "-$sleeper $sleeper_start" "$sleeper $sleeper_start 1"; do
    printf '%s\n' "$content" >"$STATION_FIREBIRD_PIDFILE"
    ! owned || fail "pidfile '$content' was accepted"
  done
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
# Only while a server listens: then the script must stop before it does
# anything, also when told the server package was just installed.
no_password() {
  (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null ||
    skip "no server listens on 127.0.0.1:3050"
  for flag in '' --fresh-install; do
    run env -u ISC_PASSWORD STATION_SYSDBA_PASSWORD_FILE="$tmp/SYSDBA.password" "$scripts/firebird-server" $flag
    if [ "$status" != 1 ] || ! grep -q 'ISC_PASSWORD' "$tmp/err" ||
       ! grep -q 'dpkg-reconfigure firebird3.0-server' "$tmp/err"; then
      fail "firebird-server $flag without a password: status $status, $(head -c 300 "$tmp/err")"
    fi
    [ ! -e "$tmp/SYSDBA.password" ] || fail "firebird-server $flag wrote a password file"
    [ ! -e "$STATION_FIREBIRD_PIDFILE" ] || fail "firebird-server $flag started a server"
  done
}

case $section in
  soak-counts) soak_counts ;;
  restart-target) restart_target ;;
  own-record) own_record ;;
  no-password) no_password ;;
  *) echo "usage: $0 SOURCE_DIR soak-counts|restart-target|own-record|no-password" >&2; exit 2 ;;
esac

[ "$failures" = 0 ] && echo "the guards of $section hold"
exit $((failures != 0))
