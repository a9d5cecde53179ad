#!/usr/bin/env bash
# Installs what is missing, builds Grelvane, installs it into its program folder and starts it there.
# The program folder (default ~/.local/share/grelvane, or $GRELVANE_HOME) keeps the user's settings, lists,
# SpamBox and log; installing again replaces only the executable and the files of data/ that come with it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
program_folder=${GRELVANE_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/grelvane}

"$top/scripts/install-deps.sh" build
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" --target grelvane
cmake --install "$top/build" --prefix "$program_folder" >/dev/null

# Detached from this shell: Grelvane runs until it is closed (window, Exit, SIGTERM).
setsid "$program_folder/grelvane" >>"$program_folder/grelvane.out" 2>&1 < /dev/null &
echo "Grelvane started from $program_folder (process $!)."
echo "Stop it with its Exit menu item, or: kill $!"
