#!/usr/bin/env bash
# The stage scripts' progress filter (scripts/stage.sh): each line it prints must come out as soon
# as the line that causes it goes in, before the next one is written (a filter that reads its pipe
# in blocks, as mawk does, holds them all back to the end), and a silence gets a heartbeat line.
#   progress_filter_test.sh REPOSITORY
set -euo pipefail
# shellcheck source=scripts/stage.sh
source "$1/scripts/stage.sh"

failed=0
fail() { echo "FAILED: $*"; failed=1; }

# Feeds each "INPUT|EXPECTED" row to a running filter and waits for EXPECTED (a glob pattern)
# before the next row; an empty EXPECTED means the row prints nothing (the next row's line shows
# it), and the INPUT "(silence)" writes nothing and waits for the heartbeat (every 2 s here).
feed() {
  local name="$1" row input expected got; shift
  coproc FILTER { VANTREL_HEARTBEAT=2 progress_filter; }
  for row in "$@"; do
    input="${row%%|*}"
    expected="${row#*|}"
    [ "$input" = "(silence)" ] || printf '%s\n' "$input" >&"${FILTER[1]}"
    [ -n "$expected" ] || continue
    if ! IFS= read -r -t 5 got <&"${FILTER[0]}"; then
      fail "$name: nothing came out within 5 s of \"$input\" (wanted \"$expected\")"
      break
    fi
    # shellcheck disable=SC2053
    [[ "$got" == $expected ]] || fail "$name: after \"$input\" came \"$got\", wanted \"$expected\""
  done
  exec {FILTER[1]}>&-
  wait "$FILTER_PID" 2>/dev/null || true
}

feed "ninja build" \
  "[1/4] Building CXX object app/CMakeFiles/vantrel.dir/main.cpp.o|    20% (1/4)" \
  "[2/4] Building CXX object kml/CMakeFiles/vantrel_kml.dir/TrackFile.cpp.o|    50% (2/4)" \
  "In file included from a note the compiler printed|" \
  "[3/4] Building CXX object panel/CMakeFiles/vantrel_panel.dir/PanelDlg.cpp.o|    70% (3/4)" \
  "[4/4] Linking CXX executable app/vantrel|    100% (4/4)" \
  "(silence)|    ... still running after [0-9]* s (at 4/4)"

feed "ctest and a nested script's phases" \
  "== fuzz_dispatch for 10 s|    fuzz_dispatch for 10 s" \
  "      Start  1: Replay.OneRow|" \
  " 1/3 Test  #1: Replay.OneRow ....................   Passed    0.01 sec|    30% (1/3)" \
  " 3/3 Test  #3: Replay.TwoRows ...................   Passed    0.01 sec|    100% (3/3)"

[ "$failed" -eq 0 ] && echo "progress filter: every line came out as its input went in"
exit "$failed"
