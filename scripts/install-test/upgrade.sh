# shellcheck shell=bash
# --- an upgrade keeps everything ----------------------------------------------------
version=$(dpkg-deb -f "$deb" Version)
upgrade_version=$version+installtest1
say "building the same tree again as version $upgrade_version"
cp "$deb" "$scratch/"
new_deb=$("$root/scripts/package" --version "$upgrade_version" 2>>"$out/install-test-package.log" | tail -n1) \
  || { tail -n 20 "$out/install-test-package.log" >&2; die "scripts/package --version failed"; }
mv "$new_deb" "$scratch/"
new_deb=$scratch/${new_deb##*/}
mv "$scratch/${deb##*/}" "$deb"
check "scripts/package --version builds version $upgrade_version" test "$(dpkg-deb -f "$new_deb" Version)" = "$upgrade_version"
check "… which dpkg takes for newer than $version" dpkg --compare-versions "$upgrade_version" gt "$version"

snapshot() {
  md5sum "$credentials" "$reader_credentials"
  state "$data_dir"; state "$database"; state "$config_dir"; state "$credentials"; state "$reader_credentials"
  grants_of "$station_user"; grants_of "$reader_user"
  count_where ""
  count_where "WHERE stato = 'GESTITO'"
}
before=$(snapshot)
say "installing $new_deb over $version"
upgraded=0
if apt_install "$new_deb" >>"$out/install-test-apt.log"; then upgraded=1; fi
check "apt-get install of the newer package over the provisioned station" test "$upgraded" = 1
check "… which dpkg now has installed" test "$(installed_version)" = "installed $upgrade_version"
check "… keeping the station program and its lock file the operators' group's" \
  test "$(state "$station_program")" = "root:$group 750" -a "$(state "$lock_file")" = "root:$group 640"
after=$(snapshot)
check "… keeping the database, its scans, both credentials files, the modes and the grants" \
  test "$after" = "$before"
[ "$after" = "$before" ] || diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") >&2 || true
read_cards 2 >/dev/null || true
check "the reader writes two more scans after the upgrade" test "$(pending)" = 2
press_as_operator " (after the upgrade, not provisioned again)" "$out/install-test-upgraded.png"
check "the press after the upgrade handled both" test "$(pending)" = 0
check "… and all five scans are handled" test "$(count_where "WHERE stato = 'GESTITO'")" = 5
again=$(rfid-scan-autobus-setup 2>&1) || printf '%s\n' "$again" >&2
check "after the upgrade the setup has nothing to change" grep -q "nothing to change" <<<"$again"
say "screenshots: $out/install-test-station.png, $out/install-test-second-start.png, $out/install-test-upgraded.png, $out/install-test-refused.png"
