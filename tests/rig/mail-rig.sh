#!/usr/bin/env bash
# Private mail servers on loopback for the integration tests and benchmarks:
# Dovecot (POP3 with STLS, POP3S, LMTP, SASL for Postfix) and Postfix (SMTP with STARTTLS and AUTH LOGIN, SMTPS,
# and a strict SMTP port that refuses a message whose From header is no address of the rig's domain, as the big
# providers' submission servers do), and a small OAuth2 authorization server (tests/support/oauth2-test-server.mjs,
# in Node), all under the folder $GRELVANE_RIG, with a test CA of their own. Must run as root.
#
#   mail-rig.sh start              start (a stale instance of the same folder is stopped first)
#   mail-rig.sh stop               stop; leaves no process of the rig running
#   mail-rig.sh add-user NAME PW   add a mailbox user with an empty maildir (exit 3 when NAME exists)
#
# $GRELVANE_RIG defaults to a fresh temporary folder (printed by start). Ports are picked free at start, or are
# $GRELVANE_RIG_PORT_BASE .. +7 when that is set; POP3S and SMTPS also listen on 995 and 465 of a loopback address
# of the rig's own (127.0.0.N), since a client takes those standard ports to mean TLS from the start. start writes "$GRELVANE_RIG/env": export lines that tests source
# or read (ports, host, CA certificate, users, the OAuth2 server's address and clients). A user "alice" (password
# "alice-pw") always exists.
set -euo pipefail

rig_folder() {
  if [ -z "${GRELVANE_RIG:-}" ]; then
    GRELVANE_RIG=$(mktemp -d)
    echo "GRELVANE_RIG=$GRELVANE_RIG"
  fi
  mkdir -p "$GRELVANE_RIG"
  RIG=$(cd "$GRELVANE_RIG" && pwd)
}

HERE=$(cd "$(dirname "$0")" && pwd)
log() { echo "mail-rig: $*" >&2; }
fail() { log "$*"; exit 1; }

port_in_use() { [ -n "$(ss -Htan "( sport = :$1 )" 2>/dev/null)" ]; }
address_port_in_use() { [ -n "$(ss -Htan "( src $1 and sport = :$2 ) or ( src 0.0.0.0 and sport = :$2 )" 2>/dev/null)" ]; }

# TLS from the start is chosen by the standard ports 995 and 465, so each rig has a loopback address of its own
# for them (any of 127.0.0.2 .. 127.0.0.250 where both ports are free).
choose_tls_address() {
  local try n
  for try in $(seq 1 300); do
    n=$(( 2 + RANDOM % 249 ))
    if ! address_port_in_use "127.0.0.$n" 995 && ! address_port_in_use "127.0.0.$n" 465; then
      TLS_HOST=127.0.0.$n
      return 0
    fi
  done
  fail "no loopback address with free ports 995 and 465 found"
}

# Consecutive free ports: pop3, pop3s, lmtp, auth, smtp, smtps, strict smtp, oauth2 http.
PORT_COUNT=8
choose_ports() {
  local base=${GRELVANE_RIG_PORT_BASE:-}
  if [ -z "$base" ]; then
    local try p free
    for try in $(seq 1 200); do
      base=$(( 20000 + (RANDOM % 600) * 20 ))  # below the ephemeral ports (32768 and up)
      free=1
      for p in $(seq "$base" $((base + PORT_COUNT - 1))); do port_in_use "$p" && { free=0; break; }; done
      [ $free -eq 1 ] && break
      base=
    done
    [ -n "$base" ] || fail "no $PORT_COUNT free ports found"
  fi
  POP3_PORT=$base; POP3S_PORT=$((base + 1)); LMTP_PORT=$((base + 2)); AUTH_PORT=$((base + 3))
  SMTP_PORT=$((base + 4)); SMTPS_PORT=$((base + 5)); STRICT_SMTP_PORT=$((base + 6)); OAUTH2_HTTP_PORT=$((base + 7))
  for p in $(seq "$base" $((base + PORT_COUNT - 1))); do
    port_in_use "$p" && fail "port $p is in use"
  done
  return 0
}

# A test CA (kept across restarts of the folder) and a server certificate for every address the rig serves.
make_certificates() {
  local tls=$RIG/tls
  mkdir -p "$tls"
  [ -s "$tls/ca.pem" ] || openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Grelvane Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$tls/ca-key.pem" -out "$tls/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$tls/key.pem" -out "$tls/cert.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1,IP:%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    "$TLS_HOST" > "$tls/cert.ext"
  openssl x509 -req -in "$tls/cert.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca-key.pem" -CAcreateserial -days 3650 \
    -extfile "$tls/cert.ext" -out "$tls/cert.pem" 2>/dev/null
  chmod 600 "$tls/ca-key.pem" "$tls/key.pem"
}

