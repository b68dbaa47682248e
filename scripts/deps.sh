#!/usr/bin/env bash
# Makes sure the Debian packages Vantrel needs are installed.
#   deps.sh run    what building and running the program needs
#   deps.sh test   that, plus what the test suite needs
#   deps.sh windows  what the Windows cross build and its tests under Wine need
# As root it installs what is missing with apt-get; otherwise it prints the apt-get line and fails.
set -euo pipefail

run_packages=(cmake ninja-build g++ pkg-config libcli11-dev libwxgtk3.2-dev libcpp-httplib-dev nodejs npm libjs-leaflet)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev gdal-bin locales-all xvfb xauth xdotool openbox
               x11-apps imagemagick clang libclang-rt-14-dev chromium chromium-driver python3-selenium)

# g++ builds the icon tool for the build machine; googletest is GoogleTest's sources, built for
# Windows.
windows_packages=(cmake ninja-build g++ libcli11-dev googletest g++-mingw-w64-x86-64-posix wine64 wine)

# Wine's recommended packages (fonts, media frameworks) are not needed for console programs.
apt_options=()
case "${1:-run}" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${run_packages[@]}" "${test_packages[@]}") ;;
  windows) wanted=("${windows_packages[@]}"); apt_options=(--no-install-recommends) ;;
  *) echo "usage: deps.sh run|test|windows" >&2; exit 2 ;;
esac

# A package also counts as present when an installed one provides it (a nodejs that brings npm).
provided="$(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null | awk -F'|' '/^ii/ {print $2}' |
            tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort -u)"
missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' &&
     ! grep -qx -- "$package" <<<"$provided"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${apt_options[@]}" "${missing[@]}" >/dev/null
else
  echo "Vantrel needs these Debian packages; install them with:" >&2
  echo "  sudo apt-get install -y ${apt_options[*]} ${missing[*]}" >&2
  exit 1
fi
