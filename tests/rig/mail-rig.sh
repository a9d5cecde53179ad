#!/usr/bin/env bash
# Private mail servers on loopback for the integration tests and benchmarks:
# Dovecot (POP3 with STLS, POP3S, IMAP with STARTTLS, IMAPS, LMTP, SASL for Postfix) and Postfix (SMTP with STARTTLS and AUTH LOGIN, SMTPS,
# and a strict SMTP port that refuses a message whose From header is no address of the rig's domain, as the big
# providers' submission servers do), all under the folder $GRELVANE_RIG, with a test CA of their own. Must run as root.
#
# Beside them, for the OAuth2 log-on: a small OAuth2 authorization server (tests/support/oauth2-test-server.mjs, in
# Node) on 127.0.0.1, and a second Dovecot on the same users and mailboxes that takes only SASL XOAUTH2 and
# OAUTHBEARER, with each token checked by that server's introspection (POP3 with STLS, POP3S, and POP3 without TLS;
# IMAP with STARTTLS and IMAPS),
# and Postfix ports whose SASL goes through it (SMTP with AUTH only after STARTTLS, SMTPS, and SMTP without TLS).
# The first Dovecot and the first Postfix ports offer no OAuth2 at all.
#
#   mail-rig.sh start              start (a stale instance of the same folder is stopped first)
#   mail-rig.sh stop               stop; leaves no process of the rig running
#   mail-rig.sh add-user NAME PW   add a mailbox user with an empty maildir (exit 3 when NAME exists)
#
# $GRELVANE_RIG defaults to a fresh temporary folder (printed by start). Ports are picked free at start, or are
# $GRELVANE_RIG_PORT_BASE .. +15 when that is set. A client takes the standard ports 995, 993 and 465 to mean TLS
# from the start, so POP3S, IMAPS and SMTPS also listen there on a loopback address of the rig's own (127.0.0.N), and
# the OAuth2 ones on another; the OAuth2 servers without TLS have a third. Two more addresses serve the first
# Dovecot's IMAP (on the IMAP port) as a server without MOVE, and as one without MOVE and UIDPLUS, would. start writes "$GRELVANE_RIG/env": export lines that
# tests source or read (ports, addresses, CA certificate, users, the OAuth2 server's address, clients and
# credentials). A user "alice" (password "alice-pw") always exists; a token for a user logs on to that user's mailbox.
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

# The local address:port of every TCP socket (" a:p a:p ... "), or of the listening ones only with -l: one call
# of ss for all the ports of the rig, since a call for each costs a good part of the start time.
local_sockets() { echo " $(ss -Htan "$@" 2>/dev/null | awk '{ print $4 }' | tr '\n' ' ') "; }
port_in_use() { [[ "$SOCKETS" == *":$1 "* ]]; }
address_port_in_use() { [[ "$SOCKETS" == *" $1:$2 "* || "$SOCKETS" == *" 0.0.0.0:$2 "* || "$SOCKETS" == *" *:$2 "* ]]; }

# TLS from the start is chosen by the standard ports 995, 993 and 465, so each rig has loopback addresses of its
# own for them (any of 127.0.0.2 .. 127.0.0.250 where the ports are free): one for the password servers, one for
# the OAuth2 ones. The OAuth2 servers without TLS, and the IMAP servers with fewer capabilities, get addresses of
# their own as well.
choose_addresses() {
  local wanted try candidate address taken=" 127.0.0.1 " SOCKETS
  SOCKETS=$(local_sockets)
  for wanted in TLS_HOST OAUTH2_TLS_HOST OAUTH2_PLAIN_HOST NOMOVE_HOST NOUIDPLUS_HOST; do
    address=
    for try in $(seq 1 300); do
      candidate=127.0.0.$(( 2 + RANDOM % 249 ))
      [[ "$taken" == *" $candidate "* ]] && continue
      if [[ "$wanted" != *TLS_HOST ]] || { ! address_port_in_use "$candidate" 995 &&
        ! address_port_in_use "$candidate" 993 && ! address_port_in_use "$candidate" 465; }; then
        address=$candidate
        break
      fi
    done
    [ -n "$address" ] || fail "no loopback address with free ports 995, 993 and 465 found"
    printf -v "$wanted" %s "$address"
    taken="$taken$address "
  done
}

