# shellcheck shell=bash
# Sourced, not run: a journal of the caller's own, for a test that must
# read back what a program wrote to the journal on a machine where none
# runs, or without touching the one that does. Only inside a mount
# namespace of the caller's own (unshare --mount --propagation private),
# as root: tmpfs goes over /run/systemd, /run/log and /var/log/journal
# there, so neither the machine's journal nor its files are touched.
#
#   own_journal_start WORK [peer]  starts systemd-journald (or, with "peer"
#                                  or where journald cannot run, the peer
#                                  that reads the journal's native protocol,
#                                  tests/scripts/journal_peer.py); sets
#                                  own_journal_how and own_journal_read, a
#                                  command that prints every entry taken, one
#                                  JSON object a line (journalctl -o json)
#   own_journal_stop               ends it, by its process id, and takes its
#                                  socket away: nothing listens any more
own_journal_pid=""
own_journal_how=""
own_journal_read=""
own_journal_socket=/run/systemd/journal/socket

_own_journal_listening() {  # seconds
  local i
  for ((i = 0; i < $1 * 10; i++)); do
    [ -S "$own_journal_socket" ] && return 0
    sleep 0.1
  done
  return 1
}

own_journal_start() {
  local work=$1 want=${2:-journald} journald=/lib/systemd/systemd-journald
  mount -t tmpfs -o mode=0755 tmpfs /run/systemd || return 1
  mount -t tmpfs -o mode=0755 tmpfs /run/log || return 1
  [ ! -d /var/log/journal ] || mount -t tmpfs -o mode=2755 tmpfs /var/log/journal || return 1
  mkdir -p /run/systemd/journal
  if [ "$want" != peer ] && [ -x "$journald" ] && command -v journalctl >/dev/null; then
    "$journald" >"$work/journald.log" 2>&1 &
    own_journal_pid=$!
    if _own_journal_listening 10; then
      own_journal_how="systemd-journald"
      own_journal_read="journalctl -o json --no-pager"
      return 0
    fi
    echo "own journal: systemd-journald did not start here: $(tail -n 3 "$work/journald.log")" >&2
    own_journal_stop
    mkdir -p /run/systemd/journal
  fi
  python3 "$(dirname "${BASH_SOURCE[0]}")/journal_peer.py" "$own_journal_socket" "$work/entries.jsonl" &
  own_journal_pid=$!
  _own_journal_listening 10 || { echo "own journal: the journal's peer did not listen" >&2; return 1; }
  own_journal_how="a peer that reads the journal's protocol"
  own_journal_read="cat $work/entries.jsonl"
}

own_journal_stop() {
  if [ -n "$own_journal_pid" ]; then
    kill "$own_journal_pid" 2>/dev/null || true
    wait "$own_journal_pid" 2>/dev/null || true
    own_journal_pid=""
  fi
  rm -rf /run/systemd/journal
}
