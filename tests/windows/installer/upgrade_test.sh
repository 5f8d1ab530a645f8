#!/usr/bin/env bash
# The installer over an installed version, under 64-bit Wine on a virtual
# display: its pages clicked through (each kept as a screenshot) into the
# default folder, with the finish page starting the program; a silent
# install with /D=C:\Custom\Ostrid moves it there; silent installs after it
# keep that folder and the components chosen (/SDK, /PATH); every install
# leaves one uninstall entry with the installed version, folder and size; the
# PATH entry goes into the PATH of all users (the system environment in
# HKLM, never the administrator's HKCU), beside the entries there before,
# and is removed again; with the program running from the installed folder
# a silent upgrade or uninstall fails saying why and changes nothing, and the
# pages ask for it to be closed before touching a file; the uninstall
# leaves no file, folder, shortcut or registry key of ours.
#   upgrade_test.sh <installer.exe> <portable.zip> <version> <screenshot folder>
# Exits 77 with one line where the machine cannot run it.
set -euo pipefail
installer=$1 zip=$2 version=$3 shots=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR
source "$here/wine_session.sh"
[ -f "$installer" ] || fail "no installer at $installer: make it with scripts/windows-app.sh"
[ -f "$zip" ] || fail "no portable zip at $zip: make it with scripts/windows-app.sh"

installer_win=$(winepath -w "$installer")
default_folder="$drive_c/Program Files/Ostrid Timer"
custom_folder="$drive_c/Custom/Ostrid"
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Ostrid Timer.lnk"
# Someone else's folder on the user's PATH, there before and after: the
# installer, run as an administrator, leaves every user's own PATH alone.
theirs='C:\Someone\Else'
wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$theirs" /f >/dev/null ||
  fail "could not set the user's PATH"
system_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
system_before=$(reg_value "$system_key" Path)
system_before=${system_before#* }
[ -n "$system_before" ] || fail "the system environment has no PATH"
# The user's folder the custom one goes into.
mkdir -p "$drive_c/Custom"

silent_install() {
  timeout 300 wine "$installer_win" /S "$@" || fail "the installer ($*) failed"
  timeout 120 wineserver -w || fail "the installer's processes did not end"
}

# The one uninstall entry, for the install in the Windows folder $1 (the
# Unix one $2): the values the list of installed programs shows.
check_entry() {
  local folder_win=$1 folder=$2
  local entries
  entries=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    tr -d '\r' | grep -c 'DisplayName    REG_SZ    Ostrid' || true)
  [ "$entries" = 1 ] || fail "$entries uninstall entries of ours, expected 1"
  ! wine reg query 'HKLM\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\Ostrid Timer' \
    >/dev/null 2>&1 || fail "an uninstall entry in the 32-bit registry"
  local kb
  kb=$(find "$folder" -type f -printf '%s\n' | awk '{ s += $1 } END { print int(s / 1024) }')
  # The table on its own descriptor: Wine may read standard input.
  while IFS='|' read -r -u 3 name wanted; do
    local shown
    shown=$(reg_value "$uninstall_key" "$name")
    [ "$shown" = "$wanted" ] || fail "the uninstall entry's $name is '$shown', expected '$wanted'"
  done 3<<EOF
DisplayName|REG_SZ Ostrid Timer
Publisher|REG_SZ Ostrid
DisplayVersion|REG_SZ $version
DisplayIcon|REG_SZ $folder_win\\Ostrid_Timer.exe
InstallLocation|REG_SZ $folder_win
UninstallString|REG_SZ "$folder_win\\Uninstall.exe"
QuietUninstallString|REG_SZ "$folder_win\\Uninstall.exe" /S
EstimatedSize|REG_DWORD $(printf '0x%x' "$kb")
NoModify|REG_DWORD 0x1
NoRepair|REG_DWORD 0x1
EOF
  echo "One uninstall entry: version $version in $folder_win, $kb KB"
}

user_path() {
  reg_value 'HKCU\Environment' Path
}
system_path() {
  reg_value "$system_key" Path
}

