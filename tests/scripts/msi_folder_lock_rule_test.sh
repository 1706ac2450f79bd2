#!/usr/bin/env bash
# packaging/windows/msi-check.py's rule for the action that makes the
# program's folder (--folder-lock): a fixture package with the station's two
# actions as station.wxs has them passes; each case breaks the rule one way
# (the lock after InstallFiles or before InstallInitialize, impersonating,
# immediate, its data gathered after RemoveExistingProducts or deferred) and
# must be named. Skips (77) where wixl or msitools are not installed.
#
#   tests/scripts/msi_folder_lock_rule_test.sh SOURCE-ROOT
set -euo pipefail
root=$1
command -v wixl >/dev/null && command -v msiinfo >/dev/null || { echo "skip: no wixl or msiinfo here"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/tests/packaging/msi-folder-lock.wxs" "$work/"
echo program > "$work/program.txt"
kept=(-D DataExecute=immediate -D DataAt=1003 -D LockExecute=deferred -D LockImpersonate=no -D LockAt=1501)
failures=0
while read -r change says; do
  rm -f "$work/fixture.msi"
  (cd "$work" && G_DEBUG=fatal-warnings wixl -a x64 "${kept[@]}" ${change:+-D "$change"} -o fixture.msi \
     msi-folder-lock.wxs) || { echo "FAIL: wixl did not build the fixture with ${change:-nothing changed}"; failures=$((failures + 1)); continue; }
  status=0
  python3 "$root/packaging/windows/msi-check.py" "$work/fixture.msi" --folder-lock LockProgramFolder \
    > "$work/check.txt" || status=$?
  if [ "$change" = "" ]; then
    [ "$status" = 0 ] && echo "ok: the station's order passes" \
      || { echo "FAIL: the station's order is refused: $(cat "$work/check.txt")"; failures=$((failures + 1)); }
  elif [ "$status" != 0 ] && grep -q "^  Station: .*$says" "$work/check.txt"; then
    echo "ok: $change is named ($says)"
  else
    echo "FAIL: $change passed or was not named as '$says': $(cat "$work/check.txt")"; failures=$((failures + 1))
  fi
done <<'EOF2'

LockAt=4001 comes after InstallFiles
LockAt=1450 is not after InstallInitialize
LockImpersonate=yes impersonates the installing user
LockExecute=immediate is not deferred
LockExecute=commit is not deferred
DataAt=1450 is not before RemoveExistingProducts
DataExecute=deferred is deferred: its property would be set too late
EOF2
# Without the option the rule is not asked: an impersonating lock passes.
(cd "$work" && G_DEBUG=fatal-warnings wixl -a x64 "${kept[@]}" -D LockImpersonate=yes -o fixture.msi msi-folder-lock.wxs)
python3 "$root/packaging/windows/msi-check.py" "$work/fixture.msi" > /dev/null \
  && echo "ok: without --folder-lock the rule is not asked" \
  || { echo "FAIL: the check without --folder-lock refused the fixture"; failures=$((failures + 1)); }
echo "msi-check folder lock rule: $failures failure(s)"
[ "$failures" = 0 ]
