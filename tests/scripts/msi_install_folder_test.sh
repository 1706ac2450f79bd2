#!/usr/bin/env bash
# The MSI's program folder wherever an administrator puts it
# (INSTALLFOLDER), under wine, in a prefix of its own set to Windows 10:
#   - refused, with the installer's failure (1603) and the folder's own
#     message, and nothing of the package anywhere: a drive's root; a link
#     in the folder's place; a folder above it that anyone may change; an
#     existing folder of someone else's; an existing folder holding a file
#     of someone else's;
#   - a new folder in a new folder under C:\ made and locked by the
#     package's own action before any file goes in (the action's line
#     before the script's InstallFiles, the security it read back giving
#     nobody else anything, as far as wine keeps a descriptor: it maps the
#     list to the file's mode), installed, upgraded with the station's
#     database and its lock file beside the program (kept byte for byte),
#     and removed, the data staying.
# Wine reports every file as its user's, and a file of another system
# user's as Anonymous's (S-1-5-7): that is someone else here. Wine's
# installer runs every action as that one user, whom the action trusts as
# the account it runs as (SYSTEM on Windows).
#
#   tests/scripts/msi_install_folder_test.sh STAGE PACKAGE.msi WORKDIR
#
# Needs wine, msitools and wixl (scripts/windows installs them).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
[ $# -eq 3 ] || { echo "usage: tests/scripts/msi_install_folder_test.sh STAGE PACKAGE.msi WORKDIR" >&2; exit 2; }
stage=$(cd "$1" && pwd)
package=$(realpath "$2")
work=$(realpath -m "$3")
rm -rf "$work"
mkdir -p "$work"

. "$root/scripts/test-record" "msi-folder"

# The package's own rule for the lock, on the package itself.
python3 "$root/packaging/windows/msi-check.py" "$package" --folder-lock LockProgramFolder >"$work/check.txt" \
  || fail "the package breaks its own rule for the folder's lock: $(cat "$work/check.txt")"

# The version before this one, from the same stage: the upgrade's start.
version=$(msiinfo export "$package" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductVersion" { print $2 }')
IFS=. read -r major minor build <<<"$version"
[ "$build" -gt 0 ] || { echo "msi-folder: $version has no earlier build to upgrade from" >&2; exit 1; }
previous=$major.$minor.$((build - 1))
old_package=$("$root/scripts/windows-msi" "$stage" "$previous" "$work/older.msi" 2>"$work/older-build.log") \
  || { cat "$work/older-build.log" >&2; exit 1; }

export WINEPREFIX=$work/wine WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
. "$root/scripts/wine-prefix"
trap 'wine_prefix_end "$WINEPREFIX"' EXIT
stamp "making a wine prefix set to Windows 10"
wineboot -i >/dev/null 2>&1 || true
wine winecfg -v win10
drive=$WINEPREFIX/drive_c
own_key='HKLM\Software\RFID Scan Autobus'

# msiexec's exit status (wine hands on its low byte: 1603 reads as 67).
msiexec_status() {  # log arguments...
  local log=$1 status=0; shift
  wine msiexec "$@" /qn /l*v "$(windows_path "$log")" >"$log.out" 2>&1 || status=$?
  echo "$status"
}
log_text() { iconv -f windows-1252 -t utf-8 "$1"; }
registered() { wine reg query "$own_key" /reg:64 >/dev/null 2>&1; }
# Nothing of the package anywhere: no program in the folder or at the
# drive's root, no registry key of its own.
nothing_installed() {  # what folder
  local what=$1 folder=$2
  [ ! -e "$folder/station.exe" ] && [ ! -e "$drive/station.exe" ] || fail "$what: the package's files were put in place"
  ! registered || fail "$what: the registry holds $own_key"
}
# Refused by the folder's action, with its line and its message in the log.
refused() {  # what installfolder unix-folder line-pattern message-pattern
  local what=$1 target=$2 folder=$3 line=$4 message=$5 log status
  log=$work/refused-$(tr -c 'A-Za-z0-9' '-' <<<"$what").log
  status=$(msiexec_status "$log" /i "$(windows_path "$package")" "INSTALLFOLDER=$target")
  [ "$status" = 67 ] || fail "$what: msiexec ended with $status, not with the installer's failure (1603, seen as 67)"
  log_text "$log" | grep -E "^LockProgramFolder(Data)?: refused: $line" >/dev/null \
    || fail "$what: no refusal like '$line' in $log"
  log_text "$log" | grep -E "^$message" >/dev/null || fail "$what: no message like '$message' in $log"
  nothing_installed "$what" "$folder"
}

stamp "refused folders"
refused "a drive's root" 'C:\' "$drive" 'C:\\ is the root of a drive' 'RFID Scan Autobus non si installa nella radice di un disco'
ln -s /tmp "$drive/Linked"
refused "a link in the folder's place" 'C:\Linked' "$drive/Linked" 'C:\\Linked is a link or a junction' \
  'La cartella scelta .* è un collegamento'
mkdir -m 0777 "$drive/Shared"
refused "a folder above that anyone may change" 'C:\Shared\RFID' "$drive/Shared/RFID" \
  'C:\\Shared: .*S-1-1-0.* may take away or rename what it holds' \
  'Una cartella che contiene quella scelta .* può essere modificata'
[ ! -e "$drive/Shared/RFID" ] || fail "the folder under the open one was made"
mkdir "$drive/Theirs"
chown 65534 "$drive/Theirs"
refused "an existing folder of someone else's" 'C:\Theirs' "$drive/Theirs" \
  'C:\\Theirs: its owner is .*S-1-5-7' 'La cartella scelta .* esiste già ed è di un altro utente'
mkdir "$drive/Existing"
echo "an administrator's notes" > "$drive/Existing/notes.txt"
chown 65534 "$drive/Existing/notes.txt"
refused "an existing folder holding someone else's file" 'C:\Existing' "$drive/Existing" \
  'C:\\Existing holds what the package does not install: notes\.txt' \
  'La cartella scelta .* contiene file che il pacchetto non installa'
[ "$(cat "$drive/Existing/notes.txt")" = "an administrator's notes" ] && [ "$(stat -c %u "$drive/Existing/notes.txt")" = 65534 ] \
  || fail "the file already in the refused folder was changed"

stamp "a new folder under C:\\: installed, upgraded with the database beside it, removed"
folder="$drive/Apps/RFID Scan Autobus"
status=$(msiexec_status "$work/install.log" /i "$(windows_path "$old_package")" 'INSTALLFOLDER=C:\Apps\RFID Scan Autobus')
[ "$status" = 0 ] || { fail "the install into C:\\Apps\\RFID Scan Autobus ended with $status (log: $work/install.log)"; exit 1; }
log_text "$work/install.log" > "$work/install.txt"
locked=$( (grep -n -E '^LockProgramFolder: C:\\Apps\\RFID Scan Autobus is changed by SYSTEM and the Administrators alone, its owner \(' \
  "$work/install.txt" || true) | head -n1 | cut -d: -f1)
# The script's InstallFiles: the last of its two starts (the first is the
# pass that writes the script).
copied=$( (grep -n -E '^Action start [0-9:]+: InstallFiles\.' "$work/install.txt" || true) | tail -n1 | cut -d: -f1)
if [ -z "$locked" ] || [ -z "$copied" ] || [ "$locked" -ge "$copied" ]; then
  fail "the folder was not made and locked before the files were put in it (lock at line ${locked:-none}, InstallFiles at ${copied:-none} of $work/install.txt)"
fi
# Made by the action, not found already made by the installer.
[ -n "$locked" ] && sed -n "${locked}p" "$work/install.txt" | grep -q 'its owner (made so; ' \
  || fail "the folder was there before the lock made it (line ${locked:-none} of $work/install.txt)"
# The security the action read back: its owner and SYSTEM only, nobody
# else anything (Everyone's entry is wine's for the mode's other bits).
security=$(sed -n "${locked:-1}p" "$work/install.txt" | sed -E 's/.*; (O:[^)]*.*)\)$/\1/')
[[ $security == O:* ]] && ! grep -q ';WD)\|;BU)\|;AU)' <<<"$security" \
  || fail "the folder's security as read back gives others something: $security"
[ "$(( $(stat -c '%#a' "$folder") & 07 ))" = 0 ] && [ "$(( $(stat -c '%#a' "$drive/Apps") & 07 ))" = 0 ] \
  || fail "wine gave the folder or the one above it rights for everyone (modes $(stat -c %a "$folder") $(stat -c %a "$drive/Apps"))"
[ -f "$folder/station.exe" ] || fail "no station.exe in the new folder"
# The station's data beside the program, as the setup leaves it there.
head -c 65536 /dev/urandom > "$folder/RFID-SCAN-AUTOBUS.FDB"
: > "$folder/RFID-SCAN-AUTOBUS.FDB.lock"
(cd "$folder" && sha256sum RFID-SCAN-AUTOBUS.FDB RFID-SCAN-AUTOBUS.FDB.lock) > "$work/kept.sha256"
# The folder is remembered: the upgrade names none.
status=$(msiexec_status "$work/upgrade.log" /i "$(windows_path "$package")")
[ "$status" = 0 ] || fail "the upgrade in C:\\Apps\\RFID Scan Autobus ended with $status (log: $work/upgrade.log)"
log_text "$work/upgrade.log" | grep -E '^LockProgramFolder: C:\\Apps\\RFID Scan Autobus is changed by SYSTEM and the Administrators alone, its owner \(an existing folder of the package' >/dev/null \
  || fail "the upgrade did not lock the folder again (log: $work/upgrade.log)"
(cd "$folder" && sha256sum --quiet -c "$work/kept.sha256") >/dev/null 2>&1 || fail "the upgrade changed the database or its lock file"
diff <(cd "$stage" && find . -type f -printf '%P\n' | LC_ALL=C sort) \
  <(cd "$folder" && find . -type f -printf '%P\n' | grep -v -x -e RFID-SCAN-AUTOBUS.FDB -e RFID-SCAN-AUTOBUS.FDB.lock | LC_ALL=C sort) \
  > "$work/files.diff" || fail "after the upgrade the folder's files differ from the package's: $(cat "$work/files.diff")"
status=$(msiexec_status "$work/remove.log" /x "$(windows_path "$package")")
[ "$status" = 0 ] || fail "the removal ended with $status (log: $work/remove.log)"
left=$(cd "$folder" && find . -mindepth 1 -printf '%P ')
[ "$left" = "RFID-SCAN-AUTOBUS.FDB RFID-SCAN-AUTOBUS.FDB.lock " ] || [ "$left" = "RFID-SCAN-AUTOBUS.FDB.lock RFID-SCAN-AUTOBUS.FDB " ] \
  || fail "the removal left in the folder: $left"
(cd "$folder" && sha256sum --quiet -c "$work/kept.sha256") >/dev/null 2>&1 || fail "the removal changed the database or its lock file"
! registered || fail "the removal left $own_key"

if [ "$failed" -gt 0 ]; then
  echo "msi-folder: $failed failure(s); logs in $work" >&2
  exit 1
fi
stamp "all passed (logs in $work)"
