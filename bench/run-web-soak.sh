#!/usr/bin/env bash
# The web interface under a long load: wrk, one fast connection, over a mix of pages (login page, icon, a SpamBox
# page, a message view, a list page, the settings page) while 98 connections from seven addresses of 127/8 sit silent
# or trickle a byte a second.
# Rounds of about 10,000 requests, RSS sampled after each; at most twice the rounds the count needs. Prints
# requests per second, the slowest answer to the fast client, and the RSS at the start, middle and end. Loopback only.
# Usage: bench/run-web-soak.sh [requests]   (default 1,000,000)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${GRELVANE_BUILD:-$top/build}
requests=${1:-1000000}
round=10000
slow_clients=98

bash "$top/scripts/install-deps.sh" build bench
command -v node >/dev/null || bash "$top/scripts/install-deps.sh" node
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target grelvane

work=$(mktemp -d -t grelvane-web-soak.XXXXXX)
grelvane_pid='' slow_pid=''
cleanup() {
  [ -z "$slow_pid" ] || kill "$slow_pid" 2>/dev/null || true
  [ -z "$grelvane_pid" ] || kill "$grelvane_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$top/bench/web-bench-common.sh"

fill_spam_folder() {
  mkdir -p "$work/program/spam"
  for i in $(seq -w 0 99); do
    printf 'From: Sender %s <sender%s@spam.example>\r\nSubject: Offer number %s\r\n\r\nBuy now.\r\n' "$i" "$i" "$i" \
      > "$work/program/spam/soak-$i.txt"
  done
}

start_grelvane $'POP_ACCOUNT=soak\r\nPOP_PASSWORD=soak-pw\r\nMESSAGES_PER_PAGE=15\r\n' fill_spam_folder
address="http://127.0.0.1:$grelvane_port"
session=$(log_in soak soak-pw)
curl -s -o /dev/null "$address/displayspambox.htm?s=$session"  # loads the snapshot that paging reads

# wrk's script: the mix in turn, and the summary as one line of numbers.
cat > "$work/mix.lua" <<LUA
local paths = { "/", "/grelvane.ico", "/displayspambox.htm?s=$session&msg=15",
  "/displayspam.cgi?fn=soak-07.txt&s=$session", "/displayFriendList.htm?s=$session", "/config.htm?s=$session" }
local sent = 0
request = function()
  sent = sent + 1
  return wrk.format("GET", paths[(sent - 1) % #paths + 1])
end
done = function(summary, latency)
  local e = summary.errors
  io.write(string.format("ROUND %d %d %d %d\n", summary.requests, summary.duration, latency.max,
    e.connect + e.read + e.write + e.status + e.timeout))
end
LUA

node "$top/tests/browser/support/slow-clients.mjs" "$grelvane_port" "$slow_clients" >"$work/slow.out" 2>&1 &
slow_pid=$!
for _ in $(seq 100); do grep -q holding "$work/slow.out" && break; sleep 0.1; done

log_size() { stat -c %s "$work/program/Grelvane.log"; }
rss_start=$(rss_kb) rss_first='' rss_middle='' rss_samples='' log_first=0
total=0 micros=0 slowest=0 errors=0 seconds=1 n=0
# wrk runs for a time, not a count: rounds last about as long as 10,000 requests took in the first one.
while [ "$total" -lt "$requests" ] && [ "$n" -lt $((2 * requests / round + 2)) ]; do
  n=$((n + 1))
  read -r _ count duration max failed < <(wrk -t1 -c1 -d"${seconds}s" --timeout 10s -s "$work/mix.lua" "$address" |
    grep '^ROUND')
  total=$((total + count)) micros=$((micros + duration)) errors=$((errors + failed))
  [ "$max" -le "$slowest" ] || slowest=$max
  if [ "$n" -eq 1 ]; then
    rss_first=$(rss_kb) first_count=$count log_first=$(log_size)
    seconds=$(((round * duration / count + 999999) / 1000000))
  fi
  [ -n "$rss_middle" ] || [ "$total" -lt $((requests / 2)) ] || rss_middle=$(rss_kb) middle_count=$total
  rss_samples+=" $(rss_kb)"
done
rss_end=$(rss_kb)
kill "$slow_pid"; wait "$slow_pid" 2>/dev/null || true; slow_pid=''
curl -sf -o /dev/null "$address/" || { echo "grelvane no longer serves after the soak" >&2; exit 1; }

log_kb=$((($(log_size) - log_first) / 1024))
printf 'requests: %d (errors %d) with %d slow connections held\n' "$total" "$errors" "$slow_clients"
printf 'requests per second: %s\n' "$(awk -v n="$total" -v us="$micros" 'BEGIN {printf "%.0f", n / (us / 1e6)}')"
printf 'slowest answer to the fast client: %.1f ms\n' "$(awk -v us="$slowest" 'BEGIN {print us / 1000}')"
printf 'RSS: %d kB at the start, %d kB after %d requests, %d kB after %d, %d kB at the end\n' \
  "$rss_start" "$rss_first" "$first_count" "$rss_middle" "$middle_count" "$rss_end"
# The log window keeps every line, as the log file does: part of any growth is that text.
printf '  growth after the first round: %+d kB; the log window text grew as the log file did, by %d kB\n' \
  $((rss_end - rss_first)) "$log_kb"
printf 'RSS after each round of about %d requests (kB):%s\n' "$round" "$rss_samples"
