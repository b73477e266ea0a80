#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program given a FIFO, a folder and /dev/zero as its schedule file: none of them may hold it,
# and SIGTERM ends it within a few seconds. Usage: open_nonregular_files.sh <lumivo program>
program=$1
work=$(mktemp -d /tmp/lumivo-nonregular-XXXXXX) || exit 1
trap 'rm -rf "$work"' EXIT
mkfifo "$work/x.lumivo" || exit 1
mkdir "$work/ordner.lumivo" || exit 1
export QT_QPA_PLATFORM=offscreen HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME"
cd "$work" || exit 1
failed=0
for file in "$work/x.lumivo" "$work/ordner.lumivo" /dev/zero; do
    "$program" "$file" >"$work/out.txt" 2>&1 &
    pid=$!
    sleep 2
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        echo "ok: $file ended by itself ($?)"
        continue
    fi
    kill -TERM "$pid"
    ended=0
    for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
        if ! kill -0 "$pid" 2>/dev/null; then ended=1; break; fi
        sleep 0.5
    done
    if [ "$ended" = 1 ]; then
        wait "$pid"
        echo "ok: $file, ended on SIGTERM"
    else
        echo "FAIL: $file, still running 10 s after SIGTERM"
        cat "$work/out.txt"
        kill -KILL "$pid"
        wait "$pid"
        failed=1
    fi
done
exit $failed
