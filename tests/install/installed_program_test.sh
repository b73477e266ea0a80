#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a temporary DESTDIR and starts the installed program offscreen from an
# empty working directory, with XDG_DATA_HOME and HOME at empty folders: it must list the installed
# plug-ins. Then a plug-in author's path: the example plug-in built with the installed header and
# pkg-config file, dropped into the user's folder, is listed first, beside the installed ones.
#   installed_program_test.sh <build dir> <source dir> <C compiler> <cmake>
set -euo pipefail
build=$1 source=$2 cc=$3 cmake=$4

tmp=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FEHLER: $*" >&2; exit 1; }

dest=$tmp/dest
DESTDIR=$dest "$cmake" --install "$build" --prefix /usr >/dev/null
program=$dest/usr/bin/lumivo
installed=$dest/usr/lib/lumivo/plugins
[ -x "$program" ] || fail "kein Programm in $dest/usr/bin"
mapfile -t shipped < <(find "$installed" -maxdepth 1 -name '*.so' -printf '%f\n' | sort)
[ ${#shipped[@]} -gt 0 ] || fail "keine Plugins in $installed"

mkdir -p "$tmp/work" "$tmp/xdg" "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"

# Starts the installed program, waits until its plug-in list is filled, stops it and prints the
# lines of the list's log.
list_plugins() {
  local log=$tmp/log.txt
  : >"$log"
  (cd "$tmp/work" && exec env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
      QT_LOGGING_RULES="lumivo.plugins.info=true" XDG_DATA_HOME="$tmp/xdg" HOME="$tmp/home" \
      XDG_CONFIG_HOME="$tmp/home/.config" \
      XDG_RUNTIME_DIR="$tmp/run" "$program") 2>"$log" &
  pid=$!
  for _ in $(seq 600); do
    grep -q '^lumivo.plugins: Ausgabe-Plugins gefunden:' "$log" && break
    kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; fail "das Programm endete vor der Plugin-Liste"; }
    sleep 0.1
  done
  grep -q '^lumivo.plugins: Ausgabe-Plugins gefunden:' "$log" || { cat "$log" >&2; fail "keine Plugin-Liste nach 60 s"; }
  kill -0 "$pid" 2>/dev/null || fail "das Programm lief nach dem Füllen der Liste nicht weiter"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  sed -n 's/^lumivo\.plugins: //p' "$log"
}

expect_line() {  # expect_line <output> <line>
  grep -qxF -- "$2" <<<"$1" || { echo "$1" >&2; fail "erwartet: $2"; }
}

# 1. Only the installed plug-ins: each listed by its own name, none by its file name (a file that
#    does not load is listed by its file name).
out=$(list_plugins)
echo "$out"
expect_line "$out" "Suche Ausgabe-Plugins in: $tmp/xdg/lumivo/plugins/, $installed/"
expect_line "$out" "Ausgabe-Plugins gefunden: ${#shipped[@]}"
for name in "DMX-Monitor" "Art-Net" "sACN (E1.31)" "OLA" "Enttec DMX USB Pro"; do
  expect_line "$out" "Ausgabe-Plugin: $name"
done
if grep -q '^Ausgabe-Plugin: .*\.so$' <<<"$out"; then fail "ein Plugin ließ sich nicht laden: $out"; fi

# 2. The example plug-in, built against the installed header through pkg-config, in the user's folder.
export PKG_CONFIG_PATH=$dest/usr/share/pkgconfig
cflags=$(pkg-config --cflags lumivo-plugin)
mkdir -p "$tmp/xdg/lumivo/plugins"
# shellcheck disable=SC2086
"$cc" -std=c11 -Wall -Wextra -Werror -shared -fPIC -fvisibility=hidden $cflags \
  -o "$tmp/xdg/lumivo/plugins/beispiel.so" "$source/plugins/example/example_plugin.c"
out=$(list_plugins)
echo "$out"
expect_line "$out" "Ausgabe-Plugins gefunden: $(( ${#shipped[@]} + 1 ))"
first=$(grep -m1 '^Ausgabe-Plugin: ' <<<"$out")
[ "$first" = "Ausgabe-Plugin: Beispiel-Plugin" ] || fail "der Benutzerordner kommt nicht zuerst: $first"

# 3. A plugins/ folder below the working directory wins alone, even when empty. It is no folder of
#    the program's, so the window asks first; the answer "Plugins laden" is stored beforehand, as
#    the window stores it.
mkdir -p "$tmp/work/plugins" "$tmp/home/.config/Lumivo"
printf '[plugins]\nworkingFolderConsent=ja %s/\n' "$(realpath "$tmp/work/plugins")" >"$tmp/home/.config/Lumivo/Lumivo.conf"
out=$(list_plugins)
echo "$out"
expect_line "$out" "Suche Ausgabe-Plugins in: $tmp/work/plugins/"
expect_line "$out" "Ausgabe-Plugins gefunden: 0"
echo "OK"
