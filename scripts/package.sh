#!/usr/bin/env bash
# Builds the Debian package of Grelvane: scripts/package.sh [BUILD_DIR [OUT_DIR]]
# Without BUILD_DIR it builds the program alone (Release, with Debian's hardening flags) in build-package/; with
# one, it packages the program that BUILD_DIR/program already holds. Prints the path of the .deb it made.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
out=${2:-$top/build-package}

"$top/scripts/install-deps.sh" package >&2
if [ -z "$build" ]; then
  "$top/scripts/install-deps.sh" build >&2
  build=$top/build-package
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    LDFLAGS=$(dpkg-buildflags --get LDFLAGS) \
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRELVANE_TESTS=OFF >/dev/null
  cmake --build "$build" --target grelvane >/dev/null
fi
program=$build/program
[ -x "$program/grelvane" ] || { echo "no program in $program" >&2; exit 1; }

version=$(sed -n 's/^project(Grelvane VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")-1
architecture=$(dpkg --print-architecture)
maintainer="Grelvane maintainers <maintainers@users.noreply.c-seed-d446f744.example>"
stamp=$(git -C "$top" log -1 --format=%ct 2>/dev/null || date +%s)
work=$(mktemp -d -t grelvane-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
umask 022

# The files, where Debian and the desktop environments look for them.
install -D -m 755 "$program/grelvane" "$stage/usr/bin/grelvane"
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$stage/usr/bin/grelvane"
for file in "$top"/data/*; do
  case $(basename "$file") in grelvane.service | grelvane@.service) continue ;; esac
  install -D -m 644 "$file" "$stage/usr/share/grelvane/data/$(basename "$file")"
done
for unit in grelvane.service grelvane@.service; do
  install -D -m 644 "$top/data/$unit" "$stage/usr/lib/systemd/user/$unit"
done
install -D -m 644 "$top/packaging/grelvane.desktop" "$stage/usr/share/applications/grelvane.desktop"
icotool -x -o "$work" "$top/data/grelvane.ico"
for png in "$work"/grelvane_*.png; do
  size=$(basename "$png" | sed 's/^grelvane_[0-9]*_\([0-9]*x[0-9]*\)x[0-9]*\.png$/\1/')
  install -D -m 644 "$png" "$stage/usr/share/icons/hicolor/$size/apps/grelvane.png"
done
install -d -m 755 "$stage/usr/share/man/man1" "$stage/usr/share/doc/grelvane"
sed "s/@VERSION@/${version%-1}/" "$top/packaging/grelvane.1" | gzip -9n > "$stage/usr/share/man/man1/grelvane.1.gz"
sed "s/@YEAR@/$(date -u -d "@$stamp" +%Y)/" "$top/packaging/copyright" > "$stage/usr/share/doc/grelvane/copyright"
install -D -m 644 "$top/packaging/lintian-overrides" "$stage/usr/share/lintian/overrides/grelvane"
printf 'grelvane (%s) unstable; urgency=medium\n\n  * Grelvane %s.\n\n -- %s  %s\n' "$version" "${version%-1}" \
  "$maintainer" "$(LC_ALL=C date -u -R -d "@$stamp")" | gzip -9n > "$stage/usr/share/doc/grelvane/changelog.Debian.gz"
find "$stage" -exec touch -h -d "@$stamp" {} +

# The libraries it links, as Debian names them.
mkdir -p "$work/debian"
printf 'Source: grelvane\n\nPackage: grelvane\nArchitecture: any\n' > "$work/debian/control"
depends=$(cd "$work" && dpkg-shlibdeps -O "$stage/usr/bin/grelvane" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')

mkdir -p "$stage/DEBIAN"
cat > "$stage/DEBIAN/control" <<CONTROL
Package: grelvane
Version: $version
Architecture: $architecture
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Depends: $depends
Recommends: ca-certificates
Section: mail
Priority: optional
Description: spam filter for one POP3 mailbox, with a web interface
 Grelvane logs onto a POP3 server at a fixed interval and judges every waiting
 message by its headers against three lists (friends, subjects, enemies) and a
 size limit. Spam is copied into a local SpamBox and deleted from the server
 unless test mode is on.
 .
 It runs behind a tray icon on a desktop, or headless under the user's service
 manager, and serves its own web interface on a local port for browsing the
 Inbox and the SpamBox, restoring messages and editing the lists.
CONTROL

mkdir -p "$out"
deb=$out/grelvane_${version}_${architecture}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
