#!/usr/bin/env bash
# Cross-compiles Vantrel for 64-bit Windows with Debian's mingw-w64 and runs the whole test suite
# under Wine. Installs the Debian packages it needs when they are missing (as root with apt-get;
# otherwise it prints the apt-get line and stops).
#   test-windows.sh [BUILD-DIR]    (default: build/windows; its wine/ holds the Wine prefix)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build/windows}"
jobs="$(nproc 2>/dev/null || echo 2)"

# g++ builds the icon tool for this machine; googletest is GoogleTest's sources, built for Windows.
packages=(cmake ninja-build g++ libcli11-dev googletest g++-mingw-w64-x86-64-posix wine64 wine)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "The Windows build needs these Debian packages; install them with:" >&2
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
fi

cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DVANTREL_WX=OFF -DVANTREL_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
