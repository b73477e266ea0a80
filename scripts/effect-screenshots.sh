#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Screenshots of the window with each "Effekt:" choice, into docs/images/effekte/. The window
# test that checks the effect fields saves the window as it checks it (effekt-<name>.png), with
# the DMX-Monitor in the plug-in list as after a first start.
# Usage: scripts/effect-screenshots.sh [build folder]   (default: build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=$root/docs/images/effekte
cmake --build "$build" -j2 --target mainfrm_test dmx_monitor
mkdir -p "$out"
# Settings and plug-ins of the run's own, never the user's; a working folder without "plugins".
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/data/lumivo/plugins" "$scratch/work"
ln -s "$build/run/plugins/dmx_monitor.so" "$scratch/data/lumivo/plugins/"
cd "$scratch/work"
QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
    LUMIVO_SCREENSHOT_DIR="$out" "$build/tests/app/mainfrm_test" effectFieldsPerKind
ls "$out"
