#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, with private mail servers on loopback.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${GRELVANE_BUILD:-$top/build}

"$top/scripts/install-deps.sh" build mail-rig
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

export GRELVANE_RIG=${GRELVANE_RIG:-$(mktemp -d -t grelvane-rig.XXXXXX)}
export GRELVANE_REQUIRE_RIG=1
"$top/tests/rig/mail-rig.sh" start
trap '"$top/tests/rig/mail-rig.sh" stop' EXIT

ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
