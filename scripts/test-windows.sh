#!/usr/bin/env bash
# Cross-compiles Vantrel for 64-bit Windows with Debian's mingw-w64 and runs the whole test suite
# under Wine. Installs the Debian packages it needs when they are missing (as root with apt-get;
# otherwise it prints the apt-get line and stops). Our own code builds with warnings as errors.
#   test-windows.sh [BUILD-DIR]    (default: build/windows; its wine/ holds the Wine prefix)
#   VANTREL_LOG_DIR=DIR   where the logs and the JUnit report go (default: build/logs)
#   VANTREL_JOBS=N        parallel jobs (default: every core)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build/windows}"
logs="${VANTREL_LOG_DIR:-$root/build/logs}"
jobs="${VANTREL_JOBS:-$(nproc 2>/dev/null || echo 2)}"
# shellcheck source=scripts/stage.sh
source "$root/scripts/stage.sh"

# scripts/test.sh has checked every package of its stages before the first one.
if [ "${VANTREL_DEPS_CHECKED:-0}" != 1 ]; then
  VANTREL_DEPS_LOG="$logs/deps.log" bash "$root/scripts/deps.sh" windows
fi

configure_and_build windows "$dir" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DVANTREL_WX=OFF -DVANTREL_BENCH=OFF \
  -DVANTREL_WERROR=ON
status=0
run_ctest windows "$dir" || status=$?
if [ "${VANTREL_DEPS_CHECKED:-0}" != 1 ]; then
  read -r passed failures skipped <<<"$(junit_counts "$logs/windows-junit.xml")"
  phase "Windows build under Wine: ${passed:-0} passed, ${failures:-0} failed, ${skipped:-0} skipped"
  junit_skips "$logs/windows-junit.xml" | sed 's/\t/: /; s/^/  skipped: /'
fi
exit "$status"
