# shellcheck shell=bash
# --- paths brought back ----------------------------------------------------------------
chown root:root "$data_dir"; chmod 0755 "$data_dir"
chgrp root "$database"; chmod 0644 "$database"
chgrp "$group" "$config_dir"; chmod 0700 "$config_dir"
chmod 0644 "$credentials"
chmod 0604 "$reader_credentials"
exposed_station=$(password_on_file) exposed_reader=$(reader_password)
mended=$(rfid-scan-autobus-setup 2>&1) || printf '%s\n' "$mended" >&2
printf '%s\n' "$mended"
check "folders and files changed behind the setup's back are brought back" promised_state
check "… and the run says what it set" test "$(grep -c "^rfid-scan-autobus-setup: set " <<<"$mended")" = 3
# Anyone could read the two passwords: a mode put back would not unsay them.
check "credentials files found readable by others get new passwords" \
  test "$(grep -c "since $config_dir/[a-z-]* was open to others" <<<"$mended")" = 2
check "… and the exposed ones no longer log in" \
  eval '! logs_in "$station_user" "$exposed_station" && ! logs_in "$reader_user" "$exposed_reader"'
check "… while the new ones do" \
  eval 'logs_in "$station_user" "$(password_on_file)" && logs_in "$reader_user" "$(reader_password)"'
again=$(rfid-scan-autobus-setup 2>&1) || printf '%s\n' "$again" >&2
check "the next run has nothing to change" grep -q "nothing to change" <<<"$again"
