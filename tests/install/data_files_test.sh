#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The MIME type: update-mime-database accepts our entry and registers the *.lumivo pattern, the
# match on the content (a schedule saved without the extension) and the JSON parent type.
#   data_files_test.sh <source dir>
set -euo pipefail
source=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/mime/packages"
cp "$source/data/lumivo-mime.xml" "$tmp/mime/packages/lumivo.xml"
# It reports a broken file but still ends with status 0: its messages count as failure.
errors=$(XDG_DATA_DIRS="$tmp" update-mime-database "$tmp/mime" 2>&1 >/dev/null | grep -iE 'fail|error|warn' || true)
[ -z "$errors" ] || { echo "$errors" >&2; exit 1; }
grep -qx '50:application/x-lumivo-schedule:\*\.lumivo' "$tmp/mime/globs2" || { echo "no *.lumivo pattern" >&2; exit 1; }
grep -q 'lumivo-schedule' "$tmp/mime/magic" || { echo "no magic for the content" >&2; exit 1; }
grep -qx 'application/x-lumivo-schedule application/json' "$tmp/mime/subclasses" || { echo "not a JSON subtype" >&2; exit 1; }
echo OK
