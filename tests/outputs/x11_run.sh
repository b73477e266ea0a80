#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a Qt test on a real X server (Xvfb) with a window manager (openbox) of its own, for what the
# offscreen platform cannot show: it activates every window it shows, so it cannot tell whether a window
# takes the keyboard. Skipped (77) where Xvfb or openbox is missing.
for tool in Xvfb openbox; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIPPED: $tool is not installed"
        exit 77
    fi
done
dir=$(mktemp -d) || exit 1
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$dir/display" ] && break
    sleep 0.1
done
if [ ! -s "$dir/display" ]; then
    echo "SKIPPED: Xvfb did not start"; cat "$dir/xvfb.log"; kill "$xvfb" 2>/dev/null; rm -rf "$dir"; exit 77
fi
export DISPLAY=":$(cat "$dir/display")"
export QT_QPA_PLATFORM=xcb
HOME="$dir" openbox --sm-disable >"$dir/openbox.log" 2>&1 &
wm=$!
sleep 1
"$@"
status=$?
kill "$wm" "$xvfb" 2>/dev/null
wait "$wm" "$xvfb" 2>/dev/null
rm -rf "$dir"
exit $status
