#!/usr/bin/env bash
# The Windows run on a Firebird server that scripts/firebird-server did not
# start (here: its record is looked for where there is none): the tests that
# open a database by its Windows name are left out, named with their
# reason, and count as expected skips; the database tests that need no alias
# run and pass; the server's databases.conf is left as it was.
#
#   windows_foreign_server_test.sh OUT CACHE   (as scripts/windows-test)
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=$1 cache=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
conf=/etc/firebird/3.0/databases.conf

failures=0
pass() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

before=$(sha256sum "$conf" 2>/dev/null)
status=0
STATION_FIREBIRD_PIDFILE=$tmp/no-record.pid STATION_WINDOWS_TEST_PROGRAMS="db_tests controller_tests window_tests" \
  "$root/scripts/windows-test" "$out" "$cache" >"$tmp/out" 2>&1 || status=$?

[ "$status" = 0 ] && pass "the run passes" || fail "the run ended with $status: $(tail -n 30 "$tmp/out")"
grep -q "^windows: the server was not started by scripts/firebird-server, so it gets no aliases: the tests that open a database by its Windows name are left out" "$tmp/out" \
  && pass "one line says what is left out and why" || fail "no line says what is left out"
! grep -q "FAILED" "$tmp/out" && pass "no test failed" || fail "tests failed: $(grep FAILED "$tmp/out" | head)"
# The station's own uploads are among the skipped, each with the reason.
reason="the station opens this database by its Windows name, which the server knows only through an alias"
skipped=$(grep -c "controller_tests ScanUpload\..*$reason" "$tmp/out")
[ "$skipped" -ge 1 ] && pass "$skipped upload tests skipped with the reason" \
  || fail "no upload test listed as skipped with its reason: $(grep -A 30 'skipped' "$tmp/out" | head -n 30)"
windows_skipped=$(grep -c "^  window_tests .*$reason" "$tmp/out")
[ "$windows_skipped" -ge 1 ] && pass "$windows_skipped window tests skipped with the reason" \
  || fail "no window test listed as skipped with its reason"
# The database layer's tests open by the server's own names: they all ran.
results=$out/test-results/db_tests.xml
if [ -f "$results" ]; then
  ran=$(grep -o 'tests="[0-9]*"' "$results" | head -n 1 | tr -dc 0-9)
  grep -q "<skipped" "$results" && fail "a database layer test skipped" || pass "the database layer's $ran tests ran, none skipped"
  [ "${ran:-0}" -gt 0 ] || fail "no database layer test ran"
else
  fail "db_tests wrote no results"
fi
[ "$(sha256sum "$conf" 2>/dev/null)" = "$before" ] && pass "databases.conf is as it was" \
  || fail "databases.conf changed"

[ "$failures" = 0 ] && echo "windows foreign server: all passed"
exit $((failures > 0))
