# shellcheck shell=bash
# --- one station at a time ------------------------------------------------------------
# The lock beside the database's link: every operator can open it, and a
# crash releases it.
lock_file=$program_link.lock
check "the package ships the station's lock file beside the database's link, empty, root:$group 0640" \
  test -f "$lock_file" -a ! -L "$lock_file" -a ! -s "$lock_file" -a "$(state "$lock_file")" = "root:$group 640"
check "… as a file of the package" dpkg -S "$lock_file"
# Held where every operator's station looks, whoever started it: a lock of
# the user's own (a home, a session's folder) would let a second operator's
# station open the same database on a PC with user switching.
lock_held() { local status=0; flock -n -E 75 "$lock_file" true || status=$?; [ "$status" = 75 ]; }
lock_free() { flock -n "$lock_file" true; }
launch_as "$operator"
first_pid=$!
first_window=$(vd_window "$first_pid" '^Form1$' 60)
check "a station opens for the operator" test -n "$first_window"
check "… and holds the lock beside the database's link" lock_held
launch_as "$operator2" second
second_pid=$!
second_box=$(vd_window "$second_pid" '.' 30)
check "a second start while it runs, by another operator, shows a window" test -n "$second_box"
check "… which is no station window" \
  test -z "$(xdotool search --all --onlyvisible --pid "$second_pid" --name '^Form1$' 2>/dev/null)"
check "… but a box saying that the station is already open" grep -q "già aperta" "$out/install-test-$operator2-second.log"
vd_shoot "$out/install-test-second-start.png" || true
vd_stop_station "$second_pid"
check "… and the second start ends with a failure" test "$vd_station_status" -ne 0
check "the first station keeps running" kill -0 "$first_pid"
vd_stop_station "$first_pid"
check "… and closes with its window, ending with status 0" ended_cleanly
check "… letting go of the lock" lock_free
