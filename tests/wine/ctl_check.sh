#!/bin/sh
# ostridctl.exe under Wine against the emulated timer, run by
# run_wine_in_namespace.sh once the timer's interface is present. The
# emulator must record what it records for the Linux tool
# (tests/hidraw/ctl_programs.sh); the output is UTF-8 and "\n" as on Linux.
#   ctl_check.sh timer EXE RECORDS VID PID MEMORY COPIER   list, mode,
#                     sequence, relay, read, --device, a product text beyond
#                     ASCII (the emulator's --product "Relais für
#                     Zeitschaltung") in a file, a pipe and on a console; a
#                     sequence file named beyond ASCII and beyond the 8-bit
#                     code pages, also by a copy of EXE that runs in the 8-bit
#                     code page (COPIER is without_utf8_code_page.exe)
#   ctl_check.sh busy EXE RECORDS [HOLDER TEXT]   a mode while another
#                     ostridctl.exe sends a sequence slowly (the emulator's
#                     --write-delay-us); with HOLDER (lock_name_holder.exe)
#                     squatting on the global name of the lock of the interface
#                     whose path holds TEXT from before the first program starts
#   ctl_check.sh ctrl-c EXE RECORDS   Ctrl-C typed on the console while a
#                     mode goes out slowly (the emulator's --write-delay-us):
#                     held until the program is out, then exit 130
#   ctl_check.sh timers EXE RECORDS   two timers (the emulator's
#                     --second-timer OT-000002): none guessed, each chosen by
#                     its serial, an unknown serial named
#   ctl_check.sh ctrl-c-waiting EXE RECORDS HOLDER TEXT   Ctrl-C typed on the
#                     console while a mode waits for another program's command
#                     (HOLDER, lock_name_holder.exe, for the interface whose
#                     path holds TEXT): the tool ends at once, nothing sent
#   ctl_check.sh two-interfaces EXE RECORDS HOLDER   the timer through two
#                     HID interfaces (the emulator's --second-interface): while
#                     HOLDER (lock_name_holder.exe) holds the lock of the first
#                     as another program's command, a mode on the second gives
#                     up busy and sends nothing; after, it goes out
#   ctl_check.sh ctrl-c-read EXE RECORDS   Ctrl-C typed on the console while
#                     a read's requests go out slowly (--write-delay-us):
#                     nothing to hold, exit 130 as in the other phases
#   ctl_check.sh none EXE           no timer: exit 3; the help, usage and
#                     usage errors are the Linux tool's (tests/ctl/help) but
#                     for the stop requests' words (tests/ctl/help/windows),
#                     and /? gives the help as --help does
set -u
check=$1
exe=$2
records=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
. "$(dirname "$0")/../hidraw/ctl_programs.sh"
ctl() { wine "$exe" "$@"; }
# The JSON on stdin parses; the Perl expression, given it as $j, holds.
json_holds() { perl -MJSON::PP -e 'my $j = decode_json(join "", <STDIN>); exit(('"$1"') ? 0 : 1)'; }
utf8_product=$(printf 'Relais f\303\274r Zeitschaltung')

