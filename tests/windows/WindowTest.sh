#!/usr/bin/env bash
# The Windows program's window end to end under Wine, driven as a user would with real mouse and
# keyboard events (xdotool) on a private Xvfb display: Wine runs in a virtual desktop of its own
# prefix, so its windows are drawn and placed by Wine alone, with no window manager.
#   WindowTest.sh WINE PROGRAM CONSOLE-PROGRAM PROBE WORK-DIR
# WINE is wine64 (or wine for a 32-bit build), PROGRAM vantrel.exe, CONSOLE-PROGRAM its console
# twin vantrel.com, PROBE vantrel_window_probe.exe
# (which lists a window's controls and where they are), WORK-DIR a folder of the build for the
# prefix, the runs and windows-panel.png, a screenshot of the panel while tracking.
set -euo pipefail
wine="$1"; program="$2"; console_program="$3"; probe="$4"; work="$5"
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "WindowTest.sh: $tool is missing (Debian: xvfb xdotool imagemagick)"; exit 1; }
done

export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
step() { echo "-- ${SECONDS}s: $*"; }
fail() { echo "FAILED: $*" >&2; [ -n "${DISPLAY:-}" ] && import -display "$DISPLAY" -window root "$work/failure.png" 2>/dev/null; exit 1; }

# ---- A private display and the Wine prefix with its virtual desktop ----
xvfb_pid=""; program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  # The prefix's programs and its server.
  wineserver -k 2>/dev/null || true
  wineserver -w
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
mkdir -p "$work"
# Xvfb picks a free display and writes its number once it accepts connections.
rm -f "$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do grep -q . "$work/display" 2>/dev/null && break; sleep 0.1; done
grep -q . "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

# A server that a program starts goes away as soon as the prefix has no program left, and a
# program starting at that moment dies ("wine client error:0: recvmsg: Connection reset by peer"):
# the prefix is made by one program, and the test's programs run on a server kept up until the
# end. A run that was stopped may have left one up: it is ended first.
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true
wineserver -w
if ! grep -q '"Desktop"="Default"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  step "making the Wine prefix"
  # Wine makes the prefix before it runs the first program, here the two keys of a virtual
  # desktop: every window of the prefix inside one X window.
  "$wine" cmd /c 'reg add HKCU\Software\Wine\Explorer /v Desktop /d Default /f & reg add HKCU\Software\Wine\Explorer\Desktops /v Default /d 1024x768 /f' >/dev/null 2>&1
  # The desktop that was started has no virtual desktop yet: the next programs must start a new
  # one, so the prefix is left to shut down (and write its registry) first.
  wineserver -w
fi
# Debian's wineserver script passes -p0 first; the -p after it wins.
wineserver -p </dev/null >/dev/null 2>&1

