# shellcheck shell=bash
# --- provisioning: what it refuses -----------------------------------------------
nothing_made() {
  [ ! -e "$data_dir" ] && [ ! -e "$config_dir" ] && fb_user_absent "$station_user" && fb_user_absent "$reader_user"
}
fb_user_absent() { fb_user "$1"; [ $? = 1 ]; }
# Nothing listens on 127.0.0.1 in a network of its own.
unreachable_server() { unshare --net rfid-scan-autobus-setup; }
symlinked_data_folder() {
  local status=0
  ln -s "$scratch/elsewhere" "$data_dir"
  rfid-scan-autobus-setup || status=$?
  rm "$data_dir"
  return "$status"
}
wrong_admin_password() {
  env -u ISC_USER -u ISC_PASSWORD rfid-scan-autobus-setup --admin-password-stdin <<<"not-the-password"
}
user_without_password() { env -u ISC_PASSWORD ISC_USER="$ISC_USER" rfid-scan-autobus-setup; }
# Anyone could put a library beside the station there.
writable_program_folder() {
  local status=0
  chmod o+w "$program_dir"
  rfid-scan-autobus-setup || status=$?
  chmod o-w "$program_dir"
  return "$status"
}
mkdir "$scratch/elsewhere"
# Each refused before anything changes, with the reason; "one" where the
# reason is all the output.
#   how | what the refusal says | lines | the case
while IFS='|' read -r -u 3 how says lines what; do
  say "provisioning $what"
  refusal_status=0
  refusal=$("$how" 2>&1) || refusal_status=$?
  printf '%s\n' "$refusal"
  check "the setup refuses $what" test "$refusal_status" != 0
  check "… saying \"$says\"" grep -qF -- "$says" <<<"$refusal"
  if [ "$lines" = one ]; then check "… in one line" test "$(wc -l <<<"$refusal")" = 1; fi
  check "… before changing anything" nothing_made
done 3<<TABLE
unreachable_server|systemctl start firebird3.0|one|with the server out of reach
symlinked_data_folder|$data_dir is a symbolic link|-|with the data folder a symbolic link
wrong_admin_password|refuses the administrator's login|-|with a wrong administrator's password
user_without_password|ISC_USER is set but ISC_PASSWORD is not|-|with ISC_USER but no ISC_PASSWORD (user and password from one place)
writable_program_folder|$program_dir may be written by anyone|-|with the program's folder open to anyone's writing
TABLE
check "… leaving the symbolic link's target alone" test -z "$(ls -A "$scratch/elsewhere")"
