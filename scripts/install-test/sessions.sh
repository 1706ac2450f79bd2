# shellcheck shell=bash
# The station as its users meet it, sourced by scripts/test-install before
# the sections: the reader writing scans with its own login, the menu
# entry's command started as a desktop session starts it, and an operator's
# press.

# The reader writes with its own login, never the administrator's.
read_cards() {
  env -u ISC_USER -u ISC_PASSWORD "$build/tools/reader_simulator" --credentials "$reader_credentials" \
    --db "$database" --count "$1" 2>&1
}

# As a desktop session would: the user's own ids and groups, a clean
# environment, the command through a shell. setpriv and env exec in place,
# so the process started here is the launcher, then the station.
#   launch_as USER [LOG-TAG]   (the log is install-test-USER[-TAG].log)
launch_as() {
  local user=$1 log=$out/install-test-$1${2:+-$2}.log home runtime=$runtime_root/$1
  home=$(getent passwd "$user" | cut -d: -f6)
  [ -d "$runtime" ] || install -d -m 0700 -o "$user" -g "$(id -g "$user")" "$runtime"
  setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups \
    env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/local/bin:/usr/bin:/bin DISPLAY="$DISPLAY" \
      XAUTHORITY="$(vd_authority_for "$user")" XDG_RUNTIME_DIR="$runtime" \
    sh -c "exec $exec_line" >"$log" 2>&1 &
  launched_pids+=($!)
}

# The requests for the line list that the service has answered so far.
line_lists_served() { grep -c '"GET /Autobus/getListaLinee' "$service_log" || true; }
more_than() { [ "$("$1")" -gt "$2" ]; }
none_pending() { [ "$(pending)" = 0 ]; }
ended_cleanly() { [ "$vd_station_terminated" = 0 ] && [ "$vd_station_status" = 0 ]; }

# Starts the station as the operator, presses once, leaves a screenshot.
#   press_as_operator WHEN SCREENSHOT
press_as_operator() {
  local when=$1 shot=$2 station_pid wid boxes w name served
  served=$(line_lists_served)
  launch_as "$operator"
  station_pid=$!
  wid=$(vd_window "$station_pid" '^Form1$' 60)
  check "the station opens for an operator of $group$when" test -n "$wid"
  if [ -n "$wid" ]; then
    # The lists are in once the service has answered the second of them.
    check "… and fetches the line list$when" within 60 more_than line_lists_served "$served"
    vd_press_once "$wid"
    # The press is over once no scan is pending; one that fails leaves its
    # scans pending and its box open, which the count below finds.
    within 60 none_pending || true
    vd_shoot "$shot" || true
    boxes=0
    for w in $(xdotool search --all --onlyvisible --pid "$station_pid" --name '' 2>/dev/null); do
      name=$(xdotool getwindowname "$w" 2>/dev/null || true)
      [ "$name" = Form1 ] || { boxes=$((boxes + 1)); say "open window besides the station's: '$name' $(xdotool getwindowgeometry "$w" 2>/dev/null | tr '\n' ' ')"; }
    done
    check "no message box after the press$when" test "$boxes" = 0
  fi
  vd_stop_station "$station_pid"
  check "the station closes with its window and ends with status 0$when" ended_cleanly
}