# start_holder MODE HOLDER TEXT: lock_name_holder.exe in the background, its
# standard input open (fd 4) until stop_holder; returns once it holds the name.
start_holder() {
    mkfifo "$work/name-holder-input"
    wine "$2" "$1" "$3" <"$work/name-holder-input" >"$work/name-holder" 2>&1 &
    name_holder=$!
    exec 4>"$work/name-holder-input"
    wait_for_holder '^holding ' || fail "lock_name_holder did not take the name: $(cat "$work/name-holder")"
}
# wait_for_holder PATTERN: until the holder has said it, up to 20 s.
wait_for_holder() {
    tries=0
    while ! grep -q "$1" "$work/name-holder" && [ $tries -lt 200 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    grep -q "$1" "$work/name-holder"
}
stop_holder() {
    exec 4>&-
    wait "$name_holder" || fail "lock_name_holder exited with $? and said $(cat "$work/name-holder")"
}

# on_console COMMAND: runs the command line on a console of Wine's over a
# terminal of its own (the namespace's /dev has none), its standard input the
# terminal's keyboard; what the terminal showed goes to $work/shown, one line
# without the terminal's controls. Exits with the command's status.
on_console() {
    if [ ! -e /dev/ptmx ]; then
        mount -t devpts -o newinstance,ptmxmode=0666 devpts /dev/pts && ln -s pts/ptmx /dev/ptmx
    fi
    LC_ALL=C.UTF-8 script -qfec "$1" /dev/null >"$work/console" 2>&1
    status=$?
    sed 's/\x1b\[1C/ /g; s/\x1b\[[0-9;?]*[a-zA-Z]//g' "$work/console" | tr -d '\r\n' >"$work/shown"
    return $status
}

# first_report_alone WHAT: waits up to 20 s for the timer's first report
# and fails unless it came alone (named WHAT), the next still on its way.
first_report_alone() {
    tries=0
    while [ "$(written)" -eq 0 ] && [ $tries -lt 200 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    [ "$(written)" -eq 1 ] || fail "$1 did not arrive alone"
}

# ctrl_c_after_first ARGUMENTS WHAT: runs the tool with ARGUMENTS on a
# console and types Ctrl-C there once the first report (named WHAT) has
# reached the timer alone, while the next is on its way; the tool's exit
# status in $code.
ctrl_c_after_first() {
    mkfifo "$work/keys"
    on_console "wine '$exe' $1" <"$work/keys" &
    console=$!
    exec 3>"$work/keys"
    first_report_alone "$2"
    printf '\003' >&3
    wait $console
    code=$?
    exec 3>&-
}

case "$check" in
timer)
    vid=$4 pid=$5 memory=$6 copier=$7
    ctl list >"$work/list" || fail "list exited with $?"
    cat "$work/list"
    LC_ALL=C grep -q "^\\\\\\\\?\\\\hid#vid_${vid}&pid_${pid}[^ ]*  ${vid}:${pid}  product \"[^\"]*${utf8_product}\"  serial \"OT-000001\"  usable$" "$work/list" ||
        fail "list does not show the timer's Windows path, ids, UTF-8 product text and state"
    ctl list --json >"$work/json" || fail "list --json exited with $?"
    LC_ALL=C grep -q "\"product\": \"[^\"]*${utf8_product}\"" "$work/json" || fail "list --json has not the product text in UTF-8"
    json_holds '@{$j->{interfaces}} == 1 && $j->{interfaces}[0]{usable} && $j->{interfaces}[0]{path} =~ /^\\\\\?\\hid#vid_'"$vid&pid_$pid"'/i' <"$work/json" ||
        fail "list --json does not parse to the timer's usable interface:
$(cat "$work/json")"
    # A file or a pipe gets the bytes as on Linux: no carriage returns.
    ! LC_ALL=C grep -q "$(printf '\r')" "$work/list" "$work/json" || fail "the output has carriage returns"
    path=$(perl -MJSON::PP -e 'print decode_json(join "", <STDIN>)->{interfaces}[0]{path}' <"$work/json")

    # On a console, through a terminal of its own (the namespace's /dev has
    # none): Wine's console shows what the tool gave it, re-encoded for the
    # UTF-8 terminal, so text written as bytes in the console's code page
    # would come out garbled here. Lines wrap at the terminal's width.
    on_console "wine '$exe' list" </dev/null || fail "list on a console exited with $?"
    LC_ALL=C grep -q "  product \"[^\"]*${utf8_product}\"  serial" "$work/shown" ||
        fail "list on a console showed $(cat "$work/shown")"

    sends "mode 3" "$mode3_payloads" ctl mode 3 --t1 2s --t2 500ms
    [ "$output" = "mode 3 programmed: t1 2000 ms, t2 500 ms" ] || fail "mode 3 said $output"
    write_sequence_file "$work/Sequence1.txt"
    sends "the sequence" "$sequence_payloads" ctl sequence "$(winepath -w "$work/Sequence1.txt")"
    [ "$(printf '%s\n' "$output" | head -n 2)" = "$sequence_listing" ] || fail "sequence listed
$output"
    # A name beyond ASCII, with a letter the 8-bit code pages of Western
    # Europe lack: found as typed, and named so in a message. Once in the
    # UTF-8 code page the tool's manifest sets, once in the code page of the
    # system (1252 here), as where Windows ignores that setting.
    name='Relais für Zeitschaltung Ω.txt'
    write_sequence_file "$work/$name"
    wine "$copier" "$(winepath -w "$exe")" "$(winepath -w "$work/ostridctl-cp.exe")" ||
        fail "could not copy the tool without its UTF-8 code page"
    for tool in "$exe" "$work/ostridctl-cp.exe"; do
        sends "the sequence from \"$name\" ($(basename "$tool"))" "$sequence_payloads" \
            wine "$tool" sequence "$(winepath -w "$work/$name")"
        wine "$tool" sequence "$(winepath -w "$work/missing $name")" >"$work/out" 2>"$work/err"
        code=$?
        [ $code -eq 6 ] || fail "a sequence from a missing \"missing $name\" exited with $code"
        # Named by its whole path, as it was given.
        said="ostridctl: Cannot open file \"$(winepath -w "$work/missing $name")\": " \
            awk 'index($0, ENVIRON["said"]) == 1 { found = 1 } END { exit !found }' "$work/err" ||
            fail "a sequence from a missing \"missing $name\" ($(basename "$tool")) said $(cat "$work/err")"
    done
    # The files the Linux tool refuses or warns about (ctl_programs.sh), by
    # their Windows paths.
    native_path() { winepath -w "$1"; }
    file_cases "$work" ctl
    sends "relay on" "$relay_on_payloads" ctl relay on
    sends "relay off at the listed path" "$relay_off_payloads" ctl relay off --device "$path"
    [ "$output" = "relay off" ] || fail "relay off said $output"
    sends "read" "$read_payloads" ctl read --hex
    expected=$(printf '%s\n' "$memory" | sed 's/../& /g; s/ $//' | fold -w 48 | sed 's/ $//')
    [ "$output" = "$expected" ] || fail "read --hex printed
$output
instead of
$expected"
    ctl read --json >"$work/read" || fail "read --json exited with $?"
    json_holds '@{$j->{memory}} == 128 && $j->{memory}[0] == 0x80 && $j->{memory}[127] == 0xFF' <"$work/read" ||
        fail "read --json does not parse to the memory:
$(cat "$work/read")"
    ;;
busy)
    [ -z "${4:-}" ] || start_holder squat "$4" "$5"
    # The other program holds the timer from its first report to its last,
    # each taking the emulator's delay: the mode starts once the first has
    # arrived, while two more are on their way.
    write_sequence_file "$work/Sequence1.txt"
    ctl sequence "$(winepath -w "$work/Sequence1.txt")" >"$work/holder" 2>&1 &
    holder=$!
    first_report_alone "the holding sequence's first report"
    ctl mode 3 --t1 2s --t2 500ms >"$work/out" 2>"$work/err"
    code=$?
    wait $holder || fail "the holding sequence exited with $? and said $(cat "$work/holder")"
    [ $code -eq 7 ] || fail "mode while another program held the timer exited with $code"
    grep -q "^ostridctl: the timer is busy: the programs ahead of this one kept it for longer than 3 s; nothing was sent" "$work/err" ||
        fail "mode while another program held the timer said $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "mode while another program held the timer printed $(cat "$work/out")"
    [ "$(writes_after 0)" = "$sequence_payloads" ] || fail "the device received more than the holding sequence:
