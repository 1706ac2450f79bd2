#!/usr/bin/env bash
# The station's and the setup's entries, read back from a real journal: in
# a mount namespace of the test's own, with a systemd-journald of its own
# (tests/scripts/own_journal.sh), so that neither the machine's journal nor
# its files are touched, it runs the journal test program (a press, the
# setup's changes and a refusal of the setup program, the support report's
# log), which reads the entries back with journalctl. Where journald cannot
# run there, a peer that reads the journal's own protocol on the same
# socket takes its place (STATION_JOURNAL_PEER=1 asks for it). Then, with
# nothing listening at the socket, the press again: as before, and said
# once in the window's log.
#
#   journal_test.sh JOURNAL_TESTS
set -euo pipefail
skip() { echo "skipped: $*"; exit 77; }

if [ "${1:-}" != --inside ]; then
  [ "$(id -u)" -eq 0 ] || skip "only root can give the test a journal of its own (a mount namespace)"
  unshare --mount --propagation private true 2>/dev/null \
    || skip "this machine cannot make a mount namespace, where the test's journal would listen"
  exec unshare --mount --propagation private bash "${BASH_SOURCE[0]}" --inside "$@"
fi
tests=$2

. "$(dirname "${BASH_SOURCE[0]}")/own_journal.sh"
work=$(mktemp -d /tmp/journal-test.XXXXXX)
trap 'own_journal_stop; rm -rf "$work"' EXIT
want=journald
[ "${STATION_JOURNAL_PEER:-0}" != 1 ] || want=peer
own_journal_start "$work" "$want" || { echo "journal test: FAIL: no journal of its own"; exit 1; }
echo "journal test: the entries go to $own_journal_how, in a mount namespace of the test's own"

status=0
STATION_JOURNAL_READ=$own_journal_read "$tests" --gtest_filter='Journal.*:SetupJournal.*:SetupProgramJournal.*' \
  || status=1

# Nothing listens any more.
own_journal_stop
"$tests" --gtest_filter='NoJournal.*' || status=1
exit "$status"
