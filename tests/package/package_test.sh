#!/usr/bin/env bash
# The Debian package, built from the tested program: lintian finds nothing; installed with dpkg into a fresh root
# (never into this machine, so a failure midway leaves nothing installed), it starts from usr/bin with its state in
# the user's data folder, answers the control commands, and its removal leaves that state alone.
# package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
top=$1 build=$2

work=$(mktemp -d -t grelvane-package-test.XXXXXX)
root=$work/root
home=$work/home
state=$home/.local/share/grelvane
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; [ -f "$state/Grelvane.log" ] && tail -n 5 "$state/Grelvane.log"; exit 1; }

deb=$("$top/scripts/package.sh" "$build" "$work/out" | tail -n 1)
echo "built $(basename "$deb")"

# Errors and warnings fail; lintian says nothing else when it is clean (its note about root aside).
findings=$(lintian "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[ -z "$findings" ] || fail "lintian: $findings"
echo "lintian: clean"

# The fresh root holds nothing but the package: its libraries are this machine's.
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends,not-root -i "$deb" >/dev/null 2>&1 || fail "dpkg -i"
for file in usr/bin/grelvane usr/lib/systemd/user/grelvane.service usr/lib/systemd/user/grelvane@.service \
            usr/share/applications/grelvane.desktop \
            usr/share/grelvane/data/inbox.htm usr/share/icons/hicolor/32x32/apps/grelvane.png; do
  [ -e "$root/$file" ] || fail "not installed: $file"
done
! ldd "$root/usr/bin/grelvane" | grep 'not found' || fail "libraries missing"

mkdir -m 700 "$home" "$work/runtime"
run() {
  env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
    "$root/usr/bin/grelvane" "$@"
}
run --status >/dev/null 2>&1 && fail "--status answered before anything was started"
run >"$work/out.txt" 2>&1 </dev/null &
pid=$!
for _ in $(seq 100); do run --status >"$work/status.txt" 2>/dev/null && break; sleep 0.1; done
grep -q '^Web interface: http://' "$work/status.txt" || fail "the started program answers no --status"
cmp -s "$root/usr/share/grelvane/data/inbox.htm" "$state/data/inbox.htm" || fail "templates not copied in"
[ -d "$state/spam" ] && [ -f "$state/Grelvane.log" ] || fail "no state folder in the user's data folder"
[ "$(stat -c %a "$state")" = 700 ] || fail "the state folder is open to others"
run --stop >/dev/null || fail "--stop"
wait "$pid" || fail "the program did not end cleanly"
pid=
[ -f "$state/Grelvane.ini" ] || fail "the closing path saved no settings"
echo "started from usr/bin, state in the user's data folder, stopped"

# A second mailbox, as the template unit starts it: a home of its own beside the usual one, made at its start.
box=$state/box
run --home "$box" >"$work/box.txt" 2>&1 </dev/null &
pid=$!
for _ in $(seq 100); do run --home "$box" --status >/dev/null 2>&1 && break; sleep 0.1; done
run --home "$box" --status >/dev/null || fail "the instance of its own home answers no --status"
run --status >/dev/null 2>&1 && fail "the usual home's --status reached the instance of another home"
cmp -s "$root/usr/share/grelvane/data/inbox.htm" "$box/data/inbox.htm" || fail "templates not copied into the home"
[ "$(stat -c %a "$box")" = 700 ] || fail "the home made at the start is open to others"
run --home "$box" --stop >/dev/null || fail "--home --stop"
wait "$pid" || fail "the instance of its own home did not end cleanly"
pid=
[ -f "$box/Grelvane.ini" ] || fail "the instance of its own home saved no settings there"
echo "a second home started from usr/bin, answered and stopped on its own"

dpkg --root="$root" --force-not-root -r grelvane >/dev/null 2>&1 || fail "dpkg -r"
[ ! -e "$root/usr/bin/grelvane" ] || fail "dpkg -r left the program"
[ -f "$state/Grelvane.ini" ] && [ -f "$state/Grelvane.log" ] && [ -f "$state/data/friendlist.txt" ] ||
  fail "dpkg -r touched the user's state"
echo "removed; the user's state is still there"
