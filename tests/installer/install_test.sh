#!/usr/bin/env bash
# The Windows installer under Wine, in a prefix of its own: a silent install puts the program, the
# uninstaller, FlightGear's protocol file, the five Start menu entries, the working folder, the
# program folder on the machine's PATH and the Add/Remove Programs entry in place, and the
# installed program starts (by name, through the PATH, too); a silent uninstall then leaves no file
# and no registry key of ours and the rest of the PATH as it was, but keeps a file the user wrote
# in the working folder. A PATH too long to edit safely is left alone, and near that limit the
# installer adds the entry only where the uninstaller can take it out.
#   install_test.sh WINE-RUN ARCH SETUP-EXE WORK-DIR EXE [CONSOLE-EXE]
# WINE-RUN is cmake/wine-run.sh, ARCH win64 or win32, EXE the built vantrel.exe, CONSOLE-EXE the
# built console twin when there is one. WORK-DIR is emptied and holds the prefix and a home folder.
set -euo pipefail
wine_run="$1" arch="$2" setup="$3" work="$4" exe="$5" console="${6:-}"
version="1.0.0.1"
protocol="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/res/flightgear/Protocol/vantrel.xml"
environment_key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantrel'

fail() { echo "FAIL: $*" >&2; exit 1; }

# A fresh prefix each run, and a home folder of its own: Wine links the Windows user's folders to
# $HOME and puts its menu entries for Start menu shortcuts there.
export WINEPREFIX="$work/wine" VANTREL_WINEPREFIX="$work/wine"
# The prefix's server, kept up while the test runs (wine-run.sh says why); a run that was stopped
# may have left the last one up.
[ ! -d "$WINEPREFIX" ] || "$wine_run" "$WINEPREFIX" "$arch" --server-down
rm -rf "$work"
mkdir -p "$work/home"
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
wine() { "$wine_run" "$WINEPREFIX" "$arch" "$@"; }
"$wine_run" "$WINEPREFIX" "$arch" --server-up
trap '"$wine_run" "$WINEPREFIX" "$arch" --server-down' EXIT
# Runs a program and returns when it and every program it started have ended: the uninstaller
# copies itself to the temporary folder, starts the copy and returns at once, and the copy does the
# work. VANTREL_WAIT_ALL is vantrel_wait_all.exe (WaitAll.cpp).
wine_and_wait() { wine "${VANTREL_WAIT_ALL:?the path of vantrel_wait_all.exe}" "$@"; }
# Writes the registry to disk: the prefix's server does so as it ends (its programs with it); a
# new one is started for what follows. Wine forgets the menu entries of deleted shortcuts when a
# session starts (wineboot runs winemenubuilder -r): with the server kept up, that is done here.
registry_to_disk() {
  wine_and_wait winemenubuilder.exe -r
  "$wine_run" "$WINEPREFIX" "$arch" --server-down
  "$wine_run" "$WINEPREFIX" "$arch" --server-up
}

wine cmd /c exit
drive_c="$WINEPREFIX/drive_c"
user_dir="$(find "$drive_c/users" -mindepth 1 -maxdepth 1 ! -name Public | head -n 1)"
[ -d "$user_dir" ] || fail "no user folder in $drive_c/users"
# A real Documents folder, as on Windows, in place of Wine's link to $HOME.
rm -f "$user_dir/Documents" && mkdir "$user_dir/Documents"
user_win="C:\\users\\$(basename "$user_dir")"

# A 32-bit build installs to the 32-bit Program Files folder, which a 64-bit prefix names "(x86)".
program_files="Program Files"
if [ "$arch" = win32 ] && [ -d "$drive_c/Program Files (x86)" ]; then program_files="Program Files (x86)"; fi
install_dir="$drive_c/$program_files/Vantrel"
install_win="C:\\$program_files\\Vantrel"
start_menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
working_dir="$user_dir/Documents/Vantrel"
working_win="$user_win\\Documents\\Vantrel"

# Fails unless one of the strings stored in the shortcut file ends with TEXT. The target's path is
# stored in 8-bit characters; the arguments, the working folder (and the icon's path) in UTF-16.
expect_in_shortcut() {
  local link="$1" what="$2" text="$3" encoding=s line
  [ "$what" = target ] || encoding=l
  while IFS= read -r line; do
    [[ "$line" == *"$text" ]] && return 0
  done < <(strings -a -e "$encoding" "$link")
  fail "$(basename "$link"): no $what \"$text\""
}

