# What ostridctl sends the timer, as the emulator records it, for the
# commands the stages run: one table for the Linux tool (ctl_check.sh) and
# the Windows tool under Wine (tests/wine/ctl_check.sh), so that both are held
# to the same bytes. Sourced; the caller sets $records (the emulator's record
# file) and defines fail().
zeros() { printf "%0$(($1 * 2))d" 0; }
prologue="01$(zeros 63)"

# Each new process starts from an empty report: a command's payload is its
# byte and zeros.
mode3_payloads="$prologue
D0070000F4010000$(zeros 56)
$(zeros 33)01$(zeros 29)03"
sequence_payloads="$prologue
E8030000C4090000$(zeros 56)
$(zeros 32)01$(zeros 30)0A"
relay_on_payloads="0B$(zeros 63)"
relay_off_payloads="0A$(zeros 63)"
read_payloads="02$(zeros 63)
03$(zeros 63)"

# A sequencer's file of two steps, On 1 s and Off 2.5 s, no option; and how
# the tool lists them.
write_sequence_file() {
    printf '0\r\n0\r\n0\r\n4\r\nTiming\r\nRelay\r\nh\r\nmin\r\nsec\r\nms\r\nt1\r\nOn\r\n0\r\n0\r\n1\r\n0\r\nt2\r\nOff\r\n0\r\n0\r\n2\r\n500\r\n\r\n\r\n\r\n\r\n\r\n\r\n' >"$1"
}
sequence_listing="$(printf '1\t1000\n0\t2500')"

# The payloads the device received after its first $1 writes, and how many
# it has received; with $timer set to "2:", those of the second timer.
timer=
writes_after() { grep "^${timer}W" "$records" | tail -n +$(($1 + 1)) | sed "s/^${timer}W[0-9]* //"; }
written() { grep -c "^${timer}W" "$records"; }

# sends WHAT EXPECTED COMMAND [ARG ...]: runs the command, which must exit 0,
# and compares what the device received meanwhile with EXPECTED; the
# command's output is left in $output.
sends() {
    what=$1 expected=$2
    shift 2
    before=$(written)
    output=$("$@") || fail "$what exited with $?"
    got=$(writes_after "$before")
    [ "$got" = "$expected" ] || fail "$what sent
$got
instead of
$expected"
}

# sequence_file FILE STEP...: a sequencer's file of the steps, each
# "<state> <h> <min> <sec> <ms>", no option.
sequence_file() {
    file=$1
    shift
    {
        printf '0\r\n0\r\n0\r\n%d\r\nTiming\r\nRelay\r\nh\r\nmin\r\nsec\r\nms\r\n' $(($# + 2))
        k=0
        for step in "$@"; do
            k=$((k + 1))
            # shellcheck disable=SC2086 # the step's five words
            printf 't%d\r\n%s\r\n%s\r\n%s\r\n%s\r\n%s\r\n' $k $step
        done
        printf '\r\n\r\n\r\n\r\n\r\n\r\n'
    } >"$file"
}

# file_cases WORK CTL...: sequence files the tool refuses or warns about, each
# run as `CTL... sequence FILE` (FILE as native_path gives it, which the caller
# defines): the exit code, the start of a line its stderr must hold ("@" the
# file as given), and what the timer received (nothing for a refusal).
file_cases() {
    work=$1
    shift
    # The table on its own descriptor: Wine may read standard input.
    while IFS='|' read -r name code said payloads steps <&3; do
        file="$work/$name.txt"
        case $name in
        unix) printf '0\n0\n0\n3\nTiming\nRelay\nh\nmin\nsec\nms\nt1\nOn\n0\n0\n1\n0\n\n\n\n\n\n\n' >"$file" ;;
        missing) file="$work/no such folder/$name.txt" ;;
        *)
            # shellcheck disable=SC2086 # the steps, ';' between them
            (
                IFS=';'
                set -- $steps
                IFS=' '
                sequence_file "$file" "$@"
            )
            ;;
        esac
        shown=$(native_path "$file")
        said=$(printf '%s' "$said" | sed "s|@|$(printf '%s' "$shown" | sed 's/[\\|&]/\\&/g')|")
        before=$(written)
        "$@" sequence "$shown" >"$work/out" 2>"$work/err"
        got=$?
        [ $got -eq "$code" ] || fail "the sequence $name exited with $got, not $code: $(cat "$work/err")"
        said=$said awk 'index($0, ENVIRON["said"]) == 1 { found = 1 } END { exit !found }' "$work/err" || fail "the sequence $name said
$(cat "$work/err")
instead of
$said"
        expected=$(eval "printf '%b' \"$payloads\"")
        [ "$(writes_after "$before")" = "$expected" ] || fail "the sequence $name sent
$(writes_after "$before")
instead of
$expected"
    done 3<<'CASES'
wrap|6|ostridctl: "wrap.txt", step 2 comes to 4320000000 ms, more than 32 bits hold: a step takes 0 to 4294967295 ms||On 0 0 1 0;Off 1200 0 0 0
below|6|ostridctl: "below.txt", step 1 comes to -1 ms, below zero: a step takes 0 to 4294967295 ms||On 0 0 0 -1
negative|0|ostridctl: warning: "negative.txt", step 2: the relay state 'on' is neither 'On' nor 'Off': sent as Off, as the sequencer sends it|$prologue\n64000000E8030000$(zeros 56)\n$(zeros 32)01$(zeros 30)0A|On 0 0 1 -950;on 0 0 1 0
unix|6|ostridctl: "unix.txt" cannot be opened as a sequence: its lines end in LF only, where a sequence file ends each line with CR LF.||
missing|6|ostridctl: Cannot open file "@": ||
CASES
}
