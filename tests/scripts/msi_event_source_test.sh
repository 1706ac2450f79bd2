#!/usr/bin/env bash
# The MSI's event sources under wine, in a prefix of its own set to
# Windows 10: before the install, a run of the setup says once that the
# event log has no source of its, and a refusal is still one line; the install registers the station's and the
# setup's sources (read back from wine's registry) with the message file
# it installs; the installed setup's refusal and the installed station's
# error box (no Firebird client anywhere) are handed to ReportEventW,
# which wine's event log traces (WINEDEBUG=+eventlog; its stub names each
# entry's event ID in a fixme line) but keeps nowhere;
# the removal takes both sources and the file away. scripts/windows --test
# runs it after scripts/test-msi.
#
#   msi_event_source_test.sh STAGE PACKAGE.msi WORKDIR
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
[ $# -eq 3 ] || { echo "usage: msi_event_source_test.sh STAGE PACKAGE.msi WORKDIR" >&2; exit 2; }
stage=$(cd "$1" && pwd)
package=$(realpath "$2")
work=$(realpath -m "$3")
rm -rf "$work"
mkdir -p "$work"

. "$root/scripts/test-record" "msi event sources"

export WINEPREFIX=$work/wine WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
. "$root/scripts/virtual-display"
. "$root/scripts/wine-prefix"
vd_start "$work/xvfb.log"
station_pid=""
finish() {
  if [ -n "$station_pid" ] && kill -0 "$station_pid" 2>/dev/null; then kill -TERM "$station_pid" 2>/dev/null || true; fi
  WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
  wine_prefix_end "$WINEPREFIX"
  vd_stop
}
trap finish EXIT
stamp "making a wine prefix set to Windows 10"
wineboot -i >/dev/null 2>&1 || true
wine winecfg -v win10

folder='C:\Program Files\RFID Scan Autobus'
sources='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application'
messages="$WINEPREFIX/drive_c/Program Files/RFID Scan Autobus/rfid-scan-autobus-messages.dll"
# A refusal before anything changes: two ways of giving the login.
refusal="give the administrator's login one way: --admin-password-file or --admin-password-stdin, not both"
refuse_args=(--admin-password-file 'C:\nowhere' --admin-password-stdin)

# The value's data in wine's registry, or nothing.
reg_value() {  # key name
  { wine reg query "$1" /v "$2" /reg:64 2>/dev/null || true; } | tr -d '\r' \
    | awk -v name="$2" '$1 == name { $1 = ""; $2 = ""; sub(/^  /, ""); print }'
}
has_key() { wine reg query "$1" /reg:64 >/dev/null 2>&1; }

# ---- before the install --------------------------------------------------
stamp "the setup where no MSI registered its source"
mkdir -p "$work/bare"
cp "$stage/rfid-scan-autobus-setup.exe" "$stage"/*.dll "$work/bare/"
# A refusal stays one line.
status=0
wine "$(windows_path "$work/bare/rfid-scan-autobus-setup.exe")" "${refuse_args[@]}" </dev/null \
  >"$work/bare-refusal.out" 2>&1 || status=$?
[ "$status" = 1 ] && [ "$(tr -d '\r' <"$work/bare-refusal.out")" = "rfid-scan-autobus-setup: $refusal" ] \
  || fail "the setup's refusal ended with $status, saying: $(tr -d '\r' <"$work/bare-refusal.out")"
# A run that ends well says once that its entries went nowhere.
status=0
wine "$(windows_path "$work/bare/rfid-scan-autobus-setup.exe")" --forget-legacy-login </dev/null \
  >"$work/bare.out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "--forget-legacy-login ended with $status: $(tr -d '\r' <"$work/bare.out")"
said=$(tr -d '\r' <"$work/bare.out" | grep -c "the system's log is not there (the event source rfid-scan-autobus-setup is not registered" || true)
[ "$said" = 1 ] || fail "the setup did not say once that its event source is not registered: $(tr -d '\r' <"$work/bare.out")"

# ---- the install ----------------------------------------------------------
stamp "installing"
wine msiexec /i "$(windows_path "$package")" /qn /l*v "$(windows_path "$work/install.log")" >/dev/null 2>&1 \
  || fail "the install failed (log: $work/install.log)"
[ -f "$messages" ] || fail "the install put no message file at $messages"
for source in rfid-scan-autobus rfid-scan-autobus-setup; do
  file=$(reg_value "$sources\\$source" EventMessageFile)
  [ "$file" = "$folder\\rfid-scan-autobus-messages.dll" ] \
    || fail "the source $source names the message file '$file'"
  [ "$(reg_value "$sources\\$source" TypesSupported)" = 0x7 ] \
    || fail "the source $source supports the types '$(reg_value "$sources\\$source" TypesSupported)', not 0x7"
done

# ---- the installed programs' entries ------------------------------------
stamp "the installed setup's refusal, handed to the event log"
status=0
WINEDEBUG=+eventlog wine "$folder\\rfid-scan-autobus-setup.exe" "${refuse_args[@]}" </dev/null \
  >"$work/setup.out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "the installed setup's refusal ended with $status"
tr -d '\r' <"$work/setup.out" | grep -F "ReportEventW" | grep -q -F "0xc0000002" \
  || fail "the setup reported no error entry (0xc0000002): $(tr -d '\r' <"$work/setup.out" | grep -i eventlog | head -5)"
tr -d '\r' <"$work/setup.out" | grep -F "eventlog" | grep -q -F "$refusal" \
  || fail "the setup's refusal is not among its entries: $(tr -d '\r' <"$work/setup.out" | grep -i eventlog | head -5)"
grep -q "the system's log is not there" "$work/setup.out" && fail "the installed setup found no event log of its own"

stamp "the installed station's error box, handed to the event log"
WINEDEBUG=+eventlog wine "$folder\\station.exe" >"$work/station.out" 2>&1 &
station_pid=$!
# The box waits for an operator; what it said is in the trace by then.
for _ in $(seq 1 120); do
  grep -q -F 'Finestra di errore: ' "$work/station.out" && break
  kill -0 "$station_pid" 2>/dev/null || break
  sleep 1
done
kill -TERM "$station_pid" 2>/dev/null || true
wait "$station_pid" 2>/dev/null || true
station_pid=""
WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
tr -d '\r' <"$work/station.out" | grep -F 'eventlog' | grep -q -F 'Finestra di errore: ' \
  || fail "the station's error box is not among its entries: $(tr -d '\r' <"$work/station.out" | grep -i eventlog | head -5)"
tr -d '\r' <"$work/station.out" | grep -F 'ReportEventW' | grep -q -F '0x40000001' \
  || fail "the station reported no information entry (0x40000001) before its error box"

# ---- the removal ------------------------------------------------------------
stamp "removing"
wine msiexec /x "$(windows_path "$package")" /qn /l*v "$(windows_path "$work/remove.log")" >/dev/null 2>&1 \
  || fail "the removal failed (log: $work/remove.log)"
for source in rfid-scan-autobus rfid-scan-autobus-setup; do
  has_key "$sources\\$source" && fail "the removal left the event source $source"
done
[ -e "$messages" ] && fail "the removal left the message file"

[ "$failed" = 0 ] || { echo "msi event sources: $failed failure(s); logs in $work" >&2; exit 1; }
stamp "the sources are registered by the install and gone with the removal; both programs' entries are reported"
