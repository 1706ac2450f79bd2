#!/usr/bin/env bash
# scripts/firebird-alias, on a copy of the server's databases.conf: aliases
# only for a server that scripts/firebird-server started, each run's block
# removed by that run alone, the file byte for byte as before once every
# block is gone, and a block whose run has died removed at the next add.
#
#   alias_test.sh SOURCE_DIR
#
# Exits 77 (skipped) where the running server was not started by the
# scripts: there is then no record of theirs to be trusted.
set -uo pipefail
scripts=$1/scripts
tmp=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
run() { status=0; "$@" >"$tmp/out" 2>"$tmp/err" || status=$?; }
start_time() { local s; s=$(cat "/proc/$1/stat") && s=${s##*) } && set -- $s && echo "${20}"; }
owner() { sleep 300 & pids+=($!); }

real=/run/rfid-station/fbguard.pid
(unset STATION_FIREBIRD_PIDFILE; "$scripts/firebird-server" --owned) || {
  echo "skipped: the running server was not started by these scripts"; exit 77; }

export STATION_FIREBIRD_DATABASES_CONF=$tmp/databases.conf STATION_FIREBIRD_PIDFILE=$tmp/fbguard.pid
printf '# the server'"'"'s own\nsecurity.db = $(dir_secDb)/security3.fdb\n{\n\tRemoteAccess = false\n}\n' \
  > "$STATION_FIREBIRD_DATABASES_CONF"
cp "$STATION_FIREBIRD_DATABASES_CONF" "$tmp/original"
same() { cmp -s "$STATION_FIREBIRD_DATABASES_CONF" "$tmp/original"; }

# Any other server: nothing is written.
owner
echo "${pids[-1]} $(start_time "${pids[-1]}")" > "$STATION_FIREBIRD_PIDFILE"
run "$scripts/firebird-alias" add $$ 'C:/x.fdb=/tmp/x.fdb'
[ "$status" != 0 ] && grep -q "left alone" "$tmp/err" || fail "an alias was given to a server the scripts did not start"
same || fail "the file changed for a server the scripts did not start"

cp "$real" "$STATION_FIREBIRD_PIDFILE"
chmod 0644 "$STATION_FIREBIRD_PIDFILE"

# What is not a plain alias and full path on the server is refused.
for pair in 'no-equals' '=/tmp/x.fdb' 'C:/x.fdb=relative.fdb' 'C:/#x.fdb=/tmp/x.fdb' 'C:/x.fdb=/tmp/{x}.fdb'; do
  run "$scripts/firebird-alias" add $$ "$pair"
  [ "$status" != 0 ] || fail "'$pair' was taken"
  same || fail "the file changed for '$pair'"
done

# Two runs, each its own block; the server reads them as aliases.
owner; first=${pids[-1]}
owner; second=${pids[-1]}
run "$scripts/firebird-alias" add "$first" 'C:/Program Files/RFID Scan Autobus/RFID-SCAN-AUTOBUS.FDB=/tmp/a.fdb' 'Z:\b\c.fdb=/tmp/c.fdb'
[ "$status" = 0 ] || fail "add: $(cat "$tmp/err")"
run "$scripts/firebird-alias" add "$second" 'D:/d.fdb=/tmp/d.fdb'
grep -qx 'C:/Program Files/RFID Scan Autobus/RFID-SCAN-AUTOBUS.FDB = /tmp/a.fdb' "$STATION_FIREBIRD_DATABASES_CONF" \
  || fail "no alias line with spaces in its name"
grep -qxF 'Z:\b\c.fdb = /tmp/c.fdb' "$STATION_FIREBIRD_DATABASES_CONF" || fail "a backslash alias was not kept as given"
head -c "$(stat -c %s "$tmp/original")" "$STATION_FIREBIRD_DATABASES_CONF" | cmp -s - "$tmp/original" \
  || fail "the server's own lines changed"

# One run's removal leaves the other's block.
run "$scripts/firebird-alias" remove "$first"
! grep -q '/tmp/a.fdb\|/tmp/c.fdb' "$STATION_FIREBIRD_DATABASES_CONF" || fail "the first run's aliases stayed"
grep -q '^D:/d.fdb = /tmp/d.fdb$' "$STATION_FIREBIRD_DATABASES_CONF" || fail "the second run's alias went with the first's"

# A run that died without removing its block: gone at the next add.
kill "$second"; wait "$second" 2>/dev/null
run "$scripts/firebird-alias" add "$first" 'E:/e.fdb=/tmp/e.fdb'
! grep -q '/tmp/d.fdb' "$STATION_FIREBIRD_DATABASES_CONF" || fail "a dead run's block stayed"
run "$scripts/firebird-alias" remove "$first"
same || { fail "the file is not as it was once every block is gone"; diff "$tmp/original" "$STATION_FIREBIRD_DATABASES_CONF"; }
[ "$(stat -c %a "$STATION_FIREBIRD_DATABASES_CONF")" = "$(stat -c %a "$tmp/original")" ] || fail "the file's mode changed"

[ "$failures" = 0 ] && echo "alias: all checks passed"
[ "$failures" = 0 ]
