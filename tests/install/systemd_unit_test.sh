#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The systemd user unit for the layout computer, as installed: it runs the installed program with
# --headless and the arguments of ~/.config/lumivo/lumivo.env, restarts on failure, and
# "systemd-analyze --user verify" finds nothing to complain about.
# verify needs no running systemd: it loads the unit into a manager of its own, so it works as root
# in CI where systemd is not PID 1. Its user manager wants XDG_RUNTIME_DIR, which such a session
# lacks; it gets a fresh folder. verify also checks that ExecStart names an executable file, so the
# unit is verified as a copy whose program path points into the DESTDIR tree. Two spoiled copies
# show that verify, in this very setting, refuses a missing program and reports an unknown key.
#   systemd_unit_test.sh <build dir> <cmake> <systemd-analyze>
set -euo pipefail
build=$1 cmake=$2 analyze=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FEHLER: $*" >&2; exit 1; }

dest=$tmp/dest
DESTDIR=$dest "$cmake" --install "$build" --prefix /usr >/dev/null
unit=$dest/usr/lib/systemd/user/lumivo.service
example=$dest/usr/share/doc/lumivo/examples/lumivo.env
[ -f "$unit" ] || fail "keine Unit $unit"
[ -f "$example" ] || fail "keine Beispieldatei $example"
[ -x "$dest/usr/bin/lumivo" ] || fail "kein Programm in $dest/usr/bin"
cat "$unit"

# What the README and the guide promise about the unit.
expect() {  # expect <line>
  grep -qxF -- "$1" "$unit" || fail "in der Unit fehlt die Zeile: $1"
}
expect 'ExecStart=/usr/bin/lumivo --headless $LUMIVO_ARGS'
expect 'EnvironmentFile=-%h/.config/lumivo/lumivo.env'
expect 'Restart=on-failure'
expect 'WantedBy=default.target'
grep -qE '^RestartSec=[1-9]' "$unit" || fail "RestartSec fehlt oder ist 0"
if grep -nE '@[A-Z_]+@' "$unit"; then fail "nicht ersetzter Platzhalter in der Unit"; fi
# Documentation=man:lumivo(1) points to a page the package ships.
expect 'Documentation=man:lumivo(1)'
[ -f "$dest/usr/share/man/man1/lumivo.1.gz" ] || fail "die Handbuchseite der Unit fehlt"
# The example sets the variable the unit passes on.
grep -qE '^LUMIVO_ARGS=' "$example" || fail "die Beispieldatei setzt LUMIVO_ARGS nicht"

mkdir -p "$tmp/run" "$tmp/home"
chmod 700 "$tmp/run"

# verify_copy <folder> <sed expression>: verifies a copy of the unit changed by the expression and
# prints verify's output followed by its exit status.
verify_copy() {
  mkdir -p "$1"
  sed -e "s|^ExecStart=/usr/bin/lumivo |ExecStart=$dest/usr/bin/lumivo |" -e "$2" "$unit" >"$1/lumivo.service"
  local status=0 out
  # --man=no: man-db need not be installed; the page itself is checked above.
  out=$(env XDG_RUNTIME_DIR="$tmp/run" HOME="$tmp/home" \
        "$analyze" --user --man=no verify "$1/lumivo.service" 2>&1) || status=$?
  printf '%s\n%s\n' "$out" "status=$status"
}

echo "== systemd-analyze --user verify"
out=$(verify_copy "$tmp/good" '')
echo "$out"
[ "$(tail -n 1 <<<"$out")" = status=0 ] || fail "systemd-analyze verify lehnt die Unit ab"
# verify ends with 0 on warnings such as an unknown key; each of them names the unit's file.
if grep -F 'lumivo.service' <<<"$out"; then fail "systemd-analyze verify warnt zur Unit"; fi

echo "== control: a program that does not exist"
out=$(verify_copy "$tmp/missing" "s|^ExecStart=[^ ]*|ExecStart=$tmp/nirgends/lumivo|")
echo "$out"
[ "$(tail -n 1 <<<"$out")" != status=0 ] || fail "verify nimmt eine Unit ohne Programm an; die Prüfung sagt nichts"

echo "== control: an unknown key"
out=$(verify_copy "$tmp/unknown" 's|^RestartSec=|RestartSek=|')
echo "$out"
grep -q "lumivo.service.*RestartSek" <<<"$out" || fail "verify meldet einen unbekannten Schlüssel nicht; die Prüfung sagt nichts"
echo OK
