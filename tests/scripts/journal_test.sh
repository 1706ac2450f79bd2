#!/usr/bin/env bash
# The station's and the setup's entries, read back from a real journal: in
# a mount namespace of the test's own, with tmpfs over the journal's
# folders (/run/systemd, /run/log, /var/log/journal), so that neither the
# machine's journal nor its files are touched, it starts a systemd-journald
# of its own and runs the journal test program (a press, the setup's
# changes and a refusal of the setup program), which reads the entries
# back with journalctl. Where journald cannot run there, a peer that reads
# the journal's own protocol on the same socket takes its place
# (STATION_JOURNAL_PEER=1 asks for it). Then, with nothing listening at
# the socket, the press again: as before, and said once in the window's log.
#
#   journal_test.sh JOURNAL_TESTS JOURNAL_PEER
set -euo pipefail
tests=$1 peer_script=$2
skip() { echo "skipped: $*"; exit 77; }

if [ "${1:-}" != --inside ]; then
  [ "$(id -u)" -eq 0 ] || skip "only root can give the test a journal of its own (a mount namespace)"
  unshare --mount --propagation private true 2>/dev/null \
    || skip "this machine cannot make a mount namespace, where the test's journal would listen"
  exec unshare --mount --propagation private bash "${BASH_SOURCE[0]}" --inside "$@"
fi
shift
tests=$1 peer_script=$2

work=$(mktemp -d /tmp/journal-test.XXXXXX)
journal_pid="" peer_pid=""
finish() {
  [ -z "$journal_pid" ] || { kill "$journal_pid" 2>/dev/null; wait "$journal_pid" 2>/dev/null || true; }
  [ -z "$peer_pid" ] || { kill "$peer_pid" 2>/dev/null; wait "$peer_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap finish EXIT

mount -t tmpfs -o mode=0755 tmpfs /run/systemd
mount -t tmpfs -o mode=0755 tmpfs /run/log
[ ! -d /var/log/journal ] || mount -t tmpfs -o mode=2755 tmpfs /var/log/journal
mkdir -p /run/systemd/journal
socket=/run/systemd/journal/socket

listening() {  # seconds
  local i
  for ((i = 0; i < $1 * 10; i++)); do
    [ -S "$socket" ] && return 0
    sleep 0.1
  done
  return 1
}

how=""
journald=/lib/systemd/systemd-journald
if [ "${STATION_JOURNAL_PEER:-0}" != 1 ] && [ -x "$journald" ] && command -v journalctl >/dev/null; then
  "$journald" >"$work/journald.log" 2>&1 &
  journal_pid=$!
  if listening 10; then
    how="systemd-journald"
    export STATION_JOURNAL_READ="journalctl -o json --no-pager"
  else
    echo "journal test: systemd-journald did not start here: $(tail -n 3 "$work/journald.log")"
    kill "$journal_pid" 2>/dev/null || true
    wait "$journal_pid" 2>/dev/null || true
    journal_pid=""
    rm -f "$socket"
  fi
fi
if [ -z "$how" ]; then
  python3 "$peer_script" "$socket" "$work/entries.jsonl" &
  peer_pid=$!
  listening 10 || { echo "journal test: FAIL: the journal's peer did not listen"; exit 1; }
  how="a peer that reads the journal's protocol"
  export STATION_JOURNAL_READ="cat $work/entries.jsonl"
fi
echo "journal test: the entries go to $how, in a mount namespace of the test's own"

status=0
"$tests" --gtest_filter='Journal.*:SetupJournal.*:SetupProgramJournal.*' || status=1

# Nothing listens any more.
if [ -n "$journal_pid" ]; then kill "$journal_pid"; wait "$journal_pid" 2>/dev/null || true; journal_pid=""; fi
if [ -n "$peer_pid" ]; then kill "$peer_pid"; wait "$peer_pid" 2>/dev/null || true; peer_pid=""; fi
rm -rf /run/systemd/journal
unset STATION_JOURNAL_READ
"$tests" --gtest_filter='NoJournal.*' || status=1
exit "$status"