install_and_check() {
  wine "$setup" /S || fail "the silent install exited with $?"
  cmp -s "$exe" "$install_dir/vantrel.exe" || fail "$install_dir/vantrel.exe is not the built program"
  if [ -n "$console" ]; then
    cmp -s "$console" "$install_dir/$(basename "$console")" || fail "the console twin is not installed"
  fi
  [ -f "$install_dir/uninstall.exe" ] || fail "no uninstall.exe"
  [ -d "$working_dir" ] || fail "no working folder $working_dir"

  cmp -s "$protocol" "$install_dir/FlightGear/Protocol/vantrel.xml" || fail "no FlightGear\\Protocol\\vantrel.xml beside the program"

  local link
  for link in "Vantrel.lnk:--sim simconnect" "Vantrel demo flight.lnk:--sim demo" \
              "Vantrel for FlightGear.lnk:--sim flightgear" "Vantrel for X-Plane.lnk:--sim xplane" \
              "Vantrel with live map.lnk:--sim simconnect --serve --open"; do
    local file="$start_menu/${link%%:*}"
    [ -f "$file" ] || fail "no Start menu entry $file"
    expect_in_shortcut "$file" target "$install_win\\vantrel.exe"
    expect_in_shortcut "$file" arguments "${link#*:}"
    expect_in_shortcut "$file" "working folder" "$working_win"
  done

  local values
  values="$(wine reg query "$uninstall_key")" || fail "no uninstall key $uninstall_key"
  local value
  for value in "DisplayName    REG_SZ    Vantrel" "DisplayVersion    REG_SZ    $version" \
               "Publisher    REG_SZ" "DisplayIcon    REG_SZ    $install_win\\vantrel.exe,0" \
               "UninstallString    REG_SZ    \"$install_win\\uninstall.exe\"" \
               "QuietUninstallString    REG_SZ    \"$install_win\\uninstall.exe\" /S" \
               "InstallLocation    REG_SZ    $install_win" "EstimatedSize    REG_DWORD" \
               "NoModify    REG_DWORD    0x1" "NoRepair    REG_DWORD    0x1"; do
    grep -qF -- "$value" <<<"$values" || fail "uninstall key lacks \"$value\":"$'\n'"$values"
  done

  local program
  for program in vantrel.exe ${console:+"$(basename "$console")"}; do
    local output
    output="$(wine "$install_win\\$program" --version | tr -d '\r')"
    [ "$output" = "Vantrel $version" ] || fail "$program --version printed \"$output\""
  done
}

# The machine's Path, and setting it as another program would.
machine_path() { wine reg query "$environment_key" /v Path | tr -d '\r' | sed -n 's/^ *Path *REG_[A-Z_]*SZ *//p'; }
set_machine_path() { wine reg add "$environment_key" /v Path /t REG_EXPAND_SZ /d "$1" /f >/dev/null; }

# The program by its name alone, in the working folder, from cmd: found through the PATH.
expect_on_path() {
  local output
  output="$(wine cmd /c "cd /d $working_win && vantrel --version" | tr -d '\r')"
  [ "$output" = "Vantrel $version" ] || fail "vantrel --version through the PATH printed \"$output\""
}

uninstall() {
  wine_and_wait "$install_win\\uninstall.exe" /S || fail "the silent uninstall exited with $?"
}

