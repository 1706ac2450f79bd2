# shellcheck shell=bash
# --- the check: a healthy station, then one fault at a time -----------------------
# Read-only: what it could change is compared before and after.
check_snapshot() {
  md5sum "$credentials" "$reader_credentials"
  state "$data_dir"; state "$database"; state "$config_dir"; state "$credentials"; state "$reader_credentials"
  grants_of "$station_user"; grants_of "$reader_user"; grants_of PUBLIC
  admin_rows <<<"SELECT TRIM(SEC\$USER_NAME) FROM SEC\$USERS ORDER BY 1;"
  admin_rows <<<"SELECT TRIM(SEC\$USER) FROM SEC\$DB_CREATORS ORDER BY 1;"
  count_where ""; count_where "WHERE stato = 'GESTITO'"
  getent group "$group"
  find "$config_dir" "$data_dir" | sort
}
# check_fault WHAT STATUS ITEM STATE [SPARED] [-- OPTIONS...]: the check exits
# with STATUS, ITEM's line says STATE, and every other line is OK but those
# whose names match SPARED (an extended regular expression), which a fault
# of the server's leaves unread.
check_fault() {
  local what=$1 status=$2 item=$3 item_state=$4 spared=${5:-} out_file status_seen=0 others
  shift 5 2>/dev/null || shift $#
  [ "${1:-}" = -- ] && shift
  out_file=$out/install-test-check-${what// /-}.txt
  rfid-scan-autobus-setup --check "$@" >"$out_file" 2>&1 || status_seen=$?
  cat "$out_file"
  check "--check, $what: exit status $status" test "$status_seen" = "$status"
  check "… its line for $item says $item_state" grep -qE "^$item_state +$item:" "$out_file"
  others=$(tail -n +2 "$out_file" | grep -vE '^ +-> ' | grep -vE "^[A-Z]+ +$item:" | grep -vE '^OK ' || true)
  [ -z "$spared" ] || others=$(grep -vE "^[A-Z]+ +($spared):" <<<"$others" || true)
  check "… and every other line is OK" test -z "$others"
}
before_check=$(check_snapshot)
healthy=$(rfid-scan-autobus-setup --check 2>&1) && healthy_status=0 || healthy_status=$?
printf '%s\n' "$healthy" | tee "$out/install-test-check-healthy.txt"
check "--check on a healthy station exits 0" test "$healthy_status" = 0
check "… first line OK, with performance data" \
  grep -qE "^RFID STATION OK - all [0-9]+ items OK \| .*'pending'=0;.*'check_time'=" <<<"$healthy"
check "… and every line OK" test -z "$(tail -n +2 <<<"$healthy" | grep -vE '^OK ')"
json=$(rfid-scan-autobus-setup --check --json 2>&1) || true
check "--check --json gives the same items as one JSON object" \
  python3 -c 'import json, sys; d = json.loads(sys.stdin.read()); sys.exit(not (d["state"] == "OK" and d["status"] == 0 and len(d["items"]) == '"$(($(wc -l <<<"$healthy") - 1))"' and all(i["state"] == "OK" for i in d["items"])))' <<<"$json"
check "--check changed nothing" test "$(check_snapshot)" = "$before_check"

# The server out of reach: in a network of its own, where a bus service of
# the test's own answers, so that only the server's fault shows.
say "--check with the server out of reach"
server_items="database|pending look-up|station's login|reader's login|PUBLIC|pending scans"
server_out=$out/install-test-check-server-stopped.txt
server_status=0
unshare --net bash -c '
  ip link set lo up
  "$1" --port 8000 --quiet 2>/dev/null & service=$!
  for _ in $(seq 1 100); do (exec 3<>/dev/tcp/127.0.0.1/8000) 2>/dev/null && break; sleep 0.1; done
  rfid-scan-autobus-setup --check; status=$?
  kill "$service"; exit "$status"' _ "$build/tools/bus_service" >"$server_out" 2>&1 || server_status=$?
cat "$server_out"
check "--check, server stopped: exit status 2" test "$server_status" = 2
check "… its line for server says CRITICAL, and how to start it" \
  grep -qE "^CRITICAL +server: .*does not answer" "$server_out"
check "… the lines it cannot read say UNKNOWN, every other line is OK" \
  test -z "$(tail -n +2 "$server_out" | grep -vE '^ +-> ' | grep -vE '^(OK|CRITICAL +server:)' | grep -vE "^UNKNOWN +($server_items):")"

printf "CONNECT '%s:%s';\nGRANT DELETE ON TSCANSIONI TO USER %s;\nCOMMIT;\n" "$server" "$database" "$station_user" \
  | as_admin >/dev/null
check_fault "a right added" 2 "station's login" CRITICAL
printf "CONNECT '%s:%s';\nREVOKE DELETE ON TSCANSIONI FROM USER %s;\nCOMMIT;\n" "$server" "$database" "$station_user" \
  | as_admin >/dev/null

chmod 0644 "$credentials"
check_fault "login file mode widened" 2 files CRITICAL
chmod 0640 "$credentials"

cp -p "$credentials" "$scratch/credentials.kept"
sed -i "s/^ISC_PASSWORD=.*/ISC_PASSWORD=AnOldPassword0000000000000000000/" "$credentials"
check_fault "an old password on file" 2 "station's login" CRITICAL
cp -p "$scratch/credentials.kept" "$credentials"

for user in "$operator" "$operator2"; do gpasswd -d "$user" "$group" >/dev/null; done
check_fault "the group empty" 1 operators WARNING
for user in "$operator" "$operator2"; do usermod -aG "$group" "$user"; done

kill -TERM "$service_pid"; wait "$service_pid" 2>/dev/null || true
check_fault "the bus service down" 2 "bus service" CRITICAL
# A listener that takes the connection and never answers.
python3 -c 'import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(("127.0.0.1", 8000)); s.listen(8)
print("listening", flush=True)
c = []
while True: c.append(s.accept())' >"$scratch/silent.log" 2>&1 &
silent_pid=$!
launched_pids+=("$silent_pid")
within 10 grep -q listening "$scratch/silent.log" || true
check_fault "the bus service silent" 2 "bus service" CRITICAL "" -- --timeout 3
check "… saying it did not answer within the limit" grep -q "no answer within 3.000 s" "$out/install-test-check-the-bus-service-silent.txt"
kill -TERM "$silent_pid"; wait "$silent_pid" 2>/dev/null || true
"$build/tools/bus_service" --port 8000 2>>"$service_log" &
service_pid=$!
for _ in $(seq 1 100); do (exec 3<>/dev/tcp/127.0.0.1/8000) 2>/dev/null && break; sleep 0.1; done

printf "CONNECT '%s:%s';\nINSERT INTO TSCANSIONI (codice_card, data_ora) VALUES ('X-OLD', DATEADD(-30 HOUR TO LOCALTIMESTAMP));\nCOMMIT;\n" \
  "$server" "$database" | as_admin >/dev/null
check_fault "a scan pending for 30 hours" 1 "pending scans" WARNING
check_fault "a scan pending past the critical limit" 2 "pending scans" CRITICAL "" -- --pending-critical 25
printf "CONNECT '%s:%s';\nDELETE FROM TSCANSIONI WHERE codice_card = 'X-OLD';\nCOMMIT;\n" "$server" "$database" \
  | as_admin >/dev/null
again=$(rfid-scan-autobus-setup --check 2>&1) && again_status=0 || again_status=$?
check "with every fault put right, --check exits 0 again" test "$again_status" = 0
check "… and the check changed nothing all along" test "$(check_snapshot)" = "$before_check"
