#!/usr/bin/env bash
# The Windows installer as a user meets it, under 64-bit Wine on a virtual
# display: a silent install into a fresh Wine prefix lays out the same folder
# as the portable zip under Program Files, registers the uninstaller and adds
# the Start-menu entry; the installed program starts from another folder,
# shows its main window with the mode picture, prints its version, and opens
# the sequencer window on a click on mode 10; a silent uninstall then leaves
# nothing of it.
#   installer_test.sh <installer.exe> <portable.zip> <built program> <version> <screenshot folder>
# Exits 77 with one line where the machine cannot run it.
set -euo pipefail
installer=$1 zip=$2 program=$3 version=$4 shots=$5

skip() {
  echo "skipped: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in wine wineserver wineboot Xvfb xdotool xwininfo import convert compare unzip; do
  command -v "$tool" >/dev/null || skip "no $tool on this machine"
done
command -v makensis >/dev/null || skip "no makensis on this machine: the installer cannot be made here"
[ -f "$installer" ] || fail "no installer at $installer: make it with scripts/windows-app.sh"
[ -f "$zip" ] || fail "no portable zip at $zip: make it with scripts/windows-app.sh"
[ "$installer" -nt "$program" ] && [ "$zip" -nt "$program" ] ||
  fail "the packages are older than the program: make them again with scripts/windows-app.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrid-installer.XXXXXX")
xvfb_pid=
program_pid=
cleanup() {
  # Only what this test started: its own prefix's Wine processes, its display.
  wineserver -k 2>/dev/null || true
  timeout 60 wineserver -w 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A virtual display of its own: Xvfb picks a free number and writes it.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY

# A fresh prefix, its home beside it; no Mono or Gecko installers, no menu
# entries on the machine running the test.
mkdir -p "$work/home"
export WINEPREFIX="$work/prefix" HOME="$work/home" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot: $(cat "$work/wineboot.log")"
timeout 120 wineserver -w || fail "Wine's start-up processes did not end"

drive_c="$WINEPREFIX/drive_c"
folder="$drive_c/Program Files/Ostrid Timer"
start_menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Ostrid Timer"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ostrid Timer'

# -- Install ------------------------------------------------------------------
timeout 300 wine "$(winepath -w "$installer")" /S || fail "the installer failed"
timeout 120 wineserver -w || fail "the installer's processes did not end"
[ -f "$folder/Ostrid_Timer.exe" ] || fail "no Ostrid_Timer.exe in $folder"
[ -f "$folder/Uninstall.exe" ] || fail "no Uninstall.exe in $folder"
[ ! -e "$drive_c/Program Files (x86)/Ostrid Timer" ] || fail "installed into the 32-bit Program Files"

# The installed folder is the portable zip's folder, file for file.
unzip -q "$zip" -d "$work/zip"
(cd "$work/zip"/*/ && find . -type f | sort) >"$work/zip.list"
(cd "$folder" && find . -type f ! -name Uninstall.exe | sort) >"$work/installed.list"
diff -u "$work/zip.list" "$work/installed.list" || fail "the install and the portable zip differ"
while read -r file; do
  cmp -s "$work/zip"/*/"$file" "$folder/$file" || fail "$file differs between the install and the zip"
done <"$work/zip.list"
echo "Installed $(wc -l <"$work/installed.list") files, as in the zip:"
sed 's|^\./|  |' "$work/installed.list"

wine reg query "$key" >"$work/key.txt" 2>/dev/null || fail "no uninstall entry $key"
for value in "DisplayName.*Ostrid Timer" "DisplayVersion.*$version" "UninstallString.*Uninstall.exe"; do
  grep -q "$value" "$work/key.txt" || fail "the uninstall entry lacks $value: $(cat "$work/key.txt")"
done
[ -f "$start_menu/Ostrid Timer.lnk" ] || fail "no Start-menu entry in $start_menu"

# -- The installed program ------------------------------------------------------
program_win='C:\Program Files\Ostrid Timer\Ostrid_Timer.exe'
printed=$(cd "$work" && timeout 60 wine "$program_win" --version | tr -d '\r')
[ "$printed" = "Ostrid_Timer $version" ] || fail "--version printed '$printed'"

# Started from another folder: it finds its pictures in its own.
(cd "$work/home" && exec wine "$program_win") >"$work/program.log" 2>&1 &
program_pid=$!
main=$(timeout 90 xdotool search --sync --onlyvisible --name '^Ostrid USB Controlled Timer v1\.01$') ||
  fail "the main window did not show: $(cat "$work/program.log")"
main=${main%%$'\n'*}
sleep 2 # let it finish painting
mkdir -p "$shots"
import -window root "$shots/main-window.png"
colours=$(convert "$shots/main-window.png" -format %k info:)
echo "Main window $main: screenshot with $colours colours"
[ "$colours" -gt 64 ] || fail "the screenshot is nearly blank ($colours colours)"

# The picture area shows 1.png as installed, pixel for pixel: its place on the
# screen is the window's client origin plus the picture area's place. Without
# a window manager, Wine's X window of a window is its client area.
eval "$(xdotool getwindowgeometry --shell "$main")"
convert "$shots/main-window.png" -crop "440x142+$((X + 108))+$((Y + 296))" +repage "$work/shown.png"
differing=$(compare -metric AE "$work/shown.png" "$folder/1.png" null: 2>&1 || true)
[ "$differing" = 0 ] || fail "the picture area is not 1.png: $differing pixels differ"

# A click on mode 10 opens the sequencer window.
xdotool mousemove --window "$main" $((124 + 8)) $((208 + 8)) click 1
sequencer=$(timeout 30 xdotool search --sync --onlyvisible --name '^Ostrid Timing Sequencer$') ||
  fail "the sequencer window did not open"
sequencer=${sequencer%%$'\n'*}
sleep 2
import -window root "$shots/sequencer-window.png"
echo "Sequencer window $sequencer: screenshot in $shots"

# Closing the main window (Alt+F4) ends the program. A click on a bare spot
# of it makes it the active window again, as no window manager is there to.
timeout 10 xdotool mousemove --window "$main" 20 200 click 1 sleep 0.5 key --clearmodifiers alt+F4 ||
  fail "could not click the main window and press Alt+F4"
for _ in $(seq 300); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
! kill -0 "$program_pid" 2>/dev/null || fail "the program did not end when its main window closed"
wait "$program_pid" || true
timeout 120 wineserver -w || fail "Wine's processes did not end after the program"

# -- Uninstall ------------------------------------------------------------------
# The uninstaller copies itself out of the folder and runs from there: its
# end is the end of the prefix's last process.
timeout 120 wine 'C:\Program Files\Ostrid Timer\Uninstall.exe' /S || fail "the uninstaller failed"
timeout 120 wineserver -w || fail "the uninstaller's processes did not end"
[ ! -e "$folder" ] || fail "left behind: $(cd "$folder" && find . | head -20)"
[ ! -e "$start_menu" ] || fail "the Start-menu entry is left behind"
! wine reg query "$key" >/dev/null 2>&1 || fail "the uninstall entry $key is left behind"
! wine reg query 'HKLM\Software\Ostrid' >/dev/null 2>&1 || fail "the key HKLM\Software\Ostrid is left behind"
echo "Uninstalled: no folder, no Start-menu entry, no registry key left"
