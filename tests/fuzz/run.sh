#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs each for a fixed time, starting from its seed corpus in tests/fuzz/corpus/<target>/.
# Fails as soon as a target crashes or breaks one of its properties; the input that did it is
# kept in the build folder (fuzz-artifacts/) and its path printed.
#
#   tests/fuzz/run.sh [SECONDS_EACH]      (default 10)
#   BUILD_DIR=...   the build folder (default build/fuzz)
#   TARGETS="dispatch format"   run only these
#   VANTREL_WERROR=ON   warnings in our code are errors (scripts/test.sh sets it)
set -euo pipefail

SECONDS_EACH="${1:-10}"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/fuzz}"
TARGETS="${TARGETS:-dispatch flightgear_packet xplane_datagram traffic_answer replay_file set_timer format export_name request}"
# clang and its fuzzer runtime come from the fuzz set of scripts/deps.sh (scripts/test.sh checks
# every set before it starts).
if [ -z "${CLANGXX:-}" ] && [ "${VANTREL_DEPS_CHECKED:-0}" != 1 ]; then
  bash "$ROOT/scripts/deps.sh" fuzz
fi
CLANGXX="${CLANGXX:-$(command -v clang++ || true)}"
if [ -z "$CLANGXX" ]; then
  echo "tests/fuzz/run.sh: clang++ is needed (Debian: $(bash "$ROOT/scripts/deps.sh" --list fuzz | tr '\n' ' '))" >&2
  exit 2
fi

echo "== configuring $BUILD_DIR"
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_CXX_COMPILER="$CLANGXX" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTREL_FUZZ=ON -DVANTREL_SANITIZE=ON -DVANTREL_WX=OFF -DVANTREL_BENCH=OFF -DVANTREL_WERROR="${VANTREL_WERROR:-OFF}"
BUILD_TARGETS=()
for t in $TARGETS; do BUILD_TARGETS+=("fuzz_$t"); done
cmake --build "$BUILD_DIR" ${VANTREL_JOBS:+-j "$VANTREL_JOBS"} --target "${BUILD_TARGETS[@]}"

ARTIFACTS="$BUILD_DIR/fuzz-artifacts"
SCRATCH="$(mktemp -d "${TMPDIR:-/tmp}/vantrel_fuzz.XXXXXX")"
trap 'rm -rf "$SCRATCH"' EXIT
mkdir -p "$ARTIFACTS"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

FAILED=()
for t in $TARGETS; do
  # New inputs go to a scratch folder; the committed seeds are only read.
  mkdir -p "$SCRATCH/$t" "$SCRATCH/work-$t"
  echo "== fuzz_$t for $SECONDS_EACH s"
  if (cd "$SCRATCH/work-$t" && "$BUILD_DIR/tests/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
        -artifact_prefix="$ARTIFACTS/$t-" "$SCRATCH/$t" "$ROOT/tests/fuzz/corpus/$t" 2>"$SCRATCH/$t.log"); then
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|^#[0-9]+.*DONE" "$SCRATCH/$t.log" | tr '\n' ' ' || true
    echo
  else
    echo "fuzz_$t FAILED:"
    grep -v "^#[0-9]" "$SCRATCH/$t.log" | tail -40
    FAILED+=("$t")
  fi
done

if [ "${#FAILED[@]}" -ne 0 ]; then
  echo "fuzzing found problems in: ${FAILED[*]} (inputs in $ARTIFACTS)"
  exit 1
fi
echo "fuzzing: all targets ran $SECONDS_EACH s each without a failure"
