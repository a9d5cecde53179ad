#!/usr/bin/env bash
# Draws docs/spambox-{desktop,phone}.png, docs/spambox-search-phone.png, docs/message-view-{desktop,phone}.png,
# docs/notfound-{desktop,phone}.png, docs/settings-{desktop,phone}.png, docs/settings-refused-{desktop,phone}.png,
# docs/friendlist-{desktop,phone}.png and docs/friendlist-confirm-{desktop,phone}.png: the real program from a
# temporary program folder with a few spam files, in headless Chromium (no mail server needed). With the test rig
# running (GRELVANE_RIG set, see tests/rig/mail-rig.sh), also docs/inbox-*, docs/inbox-view-* and
# docs/notspam-banner-*.
# Usage: tools/screenshot-pages.sh [build folder]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}

"$top/scripts/install-deps.sh" build browser
command -v npm >/dev/null || "$top/scripts/install-deps.sh" node
npm ci --prefix "$top/tests/browser" --ignore-scripts --no-audit --no-fund --loglevel=error
cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target grelvane
GRELVANE_PROGRAM_DIR="$build/program" node "$top/tests/browser/screenshots.mjs" "$top/docs"
