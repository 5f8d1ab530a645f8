#!/usr/bin/env bash
# The Windows installer as a user meets it, under 64-bit Wine on a virtual
# display: a silent install into a fresh Wine prefix lays out the same folder
# as the portable zip (but for its SDK) under Program Files, registers the
# uninstaller and adds the Start-menu entry; the installed program starts
# from another folder, shows its main window with the mode picture, prints
# its version, and opens the sequencer window on a click on mode 10; a
# silent uninstall then leaves nothing of it.
#   installer_test.sh <installer.exe> <portable.zip> <built program> <version> <screenshot folder> <with ostridctl: 1 or 0>
# Exits 77 with one line where the machine cannot run it.
set -euo pipefail
installer=$1 zip=$2 program=$3 version=$4 shots=$5 with_ctl=$6

# shellcheck source-path=SCRIPTDIR
source "$(dirname "$0")/wine_session.sh"
[ -f "$installer" ] || fail "no installer at $installer: make it with scripts/windows-app.sh"
[ -f "$zip" ] || fail "no portable zip at $zip: make it with scripts/windows-app.sh"
[ "$installer" -nt "$program" ] && [ "$zip" -nt "$program" ] ||
  fail "the packages are older than the program: make them again with scripts/windows-app.sh"
program_pid=

folder="$drive_c/Program Files/Ostrid Timer"
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Ostrid Timer.lnk"
key=$uninstall_key

# -- Install ------------------------------------------------------------------
timeout 300 wine "$(winepath -w "$installer")" /S || fail "the installer failed"
timeout 120 wineserver -w || fail "the installer's processes did not end"
[ -f "$folder/Ostrid_Timer.exe" ] || fail "no Ostrid_Timer.exe in $folder"
[ -f "$folder/Uninstall.exe" ] || fail "no Uninstall.exe in $folder"
[ ! -e "$drive_c/Program Files (x86)/Ostrid Timer" ] || fail "installed into the 32-bit Program Files"

# The installed folder is the portable zip's folder, file for file, but for
# the SDK, an optional component left out by default.
unzip -q "$zip" -d "$work/zip"
(cd "$work/zip"/*/ && find . -type f | sort | grep -v '^\./SDK/') >"$work/zip.list"
(cd "$folder" && find . -type f ! -name Uninstall.exe | sort) >"$work/installed.list"
diff -u "$work/zip.list" "$work/installed.list" || fail "the install and the portable zip differ"
# Each package strips the program and the library when it installs them, and
# the strip stamps the PE header's time and checksum: those header bytes may
# differ, nothing else.
while read -r file; do
  differing=$({ cmp -l "$work/zip"/*/"$file" "$folder/$file" 2>&1 || true; } | awk '$1 > 512 || NF != 3' | wc -l)
  [ "$(stat -c %s "$work/zip"/*/"$file")" = "$(stat -c %s "$folder/$file")" ] && [ "$differing" = 0 ] ||
    fail "$file differs between the install and the zip"
done <"$work/zip.list"
echo "Installed $(wc -l <"$work/installed.list") files, as in the zip:"
sed 's|^\./|  |' "$work/installed.list"

wine reg query "$key" >"$work/key.txt" 2>/dev/null || fail "no uninstall entry $key"
for value in "DisplayName.*Ostrid Timer" "DisplayVersion.*$version" "UninstallString.*Uninstall.exe"; do
  grep -q "$value" "$work/key.txt" || fail "the uninstall entry lacks $value: $(cat "$work/key.txt")"
done
[ -f "$shortcut" ] || fail "no Start-menu entry $shortcut"

# -- The installed program ------------------------------------------------------
program_win='C:\Program Files\Ostrid Timer\Ostrid_Timer.exe'
printed=$(cd "$work" && timeout 60 wine "$program_win" --version | tr -d '\r')
[ "$printed" = "Ostrid_Timer $version" ] || fail "--version printed '$printed'"
# The command-line tool beside it, where the build has one.
if [ "$with_ctl" = 1 ]; then
  printed=$(cd "$work" && timeout 60 wine 'C:\Program Files\Ostrid Timer\ostridctl.exe' --version |
    tr -d '\r' | head -n 1)
  [ "$printed" = "ostridctl $version" ] || fail "ostridctl --version printed '$printed'"
  echo "ostridctl.exe installed beside the program: $printed"
else
  [ ! -e "$folder/ostridctl.exe" ] || fail "an ostridctl.exe installed that the build does not have"
fi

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
# end is the end of the prefix's last process. (upgrade_test.sh looks for
# anything of ours left in the whole prefix.)
timeout 120 wine 'C:\Program Files\Ostrid Timer\Uninstall.exe' /S || fail "the uninstaller failed"
timeout 120 wineserver -w || fail "the uninstaller's processes did not end"
[ ! -e "$folder" ] || fail "left behind: $(cd "$folder" && find . | head -20)"
[ ! -e "$shortcut" ] || fail "the Start-menu entry is left behind"
! wine reg query "$key" >/dev/null 2>&1 || fail "the uninstall entry $key is left behind"
! wine reg query 'HKLM\Software\Ostrid' >/dev/null 2>&1 || fail "the key HKLM\Software\Ostrid is left behind"
echo "Uninstalled: no folder, no Start-menu entry, no registry key left"
