# shellcheck shell=bash
# --- the package ---------------------------------------------------------------
say "building the package"
mkdir -p "$out"
deb=$("$root/scripts/package" 2>"$out/install-test-package.log" | tail -n1) \
  || { cat "$out/install-test-package.log" >&2; die "scripts/package failed"; }
check "scripts/package prints the path of a .deb" test -f "$deb"

# In the test's own folder: lintian leaves a cache file in its temporary
# folder at every run.
mkdir "$scratch/lintian"
lintian_out=$(TMPDIR=$scratch/lintian lintian "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[ -z "$lintian_out" ] || printf '%s\n' "$lintian_out"
check "lintian reports no error or warning" not grep -q "^[EW]:" <<<"$lintian_out"
# What an administrator reads on the station itself.
for doc in README.Debian examples/rfid-bus-service.socket examples/rfid-bus-service.service \
           examples/reader.conf.example; do
  check "the package ships /usr/share/doc/$package/$doc" \
    grep -q "^\./usr/share/doc/$package/$doc\$" <(dpkg-deb --fsys-tarfile "$deb" | tar -t)
done

# A station set up by hand, before the package: its database beside the
# program, where the package puts its link.
say "installing over a database set up by hand beside the program"
mkdir "$program_dir"
stand_in=1
head -c 262144 /dev/urandom >"$program_link"
stand_in_sum=$(md5sum <"$program_link")
refusal_status=0
refusal=$(apt_install "$deb") || refusal_status=$?
printf '%s\n' "$refusal" >"$out/install-test-apt.log"
check "the package refuses to install over a database beside the program" test "$refusal_status" != 0
check "… says where to move it" grep -q "Move it to $database" <<<"$refusal"
check "… leaves it as it was" test "$(md5sum <"$program_link")" = "$stand_in_sum"
check "… and is not installed" test "$(installed_version)" != "installed $(dpkg-deb -f "$deb" Version)"
known && DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$package" >>"$out/install-test-apt.log" 2>&1
rm -f "$program_link"
rmdir "$program_dir" 2>/dev/null || true
stand_in=0

say "installing $deb"
installed=0
if apt_install "$deb" >>"$out/install-test-apt.log"; then
  installed=1
fi
check "apt-get install ./…deb" test "$installed" = 1
[ "$installed" = 1 ] || { cat "$out/install-test-apt.log" >&2; exit 1; }
check "the desktop entry validates" desktop-file-validate "$desktop_entry"
check "installing makes the operators' group $group" getent group "$group"
