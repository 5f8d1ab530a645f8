#!/bin/sh
# Waiters in different time namespaces are served in the order they came:
# the queue's order is a count, not a clock. While another program holds the
# emulated timer, a mode starts waiting in a time namespace whose monotonic
# clock is 100000 s ahead (a container's, say), then a sequence outside it;
# once the holder is done the mode goes out first. Run by hidraw_emulator inside the
# stage's namespace; exits 77 where time namespaces are not available.
#   ctl_order.sh <ostridctl> <records file> <hidraw_lock_holder>
set -u
ctl=$1
records=$2
holder=$3
. "$(dirname "$0")/stage_common.sh"
unshare --time --monotonic 100000 true 2>/dev/null ||
    { echo "hidraw stage skipped: time namespaces are not available here"; exit 77; }
write_sequence_file "$work/Sequence1.txt"

"$holder" /dev/hidraw1 sleep 2 &
held=$!
holding || fail "the holder never took the timer"
unshare --time --monotonic 100000 "$ctl" mode 3 --t1 2s --t2 500ms >/dev/null 2>"$work/first.err" &
first=$!
waiting 1 || fail "the waiter in the time namespace never queued"
"$ctl" sequence "$work/Sequence1.txt" >/dev/null 2>"$work/second.err" &
second=$!
wait "$first" || fail "the waiter in the time namespace exited with $?: $(cat "$work/first.err")"
wait "$second" || fail "the later waiter exited with $?: $(cat "$work/second.err")"
wait "$held"
# The second report of each program names it: mode 3's durations, then the
# sequence's.
order=$(grep '^W' "$records" | awk 'NR % 3 == 2 { print substr($2, 1, 16) }' | tr '\n' ' ')
echo "programs in the order they reached the timer: $order"
[ "$order" = "D0070000F4010000 E8030000C4090000 " ] ||
    fail "the waiters were not served in the order they came"
[ $failed -eq 0 ] && echo "ostridctl: waiters served in the order they came, whatever their clocks"
exit $failed
