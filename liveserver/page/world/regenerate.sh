#!/usr/bin/env bash
# Regenerates world-outline.json, the world outline the live map page embeds, from the npm
# packages package-lock.json names. The only place node and npm serve the page: the build reads
# the committed world-outline.json and needs neither (nor the network).
#   bash liveserver/page/world/regenerate.sh     (needs node and npm: apt-get install nodejs npm)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for tool in node npm; do
  command -v "$tool" >/dev/null || { echo "regenerate: needs $tool (apt-get install nodejs npm)" >&2; exit 2; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$here/package.json" "$here/package-lock.json" "$work/"
(cd "$work" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
node "$here/world-outline.js" "$work/outline.json" "$work/node_modules"
mv "$work/outline.json" "$here/world-outline.json"
echo "regenerate: wrote $here/world-outline.json ($(wc -c <"$here/world-outline.json") bytes)"
