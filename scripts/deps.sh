#!/usr/bin/env bash
# Makes sure the Debian packages a Vantrel command needs are installed, all in one round.
#   deps.sh SET...     SET is one or more of:
#     run      building and running the program (scripts/start.sh)
#     headless building and running it without the desktop window: no GTK or wxWidgets
#              (VANTREL_WX=OFF scripts/start.sh)
#     test     the test suite in the normal and the sanitizer build
#     windows  the Windows cross build and its tests under Wine (scripts/test-windows.sh)
#     fuzz     the fuzz targets (tests/fuzz/run.sh)
#   deps.sh --list SET...   prints the packages of those sets, one a line, and does nothing else
# As root it installs what is missing with apt-get, waiting for apt's lock when another apt runs;
# otherwise it prints one complete apt-get line for everything missing and fails.
# VANTREL_DEPS_LOG=FILE keeps apt's full output in FILE (scripts/test.sh puts it in build/logs/).
set -euo pipefail

# Other parts of the project add the packages they need to these arrays.
# The run set is what building and running the program takes and nothing else: these packages and
# what they depend on, without recommended ones (no node or npm: the live map page is assembled by
# CMake from files in the repository). The headless set is the program without its desktop
# window (the console panel, --serve, export), so no toolkit; the run set adds the desktop's
# wxWidgets, and librsvg2-common, which lets GTK draw its SVG icons and which the toolkit only
# recommends.
headless_packages=(cmake ninja-build g++ libcli11-dev libboost-dev libjs-leaflet)
run_packages=("${headless_packages[@]}" pkg-config libwxgtk3.2-dev librsvg2-common)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev gdal-bin gpsbabel libxml2-utils locales-all xvfb xauth xdotool openbox
               libx11-dev libgtk-3-dev x11-apps imagemagick chromium chromium-driver python3-selenium)
# g++ builds the icon tool for the build machine; googletest is GoogleTest's sources, built for
# Windows; nsis makes the installer; fonts-wine draws the dialogs; xvfb, xdotool and imagemagick
# run the window's test; libboost-dev's headers build the live server and libjs-leaflet its page,
# which libz-mingw-w64-dev's zlib inflates (the program holds it compressed); chromium,
# chromium-driver and python3-selenium show the page from the Windows program. These install
# without their recommended packages (Wine's other fonts and media frameworks are not needed).
windows_packages=(cmake ninja-build g++ libcli11-dev googletest g++-mingw-w64-x86-64-posix wine64 wine nsis fonts-wine
                  xvfb xdotool imagemagick libboost-dev libjs-leaflet libz-mingw-w64-dev chromium chromium-driver
                  python3-selenium)
# clang's libFuzzer and sanitizer runtimes are in libclang-rt-14-dev, not in clang itself.
fuzz_packages=(cmake ninja-build clang libclang-rt-14-dev)

list_only=0
if [ "${1:-}" = "--list" ]; then list_only=1; shift; fi
[ $# -eq 0 ] && set -- run

with_recommends=()
without_recommends=()
for set_name in "$@"; do
  case "$set_name" in
    run) without_recommends+=("${run_packages[@]}") ;;
    headless) without_recommends+=("${headless_packages[@]}") ;;
    test) with_recommends+=("${test_packages[@]}") ;;
    windows) without_recommends+=("${windows_packages[@]}") ;;
    fuzz) with_recommends+=("${fuzz_packages[@]}") ;;
    *) echo "usage: deps.sh [--list] run|headless|test|windows|fuzz..." >&2; exit 2 ;;
  esac
done

if [ "$list_only" -eq 1 ]; then
  printf '%s\n' "${with_recommends[@]}" "${without_recommends[@]}" | sort -u
  exit 0
fi

# What is missing, each package once; a package wanted by both groups installs with recommends.
# A package also counts as present when an installed one provides it (a virtual package).
provided="$(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null | awk -F'|' '/^ii/ {print $2}' |
            tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort -u)"
installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed' || grep -qx -- "$1" <<<"$provided"
}
missing_with=()
missing_without=()
for package in "${with_recommends[@]}"; do
  if ! installed "$package" && [[ " ${missing_with[*]} " != *" $package "* ]]; then
    missing_with+=("$package")
  fi