# One passwd-file per user: Dovecot reads a new user's file at first use, so users added while it runs work at once.
add_user() {
  local name=$1 password=$2 file
  [[ "$name" =~ ^[a-z0-9][a-z0-9._-]*$ ]] || fail "bad user name: $name"
  [[ "$password" != *:* && "$password" != *$'\n'* ]] || fail "a password may not hold ':' or a line end"
  file=$RIG/dovecot/users/$name
  ( set -o noclobber; echo "$name:{PLAIN}$password:65534:65534::$RIG/mail/$name::" > "$file" ) 2>/dev/null ||
    { echo "mail-rig: user $name exists" >&2; exit 3; }
  install -d -o 65534 -g 65534 -m 700 "$RIG/mail/$name" "$RIG/mail/$name/Maildir" \
    "$RIG/mail/$name/Maildir/new" "$RIG/mail/$name/Maildir/cur" "$RIG/mail/$name/Maildir/tmp"
}

write_dovecot_config() {
  mkdir -p "$RIG/dovecot" "$RIG/run" "$RIG/log" "$RIG/mail"
  mkdir -p "$RIG/dovecot/users"
  cat > "$RIG/dovecot/dovecot.conf" <<EOF
instance_name = grelvane-rig-$POP3_PORT
base_dir = $RIG/run/dovecot
state_dir = $RIG/run/dovecot-state
log_path = $RIG/log/dovecot.log
protocols = pop3 lmtp
listen = 127.0.0.1, ::1
ssl = yes
ssl_cert = <$RIG/tls/cert.pem
ssl_key = <$RIG/tls/key.pem
ssl_dh = </usr/share/dovecot/dh.pem
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0
login_trusted_networks = 127.0.0.0/8 ::1/128
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%Ln $RIG/dovecot/users/%Ln
}
userdb {
  driver = passwd-file
  args = username_format=%Ln $RIG/dovecot/users/%Ln
}
mail_location = maildir:~/Maildir
pop3_uidl_format = %08Xu%08Xv
mail_fsync = never
default_internal_user = dovecot
default_login_user = dovenull
service pop3-login {
  inet_listener pop3 {
    port = $POP3_PORT
  }
  inet_listener pop3s {
    port = $POP3S_PORT
    ssl = yes
  }
  inet_listener pop3s-standard {
    address = $TLS_HOST
    port = 995
    ssl = yes
  }
}
service lmtp {
  inet_listener lmtp {
    address = 127.0.0.1
    port = $LMTP_PORT
  }
}
protocol lmtp {
  auth_username_format = %Ln
}
service auth {
  inet_listener auth-postfix {
    address = 127.0.0.1
    port = $AUTH_PORT
  }
}
# No growing delay after failed log-ons from 127.0.0.1 (the tests fail log-ons on purpose): without its socket,
# the auth process keeps no penalties.
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
service imap-login {
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    port = 0
  }
}
EOF
}

write_postfix_config() {
  local etc=$RIG/postfix/etc
  mkdir -p "$etc" "$RIG/postfix/queue"
  install -d -o postfix -g root -m 700 "$RIG/postfix/data"
  cat > "$etc/main.cf" <<EOF
compatibility_level = 3.6
queue_directory = $RIG/postfix/queue
data_directory = $RIG/postfix/data
mail_owner = postfix
setgid_group = postdrop
maillog_file = $RIG/log/postfix.log
maillog_file_prefixes = $RIG
myhostname = mx.test.local
mydomain = test.local
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
alias_maps =
alias_database =
local_recipient_maps =
virtual_mailbox_domains = test.local
virtual_mailbox_maps = regexp:$etc/vmailbox
virtual_transport = lmtp:inet:127.0.0.1:$LMTP_PORT
default_transport = error:test delivers to test.local only
relay_transport = error:test delivers to test.local only
smtp_dns_support_level = disabled
smtpd_peername_lookup = no
smtpd_sasl_auth_enable = yes
smtpd_sasl_type = dovecot
smtpd_sasl_path = inet:127.0.0.1:$AUTH_PORT
smtpd_sasl_security_options = noanonymous
smtpd_relay_restrictions = permit_sasl_authenticated, reject_unauth_destination
smtpd_tls_cert_file = $RIG/tls/cert.pem
smtpd_tls_key_file = $RIG/tls/key.pem
smtpd_tls_security_level = may
EOF
  # Every user of test.local: Dovecot's LMTP refuses the unknown ones.
  echo '/@test\.local$/ ok' > "$etc/vmailbox"
  # The strict port's own cleanup checks the top-level From header only (not those of an attached message).
  printf '%s\n' 'if /^From:/' '!/@test\.local>?[[:space:]]*$/ REJECT 5.7.1 From header is not the sender' 'endif' \
    > "$etc/strict_header_checks"
  {
    echo "127.0.0.1:$SMTP_PORT inet n - n - - smtpd"
    echo "127.0.0.1:$STRICT_SMTP_PORT inet n - n - - smtpd -o cleanup_service_name=strictcleanup"
    echo "strictcleanup unix n - n - 0 cleanup -o header_checks=regexp:$etc/strict_header_checks -o nested_header_checks="
    for smtps in "127.0.0.1:$SMTPS_PORT" "$TLS_HOST:465"; do
      echo "$smtps inet n - n - - smtpd -o smtpd_tls_wrappermode=yes -o smtpd_tls_security_level=encrypt"
    done
    grep -v '^#' /usr/share/postfix/master.cf.dist | grep -v '^[[:space:]]*$' | grep -v '^smtp[[:space:]]*inet' |
      awk '/^[^[:space:]]/ { $5 = "n" } { print }'
  } > "$etc/master.cf"
  # Postfix stalls at start when main.cf is only seconds old.
  touch -d "@$(( $(date +%s) - 60 ))" "$etc/main.cf" "$etc/master.cf"
}

