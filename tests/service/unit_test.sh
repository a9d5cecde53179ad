#!/usr/bin/env bash
# The systemd user unit, run against a copy of the built program folder:
#   unit_test.sh verify UNIT PROGRAM_DIR      systemd-analyze finds nothing to say about it
#   unit_test.sh start-stop UNIT PROGRAM_DIR  a start and a stop through the user's service manager
# Exits 77 (skipped) where the tool or the service manager is missing, and says why.
set -euo pipefail
mode=$1 unit=$2 program=$3

work=$(mktemp -d -t grelvane-unit.XXXXXX)
name=grelvane-test-$$.service
cleanup() {
  if [ "$mode" = start-stop ]; then
    systemctl --user stop "$name" >/dev/null 2>&1 || true
    systemctl --user disable "$name" >/dev/null 2>&1 || true
    systemctl --user daemon-reload >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

cp -r "$program" "$work/program"
sed "s#^ExecStart=/usr/bin/grelvane\$#ExecStart=$work/program/grelvane#" "$unit" > "$work/$name"
grep -q "^ExecStart=$work/program/grelvane\$" "$work/$name" || { echo "the unit starts no /usr/bin/grelvane"; exit 1; }

verify() {
  command -v systemd-analyze >/dev/null || { echo "SKIPPED: systemd-analyze is not installed"; exit 77; }
  mkdir -m 700 "$work/runtime"
  # It reports what it ignores on standard error and still exits 0: any word from it fails the test.
  said=$(XDG_RUNTIME_DIR=$work/runtime systemd-analyze verify --man=no --user "$work/$name" 2>&1) || { echo "$said"; exit 1; }
  [ -z "$said" ] || { echo "$said"; exit 1; }
  echo "systemd-analyze verify: clean"
}

wait_for() {  # wait_for SECONDS COMMAND...
  local left=$(($1 * 10)); shift
  until "$@" >/dev/null 2>&1; do
    left=$((left - 1))
    [ "$left" -gt 0 ] || return 1
    sleep 0.1
  done
}

start_stop() {
  systemctl --user show-environment >/dev/null 2>&1 ||
    { echo "SKIPPED: no user service manager runs here (systemctl --user cannot reach one)"; exit 77; }
  systemctl --user link "$work/$name" >/dev/null
  systemctl --user start "$name"
  wait_for 20 "$work/program/grelvane" --status || { echo "the started unit answers no --status"; exit 1; }
  systemctl --user stop "$name"
  [ "$(systemctl --user show -p ExecMainStatus --value "$name")" = 0 ] || { echo "the stop was not clean"; exit 1; }
  tail -n 2 "$work/program/Grelvane.log" | grep -q '\*\*\*Closing Grelvane\*\*\*' ||
    { echo "the stop did not run the closing path"; exit 1; }
  echo "started and stopped through the user service manager"
}

case $mode in
  verify) verify ;;
  start-stop) start_stop ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
