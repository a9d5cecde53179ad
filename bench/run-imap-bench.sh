#!/usr/bin/env bash
# The IMAP benchmark in one command: installs what it needs, builds bench_imap_run, starts
# a private mail rig (unless $GRELVANE_RIG names a running one), runs the benchmark, which fills mailboxes of its
# own, and stops the rig again. Must run as root, like the rig. The build folder is $GRELVANE_BUILD, or build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GRELVANE_BUILD:-$root/build}

bash "$root/scripts/install-deps.sh" build tests mail-rig bench
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRELVANE_TESTS=ON >/dev/null
ninja -C "$build" bench_imap_run

if [ -z "${GRELVANE_RIG:-}" ] || [ ! -s "$GRELVANE_RIG/env" ]; then
  GRELVANE_RIG=$(mktemp -d -t grelvane-rig.XXXXXX)
  export GRELVANE_RIG
  trap '"$root/tests/rig/mail-rig.sh" stop; rm -rf "$GRELVANE_RIG"' EXIT
  "$root/tests/rig/mail-rig.sh" start
fi
"$build/bench/bench_imap_run"
