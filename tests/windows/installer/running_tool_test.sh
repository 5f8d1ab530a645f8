#!/usr/bin/env bash
# The installer and the uninstaller with ostridctl.exe running from the
# installed folder, under 64-bit Wine: the tool waits in its write to its
# standard output, a pipe whose reader has stopped reading (as
# `ostridctl --version | more` waits while more waits for a key). A silent
# upgrade, and a silent uninstall in place (_?=) as the installer runs the
# version before's, fail naming ostridctl.exe and change nothing. The list
# of installed programs' QuietUninstallString, `Uninstall.exe /S`: NSIS's own
# start copies the uninstaller to the temporary folder, starts the copy and
# returns at once, before any of our script runs, so its exit code tells
# nothing; the copy refuses, says why on the standard error it inherits, and
# removes nothing. Once the tool has ended the same command removes
# everything.
#   running_tool_test.sh <installer.exe> <version>
# Exits 77 with one line where the machine cannot run it.
set -euo pipefail
installer=$1 version=$2
extra_tools=python3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR
source "$here/wine_session.sh"
[ -f "$installer" ] || fail "no installer at $installer: make it with scripts/windows-app.sh"

# The default folder: its spaces are the hard case for _?=, which takes the
# rest of the command line unquoted.
folder="$drive_c/Program Files/Ostrid Timer"
folder_win='C:\Program Files\Ostrid Timer'
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Ostrid Timer.lnk"
system_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
system_path() {
  reg_value "$system_key" Path
}
refusal="Ostrid Timer $version: ostridctl.exe is running, so its files cannot be replaced or removed: nothing was changed"
# Every installed file with its checksum, the uninstall entry, the Start-menu
# entry and the PATH.
installed_state() {
  (cd "$folder" && find . -type f -exec md5sum {} + | sort)
  reg_value "$uninstall_key" DisplayVersion
  reg_value "$uninstall_key" InstallLocation
  reg_value "$uninstall_key" QuietUninstallString
  [ -f "$shortcut" ] && echo "Start-menu entry"
  system_path
}
unchanged() {
  local now
  now=$(installed_state)
  [ "$now" = "$before" ] || fail "$1 changed the install:
$(diff <(echo "$before") <(echo "$now"))"
}

# With every component, so that each has something to lose.
path_before=$(system_path)
timeout 300 wine "$(winepath -w "$installer")" /S /SDK /PATH || fail "the installer failed"
timeout 120 wineserver -w || fail "the installer's processes did not end"
[ -f "$folder/ostridctl.exe" ] || fail "no ostridctl.exe in $folder"
[ -d "$folder/SDK" ] || fail "no SDK in $folder"
[ "$(system_path)" != "$path_before" ] || fail "/PATH added nothing to the system's PATH"
before=$(installed_state)

# The pipe, full before the tool writes: its reader, this script, reads none
# of it while the installers run.
mkfifo "$work/output"
exec 5<>"$work/output"
capacity=$(python3 -c 'import fcntl; print(fcntl.fcntl(5, fcntl.F_GETPIPE_SZ))')
head -c "$capacity" /dev/zero >&5
(cd "$work/home" && exec wine "$folder_win\\ostridctl.exe" --version) >&5 2>"$work/tool.err" &
tool_pid=$!
# Waiting once the kernel has it in the pipe's write, its process named as
# Wine names it.
tool_waits() {
  tr '\0' ' ' <"/proc/$tool_pid/cmdline" 2>/dev/null | grep -qF 'ostridctl.exe' &&
    cat "/proc/$tool_pid/task/"*/wchan 2>/dev/null | grep -q 'pipe_write'
}
for _ in $(seq 60); do
  tool_waits && break
  kill -0 "$tool_pid" 2>/dev/null || fail "ostridctl.exe ended instead of waiting: $(cat "$work/tool.err")"
  sleep 1
done
tool_waits || fail "ostridctl.exe is not waiting in its write: $(cat "/proc/$tool_pid/task/"*/wchan 2>&1)"
echo "ostridctl.exe runs from $folder_win, waiting to write into a full pipe"

# A silent upgrade, then the uninstaller in place: each fails naming the
# tool and changes nothing. _?= takes the rest of the command line unquoted,
# which wine makes of its arguments joined with spaces.
refused() {
  local what=$1 start=$SECONDS code=0
  shift
  timeout 300 wine "$@" >"$work/silent.out" 2>"$work/silent.err" || code=$?
  [ "$code" != 0 ] || fail "$what with ostridctl.exe running reported success"
  grep -qF "$refusal" "$work/silent.err" || fail "$what with ostridctl.exe running said: $(cat "$work/silent.err")"
  unchanged "$what with ostridctl.exe running"
  echo "$what while ostridctl.exe runs: exit $code in $((SECONDS - start)) s, nothing changed"
}
refused "A silent upgrade" "$(winepath -w "$installer")" /S
read -ra in_place <<<"/S _?=$folder_win"
refused "A silent uninstall in place" "$folder_win\\Uninstall.exe" "${in_place[@]}"

# The quiet uninstall as the entry has it. Its exit code is NSIS's start's
# (0 today), given before the copy has looked; the copy's refusal on the
# standard error it inherits ends the copy.
quiet=$(reg_value "$uninstall_key" QuietUninstallString)
[ "$quiet" = "REG_SZ \"$folder_win\\Uninstall.exe\" /S" ] || fail "the QuietUninstallString is $quiet"
quiet=${quiet#REG_SZ \"}
quiet_program=${quiet%%\"*}
read -ra quiet_arguments <<<"${quiet#*\" }"
start=$SECONDS
code=0
timeout 120 wine "$quiet_program" "${quiet_arguments[@]}" >"$work/quiet.out" 2>"$work/quiet.err" || code=$?
returned=$((SECONDS - start))
within 60 grep -qF "$refusal" "$work/quiet.err" ||
  fail "the uninstaller's copy with ostridctl.exe running did not say why within 60 s: $(cat "$work/quiet.err")"
unchanged "The QuietUninstallString with ostridctl.exe running"
echo "The QuietUninstallString while ostridctl.exe runs: NSIS's start exit $code in $returned s;" \
  "its copy refused in $((SECONDS - start)) s, nothing removed"

# The tool ended: now nothing else runs, so the copy has ended too.
kill "$tool_pid"
wait "$tool_pid" 2>/dev/null || true
exec 5>&-
timeout 120 wineserver -w || fail "Wine's processes did not end"
unchanged "The QuietUninstallString with ostridctl.exe running, once its copy ended,"

start=$SECONDS
timeout 120 wine "$quiet_program" "${quiet_arguments[@]}" || fail "the QuietUninstallString failed with nothing running"
timeout 120 wineserver -w || fail "the uninstaller's processes did not end"
[ ! -e "$folder" ] || fail "the QuietUninstallString left behind: $(cd "$folder" && find .)"
[ ! -e "$shortcut" ] || fail "the QuietUninstallString left the Start-menu entry"
[ -z "$(reg_value "$uninstall_key" DisplayName)" ] || fail "the QuietUninstallString left the uninstall entry"
[ "$(system_path)" = "$path_before" ] || fail "the system's PATH after the QuietUninstallString: $(system_path)"
echo "The QuietUninstallString with ostridctl.exe ended: everything removed in $((SECONDS - start)) s"
