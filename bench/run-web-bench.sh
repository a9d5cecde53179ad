#!/usr/bin/env bash
# The web interface under load: wrk against the login page and the icon, at 1 and at 50 connections, side by side
# with a private nginx on loopback serving the same bytes as static files with keep-alive off; then grelvane's
# memory after the first 1,000 and after 100,000 requests; then the SpamBox page of 10,000 spam files (a first page
# that re-reads the folder beside cat of the files, a paging request beside nginx). Everything listens on 127.0.0.1
# only.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${GRELVANE_BUILD:-$top/build}
seconds=${GRELVANE_BENCH_SECONDS:-5}

bash "$top/scripts/install-deps.sh" build bench
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target grelvane

work=$(mktemp -d -t grelvane-web-bench.XXXXXX)
grelvane_pid='' nginx_pid=''
cleanup() {
  [ -z "$grelvane_pid" ] || kill "$grelvane_pid" 2>/dev/null || true
  [ -z "$nginx_pid" ] || kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$top/bench/web-bench-common.sh"

# nginx with the bytes grelvane serves, one worker, no keep-alive, no log.
start_nginx() {
  mkdir -p "$work/static" "$work/nginx"
  curl -s "http://127.0.0.1:$grelvane_port/" > "$work/static/index.htm"
  curl -s "http://127.0.0.1:$grelvane_port/grelvane.ico" > "$work/static/grelvane.ico"
  nginx_port=$(free_port)
  cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;
  types { text/html htm; image/x-icon ico; }
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/static;
    index index.htm;
  }
}
CONF
  nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
  nginx_pid=$!
  wait_for_port "$nginx_port"
}

# "requests/s errors max-latency" of one wrk run.
measure() {
  local connections=$1 url=$2 out
  out=$(wrk -t1 -c"$connections" -d"${seconds}s" --latency "$url")
  local rate errors latency
  rate=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  errors=$(awk '/Socket errors/ {for (i = 4; i <= NF; i += 2) n += $i} /Non-2xx/ {n += $NF} END {print n + 0}' <<<"$out")
  latency=$(awk '/Latency/ && !/Distribution/ {print $4; exit}' <<<"$out")
  echo "$rate $errors $latency"
}

log_kb() { echo $(($(stat -c %s "$work/program/Grelvane.log") / 1024)); }

answered() { grep -c 'request complete!' "$work/program/Grelvane.log"; }

# Login pages until grelvane has answered at least `count` requests in all.
drive_requests() {
  while [ "$(answered)" -lt "$1" ]; do wrk -t1 -c4 -d1s "http://127.0.0.1:$grelvane_port/" >/dev/null; done
}

start_grelvane
start_nginx

printf '%-14s %5s  %12s %12s %7s  %8s %12s\n' target conns grelvane/s nginx/s ratio errors max-latency
for target in / /grelvane.ico; do
  for connections in 1 50; do
    read -r ours our_errors our_latency < <(measure "$connections" "http://127.0.0.1:$grelvane_port$target")
    read -r theirs _ _ < <(measure "$connections" "http://127.0.0.1:$nginx_port$target")
    ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN {printf "%.2f", a / b}')
    printf '%-14s %5s  %12s %12s %7s  %8s %12s\n' "$target" "$connections" "$ours" "$theirs" "${ratio}x" \
      "$our_errors" "$our_latency"
  done
done

# Memory over a long run, on a fresh grelvane.
kill "$grelvane_pid"; wait "$grelvane_pid" 2>/dev/null || true
rm -rf "$work/program"
start_grelvane
drive_requests 1000
first=$(answered) after_first=$(rss_kb) log_first=$(log_kb)
drive_requests 100000
all=$(answered) after_all=$(rss_kb) log_all=$(log_kb)
printf 'memory (RSS): %d kB after %d requests, %d kB after %d (%+d kB)\n' \
  "$after_first" "$first" "$after_all" "$all" $((after_all - after_first))
# The log window keeps every line, as the log file does: its text grows by what the file grew.
printf '  of which the log window text of the lines between: %d kB\n' $((log_all - log_first))

# The SpamBox page of 10,000 spam files, 15 rows a page: the first page re-reads the whole folder, a paging request
# pages through what was read. Beside them: cat of the same files (the floor of a re-read) and nginx serving the
# paging answer's bytes.
spambox_files=10000
fill_spam_folder() {
  python3 - "$work/program/spam" "$spambox_files" <<'PY'
import os, sys, time
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder, exist_ok=True)
body = "Buy now, this offer ends soon.\r\n" * 60
now = int(time.time())
for i in range(count):
    path = os.path.join(folder, f"bench-{i:05d}.txt")
    with open(path, "w", newline="") as f:
        f.write(f"From: Sender {i} <sender{i}@spam.example>\r\nSubject: Offer number {i}\r\n"
                f"Date: Fri, 18 Dec 2026 10:00:00 +0000\r\n\r\n{body}")
    os.utime(path, (now - i, now - i))
PY
}

# Milliseconds of the best of five runs of a command.
best_ms() {
  local best='' start end ms
  for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

cat_spam_folder() { cat "$work/program/spam"/*.txt; }

kill "$grelvane_pid"; wait "$grelvane_pid" 2>/dev/null || true
rm -rf "$work/program"
start_grelvane $'POP_ACCOUNT=bench\r\nPOP_PASSWORD=bench-pw\r\nMESSAGES_PER_PAGE=15\r\n' fill_spam_folder
session=$(log_in bench bench-pw)
first_page="http://127.0.0.1:$grelvane_port/displayspambox.htm?s=$session"
paging="$first_page&msg=15"
curl -s -o /dev/null "$first_page"  # paging reads the snapshot that a first page has loaded
curl -s "$paging" > "$work/static/paging.htm"
grep -q '(showing 16 - 30 of 10000)' "$work/static/paging.htm" || { echo "the paging page is not the expected one" >&2; exit 1; }

reload_ms=$(best_ms curl -s "$first_page")
cat_ms=$(best_ms cat_spam_folder)
read -r paging_rate _ _ < <(measure 1 "$paging")
read -r nginx_rate _ _ < <(measure 1 "http://127.0.0.1:$nginx_port/paging.htm")
printf '\nSpamBox page, %d spam files, 15 rows (best of 5 for the first page and cat):\n' "$spambox_files"
printf '  first page (re-reads the folder): %6d ms   cat of the same files: %6d ms   ratio %sx\n' \
  "$reload_ms" "$cat_ms" "$(awk -v a="$reload_ms" -v b="$cat_ms" 'BEGIN {printf "%.2f", a / (b > 0 ? b : 1)}')"
printf '  paging request: %8.3f ms   nginx, the same bytes: %8.3f ms   ratio %sx\n' \
  "$(awk -v r="$paging_rate" 'BEGIN {print 1000 / r}')" "$(awk -v r="$nginx_rate" 'BEGIN {print 1000 / r}')" \
  "$(awk -v a="$nginx_rate" -v b="$paging_rate" 'BEGIN {printf "%.2f", a / b}')"
