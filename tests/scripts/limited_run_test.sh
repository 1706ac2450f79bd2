#!/usr/bin/env bash
# scripts/limited-run.py with stand-ins for a Google Test program: one that
# ends by itself keeps its status and its output, less the RUN and OK lines;
# one that hangs in a test, one that ignores TERM, and one that closes its
# output and stays are each ended with everything they started, their
# status 124, one line naming the program and the test it was in.
#
#   limited_run_test.sh SOURCE_DIR
set -uo pipefail
runner=$1/scripts/limited-run.py
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs the stand-in program (a bash script) under the limit; its status in
# $status, the terminal's lines in $tmp/out, the log in $tmp/log.
run() {  # limit script
  printf '#!/usr/bin/env bash\n%s\n' "$2" >"$tmp/program"
  chmod +x "$tmp/program"
  status=0
  python3 "$runner" --label test --limit "$1" --log "$tmp/log" -- "$tmp/program" >"$tmp/out" 2>&1 || status=$?
}
shown() { grep -qxF -- "$1" "$tmp/out" || fail "no line '$1' shown in: $(cat "$tmp/out")"; }
not_shown() { ! grep -qF -- "$1" "$tmp/out" || fail "'$1' shown in: $(cat "$tmp/out")"; }
# Every process the stand-in recorded in $tmp/pids has ended.
all_ended() {
  local pid
  while read -r pid; do
    ! kill -0 "$pid" 2>/dev/null || { fail "process $pid still runs"; kill -KILL "$pid" 2>/dev/null; }
  done <"$tmp/pids"
}

# Ends by itself: its status, its failure shown, the passing test's lines not.
run 60 '
echo "[ RUN      ] Suite.Passes"
echo "[       OK ] Suite.Passes (0 ms)"
echo "[----------] 1 test from Suite (0 ms total)"
echo "[ RUN      ] Suite.Fails"
echo "here: Failure"
echo "[  FAILED  ] Suite.Fails (1 ms)"
exit 3'
[ "$status" = 3 ] || fail "a program that ended with 3: status $status"
shown "here: Failure"
shown "[  FAILED  ] Suite.Fails (1 ms)"
not_shown "[ RUN      ]"
not_shown "[       OK ]"
not_shown "passed its limit"
grep -qxF "[ RUN      ] Suite.Passes" "$tmp/log" || fail "the log lacks the RUN line: $(cat "$tmp/log")"

# Hangs in a test, with a child of its own: both ended, the test named.
run 2 "
echo \$\$ > $tmp/pids
echo '[ RUN      ] Suite.Passes'
echo '[       OK ] Suite.Passes (0 ms)'
echo '[ RUN      ] Hang.Forever'
sleep 1000 & echo \$! >> $tmp/pids
wait"
[ "$status" = 124 ] || fail "a program that hangs: status $status, output: $(cat "$tmp/out")"
shown "test: program passed its limit of 2 s in Hang.Forever; it was ended (its whole output: $tmp/log)"
all_ended

# Deaf to TERM: ended all the same.
run 2 "
trap '' TERM
echo \$\$ > $tmp/pids
echo '[ RUN      ] Deaf.ToTerm'
while :; do sleep 0.1; done"
[ "$status" = 124 ] || fail "a program deaf to TERM: status $status"
shown "test: program passed its limit of 2 s in Deaf.ToTerm; it was ended (its whole output: $tmp/log)"
all_ended

# Closes its output, then stays, between two tests: no test named.
run 2 "
echo \$\$ > $tmp/pids
echo '[ RUN      ] Suite.Passes'
echo '[       OK ] Suite.Passes (0 ms)'
exec >/dev/null 2>&1
sleep 1000"
[ "$status" = 124 ] || fail "a program that closed its output and stayed: status $status"
shown "test: program passed its limit of 2 s; it was ended (its whole output: $tmp/log)"
all_ended

[ "$failures" = 0 ] && echo "limited-run: all passed"
exit $((failures > 0))
