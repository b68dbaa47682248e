#!/bin/sh
# Runs a Windows program under Wine for the cross build: wine-run.sh PREFIX ARCH PROGRAM [ARGS...],
# ARCH win64 (wine64) or win32 (Debian's wine32). The Wine prefix is the build's own (PREFIX, or
# $VANTREL_WINEPREFIX when set), made on first use without Mono or Gecko; Wine's own messages are
# silenced so a program's output is its own.
set -e
prefix="${VANTREL_WINEPREFIX:-$1}"
arch="$2"
shift 2
case "$arch" in
  win64) wine=/usr/lib/wine/wine64 ;;
  win32) wine=/usr/lib/wine/wine ;;
  *) echo "wine-run.sh: ARCH is win64 or win32, not $arch" >&2; exit 2 ;;
esac
if [ ! -x "$wine" ]; then
  echo "wine-run.sh: $wine is missing (Debian: apt-get install $([ "$arch" = win64 ] && echo wine64 || echo wine32:i386))" >&2
  exit 127
fi
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# No window of Wine's own (a crash dialog, for instance) may wait for a user.
export DISPLAY=
mkdir -p "$prefix"
if [ ! -f "$prefix/system.reg" ]; then
  # Several programs may start at once on a new prefix: one makes it, the others wait.
  (
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
      "$wine" wineboot --init >/dev/null 2>&1 || true
    fi
  ) 9>"$prefix.lock"
fi
exec "$wine" "$@"
