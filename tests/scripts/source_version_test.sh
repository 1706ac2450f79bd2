#!/usr/bin/env bash
# scripts/source-version on clones of this project's own history: two clones
# of one commit give the same version, a later commit a higher one (as the
# installer and dpkg compare them); a shallow clone and a tree without its
# history are numbered a.b.0, below every counted build, and say why.
#
#   source_version_test.sh SOURCE_DIR
set -uo pipefail
root=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

failures=0
pass() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! git -C "$root" rev-parse --git-dir >/dev/null 2>&1 || [ "$(git -C "$root" rev-parse --is-shallow-repository)" != false ]; then
  echo "skipped: $root is not a whole clone, which the clones of this test are made from"
  exit 77
fi
project=$(sed -n 's/^project(RfidScanAutobus VERSION \([0-9]*\.[0-9]*\)[ )].*/\1/p' "$root/CMakeLists.txt")
commit=$(git -C "$root" rev-parse HEAD)

# Clones of the commit checked out here, each with its own copy of the
# script, as a newcomer's clones would be.
clone() {  # folder [git clone options...]
  local dir=$1; shift
  git clone -q "$@" "file://$root" "$dir" 2>/dev/null && git -C "$dir" checkout -q "$commit" 2>/dev/null
}
version_of() { "$1/scripts/source-version" 2>"$tmp/stderr"; }

clone "$tmp/a" && clone "$tmp/b" || { fail "cannot clone $root"; exit 1; }
cp "$root/scripts/source-version" "$tmp/a/scripts/" && cp "$root/scripts/source-version" "$tmp/b/scripts/"
a=$(version_of "$tmp/a") b=$(version_of "$tmp/b")
[[ $a =~ ^${project//./\\.}\.[1-9][0-9]*$ ]] && pass "a clone's version is $a" || fail "a clone's version: '$a'"
[ "$a" = "$b" ] && pass "a second clone of the same commit: the same $b" || fail "two clones of one commit: $a and $b"
# Uncommitted changes build under their commit's version.
echo "changed" >> "$tmp/b/README.md"
[ "$(version_of "$tmp/b")" = "$a" ] && pass "uncommitted changes keep the commit's version" \
  || fail "uncommitted changes changed the version"

git -C "$tmp/b" -c user.name=test -c user.email=test@example.invalid commit -q -a -m "a later commit"
later=$(version_of "$tmp/b")
dpkg --compare-versions "$later" gt "$a" && pass "a later commit: $later, higher for dpkg" \
  || fail "a later commit: $later, not higher than $a"
# The installer compares the three numbers in turn.
IFS=. read -r _ _ c1 <<<"$a"
IFS=. read -r _ _ c2 <<<"$later"
[ "$c2" -gt "$c1" ] && pass "… and for the installer" || fail "the third number did not grow: $c1 then $c2"

# A shallow clone cannot count: below every counted build, and says so.
git clone -q --depth 1 "file://$root" "$tmp/shallow" 2>/dev/null
cp "$root/scripts/source-version" "$tmp/shallow/scripts/"
shallow=$(version_of "$tmp/shallow")
[ "$shallow" = "$project.0" ] && pass "a shallow clone is numbered $shallow" || fail "a shallow clone: '$shallow'"
grep -q "is a shallow clone" "$tmp/stderr" && pass "… and says why" || fail "no reason given: $(cat "$tmp/stderr")"

# A tree without its history (an unpacked archive).
mkdir -p "$tmp/archive/scripts"
cp "$root/CMakeLists.txt" "$tmp/archive/"
cp "$root/scripts/source-version" "$tmp/archive/scripts/"
archive=$(GIT_CEILING_DIRECTORIES=$tmp version_of "$tmp/archive")
[ "$archive" = "$project.0" ] && pass "a tree without history is numbered $archive" || fail "a tree without history: '$archive'"
grep -q "is not a git clone" "$tmp/stderr" && pass "… and says why" || fail "no reason given: $(cat "$tmp/stderr")"

[ "$failures" = 0 ] && echo "source-version: all passed"
exit $((failures > 0))
