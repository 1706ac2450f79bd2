#!/usr/bin/env bash
# The package's check for Prometheus' node exporter: its two units as
# systemd reads them (systemd-analyze verify), and the service's own
# command, run as it stands but for its file, which goes to a folder of the
# test's own: in a network namespace of its own, so that the check asks
# neither the machine's Firebird server nor its bus service anything. Its
# exit status must be one the service counts as success, and its file one
# that the Prometheus client's parser reads, holding every item.
#
#   check_units_test.sh SOURCE SETUP_PROGRAM
set -euo pipefail
root=$1 setup=$2
service=$root/packaging/rfid-scan-autobus-check.service
timer=$root/packaging/rfid-scan-autobus-check.timer
skip() { echo "skipped: $*"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# What systemd finds wrong, but that the program and its manual are not
# installed here. As root, in a mount namespace with a tmpfs of its own
# over /run/systemd, where the verifier leaves its mark of a load.
verify=(systemd-analyze verify "$service" "$timer")
if [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2>/dev/null; then
  verify=(unshare --mount --propagation private sh -c 'mount -t tmpfs tmpfs /run/systemd && exec "$@"' verify "${verify[@]}")
fi
verified=$("${verify[@]}" 2>&1 \
  | grep -v -e 'Command /usr/sbin/rfid-scan-autobus-setup is not executable' \
            -e "Command 'man rfid-scan-autobus-setup(8)' failed" || true)
[ -z "$verified" ] || fail "systemd-analyze verify: $verified"
grep -qx 'WantedBy=timers.target' "$timer" || fail "the timer is not wanted by timers.target"
grep -q '^\[Install\]' "$service" && fail "the service can be enabled on its own; only its timer should be"

exec_start=$(sed -n 's/^ExecStart=//p' "$service")
read -r -a command <<<"$exec_start"
[ "${command[0]}" = /usr/sbin/rfid-scan-autobus-setup ] || fail "ExecStart runs ${command[0]}"
textfile=$(sed -n 's/^ReadWritePaths=//p' "$service")
[ "${command[-1]}" = "$textfile/rfid_station.prom" ] \
  || fail "the service writes ${command[-1]}, outside the one folder it may write ($textfile)"
success=$(sed -n 's/^SuccessExitStatus=//p' "$service")

[ "$(id -u)" -eq 0 ] || skip "the check runs as root, as the service does"
unshare --net true 2>/dev/null || skip "this machine cannot make a network namespace, where the check would ask nothing"
work=$(mktemp -d /tmp/check-units-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
command[0]=$setup
command[-1]=$work/rfid_station.prom
status=0
unshare --net bash -c 'ip link set lo up; exec "$@"' check "${command[@]}" >"$work/out.txt" 2>&1 || status=$?
case " 0 $success " in
  *" $status "*) ;;
  *) fail "the service's command ended with $status, which the service counts as a failure: $(cat "$work/out.txt")" ;;
esac
parsed=$(/usr/bin/python3 "$root/tests/provision/check/prometheus_parse.py" "$work/rfid_station.prom") \
  || fail "the Prometheus client's parser refused the file: $parsed"
items=$(grep -c -E '^(OK|WARNING|CRITICAL|UNKNOWN) ' "$work/out.txt" || true)
samples=$(grep -c '^sample rfid_station_item_status ' <<<"$parsed" || true)
[ "$items" -gt 0 ] && [ "$items" = "$samples" ] \
  || fail "the check listed $items items and the file holds $samples: $(cat "$work/out.txt")"
ls "$work" | grep -q '\.tmp$' && fail "a staged file was left: $(ls "$work")"

[ "$failures" = 0 ] || exit 1
echo "the check's units pass systemd-analyze, and the service's command wrote all $items items (exit $status)"
