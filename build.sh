#!/usr/bin/env bash
# Sets up a Debian 12 machine for Lumivo, builds it, and then runs it, its tests or its benchmarks.
#   ./build.sh run     install what is missing, build, start Lumivo with the shipped plug-ins
#   ./build.sh test    install what is missing, build, run every test through ctest
#   ./build.sh bench   install what is missing, build, run the benchmarks
#   ./build.sh package install what is missing, build, make the Debian package build/package/lumivo_*.deb
set -euo pipefail
cd "$(dirname "$0")"
mode=${1:-run}
case "$mode" in run|test|bench|package) ;; *) echo "usage: $0 run|test|bench|package" >&2; exit 2 ;; esac

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# Install only what is missing, so a second run does not touch apt at all.
mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' scripts/debian-packages.txt | sed '/^$/d' | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then missing+=("$pkg"); fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build=build
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j"$(nproc)"

case "$mode" in
  run)
    cd "$build/run"  # plug-ins are found in plugins/ below the working directory
    exec ./lumivo "${@:2}"
    ;;
  test)
    export QT_QPA_PLATFORM=offscreen
    ctest --test-dir "$build" --output-on-failure
    ;;
  bench)
    "$build/bench/eval_bench"
    "$build/bench/tick_fidelity" 60
    ;;
  package)
    rm -f "$build"/package/lumivo_*.deb
    cpack --config "$build/CPackConfig.cmake"
    echo "Installieren mit: sudo apt install ./$(ls "$build"/package/lumivo_*.deb)"
    ;;
esac
