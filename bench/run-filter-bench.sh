#!/usr/bin/env bash
# Installs what is missing, builds and runs the filter benchmarks with private mail servers on loopback (the same rig
# as the tests): the judging and SpamBox figures, then the spam-heavy runs, whose rows with the main window run on a
# virtual display, and the floor (the all-spam run against the header listing, and the desktop run's peak memory),
# then the web interface's answer times beside a run of 10,000 messages behind a 20 ms round trip.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${GRELVANE_BUILD:-$top/build}

bash "$top/scripts/install-deps.sh" build tests mail-rig desktop
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRELVANE_TESTS=ON >/dev/null
cmake --build "$build" --target bench_filter_run bench_spam_run bench_page_during_run

# The mail server's folders are in memory, so that a run "on disk" measures the program's own disk work, not the
# server's expunge on the same disk (a user's server is another machine).
if [ -z "${GRELVANE_RIG:-}" ]; then
  export GRELVANE_RIG=$(mktemp -d -p /dev/shm grelvane-rig.XXXXXX)
  "$top/tests/rig/mail-rig.sh" start
  trap '"$top/tests/rig/mail-rig.sh" stop; rm -rf "$GRELVANE_RIG"' EXIT
fi
"$build/bench/bench_filter_run"
echo
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/bench_spam_run"
echo
"$build/bench/bench_page_during_run"
