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
echo "Installing: ${missing[*]}"
# Postfix asks how to configure the system's mail on install; the tests run private instances only.
echo "postfix postfix/main_mailer_type select No configuration" | "${as_root[@]}" debconf-set-selections
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=300 update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends \
  -o DPkg::Lock::Timeout=300 "${missing[@]}"
