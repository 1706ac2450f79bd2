#!/usr/bin/env bash
# The administration pages and the manual promise only what the program
# does: every option they give rfid-scan-autobus-setup is one its usage
# lists, the manual lists every option of the usage, and the monitoring
# recipes give the plugin more time than the check takes.
#
#   tests/scripts/pages_options_test.sh SOURCE_ROOT SETUP_PROGRAM
set -euo pipefail
root=${1:?usage: pages_options_test.sh SOURCE_ROOT SETUP_PROGRAM}
setup=${2:?usage: pages_options_test.sh SOURCE_ROOT SETUP_PROGRAM}
failures=0
pass() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

usage=$("$setup" --help)
usage_options=$(grep -oE -- '(^|[^a-z-])--[a-z][a-z-]*' <<<"$usage" | grep -oE -- '--[a-z-]+' | sort -u)
[ -n "$usage_options" ] || { fail "the usage lists no option"; exit 1; }

# The options the pages give the program: on each line that names it, and
# on the lines that go on from one (a trailing backslash).
pages=("$root/README.md" "$root/docs/debian-station.md" "$root/docs/windows-station.md" "$root/packaging/README.Debian")
for page in "${pages[@]}"; do
  given=$(awk '/rfid-scan-autobus-setup/ || cont { print; cont = /\\$/; next } { cont = 0 }' "$page" |
          sed 's/rfid-scan-autobus-setup[^ ]*//' | grep -oE -- '(^|[ `(\[])--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+' |
          grep -vxE -- '--preserve-env|--now|--error-on|--allow-releaseinfo-change|--fingerprint|--quick-gen-key|--export-secret-keys|--armor|--dry-run|--debug|--key|--url|--replace-keyring|--depth|--version' | sort -u)
  unknown=$(comm -23 <(printf '%s\n' "$given") <(printf '%s\n' "$usage_options") | grep . || true)
  [ -z "$unknown" ] && pass "$(basename "$page"): every option it gives the program is in its usage" \
    || fail "$(basename "$page") gives options the program does not take: $(echo $unknown)"
done

# The manual lists every option of the usage, and no other.
man=$root/packaging/rfid-scan-autobus-setup.8
man_options=$(sed 's/\\-/-/g' "$man" | grep -oE -- '--[a-z][a-z-]*' | sort -u)
missing=$(comm -23 <(printf '%s\n' "$usage_options") <(printf '%s\n' "$man_options") | grep . || true)
[ -z "$missing" ] && pass "man 8 lists every option of the usage" || fail "man 8 lacks: $(echo $missing)"
extra=$(comm -13 <(printf '%s\n' "$usage_options") <(printf '%s\n' "$man_options") | grep -vxE -- '--preserve-env|--now|--verify' | grep . || true)
[ -z "$extra" ] && pass "man 8 gives no option the program does not take" || fail "man 8 gives: $(echo $extra)"
grep -q '^\.SH EXAMPLES' "$man" && pass "man 8 has EXAMPLES" || fail "man 8 has no EXAMPLES"

# NRPE: the plugin waits longer than the check may take, so that a silent
# item is reported by the check and not as the plugin's time-out.
page=$root/docs/debian-station.md
command_line=$(grep -m1 '^ *command\[check_rfid_station\]=' "$page" || true)
check_limit=$(grep -oE -- '--timeout[= ]+[0-9]+' <<<"$command_line" | grep -oE '[0-9]+$' || echo 10)
nagios_limit=$(grep -oE -- 'check_nrpe [^#]*-t [0-9]+' "$page" | grep -oE '[0-9]+$' | head -n1)
icinga_limit=$(grep -oE 'nrpe_timeout = [0-9]+' "$page" | grep -oE '[0-9]+$' | head -n1)
for plugin in "Nagios' check_nrpe:$nagios_limit" "Icinga 2's nrpe_timeout:$icinga_limit"; do
  limit=${plugin##*:}
  if [ -n "$limit" ] && [ "$limit" -ge $((check_limit + 5)) ]; then
    pass "${plugin%:*} ($limit s) waits past the check's --timeout ($check_limit s)"
  else
    fail "${plugin%:*} (${limit:-none} s) does not wait past the check's --timeout ($check_limit s)"
  fi
done
grep -q 'vars.nrpe_command = "check_rfid_station"' "$page" && pass "Icinga 2 is given vars.nrpe_command" \
  || fail "Icinga 2's recipe does not set vars.nrpe_command"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
