#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Puts an SPDX licence line at the top of every source file that has none, or with --check only
# lists the files whose line is missing or names the wrong licence (exit status 1 then).
# GPL-3.0-or-later everywhere except the public plug-in header and the example plug-in, which are
# MIT so that a plug-in's author may choose any licence. Running it again changes nothing.
#   scripts/add-spdx.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
check=false
[ "${1:-}" = "--check" ] && check=true

licence_of() {
  case "$1" in
    plugins/lumivo_plugin.h | plugins/lumivo-plugin.pc.in | plugins/example/*) echo MIT ;;
    *) echo GPL-3.0-or-later ;;
  esac
}

# The files that carry a line: code, build and test scripts, and the installed desktop and systemd data.
list_files() {
  local all
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    all=$(git ls-files --cached --others --exclude-standard)
  else
    all=$(find . -path ./build -prune -o -type f -print | sed 's|^\./||')
  fi
  grep -E '(\.(c|cpp|h|cmake|sh|in|desktop|xml|svg|1|service|env)|(^|/)CMakeLists\.txt|^\.ci/run)$' <<<"$all" \
    | grep -vE '^build[^/]*/' | sort
}

# The comment that holds the line, by file type.
spdx_line() {  # spdx_line <file> <licence>
  case "$1" in
    *.c | plugins/lumivo_plugin.h) echo "/* SPDX-License-Identifier: $2 */" ;;
    *.cpp | *.h) echo "// SPDX-License-Identifier: $2" ;;
    *.xml | *.svg) echo "<!-- SPDX-License-Identifier: $2 -->" ;;
    *.1) echo ".\\\" SPDX-License-Identifier: $2" ;;
    *) echo "# SPDX-License-Identifier: $2" ;;
  esac
}

status=0
while IFS= read -r file; do
  [ -f "$file" ] || continue
  licence=$(licence_of "$file")
  found=$(head -n 5 "$file" | grep -o 'SPDX-License-Identifier: [A-Za-z0-9.+-]*' | head -n 1 || true)
  if [ -n "$found" ]; then
    if [ "$found" != "SPDX-License-Identifier: $licence" ]; then
      echo "$file: \"$found\", erwartet $licence" >&2
      status=1
    fi
    continue
  fi
  if $check; then
    echo "$file: keine SPDX-Zeile" >&2
    status=1
    continue
  fi
  line=$(spdx_line "$file" "$licence")
  first=$(head -n 1 "$file")
  tmp=$(mktemp "$file.XXXXXX")
  # A shebang or an XML declaration has to stay the first line.
  if [[ $first == '#!'* || $first == '<?xml'* ]]; then
    { printf '%s\n%s\n' "$first" "$line"; tail -n +2 "$file"; } >"$tmp"
  else
    { printf '%s\n' "$line"; cat "$file"; } >"$tmp"
  fi
  chmod --reference="$file" "$tmp"
  mv "$tmp" "$file"
  echo "$file: $licence"
done < <(list_files)
exit $status
