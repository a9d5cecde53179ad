# Shell functions the web benchmarks share; sourced with $work (a scratch folder) and $build set. Loopback only.

# A loopback port that nothing answers on.
free_port() {
  local port
  for _ in $(seq 100); do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
  return 1
}

wait_for_port() {
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0
    sleep 0.1
  done
  echo "nothing answers on port $1" >&2
  return 1
}

# grelvane in a program folder of its own, on the offscreen platform; its port is the one its start message shows.
# Optional: more settings lines, and a command that fills the program folder before the start.
start_grelvane() {
  mkdir -p "$work/program"
  cp -r "$build/program/." "$work/program/"
  printf 'HTTP_PORT_CFG=%s\r\n%s' "$(free_port)" "${1:-}" > "$work/program/Grelvane.ini"
  [ -z "${2:-}" ] || "$2"
  QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" "$work/program/grelvane" >"$work/grelvane.out" 2>&1 &
  grelvane_pid=$!
  for _ in $(seq 100); do
    grelvane_port=$(sed -n 's#.*use the address: http://127.0.0.1:\([0-9]*\).*#\1#p' "$work/grelvane.out")
    [ -n "$grelvane_port" ] && break
    sleep 0.1
  done
  wait_for_port "$grelvane_port"
}

# Logs in as the account with the password; prints the session id, or fails when the login is refused.
log_in() {
  local session
  session=$(curl -s -d "POP_ACCOUNT=$1&POP_PASSWORD=$2&END=1" "http://127.0.0.1:$grelvane_port/login.cgi" |
    sed -n 's/.*?s=\([A-Z]\{64\}\).*/\1/p')
  [ -n "$session" ] || { echo "the login as $1 failed" >&2; return 1; }
  echo "$session"
}

# grelvane's resident memory in kB.
rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$grelvane_pid/status"; }
