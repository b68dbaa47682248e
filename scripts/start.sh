#!/usr/bin/env bash
# Sets up, builds and starts Vantrel. Arguments go to the program (default: the demo flight).
# Builds the program alone (no tests, no benchmarks), with the desktop window's module beside it
# in build/release/app/; full logs in build/logs/.
#   VANTREL_WX=OFF   without the desktop window: no GTK or wxWidgets installed or built (the
#                    console panel, --serve and export work as ever)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
logs="$root/build/logs"
jobs="${VANTREL_JOBS:-$(nproc 2>/dev/null || echo 2)}"
# shellcheck source=scripts/stage.sh
source "$root/scripts/stage.sh"
case "${VANTREL_WX:-ON}" in
  OFF) package_set=headless; wx=OFF ;;
  ON) package_set=run; wx=ON ;;
  *) echo "start.sh: VANTREL_WX is ON or OFF, not ${VANTREL_WX}" >&2; exit 2 ;;
esac
VANTREL_DEPS_LOG="$logs/deps.log" bash "$root/scripts/deps.sh" "$package_set"
configure_and_build start "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF -DVANTREL_BENCH=OFF \
  -DVANTREL_WX="$wx"
phase "starting build/release/app/vantrel${*:+ $*}"
exec "$root/build/release/app/vantrel" "$@"
