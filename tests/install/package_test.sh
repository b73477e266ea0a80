#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package CPack made: lintian finds no error and no warning (each one either fixed or
# overridden with its reason in data/debian/lintian-overrides), and the fields hold what users
# rely on.
#   package_test.sh <package dir>
set -euo pipefail
shopt -s nullglob
debs=("$1"/lumivo_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "erwartet genau ein Paket in $1: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
fail() { echo "FEHLER: $*" >&2; exit 1; }

echo "== lintian $deb"
lintian --fail-on error,warning --display-info --no-tag-display-limit "$deb"

depends=$(dpkg-deb -f "$deb" Depends)
suggests=$(dpkg-deb -f "$deb" Suggests)
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Depends: $depends"
echo "Recommends: $recommends"
echo "Suggests: $suggests"
# From dpkg-shlibdeps: Qt for the window, libola for the OLA plug-in; the daemon only suggested.
for lib in libc6 libqt6widgets6 libola1; do
  grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || fail "$lib fehlt in Depends"
done
if grep -qE "(^|, )ola( |,|$)" <<<"$depends"; then fail "olad darf keine Abhängigkeit sein"; fi
grep -qE "(^|, )ola( |,|$)" <<<"$suggests" || fail "ola fehlt in Suggests"
# Qt's German texts: without them Qt's own dialogs come up in English on a fresh system. At least
# recommended (apt installs recommendations by default).
grep -qE "(^|, )qt6-translations-l10n( |,|$)" <<<"$depends, $recommends" ||
  fail "qt6-translations-l10n fehlt in Depends und Recommends"

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/lumivo ./usr/lib/lumivo/plugins/dmx_monitor.so ./usr/include/lumivo/lumivo_plugin.h \
         ./usr/share/pkgconfig/lumivo-plugin.pc ./usr/share/applications/invalid.lumivo.Lumivo.desktop \
         ./usr/share/mime/packages/lumivo.xml ./usr/share/metainfo/invalid.lumivo.Lumivo.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/lumivo.svg ./usr/share/icons/hicolor/48x48/apps/lumivo.png \
         ./usr/share/icons/hicolor/256x256/apps/lumivo.png ./usr/share/man/man1/lumivo.1.gz \
         ./usr/share/man/de/man1/lumivo.1.gz ./usr/share/doc/lumivo/copyright \
         ./usr/lib/systemd/user/lumivo.service ./usr/share/doc/lumivo/examples/lumivo.env; do
  grep -qxF "$f" <<<"$files" || fail "$f fehlt im Paket"
done
# The user unit starts the program where the package puts it.
unit=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/systemd/user/lumivo.service)
grep -qxF 'ExecStart=/usr/bin/lumivo --headless $LUMIVO_ARGS' <<<"$unit" ||
  fail "die Unit im Paket startet nicht /usr/bin/lumivo --headless"
echo OK
