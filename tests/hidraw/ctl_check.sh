#!/bin/sh
# ostridctl against the emulated timer, run by hidraw_emulator inside the
# stage's namespace: list shows both interfaces with their ids and texts, a
# mode, a sequence, the relay commands and a readback reach the device byte
# for byte (ctl_programs.sh, which the Windows tool is held to as well), and
# a mode finds the timer busy while another program holds it.
#   ctl_check.sh <ostridctl> <records file> <vid> <pid> <hidraw_lock_holder>
set -u
ctl=$1
records=$2
vid=$3
pid=$4
holder=$5
. "$(dirname "$0")/stage_common.sh"

# list: the timer alone, then with --all the keyboard of another vendor too.
out=$("$ctl" list) || fail "list exited with $?"
echo "$out"
echo "$out" | grep -q "^hid#vid_${vid}&pid_${pid}#/dev/hidraw1  ${vid}:${pid}  product \"USB Relay Timer\"  serial \"OT-000001\"  port 1-2  usable$" ||
    fail "list does not show the timer's ids, texts and state"
[ "$(echo "$out" | wc -l)" -eq 1 ] || fail "list shows more than the timer"
# Its JSON byte for byte as scripts have always read it.
out=$("$ctl" list --json) || fail "list --json exited with $?"
[ "$out" = "{
  \"identity\": \"vid_${vid}&pid_${pid}\",
  \"interfaces\": [
    {\"path\": \"hid#vid_${vid}&pid_${pid}#/dev/hidraw1\", \"system_path\": \"/dev/hidraw1\", \"vendor_id\": \"${vid}\", \"product_id\": \"${pid}\", \"product\": \"USB Relay Timer\", \"serial\": \"OT-000001\", \"port\": \"1-2\", \"timer\": true, \"usable\": true}
  ]
}" ] || fail "list --json wrote
$out"
# The keyboard's node is an empty file, no hidraw node: the backend refuses it
# before hidapi (whose hid_open_path would leak its error text on it), and
# the leak check of the sanitizer build stays on.
out=$("$ctl" list --all) || fail "list --all exited with $?"
echo "$out"
echo "$out" | grep -q "^hid#vid_046d&pid_c31c#/dev/hidraw0  046d:c31c  product \"USB Keyboard\".*it is not a hidraw device node" ||
    fail "list --all does not show the other vendor's keyboard, refused as no hidraw node"
echo "$out" | grep -q "${vid}:${pid}  product \"USB Relay Timer\"" || fail "list --all does not show the timer"

sends "mode 3" "$mode3_payloads" "$ctl" mode 3 --t1 2s --t2 500ms

write_sequence_file "$work/Sequence1.txt"
sends "the sequence" "$sequence_payloads" "$ctl" sequence "$work/Sequence1.txt"
[ "$(printf '%s\n' "$output" | head -n 2)" = "$sequence_listing" ] || fail "sequence listed
$output"

# Files refused (a step that wraps, LF line ends, one that does not open)
# and one sent with a warning: the tool's exit code, message and reports.
native_path() { printf '%s' "$1"; }
file_cases "$work" "$ctl"

sends "relay on" "$relay_on_payloads" "$ctl" relay on
sends "relay off" "$relay_off_payloads" "$ctl" relay off
sends "read" "$read_payloads" "$ctl" read --hex

# Another program holding the node's lock throughout: mode waits out its
# bound, sends nothing and says the timer is busy.
before=$(written)
out=$("$holder" /dev/hidraw1 "$ctl" mode 3 --t1 2s --t2 500ms 2>&1)
code=$?
[ $code -eq 7 ] || fail "mode while another program held the timer exited with $code"
echo "$out" | grep -q "^ostridctl: the timer is busy: the programs ahead of this one kept it for longer than 3 s; nothing was sent" ||
    fail "mode while another program held the timer said
$out"
[ "$(written)" -eq "$before" ] || fail "mode sent reports while another program held the timer"

[ $failed -eq 0 ] && echo "ostridctl: list, mode, sequence, relay and read reached the emulated timer; busy when held"
exit $failed
