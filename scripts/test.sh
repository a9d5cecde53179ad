#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, with private mail servers on loopback.
# --werror: every compiler warning is an error (as CI builds). --sanitize: the whole suite on a build with the
# address and undefined-behaviour sanitizers, in build-sanitize/ beside the normal build. --tsan: the whole suite on a
# build with the thread sanitizer, in build-tsan/ (races between the event-loop thread and the workers).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
options=()
folder=build
for argument in "$@"; do
  case "$argument" in
    --werror) options+=(-DGRELVANE_WERROR=ON) ;;
    --sanitize) options+=(-DGRELVANE_SANITIZE=ON); folder=build-sanitize ;;
    --tsan) options+=(-DGRELVANE_TSAN=ON); folder=build-tsan ;;
    *) echo "usage: $0 [--werror] [--sanitize | --tsan]" >&2; exit 2 ;;
  esac
done
build=${GRELVANE_BUILD:-$top/$folder}

"$top/scripts/install-deps.sh" build tests mail-rig browser package
# The browser tests' node packages, exactly as locked; node itself (which also runs the rig's OAuth2 server) from
# Debian where the machine has none.
command -v node >/dev/null && command -v npm >/dev/null || "$top/scripts/install-deps.sh" node
npm ci --prefix "$top/tests/browser" --ignore-scripts --no-audit --no-fund --loglevel=error
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRELVANE_TESTS=ON \
  -DGRELVANE_WERROR=OFF -DGRELVANE_SANITIZE=OFF -DGRELVANE_TSAN=OFF "${options[@]}" >/dev/null
cmake --build "$build"

if [ -z "${GRELVANE_RIG:-}" ]; then
  GRELVANE_RIG=$(mktemp -d -t grelvane-rig.XXXXXX)
  trap '"$top/tests/rig/mail-rig.sh" stop; rm -rf "$GRELVANE_RIG"' EXIT
else
  trap '"$top/tests/rig/mail-rig.sh" stop' EXIT
fi
export GRELVANE_RIG GRELVANE_REQUIRE_RIG=1
"$top/tests/rig/mail-rig.sh" start

export UBSAN_OPTIONS=print_stacktrace=1
# Qt and GLib are not built with the thread sanitizer: their own locks are invisible to it, so reports inside them
# are left out (tests/tsan.supp). QProcess forks from a process whose workers run, which is sound since it execs.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$top/tests/tsan.supp"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