# Consecutive free ports: pop3, pop3s, lmtp, auth, smtp, smtps, strict smtp, then those of OAuth2: the
# authorization server's http, pop3, plain pop3, auth, smtp and plain smtp; then imap, imaps and OAuth2's imap.
PORT_COUNT=16
choose_ports() {
  local base=${GRELVANE_RIG_PORT_BASE:-} SOCKETS
  SOCKETS=$(local_sockets)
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
  SMTP_PORT=$((base + 4)); SMTPS_PORT=$((base + 5)); STRICT_SMTP_PORT=$((base + 6))
  OAUTH2_HTTP_PORT=$((base + 7)); OAUTH2_POP3_PORT=$((base + 8)); OAUTH2_POP3_PLAIN_PORT=$((base + 9))
  OAUTH2_AUTH_PORT=$((base + 10)); OAUTH2_SMTP_PORT=$((base + 11)); OAUTH2_SMTP_PLAIN_PORT=$((base + 12))
  IMAP_PORT=$((base + 13)); IMAPS_PORT=$((base + 14)); OAUTH2_IMAP_PORT=$((base + 15))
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
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1,IP:%s,IP:%s,IP:%s,IP:%s\nbasicConstraints=CA:FALSE\n%s\n' \
    "$TLS_HOST" "$OAUTH2_TLS_HOST" "$NOMOVE_HOST" "$NOUIDPLUS_HOST" "extendedKeyUsage=serverAuth" > "$tls/cert.ext"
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

# What both Dovecot instances share: TLS, the users and their maildirs, and the processes' users.
# $1 names the instance's folders (dovecot, dovecot-oauth2).
dovecot_shared_settings() {
  cat <<EOF
base_dir = $RIG/run/$1
state_dir = $RIG/run/$1-state
log_path = $RIG/log/$1.log
ssl = yes
ssl_cert = <$RIG/tls/cert.pem
ssl_key = <$RIG/tls/key.pem
ssl_dh = </usr/share/dovecot/dh.pem
disable_plaintext_auth = no
auth_failure_delay = 0
userdb {
  driver = passwd-file
  args = username_format=%Ln $RIG/dovecot/users/%Ln
}
mail_location = maildir:~/Maildir
pop3_uidl_format = %08Xu%08Xv
mail_fsync = never
default_internal_user = dovecot
default_login_user = dovenull
# No growing delay after failed log-ons from 127.0.0.1 (the tests fail log-ons on purpose): without its socket,
# the auth process keeps no penalties.
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
EOF
}

# The IMAP capabilities after the log-on of a server without MOVE, and of one without MOVE and UIDPLUS.
NOMOVE_CAPABILITY="IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE LITERAL+ NAMESPACE UIDPLUS"
NOUIDPLUS_CAPABILITY="IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE LITERAL+ NAMESPACE"

write_dovecot_config() {
  mkdir -p "$RIG/dovecot" "$RIG/run" "$RIG/log" "$RIG/mail"
  mkdir -p "$RIG/dovecot/users"
  {
    dovecot_shared_settings dovecot
    cat <<EOF
instance_name = grelvane-rig-$POP3_PORT
protocols = pop3 imap lmtp
listen = 127.0.0.1, ::1
auth_mechanisms = plain login
login_trusted_networks = 127.0.0.0/8 ::1/128
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%Ln $RIG/dovecot/users/%Ln
}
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
service imap-login {
  inet_listener imap {
    address = 127.0.0.1, ::1, $NOMOVE_HOST, $NOUIDPLUS_HOST
    port = $IMAP_PORT
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = $IMAPS_PORT
    ssl = yes
  }
  inet_listener imaps-standard {
    address = $TLS_HOST
    port = 993
    ssl = yes
  }
}
local $NOMOVE_HOST {
  protocol imap {
    imap_capability = $NOMOVE_CAPABILITY
  }
}
local $NOUIDPLUS_HOST {
  protocol imap {
    imap_capability = $NOUIDPLUS_CAPABILITY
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
EOF
  } > "$RIG/dovecot/dovecot.conf"
}

# A second Dovecot on the same users and maildirs that takes only SASL XOAUTH2 and OAUTHBEARER, each token
# checked by the OAuth2 server's introspection: a second instance, so that the first one keeps offering no
# OAuth2 at all. Its plain-text address offers the mechanisms without TLS (no STLS), for the clients' tests that
# never send a token there.
write_oauth2_dovecot_config() {
  local folder=$RIG/dovecot-oauth2
  mkdir -p "$folder"
  ( umask 077; cat > "$folder/oauth2.conf.ext" <<EOF
introspection_mode = post
introspection_url = http://$OAUTH2_INTROSPECTION_CREDENTIALS@127.0.0.1:$OAUTH2_HTTP_PORT/introspect
force_introspection = yes
username_attribute = username
active_attribute = active
active_value = true
timeout_msecs = 5000
EOF
  )
  {
    dovecot_shared_settings dovecot-oauth2
    cat <<EOF
instance_name = grelvane-rig-oauth2-$OAUTH2_POP3_PORT
protocols = pop3 imap
listen = 127.0.0.1
auth_mechanisms = xoauth2 oauthbearer
passdb {
  driver = oauth2
  mechanisms = xoauth2 oauthbearer
  args = $folder/oauth2.conf.ext
}
local $OAUTH2_PLAIN_HOST {
  ssl = no
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $OAUTH2_POP3_PORT
  }
  inet_listener pop3-plain {
    address = $OAUTH2_PLAIN_HOST
    port = $OAUTH2_POP3_PLAIN_PORT
  }
  # Named as Dovecot's own default listener, which would take 995 of 127.0.0.1 otherwise.
  inet_listener pop3s {
    address = $OAUTH2_TLS_HOST
    port = 995
    ssl = yes
  }
}
service imap-login {
  inet_listener imap {
    address = 127.0.0.1
    port = $OAUTH2_IMAP_PORT
  }
  inet_listener imaps {
    address = $OAUTH2_TLS_HOST
    port = 993
    ssl = yes
  }
}
service auth {
  inet_listener auth-postfix {
    address = 127.0.0.1
    port = $OAUTH2_AUTH_PORT
  }
}
EOF
  } > "$folder/dovecot.conf"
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
    # The OAuth2 ports: SASL through the OAuth2 Dovecot, so AUTH offers XOAUTH2 and OAUTHBEARER only; with
    # STARTTLS only after it, as the providers' submission servers do; with TLS from the start; without TLS.
    local oauth2="smtpd -o smtpd_sasl_path=inet:127.0.0.1:$OAUTH2_AUTH_PORT"
    echo "127.0.0.1:$OAUTH2_SMTP_PORT inet n - n - - $oauth2 -o smtpd_tls_auth_only=yes"
    echo "$OAUTH2_TLS_HOST:465 inet n - n - - $oauth2 -o smtpd_tls_wrappermode=yes -o smtpd_tls_security_level=encrypt"
    echo "$OAUTH2_PLAIN_HOST:$OAUTH2_SMTP_PLAIN_PORT inet n - n - - $oauth2 -o smtpd_tls_security_level=none"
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
export GRELVANE_RIG_OAUTH2_POP3_PORT=$OAUTH2_POP3_PORT
export GRELVANE_RIG_OAUTH2_SMTP_PORT=$OAUTH2_SMTP_PORT
export GRELVANE_RIG_OAUTH2_TLS_HOST=$OAUTH2_TLS_HOST
export GRELVANE_RIG_OAUTH2_PLAIN_HOST=$OAUTH2_PLAIN_HOST
export GRELVANE_RIG_OAUTH2_POP3_PLAIN_PORT=$OAUTH2_POP3_PLAIN_PORT
export GRELVANE_RIG_OAUTH2_SMTP_PLAIN_PORT=$OAUTH2_SMTP_PLAIN_PORT
export GRELVANE_RIG_IMAP_PORT=$IMAP_PORT
export GRELVANE_RIG_IMAPS_PORT=$IMAPS_PORT
export GRELVANE_RIG_IMAP_NOMOVE_HOST=$NOMOVE_HOST
export GRELVANE_RIG_IMAP_NOUIDPLUS_HOST=$NOUIDPLUS_HOST
export GRELVANE_RIG_OAUTH2_IMAP_PORT=$OAUTH2_IMAP_PORT
EOF
  mv "$RIG/env.new" "$RIG/env"
}

# Each argument is a port on 127.0.0.1 or address:port.
wait_for_ports() {
  local p i listening waiting
  for i in $(seq 1 200); do
    listening=$(local_sockets -l)
    waiting=()
    for p in "$@"; do
      [[ "$p" == *:* ]] || p=127.0.0.1:$p
      [[ "$listening" == *" $p "* ]] || waiting+=("$p")
    done
    [ ${#waiting[@]} -eq 0 ] && return 0
    sleep 0.05
  done
  fail "nothing listens on ${waiting[*]} (see $RIG/log)"
}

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
  pids="$pids $(signal_tree "$RIG/run/dovecot-oauth2/master.pid" "kill \$pid")"
  pids="$pids $(signal_tree "$RIG/run/oauth2.pid" "kill \$pid")"
  # shellcheck disable=SC2086
  wait_gone $pids
  rm -f "$RIG/postfix/queue/pid/master.pid" "$RIG/run/dovecot/master.pid" \
    "$RIG/run/dovecot-oauth2/master.pid" "$RIG/run/oauth2.pid"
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
  choose_addresses
  make_certificates
  write_dovecot_config
  make_oauth2_secrets
  write_oauth2_dovecot_config
  write_postfix_config
  [ -e "$RIG/dovecot/users/alice" ] || add_user alice alice-pw
  start_oauth2_server
  dovecot -c "$RIG/dovecot/dovecot.conf" >"$RIG/log/dovecot.out" 2>&1 || fail "dovecot did not start: $(cat "$RIG/log/dovecot.out")"
  dovecot -c "$RIG/dovecot-oauth2/dovecot.conf" >"$RIG/log/dovecot-oauth2.out" 2>&1 ||
    fail "the OAuth2 dovecot did not start: $(cat "$RIG/log/dovecot-oauth2.out")"
  postfix -c "$RIG/postfix/etc" start >"$RIG/log/postfix.out" 2>&1 ||
    fail "postfix did not start: $(cat "$RIG/log/postfix.out")"
  wait_for_ports "$POP3_PORT" "$POP3S_PORT" "$LMTP_PORT" "$AUTH_PORT" "$SMTP_PORT" "$SMTPS_PORT" "$STRICT_SMTP_PORT" \
    "$TLS_HOST:995" "$TLS_HOST:465" "$OAUTH2_HTTP_PORT" "$OAUTH2_POP3_PORT" "$OAUTH2_AUTH_PORT" "$OAUTH2_SMTP_PORT" \
    "$OAUTH2_TLS_HOST:995" "$OAUTH2_TLS_HOST:465" "$OAUTH2_PLAIN_HOST:$OAUTH2_POP3_PLAIN_PORT" \
    "$OAUTH2_PLAIN_HOST:$OAUTH2_SMTP_PLAIN_PORT" "$IMAP_PORT" "$IMAPS_PORT" "$TLS_HOST:993" \
    "$NOMOVE_HOST:$IMAP_PORT" "$NOUIDPLUS_HOST:$IMAP_PORT" "$OAUTH2_IMAP_PORT" "$OAUTH2_TLS_HOST:993"
  flock -u 8
  first_logon
  write_env
  trap - EXIT
  log "running in $RIG (POP3 $POP3_PORT, IMAP $IMAP_PORT, SMTP $SMTP_PORT, strict SMTP $STRICT_SMTP_PORT, POP3S $TLS_HOST:995,"
  log "SMTPS $TLS_HOST:465; OAuth2 server http://127.0.0.1:$OAUTH2_HTTP_PORT, OAuth2 POP3 $OAUTH2_POP3_PORT, SMTP"
  log "$OAUTH2_SMTP_PORT, POP3S $OAUTH2_TLS_HOST:995, SMTPS $OAUTH2_TLS_HOST:465, without TLS $OAUTH2_PLAIN_HOST)"
}

command=${1:-}
case "$command" in
  start) rig_folder; start_rig ;;
  stop) [ -n "${GRELVANE_RIG:-}" ] || fail "GRELVANE_RIG is not set"; rig_folder; stop_rig; rm -f "$RIG/env" ;;
  add-user) [ $# -eq 3 ] || fail "usage: $0 add-user NAME PASSWORD"; rig_folder; add_user "$2" "$3" ;;
  *) echo "usage: $0 start|stop|add-user NAME PASSWORD" >&2; exit 2 ;;
esac
