#!/usr/bin/env bash
# The example forwarder of the bus service (packaging/examples), as the
# Debian page installs it: the socket's address and the service's command
# line, run by systemd's own socket activation (systemd-socket-activate)
# on a free loopback port in place of 127.0.0.1:8000, forwarding to a
# development bus service on another. The station's requests pass through
# it unchanged.
#
#   tests/scripts/bus_forwarder_test.sh SOURCE_ROOT BUS_SERVICE
set -euo pipefail
root=${1:?usage: bus_forwarder_test.sh SOURCE_ROOT BUS_SERVICE}
bus_service=${2:?usage: bus_forwarder_test.sh SOURCE_ROOT BUS_SERVICE}
examples=$root/packaging/examples
work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf -- "$work"
}
trap cleanup EXIT
failures=0
pass() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

command -v systemd-socket-activate >/dev/null || { echo "skipped: systemd-socket-activate is not installed"; exit 77; }

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
until_answers() {  # url seconds
  local deadline=$((SECONDS + $2))
  until curl -fsS --max-time 2 -o /dev/null "$1" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# What the example says, read from the files themselves.
listen=$(sed -n 's/^ListenStream=//p' "$examples/rfid-bus-service.socket")
[ "$listen" = 127.0.0.1:8000 ] && pass "the socket listens where the station looks: $listen" \
  || fail "the socket listens on $listen, not 127.0.0.1:8000"
read -r -a exec_start <<<"$(sed -n 's/^ExecStart=//p' "$examples/rfid-bus-service.service")"
[ -x "${exec_start[0]}" ] && pass "the forwarder's program is there: ${exec_start[0]}" \
  || fail "no program ${exec_start[0]}"
grep -q '^Requires=rfid-bus-service.socket$' "$examples/rfid-bus-service.service" \
  && pass "the service comes with its socket" || fail "the service does not name its socket"
grep -q '^WantedBy=sockets.target$' "$examples/rfid-bus-service.socket" \
  && pass "the socket starts at boot once enabled" || fail "the socket is wanted by nothing at boot"

service_port=$(free_port)
"$bus_service" --port "$service_port" --quiet >"$work/service.log" 2>&1 &
pids+=($!)
until_answers "http://127.0.0.1:$service_port/Autobus/getListaAutobus" 30 || { fail "the bus service did not start"; exit 1; }

# The example's command, with the test's service in the depot's place.
forward_port=$(free_port)
systemd-socket-activate -l "127.0.0.1:$forward_port" "${exec_start[0]}" "127.0.0.1:$service_port" \
  >"$work/forwarder.log" 2>&1 &
pids+=($!)
if until_answers "http://127.0.0.1:$forward_port/Autobus/getListaAutobus" 30; then
  for path in /Autobus/getListaAutobus /Autobus/getListaLinee; do
    direct=$(curl -fsS --max-time 10 "http://127.0.0.1:$service_port$path")
    forwarded=$(curl -fsS --max-time 10 "http://127.0.0.1:$forward_port$path")
    [ -n "$direct" ] && [ "$direct" = "$forwarded" ] && pass "GET $path answered through the forwarder as directly" \
      || fail "GET $path through the forwarder differs: $forwarded"
  done
  answer=$(curl -fsS --max-time 10 -H 'Content-Type: application/json' \
    --data '{"data":[{"id":"1","codice_card":"12"},{"id":"2","codice_card":"X1"}]}' \
    "http://127.0.0.1:$forward_port/ricevi/json") || answer=""
  [ "$answer" = '[{"id":"1","negativo":"NO"},{"id":"2","negativo":"SI"}]' ] \
    && pass "POST /ricevi/json answered through the forwarder" || fail "POST /ricevi/json through the forwarder: $answer"
else
  fail "nothing answers through the forwarder: $(cat "$work/forwarder.log")"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
