# shellcheck shell=bash
# --- what the two logins may do ------------------------------------------------------
station_grants="S:TSCANSIONI: U:TSCANSIONI:STATO"
reader_grants="I:TSCANSIONI:"
check "the station's login holds SELECT on TSCANSIONI and UPDATE of STATO, and nothing else" \
  test "$(grants_of "$station_user")" = "$station_grants"
check "the reader's login holds INSERT on TSCANSIONI, and nothing else" \
  test "$(grants_of "$reader_user")" = "$reader_grants"

station_password=$(password_on_file)
refused() { refused_to "$station_user" "$station_password" "$1"; }
allowed() { allowed_to "$station_user" "$station_password" "$1"; }

# A second table of the operators', which the two logins must not see, and
# a role, which they must not hold.
printf "CONNECT '%s:%s';\nCREATE TABLE INSTALL_TEST_OTHER (x INTEGER);\nCREATE ROLE INSTALL_TEST_ROLE;\nCOMMIT;\n" \
  "$server" "$database" | as_admin >/dev/null
# Rights given behind the setup's back go on its next run, and the run
# after that has nothing to change.
printf "CONNECT '%s:%s';\n%s\nCOMMIT;\n" "$server" "$database" "
GRANT DELETE ON TSCANSIONI TO USER $station_user;
GRANT SELECT ON INSTALL_TEST_OTHER TO USER $station_user;
GRANT INSTALL_TEST_ROLE TO USER $station_user;
GRANT SELECT ON TSCANSIONI TO USER $reader_user WITH GRANT OPTION;
GRANT UPDATE, DELETE ON TSCANSIONI TO USER $reader_user;
ALTER USER $station_user GRANT ADMIN ROLE;" | as_admin >/dev/null
check "(extra rights given: the station's login may now delete)" allowed "DELETE FROM TSCANSIONI WHERE id = -1;"
mended=$(rfid-scan-autobus-setup 2>&1) || printf '%s\n' "$mended" >&2
printf '%s\n' "$mended"
check "the setup takes the station's extra rights away" grep -q "granted $station_user .* and nothing else" <<<"$mended"
check "… and the reader's" grep -q "granted $reader_user .* and nothing else" <<<"$mended"
check "… leaving the station SELECT on TSCANSIONI and UPDATE of STATO only (no role, no admin)" \
  test "$(grants_of "$station_user")" = "$station_grants"
check "… and the reader INSERT only" test "$(grants_of "$reader_user")" = "$reader_grants"
again=$(rfid-scan-autobus-setup 2>&1) || printf '%s\n' "$again" >&2
check "the next run has nothing to change" grep -q "nothing to change" <<<"$again"

check "the station's login reads the scans" allowed "SELECT COUNT(*) FROM TSCANSIONI;"
check "the station's login marks a scan handled" allowed "UPDATE TSCANSIONI SET stato = 'GESTITO' WHERE id = -1;"
check "the station's login cannot delete a row" refused "DELETE FROM TSCANSIONI;"
check "the station's login cannot insert a row" refused "INSERT INTO TSCANSIONI (codice_card) VALUES ('x');"
check "the station's login cannot change a card code" refused "UPDATE TSCANSIONI SET codice_card = 'x';"
check "the station's login cannot create a table" refused "CREATE TABLE INSTALL_TEST_EVIL (x INTEGER);"
check "the station's login cannot drop the table" refused "DROP TABLE TSCANSIONI;"
check "the station's login cannot read another table" refused "SELECT * FROM INSTALL_TEST_OTHER;"
check "the reader's login inserts a scan" \
  reader_allowed "INSERT INTO TSCANSIONI (codice_card, data_ora) VALUES ('X-INSTALL-TEST', CURRENT_TIMESTAMP);"
check "the reader's login cannot read the scans" reader_refused "SELECT COUNT(*) FROM TSCANSIONI;"
check "the reader's login cannot mark a scan" reader_refused "UPDATE TSCANSIONI SET stato = 'GESTITO';"
check "the reader's login cannot delete a scan" reader_refused "DELETE FROM TSCANSIONI;"
check "the reader's login cannot read another table" reader_refused "SELECT * FROM INSTALL_TEST_OTHER;"
printf "CONNECT '%s:%s';\nDELETE FROM TSCANSIONI;\nDROP TABLE INSTALL_TEST_OTHER;\nDROP ROLE INSTALL_TEST_ROLE;\nCOMMIT;\n" \
  "$server" "$database" | as_admin >/dev/null

# An owner bypasses grants: a TSCANSIONI that the station's login made
# stops the setup. The table is empty here; it is put back as it was.
printf "CONNECT '%s:%s';\nDROP TABLE TSCANSIONI;\nGRANT RDB\$ADMIN TO USER %s;\nCOMMIT;\n" \
  "$server" "$database" "$station_user" | as_admin >/dev/null
{ printf "CONNECT '%s:%s' ROLE 'RDB\$ADMIN';\n" "$server" "$database"; cat /usr/share/$package/tscansioni.sql; printf '\nCOMMIT;\n'; } \
  | ISC_USER=$station_user ISC_PASSWORD=$station_password isql-fb -q -b >/dev/null 2>&1
owned_status=0
owned=$(rfid-scan-autobus-setup 2>&1) || owned_status=$?
printf '%s\n' "$owned"
check "the setup stops when the station's login owns TSCANSIONI" \
  test "$owned_status" != 0 -a -n "$(grep -F "$station_user owns the table TSCANSIONI" <<<"$owned")"
{ printf "CONNECT '%s:%s';\nDROP TABLE TSCANSIONI;\nCOMMIT;\n" "$server" "$database"; cat /usr/share/$package/tscansioni.sql; printf '\nCOMMIT;\n'; } \
  | as_admin >/dev/null
mended=$(rfid-scan-autobus-setup 2>&1) || printf '%s\n' "$mended" >&2
check "with the table the administrator's again, the setup grants the rights again" \
  test "$(grants_of "$station_user")" = "$station_grants" -a "$(grants_of "$reader_user")" = "$reader_grants"

# The server, running as its own user, follows the link in the program's
# folder to the database under /var/lib.
opened=$(printf "SET HEADING OFF;\nCONNECT '%s:%s';\nSELECT TRIM(MON\$DATABASE_NAME) FROM MON\$DATABASE;\n" "$server" "$program_link" \
           | ISC_USER=$station_user ISC_PASSWORD=$station_password isql-fb -q -b 2>&1 | awk 'NF { print $1 }')
check "the server opens the database through $program_link" test "$opened" = "$database"
