# shellcheck shell=bash
# --- provisioning ------------------------------------------------------------------
say "provisioning (first run, administrator's login from the environment)"
first=$(rfid-scan-autobus-setup 2>&1) || { printf '%s\n' "$first" >&2; die "the first provisioning failed"; }
printf '%s\n' "$first"
check "the first run creates the database" grep -q "created the database $database" <<<"$first"
check "the first run creates the station's user" grep -q "created the Firebird user $station_user" <<<"$first"
check "the first run creates the reader's user" grep -q "created the Firebird user $reader_user" <<<"$first"
check "… and says where the reader's password is" grep -qF "$reader_credentials" <<<"$first"

check "folders and files are as promised (data firebird 0750, database firebird and not for others, config root 0755, credentials 0640, reader's 0600)" promised_state

# The administrator's login from a file of the test's own: the server's
# password file is neither needed nor read.
admin_file=$scratch/admin.password
printf 'ISC_USER=%s\nISC_PASSWORD="%s"\n' "$ISC_USER" "$ISC_PASSWORD" >"$admin_file"
chmod 0600 "$admin_file"
sums() { md5sum "$credentials" "$reader_credentials"; }
before=$(sums)
say "provisioning (second run, administrator's login from --admin-password-file)"
second=$(env -u ISC_USER -u ISC_PASSWORD rfid-scan-autobus-setup --admin-password-file "$admin_file" 2>&1) \
  || { printf '%s\n' "$second" >&2; die "the second provisioning failed"; }
printf '%s\n' "$second"
check "the second run changes nothing and says so" grep -q "nothing to change" <<<"$second"
check "the second run leaves both credentials files as they were" test "$(sums)" = "$before"
say "provisioning (third run, administrator's password on standard input)"
third=$(env -u ISC_USER -u ISC_PASSWORD rfid-scan-autobus-setup --admin-password-stdin --admin-user "$ISC_USER" \
          <<<"$ISC_PASSWORD" 2>&1) || printf '%s\n' "$third" >&2
check "with the password on standard input, too, nothing to change" grep -q "nothing to change" <<<"$third"

useradd --create-home --shell /bin/sh --groups "$group" "$operator"; made_users+=("$operator")
useradd --create-home --shell /bin/sh --groups "$group" "$operator2"; made_users+=("$operator2")
useradd --create-home --shell /bin/sh "$outsider"; made_users+=("$outsider")

refused_to_non_root() {
  local result
  result=$(setpriv --reuid="$outsider" --regid="$(id -g "$outsider")" --init-groups \
             rfid-scan-autobus-setup 2>&1) && return 1
  grep -q "run it as root" <<<"$result"
}
check "the setup command refuses to run for anyone but root" refused_to_non_root
