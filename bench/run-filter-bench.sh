#!/usr/bin/env bash
# Installs what is missing, builds and runs the filter benchmark with private mail servers on loopback (the same rig as the tests).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${GRELVANE_BUILD:-$top/build}

bash "$top/scripts/install-deps.sh" build tests mail-rig
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRELVANE_TESTS=ON >/dev/null
cmake --build "$build" --target bench_filter_run

if [ -z "${GRELVANE_RIG:-}" ]; then
  export GRELVANE_RIG=$(mktemp -d -t grelvane-rig.XXXXXX)
  "$top/tests/rig/mail-rig.sh" start
  trap '"$top/tests/rig/mail-rig.sh" stop; rm -rf "$GRELVANE_RIG"' EXIT
fi
"$build/bench/bench_filter_run"
