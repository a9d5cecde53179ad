#!/usr/bin/env bash
# Draws the pictures of the desktop window into a folder (docs/ by default): the real program, started from a
# temporary program folder on a virtual display.
#   main-window.png        at the start
#   main-window-run.png    during a filter run (against tools/demo_pop_server.py, a slow POP3 server on loopback)
#   main-window-after.png  after that run
#   config-dialog.png      the Config dialog
# Usage: tools/screenshot-main-window.sh [build folder] [output folder]
set -euo pipefail

title="Grelvane (v1.0.0)"

# The id of the first window with this title, once it is on the screen.
window_id() {
  local id=""
  for _ in $(seq 100); do
    id=$(xwininfo -root -tree 2>/dev/null | awk -v t="\"$1\":" 'index($0, t) && !id {id = $1} END {print id}')
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || return 1
  for _ in $(seq 300); do
    [ "$(xwininfo -id "$id" | grep -c IsViewable)" -gt 0 ] && break
    sleep 0.1
  done
  echo "$id"
}

# The window has a depth of its own, so it is cut out of the whole screen with the frame around it.
shoot() {
  local id=$1 out=$2 geometry
  geometry=$({ xwininfo -id "$id"; xprop -id "$id" _NET_FRAME_EXTENTS; } | awk '
    /Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} /Width:/ {w = $NF} /Height:/ {h = $NF}
    /_NET_FRAME_EXTENTS/ {gsub(",", ""); l = $3; r = $4; t = $5; b = $6}
    END {printf "%dx%d+%d+%d", w + l + r, h + t + b, x - l, y - t}')
  import -window root -crop "$geometry" +repage "$out"
  echo "wrote $out"
}

# Starts the program from the program folder; its process id goes to $program_pid.
start_program() {
  XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb "$work/program/grelvane" >>"$work/program.out" 2>&1 &
  program_pid=$!
}

stop_program() {
  kill -TERM "$program_pid"
  wait "$program_pid" || true
}

settings_file() {
  printf '%s\r\n' "$@" >"$work/program/Grelvane.ini"
}

# Runs inside the virtual display.
capture() {
  work=$1
  local docs=$2 wm server id
  # A window manager, so that the pictures show the title bars.
  cat >"$work/openbox.xml" <<'XML'
<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc"><theme><titleLayout>NLIMC</titleLayout></theme></openbox_config>
XML
  HOME="$work" openbox --config-file "$work/openbox.xml" >"$work/openbox.out" 2>&1 &
  wm=$!
  for _ in $(seq 100); do
    [ "$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -c 'window id')" -gt 0 ] && break
    sleep 0.1
  done
  python3 "$(dirname "$0")/demo_pop_server.py" "$work/pop.port" &
  server=$!
  for _ in $(seq 100); do [ -s "$work/pop.port" ] && break; sleep 0.1; done
  printf 'friend.example\r\nwork.example\r\n' >"$work/program/data/friendlist.txt"
  settings_file ACTIVATE_START=TRUE TEST_MODE=TRUE "POP_SERVER=127.0.0.1:$(cat "$work/pop.port")" \
    POP_ACCOUNT=you POP_PASSWORD=demo ALLOW_PLAIN_TEXT=TRUE

  start_program
  id=$(window_id "$title") || { echo "the window did not appear" >&2; cat "$work/program.out" >&2; exit 1; }
  sleep 1  # painted and framed
  shoot "$id" "$docs/main-window.png"

  # The control command answers when the run has ended.
  local filter
  XDG_CONFIG_HOME="$work/config" "$work/program/grelvane" --filter-now >"$work/filter.out" 2>&1 &
  filter=$!
  sleep 2.5
  shoot "$id" "$docs/main-window-run.png"
  wait "$filter"
  sleep 0.5
  shoot "$id" "$docs/main-window-after.png"
  stop_program

  # The dialog on settings as a user would have them.
  settings_file EMAIL_ADDRESS=you@example.org POP_SERVER=pop.example.org POP_ACCOUNT=you POP_PASSWORD=secret1 \
    SMTP_SERVER=smtp.example.org:587 SMTP_USER=you SMTP_PASSWORD=secret2
  start_program
  id=$(window_id "$title")
  sleep 1
  # The menu bar's second command.
  xdotool mousemove --window "$id" 84 10 click 1
  shoot "$(window_id Config)" "$docs/config-dialog.png"
  stop_program
  kill "$server" "$wm" 2>/dev/null || true
}
if [ "${1:-}" = "--inside-display" ]; then
  capture "$2" "$3"
  exit
fi

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${GRELVANE_BUILD:-$top/build}}
docs=$(realpath -m "${2:-$top/docs}")

"$top/scripts/install-deps.sh" build desktop
if [ ! -x "$build/program/grelvane" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DGRELVANE_TESTS=OFF >/dev/null
  cmake --build "$build" --target grelvane
fi

work=$(mktemp -d -t grelvane-shot.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp -r "$build/program" "$work/program"
mkdir -p "$work/config" "$docs"

xvfb-run -a -s "-screen 0 1024x768x24" "$0" --inside-display "$work" "$docs"
