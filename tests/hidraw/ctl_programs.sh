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
