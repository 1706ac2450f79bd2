# shellcheck shell=bash
# --- removal keeps the data ------------------------------------------------------------
removed=$(DEBIAN_FRONTEND=noninteractive apt-get remove -y "$package" 2>&1) && installed=0
printf '%s\n' "$removed" >>"$out/install-test-apt.log"
check "apt-get remove" test "$installed" = 0
check "after remove the database is still there" test -f "$database"
purged=$(DEBIAN_FRONTEND=noninteractive apt-get purge -y "$package" 2>&1) || true
printf '%s\n' "$purged" >>"$out/install-test-apt.log"
check "apt-get purge leaves nothing of the package" not known
check "after purge the database is still there" test -f "$database"
check "purge says where the database stays" grep -q "stays in $database" <<<"$purged"
purge_words=$(tr -s ' \n' '  ' <<<"$purged")
check "… and names both Firebird users" \
  test -n "$(grep -F "DROP USER $station_user" <<<"$purge_words")" -a -n "$(grep -F "DROP USER $reader_user" <<<"$purge_words")"
check "purge removes $config_dir" test ! -e "$config_dir"
check "purge removes the lock file" test ! -e "$lock_file"
