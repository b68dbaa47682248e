#!/usr/bin/env bash
# Sets up, builds and starts Vantrel. Arguments go to the program (default: the demo flight).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/deps.sh" run
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF >/dev/null
cmake --build "$root/build/release"
exec "$root/build/release/app/vantrel" "$@"
