#!/usr/bin/env bash
# --check --json gives one JSON object whenever the check cannot run: a wrong
# option, a run by someone who is not an administrator, a login file that
# cannot be read. Each is UNKNOWN, exit 3, on standard output, as a fleet
# tool that parses check.json reads it.
#
#   tests/provision/program/check_json_test.sh SETUP_PROGRAM
set -euo pipefail
setup=${1:?usage: check_json_test.sh SETUP_PROGRAM}
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
failures=0

# expect NAME WORDS -- COMMAND...: exit 3, one JSON object of the report's
# form, UNKNOWN, its summary holding WORDS.
expect() {
  local name=$1 words=$2 status=0; shift 3
  "$@" >"$work/out" 2>"$work/err" || status=$?
  if [ "$status" -ne 3 ]; then
    echo "FAIL $name: exit $status, not 3"; failures=$((failures + 1)); return
  fi
  if ! python3 - "$work/out" "$words" <<'PY'
import json, sys
text = open(sys.argv[1]).read()
assert text.count("\n") == 1 and text.endswith("\n"), "not one line: %r" % text
report = json.loads(text)
assert report["state"] == "UNKNOWN" and report["status"] == 3, report
assert report["items"] == [] and report["perfdata"] == [], report
assert sys.argv[2] in report["summary"], report["summary"]
PY
  then
    echo "FAIL $name: $(cat "$work/out")"; failures=$((failures + 1)); return
  fi
  echo "ok   $name"
}

expect "a wrong option" "unknown option --bogus" -- "$setup" --check --json --bogus
expect "a value that is not a number" '--timeout needs a number of seconds' -- "$setup" --check --json --timeout=soon
expect "a critical limit below the warning limit" "is below --pending-warn" -- \
  "$setup" --check --json --pending-warn 30 --pending-critical 10

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: only root can act as another user; the suite runs as root in CI"
  [ "$failures" -eq 0 ] || exit 1
  exit 77
fi
expect "someone who is not an administrator" "only an administrator may read" -- \
  setpriv --reuid=65534 --regid=65534 --clear-groups "$setup" --check --json
expect "a login file that is not there" "cannot read the administrator's password file $work/absent" -- \
  "$setup" --check --json --admin-password-file "$work/absent"
mkdir "$work/folder"
expect "a login file that is a folder" "cannot read the administrator's password file $work/folder" -- \
  "$setup" --check --json --admin-password-file "$work/folder"
printf 'ISC_USER=SYSDBA\n' >"$work/no-password"
expect "a login file without a password" "holds no ISC_PASSWORD" -- \
  "$setup" --check --json --admin-password-file "$work/no-password"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
