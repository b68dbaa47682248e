#!/usr/bin/env bash
# Sets up, builds and starts Vantrel. Arguments go to the program (default: the demo flight).
# Builds the program alone (no tests, no benchmarks); full logs in build/logs/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
logs="$root/build/logs"
jobs="${VANTREL_JOBS:-$(nproc 2>/dev/null || echo 2)}"
# shellcheck source=scripts/stage.sh
source "$root/scripts/stage.sh"
VANTREL_DEPS_LOG="$logs/deps.log" bash "$root/scripts/deps.sh" run
configure_and_build start "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF -DVANTREL_BENCH=OFF
phase "starting build/release/app/vantrel${*:+ $*}"
exec "$root/build/release/app/vantrel" "$@"
