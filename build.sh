#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up a Debian 12 machine for Lumivo, builds it, and then runs it, its tests or its checks.
#   ./build.sh run          install what running needs (scripts/debian-packages.txt), build, start Lumivo
#   ./build.sh test         also install what the tests need (scripts/debian-packages-test.txt; olad and
#                           mosquitto are installed but neither started nor enabled), build, run every test through ctest
#   ./build.sh bench        as test, then run the benchmarks
#   ./build.sh asan         the whole test suite built with AddressSanitizer and UBSan, in build-asan/
#   ./build.sh tsan         the core, timer and output-sender tests with ThreadSanitizer, in build-tsan/
#   ./build.sh fuzz [S]     every libFuzzer target for S seconds each (default 600), in build-fuzz/
#   ./build.sh soak [S]     the real window at x10000 with a recording plug-in for S seconds (default 1800)
#   ./build.sh package      as test, then make the Debian package build/package/lumivo_*.deb
set -euo pipefail
cd "$(dirname "$0")"
mode=${1:-run}
case "$mode" in run|test|bench|asan|tsan|fuzz|soak|package) ;; *) echo "usage: $0 run|test|bench|asan|tsan|fuzz [s]|soak [s]|package" >&2; exit 2 ;; esac

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# Install only what is missing, so a second run does not touch apt at all.
lists=(scripts/debian-packages.txt)
if [ "$mode" != run ]; then lists+=(scripts/debian-packages-test.txt); fi
mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "${lists[@]}" | sed '/^$/d' | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then missing+=("$pkg"); fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  # Debian's ola starts a system-wide olad at once and at every boot. The tests start their own olad,
  # so while apt runs, a policy-rc.d refuses every service start, and the service is disabled after.
  policy=/usr/sbin/policy-rc.d
  own_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# Placed by Lumivo'"'"'s build.sh while it installs packages: no service starts.\nexit 101\n' |
      "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
    own_policy=1
    trap '"${sudo_cmd[@]}" rm -f "$policy"' EXIT
  fi
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  if [ "$own_policy" = 1 ]; then "${sudo_cmd[@]}" rm -f "$policy"; trap - EXIT; fi
  # package:service of the daemons the tests start themselves.
  for pair in ola:olad mosquitto:mosquitto; do
    pkg=${pair%%:*} service=${pair#*:}
    printf '%s\n' "${missing[@]}" | grep -qx "$pkg" || continue
    if [ -d /run/systemd/system ]; then
      "${sudo_cmd[@]}" systemctl disable --now "$service" 2>/dev/null || true
    else
      "${sudo_cmd[@]}" systemctl disable "$service" >/dev/null 2>&1 || true
      if command -v update-rc.d >/dev/null && [ -e "/etc/init.d/$service" ]; then
        "${sudo_cmd[@]}" update-rc.d "$service" disable >/dev/null 2>&1 || true
      fi
    fi
  done
fi

# ccache where it is installed: repeated builds (and CI on the same machine) redo only what changed.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
jobs=$(nproc)
# Most tests wait on a socket, a daemon or a browser rather than compute: two per core.
ctest_jobs=$((jobs * 2))

# Fatal warnings only where asked for (CI sets LUMIVO_WERROR=ON); a user's build keeps going.
if [ -n "${LUMIVO_WERROR:-}" ]; then launcher+=(-DLUMIVO_WERROR="$LUMIVO_WERROR"); fi

# configure <dir> <cmake options...>: (re)configures a build folder.
configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" "${launcher[@]}" "$@" >/dev/null
}

case "$mode" in
  run)
    configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVO_BUILD_TESTS=OFF -DLUMIVO_BUILD_BENCH=OFF
    cmake --build build -j"$jobs"
    cd build/run  # plug-ins are found in plugins/ below the working directory
    exec ./lumivo "${@:2}"
    ;;
  test)
    configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVO_BUILD_TESTS=ON -DLUMIVO_BUILD_BENCH=ON
    cmake --build build -j"$jobs"
    # No environment needed: every test sets what it needs through its ctest properties.
    ctest --test-dir build -j"$ctest_jobs" --output-on-failure --output-junit ctest-junit.xml
    ;;
  bench)
    configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVO_BUILD_TESTS=ON -DLUMIVO_BUILD_BENCH=ON
    cmake --build build -j"$jobs"
    build/bench/eval_bench
    tests/outputs/netns_run.sh build/bench/tick_fidelity 60  # its 30 ms run talks to the remote API
    ;;
  asan)
    configure build-asan -DCMAKE_BUILD_TYPE=Debug -DLUMIVO_SANITIZE=address,undefined -DLUMIVO_BUILD_BENCH=OFF
    cmake --build build-asan -j"$jobs"
    ctest --test-dir build-asan -j"$ctest_jobs" --output-on-failure --output-junit ctest-junit.xml
    ;;
  tsan)
    # Only the tests without Qt's event queue: a stock Qt is not built for ThreadSanitizer, so every
    # hand-over through its queue would be reported.
    configure build-tsan -DCMAKE_BUILD_TYPE=Debug -DLUMIVO_SANITIZE=thread -DLUMIVO_BUILD_BENCH=OFF
    cmake --build build-tsan -j"$jobs" --target support_tests schedule_tests engine_tests outputs_unit_tests
    # One process per test program, not one per test: under TSan every start costs seconds.
    rm -f build-tsan/gtest-*.xml
    tsan_status=0
    top=$PWD
    for program in build-tsan/tests/support/support_tests build-tsan/tests/schedule/schedule_tests \
                   build-tsan/tests/engine/engine_tests build-tsan/tests/outputs/outputs_unit_tests; do
      name=$(basename "$program")
      (cd "$(dirname "$program")" && "./$name" --gtest_output="xml:$top/build-tsan/gtest-$name.xml") || tsan_status=1
    done
    exit "$tsan_status"
    ;;
  fuzz)
    CC=clang CXX=clang++ configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVO_BUILD_FUZZERS=ON \
      -DLUMIVO_SANITIZE=address,undefined -DLUMIVO_BUILD_TESTS=OFF -DLUMIVO_BUILD_BENCH=OFF
    cmake --build build-fuzz -j"$jobs" --target lumivo_fuzzers
    fuzz/run.sh build-fuzz "${2:-600}"
    ;;
  soak)
    configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVO_BUILD_TESTS=ON -DLUMIVO_BUILD_BENCH=ON
    cmake --build build -j"$jobs" --target soak lumivo_test_plugins
    QT_QPA_PLATFORM=offscreen build/tests/app/soak "${2:-1800}"
    ;;
  package)
    configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVO_BUILD_TESTS=ON -DLUMIVO_BUILD_BENCH=ON
    cmake --build build -j"$jobs"
    rm -f build/package/lumivo_*.deb
    cpack --config build/CPackConfig.cmake
    echo "Installieren mit: sudo apt install ./$(ls build/package/lumivo_*.deb)"
    ;;
esac
