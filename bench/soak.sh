#!/usr/bin/env bash
# The soak: the console panel on the demo flight at the 1 ms interval with tracking on, built with
# AddressSanitizer and UndefinedBehaviorSanitizer, for SECONDS (default 600) of real time, while a
# second process reads the live-track file continuously and samples the panel's memory.
#
#   bench/soak.sh [SECONDS]        BUILD_DIR=... to choose the build folder (default build-soak)
#
# Passes when every reading of the file is 736 bytes and well formed, resident memory stays flat
# after the warm-up, the panel ends cleanly (no sanitizer report, no leak) and removes its file.
set -euo pipefail

SECONDS_TO_RUN="${1:-600}"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-soak}"

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_SANITIZE=ON \
  -DVANTREL_WX=OFF >/dev/null
cmake --build "$BUILD_DIR" --target vantrel vantrel_soak_watch >/dev/null

WORK="$(mktemp -d "${TMPDIR:-/tmp}/vantrel_soak.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# ASan keeps freed memory in a quarantine of up to 256 MB by default, which would look like growth
# for the first minutes of a run that frees a little on every tick; a small quarantine makes the
# resident size settle quickly, so growth after the warm-up means memory really kept.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=2:detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# The panel runs a little longer than the watch, so the watch always sees it alive.
WAIT_S=$((SECONDS_TO_RUN + 5))
printf 'loop\ninterval .001\nset\ntrack\nwait %s\n' "$WAIT_S" \
  | "$BUILD_DIR/app/vantrel" --headless --sim demo >/dev/null 2>"$WORK/panel.err" &
PANEL=$!

WATCH_STATUS=0
"$BUILD_DIR/bench/vantrel_soak_watch" --pid "$PANEL" --file "$WORK/test_track_path.kml" \
  --seconds "$SECONDS_TO_RUN" || WATCH_STATUS=$?

PANEL_STATUS=0
wait "$PANEL" || PANEL_STATUS=$?

FAILED=0
if [ "$WATCH_STATUS" -ne 0 ]; then
  echo "soak: the live-track file or the memory check failed"
  FAILED=1
fi
if [ "$PANEL_STATUS" -ne 0 ] || grep -q -E "ERROR: (Address|Leak)Sanitizer|runtime error" "$WORK/panel.err"; then
  echo "soak: the panel ended with status $PANEL_STATUS or a sanitizer report:"
  head -40 "$WORK/panel.err"
  FAILED=1
fi
if [ -e "$WORK/test_track_path.kml" ]; then
  echo "soak: test_track_path.kml is still there after the panel ended"
  FAILED=1
fi
if [ "$FAILED" -eq 0 ]; then
  echo "soak: passed ($SECONDS_TO_RUN s at 1 ms with tracking on, under ASan+UBSan)"
fi
exit "$FAILED"