$(writes_after 0)"
    [ -z "${4:-}" ] || stop_holder
    ;;
ctrl-c)
    # Ctrl-C typed once the prologue has arrived, while report 1 is on its way.
    ctrl_c_after_first "mode 3 --t1 2s --t2 500ms" "the prologue"
    [ "$(writes_after 0)" = "$mode3_payloads" ] || fail "the device did not receive the whole mode:
$(writes_after 0)"
    [ $code -eq 130 ] || fail "the mode stopped by Ctrl-C exited with $code"
    grep -q "ostridctl: stopped by Ctrl-C, held back until the program had gone out whole: the timer received the prologue, report 1 and report 2, and nothing was sent after it" "$work/shown" ||
        fail "the mode stopped by Ctrl-C showed $(cat "$work/shown")"
    ! grep -q "programmed" "$work/shown" || fail "the mode stopped by Ctrl-C claimed success: $(cat "$work/shown")"
    ;;
timers)
    # Two timers (the emulator's --second-timer): listed with their serials,
    # never guessed between, each reached alone when chosen by serial, on
    # the command line or through OSTRID_TIMER_SERIAL.
    ctl list >"$work/list" || fail "list with two timers exited with $?"
    cat "$work/list"
    grep -q ' serial "OT-000001"' "$work/list" && grep -q ' serial "OT-000002"' "$work/list" ||
        fail "list does not show both timers' serials"
    [ "$(grep -c '' "$work/list")" -eq 2 ] || fail "list shows more than the two timers"
    ctl relay on >"$work/out" 2>"$work/err"
    code=$?
    [ $code -eq 2 ] || fail "relay on with two timers and no choice exited with $code"
    grep -q '^ostridctl: more than one timer is present: serial "OT-000001".* and serial "OT-000002".*; choose one with --serial TEXT or --port PORT (or --device PATH); nothing was sent$' "$work/err" ||
        fail "relay on with two timers and no choice said $(cat "$work/err")"
    [ "$(written)" -eq 0 ] && [ "$(timer=2: written)" -eq 0 ] || fail "a command with no choice sent reports"
    timer=2: sends "mode 3 --serial OT-000002" "$mode3_payloads" ctl mode 3 --t1 2s --t2 500ms --serial OT-000002
    [ "$(written)" -eq 0 ] || fail "mode 3 --serial OT-000002 reached the first timer"
    timer= sends "relay on, OSTRID_TIMER_SERIAL" "$relay_on_payloads" env OSTRID_TIMER_SERIAL=OT-000001 wine "$exe" relay on
    [ "$(timer=2: written)" -eq 3 ] || fail "relay on for OT-000001 reached the second timer"
    ctl relay on --serial OT-000009 >"$work/out" 2>"$work/err"
    code=$?
    [ $code -eq 3 ] || fail "an unknown serial exited with $code"
    grep -q "^ostridctl: no timer present has the serial 'OT-000009'; the timers present: " "$work/err" ||
        fail "an unknown serial said $(cat "$work/err")"
    ;;