done
for package in "${without_recommends[@]}"; do
  if ! installed "$package" && [[ " ${missing_with[*]} ${missing_without[*]} " != *" $package "* ]]; then
    missing_without+=("$package")
  fi
done
count=$(( ${#missing_with[@]} + ${#missing_without[@]} ))
[ "$count" -eq 0 ] && exit 0

# One apt-get command per group; PREFIX is "" or "sudo ".
install_line() {
  local prefix="$1" line=""
  if [ ${#missing_with[@]} -gt 0 ]; then
    line="${prefix}apt-get install -y ${missing_with[*]}"
  fi
  if [ ${#missing_without[@]} -gt 0 ]; then
    [ -n "$line" ] && line="$line && "
    line="${line}${prefix}apt-get install -y --no-install-recommends ${missing_without[*]}"
  fi
  printf '%s\n' "$line"
}

# "1 package", "2 packages".
packages_word() { if [ "$1" -eq 1 ]; then echo "1 ${2:+$2 }package"; else echo "$1 ${2:+$2 }packages"; fi; }

if [ "$(id -u)" -ne 0 ]; then
  echo "Vantrel needs $(packages_word "$count" Debian) that $([ "$count" -eq 1 ] && echo is || echo are) not installed. As root, run:" >&2
  echo "  $(install_line "")" >&2
  if command -v sudo >/dev/null 2>&1; then
    echo "or with sudo:" >&2
    echo "  $(install_line "sudo ")" >&2
  fi
  exit 1
fi

log="${VANTREL_DEPS_LOG:-/dev/null}"
[ "$log" != /dev/null ] && mkdir -p "$(dirname "$log")" && : >"$log"

# Says once which process holds an apt or dpkg lock, if one does; apt then waits for it.
lock_holder() {
  local file inode pid
  for file in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock; do
    [ -e "$file" ] || continue
    inode="$(stat -c %i "$file")"
    pid="$(awk -v inode="$inode" '$2 == "POSIX" || $3 == "POSIX" { n = split($0, f, " "); for (i = 1; i <= n; i++) if (f[i] ~ ":" inode "$") { print f[i - 1]; exit } }' /proc/locks 2>/dev/null || true)"
    if [ -n "$pid" ]; then
      printf '%s %s (%s)\n' "$file" "$pid" "$(cat "/proc/$pid/comm" 2>/dev/null || echo '?')"
      return 0
    fi
  done
  return 1
}
wait_seconds=900
# Before each apt-get: says so when another apt holds a lock. apt-get install waits for it
# (DPkg::Lock::Timeout); apt-get update has no lock timeout of its own, so its wait is here.
wait_for_apt() {
  local holder waited=0
  holder="$(lock_holder)" || return 0
  set -- $holder
  echo "deps: another apt is running (process $2 $3 holds $1); waiting up to $((wait_seconds / 60)) min for it" >&2
  while [ "$1" = /var/lib/apt/lists/lock ] && [ "$waited" -lt "$wait_seconds" ] && holder="$(lock_holder)"; do
    set -- $holder
    sleep 5; waited=$((waited + 5))
  done
}

export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -o DPkg::Lock::Timeout="$wait_seconds")

# Reads apt's status lines (APT::Status-Fd) and prints a line for every tenth of the way of its
# downloading (unless QUIET_DOWNLOAD is 1) and its installing, and `... still running after N s`
# when it has said nothing for VANTREL_HEARTBEAT seconds (default 15), as every phase of the
# scripts does: unpacking and setting up a large package can take that long. Plain bash, a line
# at a time, like scripts/stage.sh's progress_filter.
apt_progress() {
  local quiet_download="$1" every="${VANTREL_HEARTBEAT:-15}" started=$SECONDS said=$SECONDS
  local line="" part kind percent what last="" step shown=0 eof=0
  while [ "$eof" -eq 0 ]; do
    if IFS= read -r -t 1 part; then
      line+="$part"
    elif [ $? -gt 128 ]; then
      # A time-out keeps what came of an unfinished line.
      line+="$part"
      if [ $((SECONDS - said)) -ge "$every" ]; then
        printf 'deps:   ... still running after %d s\n' $((SECONDS - started)) >&2
        said=$SECONDS
      fi
      continue
    else
      line+="$part"
      eof=1
    fi
    IFS=: read -r kind _ percent _ <<<"$line"
    line=""
    if [ "$kind" = pmstatus ] || { [ "$kind" = dlstatus ] && [ "$quiet_download" != 1 ]; }; then
      what=installing
      [ "$kind" = dlstatus ] && what=downloading
      percent="${percent%%.*}"
      step=$(( ${percent:-0} / 10 ))
      if [ "$what" != "$last" ] || [ "$step" -gt "$shown" ]; then
        printf 'deps:   %s %d%%\n' "$what" $((step * 10)) >&2
        shown=$step; last=$what; said=$SECONDS
      fi
    fi
  done
}

# Runs apt-get with ARGS: on a terminal with apt's own progress display (and a copy in the log),
# otherwise into the log, with a line for every tenth of the way and a heartbeat.
run_apt() {
  wait_for_apt
  if [ -t 1 ] && [ "$log" != /dev/null ] && command -v script >/dev/null 2>&1; then
    local quoted
    quoted="$(printf '%q ' "${apt[@]}" "$@")"
    script -qefa -c "$quoted" "$log"
  elif [ -t 1 ]; then
    "${apt[@]}" "$@"
  else
    local status
    set +e
    "${apt[@]}" -o APT::Status-Fd=3 "$@" 3>&1 >>"$log" 2>&1 | apt_progress "$([ "$1" = update ] && echo 1 || echo 0)"
    status="${PIPESTATUS[0]}"
    set -e
    if [ "$status" -ne 0 ]; then
      echo "deps: apt-get $* failed (exit $status):" >&2
      [ "$log" != /dev/null ] && tail -20 "$log" >&2
      return "$status"
    fi
  fi
}

# The installed packages with their versions, one a line, sorted: what apt installed or upgraded
# is the difference.
installed_list() {
  dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package} ${Version}\n' 2>/dev/null | awk '/^ii/ {print $2, $3}' |
    LC_ALL=C sort -k1,1
}
before="$(installed_list)"
echo "deps: installing $(packages_word "$count") and what they need (log: $log)..." >&2
echo "deps:   updating the package lists" >&2
run_apt update
# "N new packages" and, when apt would upgrade some too, "and M upgraded": what apt-get install
# ARGS would do, with what they need. apt's simulation writes "Inst NAME [OLD] (NEW ...)" for an
# upgrade and "Inst NAME (NEW ...)" for a new package.
would_install() {
  local plan new upgraded
  plan="$("${apt[@]}" -s install "$@" 2>/dev/null | grep '^Inst ' || true)"
  new="$(grep -vc '^Inst [^ ]* \[' <<<"$plan" || true)"
  upgraded="$(grep -c '^Inst [^ ]* \[' <<<"$plan" || true)"
  [ -n "$plan" ] || new=0
  printf '%s%s' "$(packages_word "$new" new)" "$([ "$upgraded" -eq 0 ] || echo " and $upgraded upgraded")"
}
if [ ${#missing_with[@]} -gt 0 ]; then
  echo "deps:   ${missing_with[*]}: $(would_install -y "${missing_with[@]}") with what they need" >&2
  run_apt install -y "${missing_with[@]}"
fi
if [ ${#missing_without[@]} -gt 0 ]; then
  echo "deps:   ${missing_without[*]} (without recommended packages):" \
    "$(would_install -y --no-install-recommends "${missing_without[@]}") with what they need" >&2
  run_apt install -y --no-install-recommends "${missing_without[@]}"
fi
# New: a name that was not installed before; upgraded: one installed before at another version.
after="$(installed_list)"
added="$(LC_ALL=C join -v 2 <(printf '%s\n' "$before") <(printf '%s\n' "$after") | grep -c . || true)"
upgraded="$(LC_ALL=C join <(printf '%s\n' "$before") <(printf '%s\n' "$after") | awk '$2 != $3' | grep -c . || true)"
echo "deps: $(packages_word "$added") installed$([ "$upgraded" -eq 0 ] || echo ", $upgraded upgraded")" >&2
