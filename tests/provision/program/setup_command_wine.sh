#!/usr/bin/env bash
# The Windows setup command under wine, from outside, as an administrator
# runs it: its options, its check with and without a Firebird client and
# with the server out of reach or the bus service down or silent, its
# Prometheus file and its support report, the
# earlier version's login in the machine's environment, and a Firebird
# client planted in the program's folder, which neither the check nor the
# setup loads. Wine reports every file as its user's, so the program's
# folder here is always one that someone else than the administrators may
# change: the check says so in its files line and loads no client, and the
# setup refuses before anything else (a folder the administrators' alone is
# shown on descriptors, by the tests of provision_tests and of the MSI). It
# never gives the server a login it takes: the command's Firebird users are
# the real station's (RFID_STATION, RFID_READER), which a test must not
# touch on a shared server.
#
#   tests/provision/program/setup_command_wine.sh SETUP_EXE [FBCLIENT_DLL]
#
# Runs in a wine prefix of its own, removed afterwards. Without FBCLIENT_DLL
# the part with the real client is skipped, saying so. The planted client
# is the build's planted_client.dll, beside SETUP_EXE.
set -euo pipefail
exe=$1 client=${2:-}
work=$(mktemp -d /tmp/setup-command-wine.XXXXXX)
. "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/wine-prefix"
# wine keeps writing into the prefix until its server ends.
trap 'wine_prefix_end "$WINEPREFIX"; rm -rf "$work"' EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1 || true
mkdir -p "$work/program"
cp "$exe" "$work/program/rfid-scan-autobus-setup.exe"
# The run-time DLLs that the build put beside it (GCC's, the threads library).
for dll in "$(dirname "$exe")"/*.dll; do [ ! -e "$dll" ] || cp "$dll" "$work/program/"; done
env_key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
data="$WINEPREFIX/drive_c/ProgramData/RFID Scan Autobus"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
# run ARGS... (standard input from $input): sets status and out.
input=/dev/null
run() {
  status=0
  out=$(cd "$work/program" && wine ./rfid-scan-autobus-setup.exe "$@" <"$input" 2>&1 | tr -d '\r') || status=$?
}
expect() {  # what status text
  if [ "$status" = "$2" ] && grep -qF -- "$3" <<<"$out"; then pass "$1"; else fail "$1: status $status, said: $out"; fi
}
machine_var() { wine reg query "$env_key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v n="$1" '$1 == n { print $3 }'; }
set_machine_var() { wine reg add "$env_key" /v "$1" /d "$2" /f >/dev/null 2>&1; }

run --help
expect "--help" 0 "--forget-legacy-login"
run --no-such-option
expect "an unknown option" 2 "Usage:"
run --admin-password-file x --admin-password-stdin
expect "two sources of the administrator's login" 1 "one way"
run
expect "no terminal and no login option" 1 "no terminal"

# The check, with no Firebird client anywhere yet: the program's folder is
# open to others (as wine has every folder), so its files line is CRITICAL
# and names it, the client is not even looked for, and it made nothing.
folder_open="^CRITICAL +files: others than the administrators may change what the station loads: Z:.*setup-command-wine"
run --check
expect "--check: CRITICAL" 2 "RFID STATION CRITICAL - files: "
grep -qE "$folder_open" <<<"$out" && pass "… its files line names the program's folder" || fail "no open folder in: $out"
grep -qE "^UNKNOWN +client library: not loaded: " <<<"$out" && pass "… and its client line says it was not loaded" \
  || fail "no client left unloaded in: $out"
run --check --json
python3 -c 'import json, sys
d = json.loads(sys.stdin.read())
items = {i["name"]: i["state"] for i in d["items"]}
sys.exit(not (d["status"] == 2 and items["files"] == "CRITICAL" and items["client library"] == "UNKNOWN"
              and items["server"] == "UNKNOWN"))' <<<"$out" \
  && pass "--check --json says the same" || fail "--check --json: $out"
[ ! -e "$data" ] && [ ! -e "$work/program/RFID-SCAN-AUTOBUS.FDB" ] && pass "--check made nothing" \
  || fail "--check made a folder or a database"

# For windows_exporter's textfile collector: the same in the Prometheus
# text format, put in place whole; a folder that is not there makes it
# UNKNOWN.
mkdir "$work/textfile"
run --check --prometheus "$(windows_path "$work/textfile/rfid_station.prom")"
parsed=$(/usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/../check/prometheus_parse.py" "$work/textfile/rfid_station.prom" 2>&1) \
  && [ "$status" = 2 ] && grep -qxF 'sample rfid_station_item_status {"item": "client library"} 3.0' <<<"$parsed" \
  && [ "$(ls "$work/textfile")" = rfid_station.prom ] \
  && pass "--check --prometheus: the Prometheus client's parser reads it, nothing left beside it" \
  || fail "--check --prometheus: status $status, $(ls "$work/textfile"), parsed: $parsed"
run --check --prometheus "$(windows_path "$work/nowhere/rfid_station.prom")"
expect "--check --prometheus into a folder that is not there: UNKNOWN" 3 "the check's Prometheus file was not written"

# The support report: a .zip that Explorer opens, with the check in it and
# each program of the system's part, and nothing made on the station.
run --report "$(windows_path "$work/report.zip")" --since 1
expect "--report" 0 "wrote the support report"
python3 -c 'import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
bad = z.testzip()
names = {n.split("/", 1)[1]: n for n in z.namelist()}
want = {"README.txt", "check.json", "check.txt", "versions.txt", "files.txt", "log.txt", "package.txt", "system.txt"}
check = json.loads(z.read(names["check.json"]))
log = z.read(names["log.txt"]).decode()
ver = z.read(names["system.txt"]).decode()
sys.exit(bad or not want <= set(names) or check["status"] != 2 or "wevtutil.exe qe Application" not in log
         or "# exit status 0," not in ver or "Windows" not in ver)' \
  "$work/report.zip" && pass "… a zip with the check, the versions, the files, the event log's part and the system's" \
  || fail "--report's zip: $(python3 -m zipfile -l "$work/report.zip" 2>&1)"
[ ! -e "$data" ] && [ ! -e "$work/program/RFID-SCAN-AUTOBUS.FDB" ] && pass "--report made nothing" \
  || fail "--report made a folder or a database"

# A client planted where the client is looked for first: never loaded, by
# the check or by the setup, which refuses before it asks for anything.
planted=$(dirname "$exe")/planted_client.dll
marker=$work/program/planted-client-was-loaded
if [ -f "$planted" ]; then
  cp "$planted" "$work/program/fbclient.dll"
  run --check
  [ "$status" = 2 ] && grep -qE "$folder_open" <<<"$out" && pass "--check with a planted client: its files line CRITICAL" \
    || fail "--check with a planted client: status $status, said: $out"
  [ ! -e "$marker" ] && pass "… and the planted client was never loaded" || fail "--check loaded the planted client"
  printf 'some-password\n' >"$work/password"
  input=$work/password
  run --admin-password-stdin
  input=/dev/null
  expect "the setup with a planted client: refused" 1 "others than the administrators may change what the station and rfid-scan-autobus-setup load from Z:"
  grep -qF "nothing was changed" <<<"$out" && pass "… saying nothing was changed" || fail "no 'nothing was changed': $out"
  [ ! -e "$marker" ] && pass "… and the planted client was never loaded" || fail "the setup loaded the planted client"
  [ ! -e "$data" ] && [ ! -e "$work/program/RFID-SCAN-AUTOBUS.FDB" ] && pass "… and nothing was made" \
    || fail "the setup made a folder or a database beside a planted client"
  rm -f "$work/program/fbclient.dll" "$marker"
else
  fail "no planted client beside $exe (the build's planted_client.dll)"
fi

# The bus service down, the bus service silent: --check in a network of its
# own (its loopback up, nothing of ours on it), with a wine prefix of its own
# made inside it, since wine's server makes the sockets. Each gives its own
# line and the exit status. (The server's line is not asked here, where the
# client is never loaded: the check's items through the real client are
# check_tests'.)
check_apart() {  # silent(0|1) check-options...
  local silent=$1; shift
  status=0
  out=$(unshare --net bash -c '
    set -o pipefail
    ip link set lo up
    listener=""
    if [ "$1" = 1 ]; then
      python3 -c "import socket, time
s = socket.socket(); s.bind((\"127.0.0.1\", 8000)); s.listen(8)
c = []
while True: c.append(s.accept()[0])" &
      listener=$!
      for _ in $(seq 1 50); do (exec 3<>/dev/tcp/127.0.0.1/8000) 2>/dev/null && break; sleep 0.1; done
    fi
    shift
    export WINEPREFIX=$0/apart-prefix
    wineboot -i >/dev/null 2>&1 || true
    status=0
    (cd "$0/program" && wine ./rfid-scan-autobus-setup.exe --check "$@" 2>&1 | tr -d "\r") || status=$?
    [ -z "$listener" ] || kill "$listener"
    . "$0/wine-prefix"; wine_prefix_end "$WINEPREFIX"; rm -rf "$WINEPREFIX"
    exit "$status"' "$work" "$silent" "$@") || status=$?
}
if unshare --net true 2>/dev/null; then
  cp "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/wine-prefix" "$work/wine-prefix"
  check_apart 0
  [ "$status" = 2 ] && pass "--check with the bus service down: CRITICAL" || fail "--check service down: status $status"
  grep -qE "^CRITICAL +bus service: http://127.0.0.1:8000 did not give both lists: .*connect" <<<"$out" \
    && pass "… its bus service line says the service is down" || fail "no bus service down in: $out"
  check_apart 1 --timeout 3
  [ "$status" = 2 ] && pass "--check with a silent bus service: CRITICAL" || fail "--check silent: status $status"
  grep -qE "^CRITICAL +bus service: .*no answer within 3.000 s" <<<"$out" \
    && pass "… its bus service line saying it did not answer within the limit" \
    || fail "no silent bus service in: $out"
else
  echo "skip: the bus service down or silent (no network of its own here)"
fi

set_machine_var ISC_USER SYSDBA
set_machine_var ISC_PASSWORD not-ours
run --forget-legacy-login
expect "another user's machine-wide login is left" 0 "left the machine's ISC_USER (SYSDBA)"
[ "$(machine_var ISC_PASSWORD)" = not-ours ] && pass "its ISC_PASSWORD stays" || fail "ISC_PASSWORD of SYSDBA was removed"

set_machine_var ISC_USER rfid_station
set_machine_var ISC_PASSWORD old-station-password
if [ -n "$client" ]; then
  # The real client beside the program, and a wrong administrator's
  # password: refused for the folder before the client is loaded or the
  # login asked about, and before anything changes, the earlier login in
  # the machine's environment included.
  cp "$client" "$work/program/fbclient.dll"
  printf 'certainly-not-the-password\n' >"$work/wrong"
  input=$work/wrong
  run --admin-password-stdin
  input=/dev/null
  expect "the setup with the real client beside it: refused for the folder" 1 "others than the administrators may change"
  grep -qF "nothing was changed" <<<"$out" && pass "it says nothing was changed" || fail "no 'nothing was changed': $out"
  [ ! -e "$data" ] && pass "no login folder was made" || fail "$data was made before the folder was checked"
  [ ! -e "$work/program/RFID-SCAN-AUTOBUS.FDB" ] && pass "no database was made" || fail "a database was made"
  [ "$(machine_var ISC_USER)" = rfid_station ] && pass "the machine's environment is untouched" \
    || fail "the machine's environment changed before the folder was checked"
  rm -f "$work/program/fbclient.dll"
else
  echo "skip: the part with the real client (no Windows Firebird client given)"
fi

run --forget-legacy-login
expect "the station's machine-wide login is removed" 0 "removed the station's login (rfid_station)"
[ -z "$(machine_var ISC_USER)" ] && [ -z "$(machine_var ISC_PASSWORD)" ] && pass "both variables are gone" \
  || fail "ISC_USER or ISC_PASSWORD is still set machine-wide"
run --forget-legacy-login
expect "a second removal changes nothing" 0 "nothing to change"

echo "setup command under wine: $failures failure(s)"
[ "$failures" = 0 ]
