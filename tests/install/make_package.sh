#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian package afresh in <build dir>/package, as ./build.sh package does.
#   make_package.sh <build dir> <cpack>
set -euo pipefail
cd "$1"
rm -f package/lumivo_*.deb
"$2" --config CPackConfig.cmake
