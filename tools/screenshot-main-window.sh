#!/usr/bin/env bash
# Draws docs/main-window.png: the real program, started from a temporary program folder on a virtual display.
# Usage: tools/screenshot-main-window.sh [build folder] [output file]
set -euo pipefail

# Runs inside the virtual display: start, wait for the window, let it paint, capture, close through SIGTERM.
capture() {
  local work=$1 out=$2 title="Grelvane (v1.0.0)" id="" pid wm
  # A window manager, so that the picture shows the title bar; the window offers minimise and close only, and the
  # title bar shows just those, as desktops do for a window of fixed size.
  cat >"$work/openbox.xml" <<'XML'
<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc"><theme><titleLayout>NLIC</titleLayout></theme></openbox_config>
XML
  HOME="$work" openbox --config-file "$work/openbox.xml" >"$work/openbox.out" 2>&1 &
  wm=$!
  for _ in $(seq 100); do
    [ "$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -c 'window id')" -gt 0 ] && break
    sleep 0.1
  done
  XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb "$work/program/grelvane" >"$work/program.out" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    id=$(xwininfo -root -tree 2>/dev/null | awk -v t="\"$title\":" 'index($0, t) && !id {id = $1} END {print id}')
    [ -n "$id" ] && break
    sleep 0.1
  done
  if [ -z "$id" ]; then
    echo "the window did not appear" >&2
    cat "$work/program.out" >&2
    kill "$pid" "$wm" 2>/dev/null || true
    return 1
  fi
  for _ in $(seq 300); do
    [ "$(xwininfo -id "$id" | grep -c IsViewable)" -gt 0 ] && break
    sleep 0.1
  done
  sleep 1  # painted and framed
  # The window has a depth of its own, so it is cut out of the whole screen with the frame around it.
  local geometry
  geometry=$({ xwininfo -id "$id"; xprop -id "$id" _NET_FRAME_EXTENTS; } | awk '
    /Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} /Width:/ {w = $NF} /Height:/ {h = $NF}
    /_NET_FRAME_EXTENTS/ {gsub(",", ""); l = $3; r = $4; t = $5; b = $6}
    END {printf "%dx%d+%d+%d", w + l + r, h + t + b, x - l, y - t}')
  import -window root -crop "$geometry" +repage "$out"
  kill -TERM "$pid"
  wait "$pid" || true
  kill "$wm" 2>/dev/null || true
}
if [ "${1:-}" = "--inside-display" ]; then
  capture "$2" "$3"
  exit
fi

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${GRELVANE_BUILD:-$top/build}}
out=$(realpath -m "${2:-$top/docs/main-window.png}")

"$top/scripts/install-deps.sh" build desktop
if [ ! -x "$build/program/grelvane" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DGRELVANE_TESTS=OFF >/dev/null
  cmake --build "$build" --target grelvane
fi

work=$(mktemp -d -t grelvane-shot.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp -r "$build/program" "$work/program"
mkdir -p "$work/config"
printf 'ACTIVATE_START=TRUE\r\nTEST_MODE=TRUE\r\n' >"$work/program/Grelvane.ini"

xvfb-run -a -s "-screen 0 1024x600x24" "$0" --inside-display "$work" "$out"
echo "wrote $out"
