#!/usr/bin/env bash
# The slow repeat run: builds the Windows build as test-windows.sh does, then runs its tests RUNS
# times in a row pinned to two cores, as a small CI machine would run them, with two tests at a
# time. A line per run (passed, failed, seconds), the failed tests' output, and a totals line.
#   repeat-windows.sh [RUNS] [BUILD-DIR]   (default: 20 runs of build/windows)
#   VANTREL_CORES=LIST   the cores the tests run on, as taskset -c takes them (default: 0,1)
#   VANTREL_LOG_DIR=DIR  where each run's log and JUnit report go (default: build/logs/repeat-NAME,
#                        NAME the build folder's)
#   VANTREL_JOBS=N       parallel jobs of the build (default: every core)
# Exits 1 when any run had a failed test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-20}"
dir="${2:-$root/build/windows}"
cores="${VANTREL_CORES:-0,1}"
logs="${VANTREL_LOG_DIR:-$root/build/logs/repeat-$(basename "$dir")}"
jobs="${VANTREL_JOBS:-$(nproc 2>/dev/null || echo 2)}"
# shellcheck source=scripts/stage.sh
source "$root/scripts/stage.sh"
mkdir -p "$logs"

VANTREL_DEPS_LOG="$logs/deps.log" bash "$root/scripts/deps.sh" windows
configure_and_build windows "$dir" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DVANTREL_WX=OFF -DVANTREL_BENCH=OFF \
  -DVANTREL_WERROR=ON

failed_runs=0
times=()
for run in $(seq "$runs"); do
  started=$SECONDS
  status=0
  taskset -c "$cores" ctest --test-dir "$dir" --output-on-failure -j 2 --timeout 300 \
    --output-junit "$logs/repeat-$run-junit.xml" >"$logs/repeat-$run.log" 2>&1 || status=$?
  seconds=$((SECONDS - started))
  times+=("$seconds")
  read -r passed failures skipped <<<"$(junit_counts "$logs/repeat-$run-junit.xml")"
  phase "run $run/$runs on cores $cores: ${passed:-0} passed, ${failures:-?} failed, ${skipped:-0} skipped in $seconds s"
  if [ "$status" -ne 0 ]; then
    failed_runs=$((failed_runs + 1))
    junit_failures "$logs/repeat-$run-junit.xml"
  fi
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
phase "repeat: $runs runs, $failed_runs with a failed test; seconds per run: fastest ${sorted[0]}," \
  "median ${sorted[$((runs / 2))]}, slowest ${sorted[$((runs - 1))]}; logs in $logs"
[ "$failed_runs" -eq 0 ]
