#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/deps/<group>.txt for the groups named (all groups without names),
# skipping what is installed already. Uses sudo when not run as root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=($(cd "$here/deps" && ls *.txt | sed 's/\.txt$//'))

wanted=()
for group in "${groups[@]}"; do
  while read -r package; do
    [ -n "$package" ] && wanted+=("$package")
  done < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$here/deps/$group.txt")
done

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

# The tests run private Dovecot and Postfix instances on loopback, and the web benchmark a private nginx. The
# packages' own system services would take the standard ports now and at every boot: they are masked before the
# packages come (and stay masked; undo with systemctl unmask), and no service may start while they are installed.
system_mail_services=(dovecot.service dovecot.socket postfix.service postfix@-.service nginx.service)
no_start_policy=/usr/sbin/policy-rc.d
keep_system_mail_servers_off() {
  echo "Masking ${system_mail_services[*]}: the tests run their own instances on loopback."
  "${as_root[@]}" mkdir -p /etc/systemd/system
  for unit in "${system_mail_services[@]}"; do
    # A unit file of the machine's own stays as it is.
    [ -e "/etc/systemd/system/$unit" ] || [ -L "/etc/systemd/system/$unit" ] ||
      "${as_root[@]}" ln -s /dev/null "/etc/systemd/system/$unit"
  done
  [ -e "$no_start_policy" ] && return
  printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee "$no_start_policy" >/dev/null
  "${as_root[@]}" chmod 755 "$no_start_policy"
  trap '"${as_root[@]}" rm -f "$no_start_policy"' EXIT
}
case " ${missing[*]} " in
  *" dovecot-core "* | *" dovecot-imapd "* | *" postfix "* | *" nginx "*) keep_system_mail_servers_off ;;
esac

echo "Installing: ${missing[*]}"
# Postfix asks how to configure the system's mail on install; the tests run private instances only.
echo "postfix postfix/main_mailer_type select No configuration" | "${as_root[@]}" debconf-set-selections
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=300 update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends \
  -o DPkg::Lock::Timeout=300 "${missing[@]}"
