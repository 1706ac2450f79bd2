# shellcheck shell=bash
# --- the menu entry, as an operator and as someone else -----------------------------
# The development build's peers, brought up to date (scripts/test has built
# them already; on their own they take a minute).
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target bus_service reader_simulator >/dev/null
read_cards 3 >/dev/null || true
check "the reader simulator writes three scans with the reader's login" test "$(pending)" = 3

# The station's service address is fixed: the test waits for its turn at
# it, and the service there must be its own.
. "$root/scripts/service-port"
service_port_lock install-test || exit 1
service_port_listening \
  && die "something that this test did not start listens on 127.0.0.1:8000, and the station would talk to it; stop it and run again"
service_log=$out/install-test-bus-service.log
"$build/tools/bus_service" --port 8000 2>"$service_log" &
service_pid=$!
for _ in $(seq 1 100); do grep -q '^bus_service: listening' "$service_log" && break; sleep 0.1; done
grep -q '^bus_service: listening' "$service_log" && kill -0 "$service_pid" 2>/dev/null \
  || die "the bus service did not start; see $service_log"

vd_start "$out/install-test-xvfb.log"
exec_line=$(sed -n 's/^Exec=//p' "$desktop_entry" | head -n1)
say "the menu entry's command: $exec_line"

launch_as "$outsider"
refused_pid=$!
box=$(vd_window "$refused_pid" '^RFID Scan Autobus$' 30)
check "someone outside $group gets a message window" test -n "$box"
check "… and no station window" test -z "$(xdotool search --all --onlyvisible --pid "$refused_pid" --name '^Form1$' 2>/dev/null)"
check "… which names the group" grep -q "gruppo rfid-station" "$out/install-test-$outsider.log"
vd_shoot "$out/install-test-refused.png" || true
vd_stop_station "$refused_pid"
check "… and the launcher ends with a failure" test "$vd_station_status" -ne 0

press_cards=$(admin_rows <<<"SELECT codice_card FROM TSCANSIONI WHERE stato = 'DA_GESTIRE';")
press_began=$(date +%s)
press_as_operator "" "$out/install-test-station.png"
check "the press handled all three scans" test "$(pending)" = 0
# What the system's log keeps of that press: its lines, its counts as
# fields, and never a card code.
press_entries=$(journalctl -t rfid-scan-autobus --since "@$press_began" -o json --no-pager 2>/dev/null || true)
press_summary=$(python3 -c 'import json, sys
for line in sys.stdin:
    entry = json.loads(line)
    if entry.get("RFID_OUTCOME"):
        print(entry["RFID_PRESS"], entry["RFID_OUTCOME"], entry["RFID_SCANS_SENT"],
              int(entry["RFID_VALID"]) + int(entry["RFID_NOT_VALID"]), entry["PRIORITY"])' <<<"$press_entries")
check "journalctl -t rfid-scan-autobus shows the press: 3 scans sent, its counts as fields, priority info" \
  grep -qE '^[0-9a-f]{16} sent 3 3 6$' <<<"$press_summary"
press_id=${press_summary%% *}
check "… and its own lines, tied by RFID_PRESS" \
  grep -qx "Dati inviati con successo" <(journalctl -t rfid-scan-autobus RFID_PRESS="$press_id" -o cat --no-pager)
check "… and none of the press's card codes" \
  not grep -qF -f <(awk 'length($0) >= 4' <<<"$press_cards") <<<"$press_entries"
check "the operator's session kept its runtime folder in its own place, not in /tmp/runtime-$operator" \
  test ! -e "/tmp/runtime-$operator" -a -d "$runtime_root/$operator"
