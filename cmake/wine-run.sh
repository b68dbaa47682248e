#!/bin/sh
# Runs a Windows program under Wine for the cross build: wine-run.sh PREFIX ARCH PROGRAM [ARGS...],
# ARCH win64 (wine64) or win32 (Debian's wine32). The Wine prefix is the build's own (PREFIX, or
# $VANTREL_WINEPREFIX when set), made on first use without Mono or Gecko; Wine's own messages are
# silenced so a program's output is its own.
#   wine-run.sh PREFIX ARCH --server-up     makes the prefix and starts its Wine server, kept up
#                                           until --server-down (the test run's fixture)
#   wine-run.sh PREFIX ARCH --server-down   ends the prefix's programs and its server, which
#                                           writes the registry to disk first
# Wine's programs run without address space randomization (setarch -R): Wine's loader sits at a
# fixed address and Linux puts the heap at a random distance above it, now and then right where
# Wine needs its shared user data page, and the program dies before it starts ("failed to map the
# shared user data: c0000018", silent under WINEDEBUG=-all), about once in a few thousand starts.
# Why a server kept up: Debian's wineserver, as a program starts it, exits as soon as the prefix
# has no program left (-p0), and a program that starts while it is going away dies with "wine
# client error:0: recvmsg: Connection reset by peer". Programs that start one after another, or
# two at a time, meet that moment sooner or later; a server started once with -p never goes away.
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

# Makes the prefix unless it is there. Several programs may start at once on a new prefix: one
# makes it, the others wait.
make_prefix() {
  [ ! -f "$prefix/system.reg" ] || return 0
  (
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
      setarch -R "$wine" wineboot --init >/dev/null 2>&1 || true
    fi
  ) 9>"$prefix.lock"
}

# Waits until the prefix's server has ended. A server that a program started ends with its
# programs; one still up after $1 s was left up by a run that was stopped (or its programs hang),
# and is ended with its programs.
end_server_within() {
  if ! timeout "$1" wineserver -w; then
    wineserver -k 2>/dev/null || true
    wineserver -w
  fi
}

# Whether the prefix's desktop (explorer.exe /desktop) runs.
desktop_up() {
  for proc in /proc/[0-9]*; do
    case "$(tr '\0' ' ' 2>/dev/null <"$proc/cmdline")" in
      *"explorer.exe /desktop"*) grep -qzxF "WINEPREFIX=$prefix" "$proc/environ" 2>/dev/null && return 0 ;;
    esac
  done
  return 1
}

case "${1:-}" in
  --server-up)
    # The server started here must be the prefix's only one.
    end_server_within 30
    # A new prefix is made by an ordinary server, which ends with wineboot's programs: programs
    # that start on a server kept up from the prefix's first moment hang.
    make_prefix
    end_server_within 60
    # Debian's wineserver script passes -p0 first; the -p after it wins. The server keeps no
    # descriptor of the caller's (ctest would wait for its output to end).
    wineserver -p </dev/null >/dev/null 2>&1 || { echo "wine-run.sh: wineserver -p failed for $prefix" >&2; exit 1; }
    # The prefix's services and its desktop, started here with none of a test's descriptors:
    # Wine starts them when a program first needs them, with that program's standard error, and
    # they would hold it open for the whole run (ctest waits for the end of a test's output).
    setarch -R "$wine" wineboot </dev/null >/dev/null 2>&1 || true
    setarch -R "$wine" explorer.exe /desktop </dev/null >/dev/null 2>&1 &
    for _ in $(seq 300); do
      desktop_up && exit 0
      sleep 0.1
    done
    echo "wine-run.sh: the desktop of $prefix did not start" >&2
    exit 1
    ;;
  --server-down)
    wineserver -k 2>/dev/null || true
    wineserver -w
    exit 0
    ;;
esac
make_prefix
exec setarch -R "$wine" "$@"
