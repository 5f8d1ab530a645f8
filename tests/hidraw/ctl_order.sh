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
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unshare --time --monotonic 100000 true 2>/dev/null ||
    { echo "hidraw stage skipped: time namespaces are not available here"; exit 77; }
# waiting N: until N waiters hold tickets on the timer's lock (write locks
# from offset 2^20 on, as /proc/locks shows them), up to 10 s.
waiting() {
    tries=0
    while [ "$(awk '$4 == "WRITE" && $7 >= 1048576' /proc/locks | wc -l)" -lt "$1" ] && [ $tries -lt 1000 ]; do
        sleep 0.01
        tries=$((tries + 1))
    done
    [ "$(awk '$4 == "WRITE" && $7 >= 1048576' /proc/locks | wc -l)" -ge "$1" ]
}
printf '0\r\n0\r\n0\r\n4\r\nTiming\r\nRelay\r\nh\r\nmin\r\nsec\r\nms\r\nt1\r\nOn\r\n0\r\n0\r\n1\r\n0\r\nt2\r\nOff\r\n0\r\n0\r\n2\r\n500\r\n\r\n\r\n\r\n\r\n\r\n\r\n' >"$work/Sequence1.txt"

failed=0
"$holder" /dev/hidraw1 sleep 2 &
held=$!
sleep 0.3
unshare --time --monotonic 100000 "$ctl" mode 3 --t1 2s --t2 500ms >/dev/null 2>"$work/first.err" &
first=$!
waiting 1 || { echo "FAIL: the waiter in the time namespace never queued"; failed=1; }
"$ctl" sequence "$work/Sequence1.txt" >/dev/null 2>"$work/second.err" &
second=$!
wait "$first" || { echo "FAIL: the waiter in the time namespace exited with $?: $(cat "$work/first.err")"; failed=1; }
wait "$second" || { echo "FAIL: the later waiter exited with $?: $(cat "$work/second.err")"; failed=1; }
wait "$held"
# The second report of each program names it: mode 3's durations, then the
# sequence's.
order=$(grep '^W' "$records" | awk 'NR % 3 == 2 { print substr($2, 1, 16) }' | tr '\n' ' ')
echo "programs in the order they reached the timer: $order"
[ "$order" = "D0070000F4010000 E8030000C4090000 " ] ||
    { echo "FAIL: the waiters were not served in the order they came"; failed=1; }
[ $failed -eq 0 ] && echo "ostridctl: waiters served in the order they came, whatever their clocks"
exit $failed