# Debian's Wine looks for its own fonts (fonts-wine: Tahoma for the dialog font, Marlett for the
# title bar's boxes) in the prefix's Fonts folder, which wineboot leaves empty here.
fonts="$WINEPREFIX/drive_c/windows/Fonts"
if [ -d /usr/share/wine/fonts ] && [ -d "$fonts" ] && [ ! -e "$fonts/tahoma.ttf" ]; then
  cp /usr/share/wine/fonts/* "$fonts/"
fi

# ---- What the test sees and does ----
# The probe's lines for the visible windows titled $1.
windows() { "$wine" "$probe" "$1" 2>/dev/null | tr -d '\r'; }
# Waits until `$2...` succeeds, for at most $1 seconds.
wait_for() {
  local seconds="$1"; shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.3
  done
}
# Field $3 of control $2 in the probe's listing $1 (fields: see WindowProbe.cpp).
field() { awk -F'\t' -v id="$2" -v n="$3" '$1 == "control" && $2 == id { print $n; exit }' <<<"$1"; }
centre() { echo "$(field "$1" "$2" 6) $(field "$1" "$2" 7)"; }
click() { xdotool mousemove $1 $2 sleep 0.1 click 1; }
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
enabled() { [ "$(field "$(windows Vantrel)" "$1" 4)" = 1 ]; }
has_text() { windows "$1" | awk -F'\t' -v t="$2" '$1 == "control" && index($12, t) { found = 1 } END { exit !found }'; }
no_text() { ! has_text "$@"; }
gone() { [ -z "$(windows "$1")" ]; }
panel_found() { xdotool search --name '^Vantrel$' >/dev/null 2>&1; }

# Starts program $2 in a fresh folder $1 with the arguments after them; waits for its panel.
start() {
  local dir="$1" exe="$2"; shift 2
  rm -rf "$dir"; mkdir -p "$dir"
  (cd "$dir" && exec "$wine" "$exe" "$@" >stdout.txt 2>stderr.txt) &
  program_pid=$!
  wait_for 60 panel_found || fail "no window titled Vantrel appeared (xdotool search --name)"
  wait_for 20 has_text Vantrel "Loop" || fail "the panel's controls did not appear"
}
finish() {
  local seconds=0
  while kill -0 "$program_pid" 2>/dev/null; do
    [ $seconds -lt 100 ] || fail "the program did not end"
    sleep 0.2; seconds=$((seconds + 1))
  done
  wait "$program_pid" || fail "the program ended with status $?"
  program_pid=""
}

# ---- The demo flight: loop, track, tilt, the timer's limits, About, the close box ----
run="$work/demo"
step "vantrel.exe --sim demo"
start "$run" "$program" --sim demo
panel="$(windows Vantrel)"
click $(centre "$panel" 1000)                     # Loop
wait_for 10 enabled 1008 || fail "Track Path was not enabled by Loop"
click $(centre "$panel" 1008)                     # Track Path
track="$run/test_track_path.kml"
track_is_736() { [ "$(size_of "$track")" -eq 736 ]; }
wait_for 10 track_is_736 || fail "no 736-byte live file after Track Path (size $(size_of "$track"))"
tilt() { dd if="$track" bs=1 skip=583 count=5 2>/dev/null; }
[ "$(tilt)" = "00.00" ] || fail "the live file's tilt is $(tilt) before any drag"

step "dragging the tilt slider"
wait_for 10 enabled 1009 || fail "the tilt slider was not enabled by Track Path"
read -r left top right bottom <<<"$(field "$panel" 1009 8) $(field "$panel" 1009 9) $(field "$panel" 1009 10) $(field "$panel" 1009 11)"
y=$(((top + bottom) / 2)); x=$((left + 9))         # the thumb stands at the left end (0)
xdotool mousemove $x $y sleep 0.1 mousedown 1
for step_x in 20 40 60 80 100 120 140; do xdotool mousemove $((x + step_x)) $y sleep 0.05; done
xdotool mouseup 1
position="$(field "$(windows Vantrel)" 1009 5)"
[ "$position" -gt 0 ] || fail "the drag did not move the tilt slider"
expected="$(printf '%05.2f' "$(awk -v p="$position" 'BEGIN { printf "%.2f", p / 100 }')")"
tilt_is() { [ "$(tilt)" = "$1" ]; }
wait_for 5 tilt_is "$expected" || fail "byte 583 reads $(tilt), not $expected (slider at $position), after the next tick"
[ "$(size_of "$track")" -eq 736 ] || fail "the live file changed size"
# The panel alone, as the probe places it on the virtual desktop.
read -r l t r b <<<"$(awk -F'\t' '$1 == "window" { print $7, $8, $9, $10; exit }' <<<"$panel")"
import -display "$DISPLAY" -window root -crop "$((r - l))x$((b - t))+$l+$t" +repage "$work/windows-panel.png" \
  || fail "no screenshot"

step "Set Timer with 2,5 (a decimal comma), then 9"
# The position line reads with no-break spaces inside its fields (the probe shows what the box holds).
nbsp=$'\xC2\xA0'
click $(centre "$panel" 1004)                     # the interval box
xdotool key End BackSpace BackSpace BackSpace BackSpace type 2,5
click $(centre "$panel" 1005)                     # Set Timer
wait_for 10 has_text Vantrel "Timer${nbsp}=${nbsp}2500${nbsp}ms" || fail "2,5 did not set the timer to 2500 ms"
click $(centre "$panel" 1004)
xdotool key End BackSpace BackSpace BackSpace BackSpace type 9
click $(centre "$panel" 1005)                     # Set Timer
wait_for 10 has_text Vantrel "Out of limits !" || fail "no \"Out of limits !\" box"
box="$(windows Vantrel | awk -F'\t' '/^window/ { w = $0 } $1 == "control" && $12 == "Out of limits !" { print w; exit }')"
ok="$(windows Vantrel | awk -F'\t' -v h="$(cut -f2 <<<"$box")" '$1 == "window" { inside = ($2 == h) } inside && $1 == "control" && $12 == "OK" { print $6, $7; exit }')"
[ -n "$ok" ] || fail "the box has no OK button"
click $ok
wait_for 10 no_text Vantrel "Out of limits !" || fail "OK did not dismiss the box"

step "About from the system menu"
read -r menu_x menu_y <<<"$(awk -F'\t' '$1 == "window" { print $5, $6; exit }' <<<"$panel")"
[ "$menu_x" -ge 0 ] || fail "the panel has no system-menu icon"
click "$menu_x" "$menu_y"
sleep 0.5
xdotool key Up Return                             # the last item: ours ("A" is also Wine's own item)
wait_for 10 has_text "About Vantrel" "Vantrel Version 1.0" || fail "the system menu's About item did not open \"About Vantrel\""
about="$(windows "About Vantrel")"
click $(centre "$about" 1)                        # its OK
wait_for 10 gone "About Vantrel" || fail "OK did not close the About box"

step "the close box"
read -r close_x close_y <<<"$(awk -F'\t' '$1 == "window" { print $3, $4; exit }' <<<"$panel")"
[ "$close_x" -ge 0 ] || fail "the panel has no close box"
click "$close_x" "$close_y"
finish
[ ! -e "$track" ] || fail "the live file is still there after the close box"

# ---- No simulator: the default on Windows, and why it fails, shown once over the panel ----
run="$work/no-simulator"
step "vantrel.exe without --sim and without the simulator's library"
start "$run" "$program"
wait_for 10 has_text Vantrel "could not find the simulator's library" || fail "no box saying why there is no simulator"
wait_for 10 has_text Vantrel "Exit and Load FSX first !!!" || fail "the status does not say \"Exit and Load FSX first !!!\""
# In plain words for a Start menu user: where it looked, what to do, no command line.
notice="$(windows Vantrel | awk -F'\t' '$1 == "control" && index($12, "could not find") { print $12; exit }')"
program_folder="Z:$(dirname "$program" | tr / '\\')"   # Wine's drive Z: is the root
for words in "$program_folder   (Vantrel's folder)" "(the Windows system folder)" "Start the simulator first, then Vantrel." \
             '"Vantrel demo flight" entry of the Start menu'; do
  [[ "$notice" == *"$words"* ]] || fail "the notice does not say \"$words\": $notice"
done
[[ "$notice" != *--sim* ]] || fail "the notice speaks command line: $notice"
box="$(windows Vantrel | awk -F'\t' '/^window/ { w = $0 } $1 == "control" && index($12, "could not find") { print w; exit }')"
ok="$(windows Vantrel | awk -F'\t' -v h="$(cut -f2 <<<"$box")" '$1 == "window" { inside = ($2 == h) } inside && $1 == "control" && $12 == "OK" { print $6, $7; exit }')"
click $ok
wait_for 10 no_text Vantrel "could not find" || fail "OK did not dismiss the box"
panel="$(windows Vantrel)"
click $(awk -F'\t' '$1 == "window" { print $3, $4; exit }' <<<"$panel")
finish
grep -q "SimConnect.dll in .*; give its full path with --sim simconnect:PATH" "$run/stderr.txt" \
  || fail "standard error does not keep the detail for the command line"
# ---- The console twin's window: Ctrl+C closes it as the close box does ----
run="$work/console-twin"
step "vantrel.com --sim demo, then Ctrl+C (SIGINT, which Wine makes the console's Ctrl+C)"
start "$run" "$console_program" --sim demo
panel="$(windows Vantrel)"
click $(centre "$panel" 1000)
wait_for 10 enabled 1008 || fail "Track Path was not enabled by Loop"
click $(centre "$panel" 1008)
track="$run/test_track_path.kml"
wait_for 10 track_is_736 || fail "no live file in the console twin's window"
kill -INT "$program_pid"
finish
[ ! -e "$track" ] || fail "the live file is still there after Ctrl+C"

# ---- Started from the desktop, with no standard output: what it prints comes in a box ----
step "vantrel.exe --version started as a shortcut starts it"
"$wine" start /unix "$program" --version
wait_for 20 has_text Vantrel "Vantrel 1.0.0.1" || fail "no box showing the version"
click $(centre "$(windows Vantrel)" 1)
wait_for 10 gone Vantrel || fail "OK did not close the version box"
# ---- The live map's port taken by another program: the box says what it means and what to do ----
step "vantrel.exe --serve on a port in use, started as a shortcut starts it"
rm -f "$work/taken-port"
python3 -c 'import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(); print(s.getsockname()[1], flush=True)
time.sleep(120)' >"$work/taken-port" &
taker_pid=$!
wait_for 10 test -s "$work/taken-port" || fail "no port was taken for the test"
taken_port="$(head -n1 "$work/taken-port")"
"$wine" start /unix "$program" --sim demo --serve "$taken_port"
wait_for 20 has_text Vantrel "Close the other Vantrel" || fail "no box saying what to do about the port in use"
box_text="$(windows Vantrel | awk -F'\t' '$1 == "control" && index($12, "another Vantrel") { print $12; exit }')"
[[ "$box_text" == *"127.0.0.1:$taken_port"* && "$box_text" == *"vantrel --serve 8128 --open"* ]] \
  || fail "the box does not name the address and the example command: $box_text"
if windows Vantrel | awk -F'\t' '$1 == "control" && index($12, "vantrel: ") { found = 1 } END { exit !found }'; then
  fail "the box speaks with the console's \"vantrel: \""
fi
click $(centre "$(windows Vantrel)" 1)
wait_for 10 gone Vantrel || fail "the port-in-use box did not close"
kill "$taker_pid" 2>/dev/null || true

# ---- --help from the desktop: a window of its own, with what applies to the window ----
step "vantrel.exe --help started as a shortcut starts it"
"$wine" start /unix "$program" --help
wait_for 20 has_text "Vantrel help" "--sim SIM" || fail "no help window listing --sim"
help="$(windows "Vantrel help")"
help_text="$(awk -F'\t' '$1 == "control" && $3 == "Edit" { print $12; exit }' <<<"$help")"
for words in "--record FILE" "--write-earth-loader FILE" "--version"; do
  [[ "$help_text" == *"$words"* ]] || fail "the help window does not list $words"
done
[[ "$help_text" == *"vantrel export [OPTIONS] FILE"*"in a command prompt"* ]] \
  || fail "the help window's Usage does not name export and where it runs"
for words in "--headless" "--clock" "--gpx" "Console panel commands"; do
  [[ "$help_text" != *"$words"* ]] || fail "the help window lists \"$words\", which does not apply to the window"
done
read -r l t r b <<<"$(awk -F'\t' '$1 == "window" { print $7, $8, $9, $10; exit }' <<<"$help")"
import -display "$DISPLAY" -window root -crop "$((r - l))x$((b - t))+$l+$t" +repage "$work/help-window.png" || true
xdotool key Return                                # OK has the focus
wait_for 10 gone "Vantrel help" || fail "Enter did not close the help window"

# ---- The back end's windows read back in-process: the icons at each DPI, the edit box's caret ----
step "the window's icons at 100%, 150% and 200% (WM_GETICON, WM_DPICHANGED); the caret under an unchanged text"
"$wine" "$(dirname "$probe")/vantrel_win32_window_tests.exe" >"$work/win32-window-tests.txt" 2>&1 \
  || { tr -d '\r' <"$work/win32-window-tests.txt" | tail -30; fail "the in-process window tests failed"; }

# ---- The keyboard after a button disables itself, then the end of the session ----
run="$work/keyboard"
step "Save Path and Get File Path pressed with the keyboard, then Tab"
start "$run" "$program" --sim demo
panel="$(windows Vantrel)"
focus_is() { [ "$(windows Vantrel | awk -F'\t' '$1 == "focus" { print $2; exit }')" = "$1" ]; }
click $(centre "$panel" 1000)                     # Loop, which takes the focus
wait_for 10 enabled 1006 || fail "Save Path was not enabled by Loop"
wait_for 10 focus_is 1000 || fail "Loop does not have the focus after the click"
xdotool key Tab Tab                               # Print Position, Save Path
wait_for 10 focus_is 1006 || fail "Tab Tab from Loop did not reach Save Path"
xdotool key space
path="$run/test_path.kml"
wait_for 10 test -e "$path" || fail "Save Path pressed with the space bar made no test_path.kml"
# Save Path disabled itself: the focus goes on to the next enabled control, Get File Path.
wait_for 10 focus_is 1007 || fail "the focus is not on Get File Path after Save Path disabled itself"
xdotool key space
path_written() { [ "$(size_of "$path")" -gt 0 ]; }
wait_for 10 path_written || fail "Get File Path pressed with the space bar did not write test_path.kml"
wait_for 10 focus_is 1008 || fail "the focus is not on Track Path after Get File Path disabled itself"
xdotool key Tab
wait_for 10 focus_is 1 || fail "Tab from Track Path did not move the focus to OK"

step "a second vantrel.exe in the same folder"
"$wine" start /d "Z:$(tr / '\\' <<<"$run")" /unix "$program" --sim demo   # started in the same folder
wait_for 20 has_text Vantrel "Vantrel is already running in this folder" || fail "no box saying a panel runs in this folder"
box="$(windows Vantrel | awk -F'\t' '/^window/ { w = $0 } $1 == "control" && index($12, "already running") { print w; exit }')"
ok="$(windows Vantrel | awk -F'\t' -v h="$(cut -f2 <<<"$box")" '$1 == "window" { inside = ($2 == h) } inside && $1 == "control" && $12 == "OK" { print $6, $7; exit }')"
[ -n "$ok" ] || fail "the box has no OK button"
click $ok
wait_for 10 no_text Vantrel "already running" || fail "OK did not dismiss the box"
kill -0 "$program_pid" 2>/dev/null || fail "the first panel ended"

step "wineboot --end-session while tracking"
click $(centre "$panel" 1008)                     # Track Path
track="$run/test_track_path.kml"
wait_for 10 track_is_736 || fail "no live file after Track Path"
"$wine" wineboot --end-session >/dev/null 2>&1 || true
wait_for 20 eval '[ ! -e "$track" ]' || fail "the live file is still there after the session ended"
finish

# ---- The help window at 200% on this 1024x768 screen: within the screen, OK on it ----
step "vantrel.exe --help at 200%"
set_log_pixels() {
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  # The scale is read as the prefix starts: its programs and server end and a new server comes up.
  wineserver -k 2>/dev/null || true
  wineserver -w
  wineserver -p </dev/null >/dev/null 2>&1
}
set_log_pixels 192
trap 'set_log_pixels 96; cleanup' EXIT
"$wine" start /unix "$program" --help
wait_for 30 has_text "Vantrel help" "--sim SIM" || fail "no help window at 200%"
help="$(windows "Vantrel help")"
read -r l t r b <<<"$(awk -F'\t' '$1 == "window" { print $7, $8, $9, $10; exit }' <<<"$help")"
import -display "$DISPLAY" -window root -crop "$((r - l))x$((b - t))+$l+$t" +repage "$work/help-window-200.png" || true
[ "$l" -ge 0 ] && [ "$t" -ge 0 ] && [ "$r" -le 1024 ] && [ "$b" -le 768 ] \
  || fail "the help window at 200% is at $l,$t-$r,$b, beyond the 1024x768 screen"
read -r ok_x ok_y <<<"$(centre "$help" 1)"
[ "$ok_x" -gt "$l" ] && [ "$ok_x" -lt "$r" ] && [ "$ok_y" -gt "$t" ] && [ "$ok_y" -lt "$b" ] \
  || fail "OK at $ok_x,$ok_y is outside the help window $l,$t-$r,$b"
xdotool key Return
wait_for 10 gone "Vantrel help" || fail "Enter did not close the help window at 200%"

echo "passed; screenshot: $work/windows-panel.png"
