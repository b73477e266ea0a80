#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every fuzzer of a fuzz build for a fixed time each, starting from the seed corpus in
# fuzz/corpus/<name>/ (left untouched: new inputs go to <build>/fuzz-corpus/<name>/), and prints
# each one's executions and coverage. Fails when a fuzzer finds a fault; the input that shows it
# is kept in <build>/fuzz-artifacts/.
#   fuzz/run.sh <build dir> <seconds per fuzzer> [names...]   (default: every fuzzer of the build)
set -euo pipefail
build=${1:?usage: fuzz/run.sh <build dir> <seconds per fuzzer>}
seconds=${2:?usage: fuzz/run.sh <build dir> <seconds per fuzzer>}
here=$(cd "$(dirname "$0")" && pwd)
shift 2
if [ $# -gt 0 ]; then names=("$@"); else read -r -a names < <(tr ';' ' ' < "$build/fuzz/fuzzers.txt"); fi
mkdir -p "$build/fuzz-artifacts"
failed=()
for name in "${names[@]}"; do
  work="$build/fuzz-corpus/$name"
  mkdir -p "$work"
  log="$build/fuzz-artifacts/$name.log"
  seeds=()
  if [ -d "$here/corpus/$name" ]; then seeds=("$here/corpus/$name"); fi
  echo "== fuzz_$name for ${seconds}s"
  status=0
  # Leak checking stays on; one input may take at most 10 s and 2 GiB.
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$name-" "$work" "${seeds[@]}" >"$log" 2>&1 || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9a-zA-Z]+' "$log" | tail -n1 || true)
  echo "   executions ${execs:-?}, ${cov:-no coverage line}, corpus files $(find "$work" -type f | wc -l)"
  if [ "$status" -ne 0 ]; then
    echo "   FAILED (exit $status): last lines of $log:"
    # The fuzzer's own message and the input, without libFuzzer's progress lines and stack frames.
    grep -vE '^#[0-9]|^ +#[0-9]+ |^INFO:|^NOTE:|^ {6}|^$' "$log" | tail -n 14 | sed 's/^/   | /'
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzers that found a fault: ${failed[*]}"
  exit 1
fi
echo "fuzzers: ${#names[@]} ran ${seconds}s each, no fault found"