ctrl-c-read)
    # Ctrl-C typed during a read, which has no program to hold it for:
    # Windows' own end would be STATUS_CONTROL_C_EXIT, not 130. Typed once
    # the first request has arrived, while the second is on its way.
    ctrl_c_after_first "read --hex" "the first request"
    [ $code -eq 130 ] || fail "the read stopped by Ctrl-C exited with $code"
    ! grep -q "[0-9A-F][0-9A-F] [0-9A-F][0-9A-F] " "$work/shown" ||
        fail "the read stopped by Ctrl-C printed memory: $(cat "$work/shown")"
    ;;
ctrl-c-waiting)
    start_holder command "$4" "$5"
    mkfifo "$work/keys"
    on_console "wine '$exe' mode 3 --t1 2s --t2 500ms" <"$work/keys" &
    console=$!
    exec 3>"$work/keys"
    # The library opens the mutex when its command begins to wait, with the
    # tool's handler for Ctrl-C in place.
    wait_for_holder '^waited on' || fail "the mode did not open the lock's mutex: $(cat "$work/name-holder")"
    typed=$(date +%s%N)
    printf '\003' >&3
    wait $console
    code=$?
    took=$((($(date +%s%N) - typed) / 1000000))
    exec 3>&-
    stop_holder
    [ $code -eq 130 ] || fail "the mode stopped by Ctrl-C while waiting exited with $code"
    grep -q "ostridctl: stopped by Ctrl-C while waiting for the timer; nothing was sent" "$work/shown" ||
        fail "the mode stopped by Ctrl-C while waiting showed $(cat "$work/shown")"
    [ "$(written)" -eq 0 ] || fail "the device received reports: $(writes_after 0)"
    # The wait would have run out 3 s after it began, busy.
    [ $took -lt 2000 ] || fail "the mode ended $took ms after Ctrl-C"
    echo "Ctrl-C ended the wait after $took ms"
    ;;
two-interfaces)
    second=$(ctl list | grep -o '^[^ ]*mi_01[^ ]*')
    [ -n "$second" ] || fail "no second interface of the timer is listed: $(ctl list)"
    start_holder command "$4" "mi_00"
    ctl mode 3 --t1 2s --t2 500ms --device "$second" >"$work/out" 2>"$work/err"
    code=$?
    stop_holder
    [ $code -eq 7 ] || fail "a mode on the second interface while the first's lock was held exited with $code"
    [ "$(written)" -eq 0 ] || fail "the device received reports: $(writes_after 0)"
    sends "mode 3 on the second interface" "$mode3_payloads" ctl mode 3 --t1 2s --t2 500ms --device "$second"
    ;;
none)
    for command in "mode 1" "relay on" "read" "list"; do
        # shellcheck disable=SC2086 # the command's words
        ctl $command >"$work/out" 2>"$work/err"
        code=$?
        [ $code -eq 3 ] || fail "$command without a timer exited with $code"
        grep -q "^ostridctl: no HID interface carries the timer's identity vid_" "$work/err" ||
            fail "$command without a timer said $(cat "$work/err")"
    done
    ctl list --json | json_holds '@{$j->{interfaces}} == 0' || fail "list --json without a timer does not parse to no interface"
    # The Linux tool's texts, and Windows' /? too; where Windows' words
    # differ (the stop requests), its own text in windows/.
    help=$(dirname "$0")/../ctl/help
    grep -hv '^#' "$help/cases.txt" "$help/windows/cases.txt" >"$work/cases"
    while read -r file code stream args; do
        text=$help/$file
        [ ! -f "$help/windows/$file" ] || text=$help/windows/$file
        # shellcheck disable=SC2086 # the arguments' words
        ctl $args </dev/null >"$work/out" 2>"$work/err"
        got=$?
        [ $got -eq "$code" ] || fail "ostridctl.exe $args exited with $got"
        cmp -s "$work/$stream" "$text" || fail "ostridctl.exe $args printed
$(cat "$work/$stream")
instead of $text"
    done <"$work/cases"
    ;;
*)
    echo "usage: $0 timer|busy|ctrl-c|ctrl-c-waiting|ctrl-c-read|timers|none EXE [RECORDS [VID PID MEMORY COPIER | HOLDER TEXT]]" >&2
    exit 2
    ;;
esac

[ $failed -eq 0 ] && echo "ostridctl.exe: $check checks passed"
exit $failed
