# shellcheck shell=bash
# --- only operators take the lock or start the station ----------------------------
# The lock keeps every other station off the database, so whoever can hold
# it can lock the operators out: the station program and the lock file are
# the operators' group's, and nobody else's.
station_program=$program_dir/station
check "the station program is root:$group 0750 and the lock file root:$group 0640" \
  test "$(state "$station_program")" = "root:$group 750" -a "$(state "$lock_file")" = "root:$group 640"
check "… as dpkg records them, so that upgrades keep them" \
  eval 'dpkg-statoverride --list "$station_program" >/dev/null && dpkg-statoverride --list "$lock_file" >/dev/null'
as_user() { local user=$1; shift; setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups "$@"; }
# What a local user outside the group tries: take the lock (held, it would
# keep every operator out), or run the station program without a display,
# which takes it before any login.
outsider_flock=$(as_user "$outsider" flock -n "$lock_file" true 2>&1) && outsider_flock=took
check "someone outside $group cannot take the station's lock" \
  test "$outsider_flock" != took -a -n "$(grep -i "permission denied" <<<"$outsider_flock")"
outsider_station_status=0
as_user "$outsider" env -i PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen timeout 30 "$station_program" \
  >"$scratch/outsider-station.log" 2>&1 || outsider_station_status=$?
check "… nor start the station program" \
  test "$outsider_station_status" != 0 -a -n "$(grep -i "permission denied" "$scratch/outsider-station.log")"
check "an operator can take the lock" as_user "$operator" flock -n "$lock_file" true
launch_as "$operator" after-outsider
after_outsider_pid=$!
check "… and start the station after both tries" test -n "$(vd_window "$after_outsider_pid" '^Form1$' 60)"
check "… with no box saying that it is already open" not grep -q "già aperta" "$out/install-test-$operator-after-outsider.log"
vd_stop_station "$after_outsider_pid"