# The OAuth2 server's clients: fixed ids, and secrets new at every start (kept in the folder's env file only).
OAUTH2_PUBLIC_CLIENT=grelvane-rig-public
OAUTH2_CONFIDENTIAL_CLIENT=grelvane-rig-confidential
make_oauth2_secrets() {
  OAUTH2_CLIENT_SECRET=$(openssl rand -hex 16)
  OAUTH2_INTROSPECTION_CREDENTIALS=dovecot:$(openssl rand -hex 16)
}

start_oauth2_server() {
  mkdir -p "$RIG/run"
  OAUTH2_CLIENT_SECRET=$OAUTH2_CLIENT_SECRET OAUTH2_INTROSPECTION_CREDENTIALS=$OAUTH2_INTROSPECTION_CREDENTIALS \
    nohup node "$HERE/../support/oauth2-test-server.mjs" --port "$OAUTH2_HTTP_PORT" \
    --public-client "$OAUTH2_PUBLIC_CLIENT" --confidential-client "$OAUTH2_CONFIDENTIAL_CLIENT" --user alice \
    </dev/null >"$RIG/log/oauth2.log" 2>&1 &
  echo $! > "$RIG/run/oauth2.pid"
}

write_env() {
  cat > "$RIG/env.new" <<EOF
export GRELVANE_RIG=$RIG
export GRELVANE_RIG_HOST=127.0.0.1
export GRELVANE_RIG_TLS_HOST=$TLS_HOST
export GRELVANE_RIG_POP3_PORT=$POP3_PORT
export GRELVANE_RIG_POP3S_PORT=$POP3S_PORT
export GRELVANE_RIG_LMTP_PORT=$LMTP_PORT
export GRELVANE_RIG_SMTP_PORT=$SMTP_PORT
export GRELVANE_RIG_SMTPS_PORT=$SMTPS_PORT
export GRELVANE_RIG_STRICT_SMTP_PORT=$STRICT_SMTP_PORT
export GRELVANE_RIG_CA=$RIG/tls/ca.pem
export GRELVANE_RIG_DOMAIN=test.local
export GRELVANE_RIG_MAIL=$RIG/mail
export GRELVANE_RIG_USER=alice
export GRELVANE_RIG_PASSWORD=alice-pw
export GRELVANE_RIG_SCRIPT=$HERE/$(basename "$0")
export GRELVANE_RIG_OAUTH2_URL=http://127.0.0.1:$OAUTH2_HTTP_PORT
export GRELVANE_RIG_OAUTH2_PUBLIC_CLIENT=$OAUTH2_PUBLIC_CLIENT
export GRELVANE_RIG_OAUTH2_CONFIDENTIAL_CLIENT=$OAUTH2_CONFIDENTIAL_CLIENT
export GRELVANE_RIG_OAUTH2_CLIENT_SECRET=$OAUTH2_CLIENT_SECRET
export GRELVANE_RIG_OAUTH2_INTROSPECTION=$OAUTH2_INTROSPECTION_CREDENTIALS
EOF
  mv "$RIG/env.new" "$RIG/env"
}