# Fails when a file or folder named after us is left anywhere on drive C:, other than the ones
# given, or our uninstall key (or any key naming us) is left in the registry.
expect_nothing_of_ours_but() {
  local left
  left="$(find "$drive_c" -iname '*vantrel*' | sort)"
  local expected
  expected="$(printf '%s\n' "$@" | sed '/^$/d' | sort)"
  [ "$left" = "$expected" ] || fail "left after uninstalling:"$'\n'"${left:-nothing}"$'\n'"expected:"$'\n'"${expected:-nothing}"
  if wine reg query "$uninstall_key" >/dev/null 2>&1; then fail "the uninstall key is still there"; fi
  registry_to_disk
  if grep -il vantrel "$WINEPREFIX"/*.reg; then fail "the registry still names Vantrel"; fi
}

# Wine's own PATH: the program folder goes at its end, and only it comes out again.
path_before="$(machine_path)"
[ -n "$path_before" ] || fail "no machine Path in a fresh prefix"
install_and_check
[ "$(machine_path)" = "$path_before;$install_win" ] || fail "the machine Path after installing is $(machine_path)"
expect_on_path
uninstall
[ "$(machine_path)" = "$path_before" ] || fail "the machine Path after uninstalling is $(machine_path), not $path_before"
expect_nothing_of_ours_but

# The user's files in the working folder stay, and with them the folder. A Path that ends with a
# separator gets none added, and what another program added meanwhile stays.
set_machine_path 'C:\windows\system32;C:\Tools;'
install_and_check
[ "$(machine_path)" = "C:\\windows\\system32;C:\\Tools;$install_win" ] || fail "the machine Path after installing is $(machine_path)"
set_machine_path "$(machine_path);D:\\Later"
printf 'a placemark of the user\r\n' >"$working_dir/test_.kml"
uninstall
[ "$(machine_path)" = 'C:\windows\system32;C:\Tools;D:\Later' ] || fail "the machine Path after uninstalling is $(machine_path)"
expect_nothing_of_ours_but "$working_dir"
[ "$(cat "$working_dir/test_.kml")" = $'a placemark of the user\r' ] || fail "the user's test_.kml changed"

# Near the limit, installer and uninstaller agree: a Path the installer adds to is one the
# uninstaller can take the entry out of again. Each row: the Path's length before, and whether the
# install adds the entry.
path_of_length() {
  local start="C:\\windows\\system32;C:\\" pad
  pad="$(printf '%*s' "$(($1 - ${#start}))" '' | tr ' ' x)"
  printf '%s%s' "$start" "$pad"
}
limit=$((1024 - 3 - ${#install_win}))  # the longest Path that takes the separator, the entry and a null
for row in "972:added" "984:added" "996:added" "$limit:added" "$((limit + 1)):left"; do
  before="$(path_of_length "${row%%:*}")"
  set_machine_path "$before"
  wine "$setup" /S || fail "the silent install with a Path of ${row%%:*} exited with $?"
  case "${row#*:}" in
    added) [ "$(machine_path)" = "$before;$install_win" ] || fail "a Path of ${row%%:*}: the entry was not added" ;;
    left) [ "$(machine_path)" = "$before" ] || fail "a Path of ${row%%:*} was changed by the install" ;;
  esac
  uninstall
  [ "$(machine_path)" = "$before" ] || fail "a Path of ${row%%:*}: after uninstalling it is $(machine_path)"
done

# A Path that grew past the limit after the install: the uninstaller leaves the entry, keeps its
# record and itself, says so in uninstall.log and by exit code 2; once the Path is short again, a
# second run finishes.
before="$(path_of_length 990)"
set_machine_path "$before"
wine "$setup" /S || fail "the silent install exited with $?"
set_machine_path "$before;$install_win;D:\\Later"
# In place, so that its exit code is the one seen here: _?= takes the folder without quotes,
# which only a batch file passes on as typed (a batch file also waits for the program).
printf '"%s\\uninstall.exe" /S _?=%s\r\nexit /b %%errorlevel%%\r\n' "$install_win" "$install_win" >"$drive_c/uninstall-in-place.bat"
status=0
wine cmd /c 'C:\uninstall-in-place.bat' || status=$?
rm -f "$drive_c/uninstall-in-place.bat"
[ "$status" -eq 2 ] || fail "the uninstall that left its entry exited with $status, not 2"
[ "$(machine_path)" = "$before;$install_win;D:\\Later" ] || fail "a Path too long to edit was changed by the uninstall"
wine reg query "$uninstall_key" /v VantrelPathEntry >/dev/null 2>&1 || fail "the record of the entry left on the Path was dropped"
[ -f "$install_dir/uninstall.exe" ] || fail "the uninstaller that left its entry is gone"
grep -q "was not taken out of it" "$install_dir/uninstall.log" || fail "uninstall.log does not say the entry was left"
set_machine_path "$before;$install_win"
uninstall
[ "$(machine_path)" = "$before" ] || fail "the second uninstall left the Path as $(machine_path)"
[ ! -e "$install_dir" ] || fail "the second uninstall left $install_dir"

# A Path longer than the installer can hold is never cut: left as it was, by both.
long_path="C:\\windows\\system32$(printf ';C:\\a-long-folder-name-%03d' $(seq 40))"
set_machine_path "$long_path"
install_and_check
[ "$(machine_path)" = "$long_path" ] || fail "a Path too long to edit was changed by the install"
uninstall
[ "$(machine_path)" = "$long_path" ] || fail "a Path too long to edit was changed by the uninstall"
rm -rf "$working_dir"
expect_nothing_of_ours_but
echo "installer: install, start, PATH and uninstall passed"
