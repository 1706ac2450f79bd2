# shellcheck shell=bash
# --- the setup against faults: runs at once, and rights and a database changed ------
# One setup at a time: two rotations at once, and two plain runs at once,
# leave a login file whose password works; a run that finds another one
# holding the lock for long is refused in one line.
for what in --rotate-password ""; do
  pids=()
  for i in 1 2; do
    # shellcheck disable=SC2086 # the empty option is none
    rfid-scan-autobus-setup $what >"$scratch/together-$i.out" 2>&1 &
    pids+=($!)
  done
  together_status=0
  for pid in "${pids[@]}"; do wait "$pid" || together_status=1; done
  cat "$scratch/together-1.out" "$scratch/together-2.out"
  check "two setups${what:+ $what} at once both finish" test "$together_status" = 0
  check "… leaving a login file whose password works" logs_in "$station_user" "$(password_on_file)"
  check "… and nothing staged" test -z "$(find "$config_dir" -name '.*')"
done
exec {setup_lock_fd}>>/run/rfid-scan-autobus-setup.lock
flock "$setup_lock_fd"
held_status=0
held=$(rfid-scan-autobus-setup 2>&1) || held_status=$?
exec {setup_lock_fd}>&-
printf '%s\n' "$held"
check "a setup that finds another holding the lock is refused" test "$held_status" != 0
check "… in one line that says so" \
  test "$(wc -l <<<"$held")" = 1 -a -n "$(grep -F "another rfid-scan-autobus-setup is running" <<<"$held")"

# A right to create databases lets a login make a database of its own,
# whatever its grants here: taken back, and said.
printf "CONNECT '%s:%s';\nGRANT CREATE DATABASE TO USER %s;\nCOMMIT;\n" "$server" "$database" "$station_user" \
  | as_admin >/dev/null || fail "(could not grant the right to create databases)"
creators() {
  admin_rows <<<"SELECT COUNT(*) FROM SEC\$DB_CREATORS WHERE SEC\$USER = '$1';"
}
check "(the station's login may now create databases)" test "$(creators "$station_user")" = 1
revoked=$(rfid-scan-autobus-setup 2>&1) || printf '%s\n' "$revoked" >&2
check "the setup takes the right to create databases away" test "$(creators "$station_user")" = 0
check "… and says so" grep -qF "took from $station_user the right to create databases" <<<"$revoked"

# Only a refused login means that a file's password is wrong; a database
# that cannot be opened now says nothing about it.
station_before=$(password_on_file)
fbsvcmgr "$server:service_mgr" action_properties dbname "$database" prp_shutdown_mode prp_sm_single prp_force_shutdown 0 \
  || fail "(could not shut the database down)"
shut_status=0
shut=$(rfid-scan-autobus-setup 2>&1) || shut_status=$?
fbsvcmgr "$server:service_mgr" action_properties dbname "$database" prp_online_mode prp_sm_normal
printf '%s\n' "$shut"
check "with the database shut down, the setup stops and says why" \
  test "$shut_status" != 0 -a -n "$(grep -F "could not check the login of $station_user" <<<"$shut")"
check "… giving no login a new password" \
  eval 'test "$(password_on_file)" = "$station_before" && logs_in "$station_user" "$station_before"'

# Staged files of a run killed before it could move them.
# The setup's own staged names; an administrator's backup beside them stays.
: >"$config_dir/.credentials.staged-AbC123"
: >"$config_dir/.reader-credentials.staged-XyZ789"
: >"$config_dir/.credentials.backup"
swept=$(rfid-scan-autobus-setup 2>&1) || printf '%s\n' "$swept" >&2
check "staged files left by a killed run are removed, and the run says so" \
  test "$(find "$config_dir" -name '.*' -printf '%f')" = .credentials.backup \
    -a "$(grep -c "^rfid-scan-autobus-setup: removed $config_dir/\." <<<"$swept")" = 2
rm -f "$config_dir/.credentials.backup"

# A run that ended just after the server made the database, before its
# table, leaves it empty: the next run finishes it. (It holds no scans now.)
printf "CONNECT '%s:%s';\nDROP DATABASE;\n" "$server" "$database" | as_admin >/dev/null \
  || fail "(could not drop the database)"
printf "CREATE DATABASE '%s:%s';\n" "$server" "$database" | as_admin >/dev/null \
  || fail "(could not create an empty database in its place)"
finished=$(rfid-scan-autobus-setup 2>&1) || printf '%s\n' "$finished" >&2
printf '%s\n' "$finished"
check "a database left without its table is finished, and the run says so" \
  grep -qF "finished the database $database" <<<"$finished"
check "… the station's login reads its scans" \
  allowed_to "$station_user" "$(password_on_file)" "SELECT COUNT(*) FROM TSCANSIONI;"
check "… the reader's login adds one" \
  reader_allowed "INSERT INTO TSCANSIONI (codice_card, data_ora) VALUES ('X-INSTALL-TEST', CURRENT_TIMESTAMP);"
printf "CONNECT '%s:%s';\nDELETE FROM TSCANSIONI;\nCOMMIT;\n" "$server" "$database" | as_admin >/dev/null
again=$(rfid-scan-autobus-setup 2>&1) || printf '%s\n' "$again" >&2
check "… and the next run has nothing to change" grep -q "nothing to change" <<<"$again"

# Every role PUBLIC holds reaches both logins; RDB$ADMIN above all.
printf "CONNECT '%s:%s';\nGRANT RDB\$ADMIN TO PUBLIC;\nCOMMIT;\n" "$server" "$database" | as_admin >/dev/null \
  || fail "(could not grant RDB\$ADMIN to PUBLIC)"
public_admin=$(rfid-scan-autobus-setup 2>&1) || printf '%s\n' "$public_admin" >&2
printf "CONNECT '%s:%s';\nREVOKE RDB\$ADMIN FROM PUBLIC;\nCOMMIT;\n" "$server" "$database" | as_admin >/dev/null \
  || fail "(could not revoke RDB\$ADMIN from PUBLIC)"
check "the setup reports RDB\$ADMIN granted to PUBLIC" grep -qF 'PUBLIC (every user, the station'"'"'s and the reader'"'"'s too) holds the roles: RDB$ADMIN' <<<"$public_admin"
