# shellcheck shell=bash
# --- new passwords -------------------------------------------------------------------
# Each rotation gives its login a new password and leaves the other's.
#   option | login | its file | the file's owners and mode | what it says | the other file
while IFS='|' read -r -u 3 option login file file_state says other; do
  old=$(value_of ISC_PASSWORD "$file")
  other_sum=$(md5sum <"$other")
  rotated=$(rfid-scan-autobus-setup "$option" 2>&1) || printf '%s\n' "$rotated" >&2
  new=$(value_of ISC_PASSWORD "$file")
  check "$option writes a new password into $file" test -n "$new" -a "$new" != "$old"
  check "… with which $login logs in" logs_in "$login" "$new"
  check "… and the old one no longer logs in" not logs_in "$login" "$old"
  check "… keeping the file $file_state" test "$(state "$file")" = "$file_state"
  check "… saying \"$says\"" grep -qF "$says" <<<"$rotated"
  check "… and leaves $other as it was" test "$(md5sum <"$other")" = "$other_sum"
done 3<<TABLE
--rotate-password|$station_user|$credentials|root:$group 640|close and reopen them|$reader_credentials
--rotate-reader-password|$reader_user|$reader_credentials|root:root 600|give the RFID reader the new password|$credentials
TABLE
check "no temporary file is left beside them" test -z "$(find "$config_dir" -name '.*')"

rm -f "$credentials"
restored=$(rfid-scan-autobus-setup 2>&1) || printf '%s\n' "$restored" >&2
check "a lost credentials file is written again, with a new password" \
  grep -q "new password, since $credentials did not hold a working one" <<<"$restored"
check "… with which the station logs in" logs_in "$station_user" "$(password_on_file)"

# A line the launcher would refuse: the file is written again as the setup
# writes it, with the same password.
expected=$(cat "$credentials")
echo "a stray line" >>"$credentials"
mended=$(rfid-scan-autobus-setup 2>&1) || printf '%s\n' "$mended" >&2
check "a credentials file with a stray line is written again" grep -q "rewrote $credentials" <<<"$mended"
check "… as the setup writes it, with the same password" test "$(cat "$credentials")" = "$expected"