# Each argument is a port on 127.0.0.1 or address:port.
wait_for_ports() {
  local p i address port
  for p in "$@"; do
    address=127.0.0.1 port=$p
    [[ "$p" == *:* ]] && address=${p%:*} port=${p##*:}
    for i in $(seq 1 200); do
      listening "$address" "$port" && break
      sleep 0.05
    done
    listening "$address" "$port" || fail "nothing listens on $address:$port (see $RIG/log)"
  done
}
listening() { [ -n "$(ss -Htln "( src $1 and sport = :$2 )" 2>/dev/null)" ]; }

# Dovecot's auth process spends a few seconds on its first request while it finds it has no penalty socket:
# spend them here rather than in the first test.
first_logon() {
  local answer
  exec 7<>"/dev/tcp/127.0.0.1/$POP3_PORT"
  read -r -t 30 answer <&7
  printf 'USER alice\r\nPASS alice-pw\r\nQUIT\r\n' >&7
  for _ in 1 2 3; do read -r -t 30 answer <&7 || break; done
  exec 7>&-
  [[ "$answer" == +OK* ]] || fail "Dovecot refuses the first log-on: $answer"
}

# The master's pid and the pids of its children, so that stop ends exactly the rig's processes.
process_tree() {
  local pid=$1 child
  [ -d "/proc/$pid" ] || return 0
  echo "$pid"
  for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do process_tree "$child"; done
}

# Signals one master (by the command given) and prints the pids of it and its children to wait for.
signal_tree() {
  local pidfile=$1 how=$2 pid
  [ -s "$pidfile" ] || return 0
  pid=$(tr -dc '0-9' < "$pidfile")
  [ -n "$pid" ] && [ -d "/proc/$pid" ] || { rm -f "$pidfile"; return 0; }
  process_tree "$pid"
  eval "$how" >/dev/null 2>&1 || kill "$pid" 2>/dev/null || true
}

wait_gone() {
  local i p alive
  for i in $(seq 1 100); do
    alive=0
    for p in "$@"; do [ -d "/proc/$p" ] && alive=1; done
    [ $alive -eq 0 ] && return 0
    sleep 0.1
  done
  for p in "$@"; do [ -d "/proc/$p" ] && kill -9 "$p" 2>/dev/null; done
  return 0
}

stop_rig() {
  local pids
  pids="$(signal_tree "$RIG/postfix/queue/pid/master.pid" "postfix -c '$RIG/postfix/etc' stop")"
  pids="$pids $(signal_tree "$RIG/run/dovecot/master.pid" "kill \$pid")"
  pids="$pids $(signal_tree "$RIG/run/oauth2.pid" "kill \$pid")"
  # shellcheck disable=SC2086
  wait_gone $pids
  rm -f "$RIG/postfix/queue/pid/master.pid" "$RIG/run/dovecot/master.pid" "$RIG/run/oauth2.pid"
}

start_rig() {
  [ "$(id -u)" -eq 0 ] || fail "must run as root (Dovecot and Postfix switch users)"
  for tool in dovecot postfix openssl ss flock node; do command -v "$tool" >/dev/null || fail "$tool is missing"; done
  stop_rig
  trap 'log "start failed, stopping what started"; stop_rig' EXIT
  # The folders above the maildirs must be passable for the mail user (65534) and Postfix.
  chmod 755 "$RIG"
  exec 8>>"${TMPDIR:-/tmp}/grelvane-mail-rig.ports.lock"
  flock 8  # two rigs starting at once must not pick the same ports
  choose_ports
  choose_tls_address
  make_certificates
  write_dovecot_config
  write_postfix_config
  [ -e "$RIG/dovecot/users/alice" ] || add_user alice alice-pw
  make_oauth2_secrets
  start_oauth2_server
  dovecot -c "$RIG/dovecot/dovecot.conf" >"$RIG/log/dovecot.out" 2>&1 || fail "dovecot did not start: $(cat "$RIG/log/dovecot.out")"
  postfix -c "$RIG/postfix/etc" start >"$RIG/log/postfix.out" 2>&1 ||
    fail "postfix did not start: $(cat "$RIG/log/postfix.out")"
  wait_for_ports "$POP3_PORT" "$POP3S_PORT" "$LMTP_PORT" "$AUTH_PORT" "$SMTP_PORT" "$SMTPS_PORT" "$STRICT_SMTP_PORT" \
    "$TLS_HOST:995" "$TLS_HOST:465" "$OAUTH2_HTTP_PORT"
  flock -u 8
  first_logon
  write_env
  trap - EXIT
  log "running in $RIG (POP3 $POP3_PORT, SMTP $SMTP_PORT, strict SMTP $STRICT_SMTP_PORT, POP3S $TLS_HOST:995,"
  log "SMTPS $TLS_HOST:465, OAuth2 server http://127.0.0.1:$OAUTH2_HTTP_PORT)"
}

command=${1:-}
case "$command" in
  start) rig_folder; start_rig ;;
  stop) [ -n "${GRELVANE_RIG:-}" ] || fail "GRELVANE_RIG is not set"; rig_folder; stop_rig; rm -f "$RIG/env" ;;
  add-user) [ $# -eq 3 ] || fail "usage: $0 add-user NAME PASSWORD"; rig_folder; add_user "$2" "$3" ;;
  *) echo "usage: $0 start|stop|add-user NAME PASSWORD" >&2; exit 2 ;;
esac