# The files of the portable zip's folder; without SDK/ when $1 is "no-sdk".
zip_files() {
  [ -d "$work/zip" ] || unzip -q "$zip" -d "$work/zip"
  (cd "$work/zip"/*/ && find . -type f | sort) | if [ "$1" = no-sdk ]; then grep -v '^\./SDK/'; else cat; fi
}
installed_files() {
  (cd "$1" && find . -type f ! -name Uninstall.exe | sort)
}

# -- The pages, clicked through -------------------------------------------------
# Without a window manager Wine's X window of the dialog is its client area,
# 497x333 at 96 DPI; the default button (Next, I Agree, Install, Finish) is
# always in the same place, right of centre at the bottom.
mkdir -p "$shots"
# Wine's trace of the processes it starts shows who starts the program.
(cd "$work/home" && WINEDEBUG=trace+process exec wine "$installer_win") >"$work/gui.log" 2>&1 &
gui_pid=$!
dialog=$(timeout 90 xdotool search --sync --onlyvisible --name '^Ostrid Timer Setup$') ||
  fail "the installer's window did not show: $(cat "$work/gui.log")"
dialog=${dialog%%$'\n'*}
page_shot() {
  sleep 2 # let it paint
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shots/$1.png"
}
next() {
  xdotool mousemove --window "$dialog" 361 312 click 1
}
previous=
for page in 1-welcome 2-licence 3-components 4-folder; do
  page_shot "$page"
  if [ -n "$previous" ]; then
    differing=$(compare -metric AE "$shots/$previous.png" "$shots/$page.png" null: 2>&1 || true)
    [ "$differing" != 0 ] || fail "the page after $previous did not change"
  fi
  previous=$page
  next
done
# Installing, then the finish page.
installed() { [ -n "$(reg_value "$uninstall_key" EstimatedSize)" ]; }
within 120 installed || fail "the install from the pages did not end"
page_shot 5-finish
differing=$(compare -metric AE "$shots/4-folder.png" "$shots/5-finish.png" null: 2>&1 || true)
[ "$differing" != 0 ] || fail "no finish page after the folder page"
echo "Pages: $(cd "$shots" && echo *.png)"
# Finish, with "Run Ostrid Timer" checked as it comes: the program starts.
next
# Searched again and again rather than with --sync: xdotool gives up on a
# window that goes while it looks, as the installer's and Explorer's do.
program_shows() { xdotool search --onlyvisible --name '^Ostrid USB Controlled Timer v1\.01$' >/dev/null 2>&1; }
within 90 program_shows || fail "the finish page did not start the program"
wait "$gui_pid" || fail "the installer from the pages failed"
# Not the installer itself, which runs as administrator: Explorer, opening the
# Start-menu entry, starts the program as the user. The trace's lines start
# with the id of the thread that starts the process.
started=$(grep 'trace:process:CreateProcessInternalW app' "$work/gui.log" | tr -d '\r')
through=$(grep -m1 -i 'explorer\.exe.*Ostrid Timer\.lnk' <<<"$started") ||
  fail "the finish page did not start the program through Explorer: $started"
program=$(grep -m1 -i 'Ostrid_Timer\.exe' <<<"$started") ||
  fail "no trace of the program's start: $started"
[ "${through%%:*}" != "${program%%:*}" ] ||
  fail "the program was started by the installer's own thread: $program"
echo "The finish page started the program through Explorer:"
printf '  %s\n' "$through" "$program"
# The program has done its part; it ends with the prefix's other processes.
wineserver -k
timeout 120 wineserver -w || true

[ -f "$default_folder/Ostrid_Timer.exe" ] || fail "the pages did not install into $default_folder"
[ ! -e "$default_folder/SDK" ] || fail "the SDK was installed, unchecked"
[ "$(user_path)" = "REG_EXPAND_SZ $theirs" ] || fail "the user's PATH changed, unchecked: $(user_path)"
[ "$(system_path)" = "REG_EXPAND_SZ $system_before" ] || fail "the system's PATH changed, unchecked: $(system_path)"
[ -f "$shortcut" ] || fail "no Start-menu entry $shortcut"
[ -z "$(find "$drive_c/ProgramData/Microsoft/Windows/Start Menu" -iname '*uninstall*')" ] ||
  fail "an Uninstall entry in the Start menu"
diff -u <(zip_files no-sdk) <(installed_files "$default_folder") || fail "the install is not the zip without SDK/"
check_entry 'C:\Program Files\Ostrid Timer' "$default_folder"

# -- Upgrades -------------------------------------------------------------------
# Another folder: the version before is removed from where it was.
silent_install '/D=C:\Custom\Ostrid'
[ ! -e "$default_folder" ] || fail "the version before is left in $default_folder: $(cd "$default_folder" && find .)"
diff -u <(zip_files no-sdk) <(installed_files "$custom_folder") || fail "the install in C:\\Custom\\Ostrid is not the zip"
check_entry 'C:\Custom\Ostrid' "$custom_folder"

# Installed again without a folder: the installed one, with the SDK and the
# PATH entry chosen on the command line.
silent_install /SDK /PATH
[ ! -e "$default_folder" ] || fail "the next install went into $default_folder, not the installed folder"
diff -u <(zip_files all) <(installed_files "$custom_folder") || fail "the install with the SDK is not the zip"
check_entry 'C:\Custom\Ostrid' "$custom_folder"
[ "$(system_path)" = "REG_EXPAND_SZ $system_before;C:\\Custom\\Ostrid" ] ||
  fail "the system's PATH after /PATH: $(system_path)"
[ "$(user_path)" = "REG_EXPAND_SZ $theirs" ] || fail "the user's PATH after /PATH: $(user_path)"
echo "PATH of all users: $(system_path)"

# Once more with no choices: the upgrade keeps both, the PATH entry once.
silent_install
diff -u <(zip_files all) <(installed_files "$custom_folder") || fail "the upgrade dropped the SDK"
check_entry 'C:\Custom\Ostrid' "$custom_folder"
[ "$(system_path)" = "REG_EXPAND_SZ $system_before;C:\\Custom\\Ostrid" ] ||
  fail "the system's PATH after the upgrade: $(system_path)"
[ "$(user_path)" = "REG_EXPAND_SZ $theirs" ] || fail "the user's PATH after the upgrade: $(user_path)"

# -- A running program ------------------------------------------------------------
# The program running from the installed folder holds its files. A silent
# upgrade fails, says why on its standard error and changes nothing; the
# pages ask for the program to be closed before any file is touched: Cancel
# leaves the installed version whole, Retry once it is closed installs; a
# silent uninstall fails the same way and removes nothing, and the
# uninstaller's pages ask as the installer's do.
program_title='^Ostrid USB Controlled Timer v1\.01$'
# Every installed file with its checksum, the uninstall entry and the PATH.
installed_state() {
  (cd "$custom_folder" && find . -type f -exec md5sum {} + | sort)
  reg_value "$uninstall_key" DisplayVersion
  reg_value "$uninstall_key" InstallLocation
  system_path
}
start_program() {
  (cd "$work/home" && exec wine 'C:\Custom\Ostrid\Ostrid_Timer.exe') >"$work/program.log" 2>&1 &
  program_pid=$!
  within 90 xdotool search --onlyvisible --name "$program_title" >/dev/null 2>&1 ||
    fail "the installed program did not start: $(cat "$work/program.log")"
}
# The installer's window other than its dialog: the question it asks.
question() {
  for _ in $(seq 60); do
    local window
    for window in $(xdotool search --onlyvisible --name '^Ostrid Timer Setup$' 2>/dev/null); do
      [ "$window" = "$1" ] || {
        echo "$window"
        return
      }
    done
    sleep 1
  done
  return 1
}
# The pages up to Install, clicked through; the dialog's window in $dialog.
install_from_the_pages() {
  (cd "$work/home" && exec wine "$installer_win") >"$work/gui.log" 2>&1 &
  gui_pid=$!
  dialog=$(timeout 90 xdotool search --sync --onlyvisible --name '^Ostrid Timer Setup$') ||
    fail "the installer's window did not show: $(cat "$work/gui.log")"
  dialog=${dialog%%$'\n'*}
  for _ in 1 2 3 4; do
    sleep 2
    next
  done
}
before_running=$(installed_state)
start_program

code=0
timeout 300 wine "$installer_win" /S >"$work/silent.out" 2>"$work/silent.err" || code=$?
[ "$code" != 0 ] || fail "a silent upgrade with the program running reported success"
grep -q "Ostrid_Timer.exe is running, so its files cannot be replaced or removed: nothing was changed" \
  "$work/silent.err" || fail "a silent upgrade with the program running said: $(cat "$work/silent.err")"
[ "$(installed_state)" = "$before_running" ] || fail "a silent upgrade with the program running changed the install:
$(diff <(echo "$before_running") <(installed_state))"
echo "A silent upgrade while the program runs: exit $code, nothing changed; it said $(tr -d '\r' <"$work/silent.err")"

install_from_the_pages
asked=$(question "$dialog") || fail "the installer did not ask for the running program to be closed"
kill -0 "$program_pid" 2>/dev/null || fail "the program ended while the installer asked"
sleep 2
eval "$(xdotool getwindowgeometry --shell "$asked")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shots/6-program-running.png"
[ "$(installed_state)" = "$before_running" ] || fail "the installer changed the install before it asked:
$(diff <(echo "$before_running") <(installed_state))"
# Cancel: the question goes, and the installed version stays whole.
xdotool key --window "$asked" Escape
# gone TITLE: whether the window $asked no longer shows among those titled TITLE.
gone() { ! xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -qx "$asked"; }
within 30 gone '^Ostrid Timer Setup$' || fail "the question stayed after Cancel"
[ "$(installed_state)" = "$before_running" ] || fail "Cancel left the install changed:
$(diff <(echo "$before_running") <(installed_state))"
# The installer said why it stopped, on the standard error it was given.
within 30 grep -q "Ostrid_Timer.exe is running, so its files cannot be replaced or removed" "$work/gui.log" ||
  fail "the installer stopped by Cancel did not say why: $(cat "$work/gui.log")"
kill "$gui_pid" 2>/dev/null || true
wait "$gui_pid" 2>/dev/null || true
echo "The pages ask while the program runs; Cancel changed nothing"

install_from_the_pages
asked=$(question "$dialog") || fail "the installer did not ask again for the running program to be closed"
# Closed as a user closes it (its window asked to close); then Retry, the
# question's default button.
wine taskkill /IM Ostrid_Timer.exe >/dev/null 2>&1 || true
program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }
within 30 program_ended || fail "the program did not close when asked to"
xdotool key --window "$asked" Return
# Done once the new uninstaller is written (after the version before was
# removed with its entry) and the entry is back, the installer's last step.
done_after_retry() {
  [ -n "$(find "$custom_folder" -maxdepth 1 -name Uninstall.exe -newer "$work/program.log" 2>/dev/null)" ] &&
    [ -n "$(reg_value "$uninstall_key" EstimatedSize)" ]
}
within 120 done_after_retry || fail "Retry with the program closed did not install"
# The finish page: its Run would start the program; the test ends it here.
wineserver -k
timeout 120 wineserver -w || true
diff -u <(zip_files all) <(installed_files "$custom_folder") || fail "the install after Retry is not the zip"
check_entry 'C:\Custom\Ostrid' "$custom_folder"
echo "Retry once the program was closed installed"

before_running=$(installed_state)
start_program
# Run in place (_?=) to get its exit code, as the installer runs it.
code=0
timeout 120 wine 'C:\Custom\Ostrid\Uninstall.exe' /S '_?=C:\Custom\Ostrid' >"$work/silent.out" \
  2>"$work/silent.err" || code=$?
[ "$code" != 0 ] || fail "a silent uninstall with the program running reported success"
grep -q "Ostrid_Timer.exe is running, so its files cannot be replaced or removed: nothing was changed" \
  "$work/silent.err" || fail "a silent uninstall with the program running said: $(cat "$work/silent.err")"
[ "$(installed_state)" = "$before_running" ] || fail "a silent uninstall with the program running removed:
$(diff <(echo "$before_running") <(installed_state))"
echo "A silent uninstall while the program runs: exit $code, nothing removed"
# Its pages ask too, once Uninstall is clicked; Cancel removes nothing.
(cd "$work/home" && exec wine 'C:\Custom\Ostrid\Uninstall.exe') >"$work/ungui.log" 2>&1 &
dialog=$(timeout 90 xdotool search --sync --onlyvisible --name '^Ostrid Timer Uninstall *$') ||
  fail "the uninstaller's window did not show: $(cat "$work/ungui.log")"
dialog=${dialog%%$'\n'*}
sleep 2
next
asked=
for _ in $(seq 60); do
  for window in $(xdotool search --onlyvisible --name '^Ostrid Timer Uninstall *$' 2>/dev/null); do
    [ "$window" = "$dialog" ] || asked=$window
  done
  [ -n "$asked" ] && break
  sleep 1
done
[ -n "$asked" ] || fail "the uninstaller did not ask for the running program to be closed"
[ "$(installed_state)" = "$before_running" ] || fail "the uninstaller removed files before it asked:
$(diff <(echo "$before_running") <(installed_state))"
xdotool key --window "$asked" Escape
within 30 gone '^Ostrid Timer Uninstall *$' ||
  fail "the uninstaller's question stayed after Cancel"
[ "$(installed_state)" = "$before_running" ] || fail "the uninstaller's Cancel removed:
$(diff <(echo "$before_running") <(installed_state))"
echo "The uninstaller's pages ask while the program runs; Cancel removed nothing"
wineserver -k
timeout 120 wineserver -w || true

# -- Uninstall ------------------------------------------------------------------
timeout 120 wine 'C:\Custom\Ostrid\Uninstall.exe' /S || fail "the uninstaller failed"
timeout 120 wineserver -w || fail "the uninstaller's processes did not end"
[ ! -e "$custom_folder" ] || fail "left behind: $(cd "$custom_folder" && find .)"
[ "$(system_path)" = "REG_EXPAND_SZ $system_before" ] || fail "the system's PATH after the uninstall: $(system_path)"
[ "$(user_path)" = "REG_EXPAND_SZ $theirs" ] || fail "the user's PATH after the uninstall: $(user_path)"
left=$(find "$drive_c" -iname '*ostrid*')
[ -z "$left" ] || fail "files of ours left behind: $left"
# The registry as Wine keeps it on disk, written when its server ends.
left=$(grep -i -n 'ostrid' "$WINEPREFIX"/system.reg "$WINEPREFIX"/user.reg || true)
[ -z "$left" ] || fail "registry entries of ours left behind: $left"
echo "Uninstalled: no file, folder, shortcut or registry entry of ours left; PATH as before"

# -- The PATH's edges -------------------------------------------------------------
# Installed with /PATH and uninstalled again over the system's PATH as it
# was: ending in a separator (which goes with our entry), one longer than
# the installer's strings hold (left alone, never cut), and one that has the
# folder already (someone else's to remove). Each keeps the system's own
# folders, which Wine's programs are found in; the user's PATH stays as it
# was throughout.
long="$system_before;C:\\$(printf 'x%.0s' $(seq 1100))"
ours='C:\Program Files\Ostrid Timer'
while IFS='|' read -r -u 3 case before installed after; do
  wine reg add "$system_key" /v Path /t REG_EXPAND_SZ /d "$before" /f >/dev/null ||
    fail "could not set the system's PATH"
  silent_install /PATH
  [ "$(system_path)" = "REG_EXPAND_SZ $installed" ] ||
    fail "PATH $case: after the install '$(system_path)', expected 'REG_EXPAND_SZ $installed'"
  timeout 120 wine "$ours\Uninstall.exe" /S || fail "the uninstaller failed"
  timeout 120 wineserver -w || fail "the uninstaller's processes did not end"
  [ "$(system_path)" = "REG_EXPAND_SZ $after" ] ||
    fail "PATH $case: after the uninstall '$(system_path)', expected 'REG_EXPAND_SZ $after'"
  [ "$(user_path)" = "REG_EXPAND_SZ $theirs" ] || fail "PATH $case: the user's PATH became $(user_path)"
  echo "PATH $case: as expected after the install and after the uninstall"
done 3<<EOF
ending in a separator|$system_before;|$system_before;$ours|$system_before
too long|$long|$long|$long
with the folder already|$system_before;$ours|$system_before;$ours|$system_before;$ours
EOF
wine reg add "$system_key" /v Path /t REG_EXPAND_SZ /d "$system_before" /f >/dev/null ||
  fail "could not set the system's PATH back"
