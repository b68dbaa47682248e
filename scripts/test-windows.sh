#!/usr/bin/env bash
# Cross-compiles Vantrel for 64-bit Windows with Debian's mingw-w64 and runs the whole test suite
# under Wine. Installs the Debian packages it needs when they are missing (as root with apt-get;
# otherwise it prints the apt-get line and stops).
#   test-windows.sh [BUILD-DIR]    (default: build/windows; its wine/ holds the Wine prefix)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build/windows}"
jobs="$(nproc 2>/dev/null || echo 2)"

bash "$root/scripts/deps.sh" windows

cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DVANTREL_WX=OFF -DVANTREL_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
