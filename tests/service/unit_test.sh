#!/usr/bin/env bash
# A systemd user unit, run against a copy of the built program folder:
#   unit_test.sh verify UNIT PROGRAM_DIR      systemd-analyze finds nothing to say about it
#   unit_test.sh start-stop UNIT PROGRAM_DIR  a start and a stop through the user's service manager
# A template unit (grelvane@.service) runs as one instance, with the home that its instance name gives.
# Exits 77 (skipped) where the tool or the service manager is missing, and says why.
set -euo pipefail
mode=$1 unit=$2 program=$3

work=$(mktemp -d -t grelvane-unit.XXXXXX)
base=grelvane-test-$$
name=$base.service
instance=$name
home_option=()
program_home=$work/program
if [[ $(basename "$unit") == *@.service ]]; then
  name=$base@.service
  instance=$base@$base.service
  program_home=$HOME/.local/share/grelvane/$base
  home_option=(--home "$program_home")
fi
cleanup() {
  if [ "$mode" = start-stop ]; then
    systemctl --user stop "$instance" >/dev/null 2>&1 || true
    systemctl --user disable "$name" >/dev/null 2>&1 || true
    systemctl --user daemon-reload >/dev/null 2>&1 || true
    [ ${#home_option[@]} -eq 0 ] || rm -rf "$program_home"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

cp -r "$program" "$work/program"
expected_start="ExecStart=/usr/bin/grelvane"
[ ${#home_option[@]} -eq 0 ] || expected_start="$expected_start --home %h/.local/share/grelvane/%i"
grep -qx -- "$expected_start" "$unit" || { echo "the unit's start is not: $expected_start"; exit 1; }
sed "s#^ExecStart=/usr/bin/grelvane#ExecStart=$work/program/grelvane#" "$unit" > "$work/$name"

verify() {
  command -v systemd-analyze >/dev/null || { echo "SKIPPED: systemd-analyze is not installed"; exit 77; }
  mkdir -m 700 "$work/runtime"
  # It reports what it ignores on standard error and still exits 0: any word from it fails the test.
  said=$(XDG_RUNTIME_DIR=$work/runtime systemd-analyze verify --man=no --user "$work/$instance" 2>&1) || { echo "$said"; exit 1; }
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
  systemctl --user start "$instance"
  wait_for 20 "$work/program/grelvane" "${home_option[@]}" --status ||
    { echo "the started unit answers no --status"; exit 1; }
  systemctl --user stop "$instance"
  [ "$(systemctl --user show -p ExecMainStatus --value "$instance")" = 0 ] || { echo "the stop was not clean"; exit 1; }
  tail -n 2 "$program_home/Grelvane.log" | grep -q '\*\*\*Closing Grelvane\*\*\*' ||
    { echo "the stop did not run the closing path"; exit 1; }
  echo "started and stopped through the user service manager"
}

case $mode in
  verify) verify ;;
  start-stop) start_stop ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
