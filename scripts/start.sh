#!/usr/bin/env bash
# Installs what is missing, builds Grelvane, stops the copy that runs from its program folder, installs the new
# build there and starts it. The program folder (default ~/.local/share/grelvane, or $GRELVANE_HOME) keeps the
# user's settings, lists, SpamBox and log; installing again replaces only the executable and the files of data/
# that come with it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
program_folder=${GRELVANE_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/grelvane}
mkdir -p "$program_folder"
program_folder=$(cd "$program_folder" && pwd -P)
lock_file=$program_folder/grelvane.lock

# The process that holds the program folder's lock: the first line of the lock file, if that process runs our
# executable (an old lock may name a process id that is now another program).
lock_holder() {
  local pid
  pid=$(head -n 1 "$lock_file" 2>/dev/null) || return 1
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$program_folder/grelvane"* ]] || return 1
  echo "$pid"
}

# SIGTERM runs the closing path, which saves the settings; a filter run under way may hold it up for a while.
stop_running_copy() {
  local pid
  pid=$(lock_holder) || return 0
  echo "Stopping the Grelvane that runs now (process $pid)..."
  kill -TERM "$pid"
  for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  echo "Grelvane (process $pid) has not ended after 60 s; nothing was installed or started." >&2
  exit 1
}

# A copy that runs holds the lock within a few seconds; one that ends says why in grelvane.out.
wait_until_running() {
  local pid=$1
  for _ in $(seq 150); do
    [ "$(lock_holder)" = "$pid" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "Grelvane did not keep running; the end of $program_folder/grelvane.out says why:" >&2
  tail -n 5 "$program_folder/grelvane.out" >&2
  exit 1
}

# Without a window the program echoes its log window to grelvane.out, from the start message with the web
# address on; what this copy printed starts at byte $2 of the file.
closing_message() {
  local pid=$1 address
  address=$(tail -c "+$(($2 + 1))" "$program_folder/grelvane.out" | grep -a -o 'use the address: [^[:space:]]*' |
    cut -d' ' -f4 | head -n 1) || true
  echo "Grelvane runs from $program_folder (process $pid)."
  if [ -n "$address" ]; then
    echo "Without a display it shows no window: its log is $program_folder/Grelvane.log, and what it prints"
    echo "goes to $program_folder/grelvane.out. Its web interface is at $address (log in with the POP3 account"
    echo "and password of its settings). Stop it with: $program_folder/grelvane --stop (or kill $pid)"
  else
    echo "Its window and notification-area icon are on your display (Launch opens the web interface). Stop it"
    echo "with the window's Exit menu item, or: kill $pid"
  fi
}

# A grelvane command on the user's PATH, so that the README's commands work as written; a file of another program
# there is left alone.
link_command() {
  local bin=${XDG_BIN_HOME:-$HOME/.local/bin}
  mkdir -p "$bin"
  if [ -e "$bin/grelvane" ] && [ ! -L "$bin/grelvane" ]; then
    echo "$bin/grelvane is not a link of ours; the grelvane command was left as it is." >&2
    return 0
  fi
  ln -sfn "$program_folder/grelvane" "$bin/grelvane"
  case ":$PATH:" in
    *":$bin:"*) ;;
    *) echo "The grelvane command is in $bin, which is not on your PATH: add it there to use it." ;;
  esac
}

"$top/scripts/install-deps.sh" build
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRELVANE_TESTS=OFF >/dev/null
cmake --build "$top/build" --target grelvane
stop_running_copy
cmake --install "$top/build" --prefix "$program_folder" >/dev/null
link_command

# Detached from this shell: Grelvane runs until it is closed (window, Exit, SIGTERM).
printed_before=$(stat -c %s "$program_folder/grelvane.out" 2>/dev/null || echo 0)
setsid "$program_folder/grelvane" >>"$program_folder/grelvane.out" 2>&1 < /dev/null &
started=$!
wait_until_running "$started"
closing_message "$started" "$printed_before"
