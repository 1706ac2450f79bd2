# shellcheck shell=bash
# --- the setup against a local attacker and interruptions ---------------------------
# A library of the test's own, loaded into the setup (LD_PRELOAD), acts at
# one exact point of a run: between the setup's look at the paths and its
# change of them, or while the server takes a new password
# (tests/install/setup_interposer.cpp).
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target setup_interposer >/dev/null
interposer=$build/tests/setup_interposer.so
check "(the test's interposer is built)" test -f "$interposer"

# The firebird user owns the data folder. With the database's mode wrong (so
# that the setup sets it), it swaps the file for a link to a file of root's
# just after the setup made sure that it was no link. It may instead leave a
# second name of such a file: protected_hardlinks stops that here, so root
# makes that name for it.
decoy=$scratch/shadow
printf 'root only\n' >"$decoy"
chmod 0600 "$decoy"
# Once, when the setup looks for the operators' group, after its checks.
cat >"$scratch/swap" <<SH
#!/bin/sh
: >"$scratch/swapped"
mv "$database" "$scratch/database.aside"
case \$SWAP_KIND in
  link) setpriv --reuid=firebird --regid=firebird --clear-groups ln -s "$decoy" "$database" ;;
  name) ln "$decoy" "$database" ;;
esac
SH
chmod 0755 "$scratch/swap"
for kind in link name; do
  if [ "$kind" = name ] && [ "$(stat -c %d "$decoy")" != "$(stat -c %d "$data_dir")" ]; then
    say "not tried: a second name of a file of root's ($scratch and $data_dir are on different file systems)"
    continue
  fi
  chmod 0644 "$database"
  rm -f "$scratch/swapped"
  swap_status=0
  swapped=$(LD_PRELOAD=$interposer INTERPOSE_GROUP=$group INTERPOSE_RUN=$scratch/swap SWAP_KIND=$kind \
              rfid-scan-autobus-setup 2>&1) || swap_status=$?
  printf '%s\n' "$swapped"
  check "(the $kind is put in place between the setup's check and its change)" test -e "$scratch/swapped"
  check "the setup stops at a database swapped for a $kind after its check" \
    test "$swap_status" != 0 -a -n "$(grep -E "$database (is a symbolic link|has other names)" <<<"$swapped")"
  check "… leaving the file behind it root's, mode 0600" test "$(state "$decoy")" = "root:root 600"
  rm -f "$database"
  mv "$scratch/database.aside" "$database"
done
mended=$(rfid-scan-autobus-setup 2>&1) || printf '%s\n' "$mended" >&2
check "with the database back, the setup sets its mode" promised_state

# A TERM, HUP or INT while the server takes a new password: the new file must
# still be put in place, or the server would have a password no file holds.
# The interposer sends the signal once the setup holds it back and writes to
# the server: the statement with the new password is on its way.
# A background command of a script starts with INT ignored, and a run under
# nohup with HUP ignored; the setup gets all three back at their defaults,
# as from a terminal.
for signal in TERM HUP INT; do
  before_signal=$(password_on_file)
  signal_status=0
  LD_PRELOAD=$interposer INTERPOSE_SIGNAL=$signal env --default-signal=HUP,INT,TERM \
    rfid-scan-autobus-setup --rotate-password >"$scratch/signalled.out" 2>&1 || signal_status=$?
  cat "$scratch/signalled.out"
  check "SIG$signal during the password change ends the setup by that signal" \
    test "$signal_status" = $((128 + $(kill -l "$signal")))
  check "… once the new password's file is in place" \
    eval 'test "$(password_on_file)" != "$before_signal" && logs_in "$station_user" "$(password_on_file)"'
  check "… saying so" grep -q "stopped by SIG$signal once the new password was in place" "$scratch/signalled.out"
  check "… with nothing staged left behind" test -z "$(find "$config_dir" -name '.*')"
done
