#!/bin/sh
# A waiter stopped (SIGSTOP, as Ctrl-Z or a debugger stops it) while another
# program holds the emulated timer, then continued after its wait has run
# out:
# - a program that comes after it is served once the holder is done, though
#   the stopped one is ahead of it in the queue, and so is the next one: the
#   stopped waiter holds the queue up for about a second, no more;
# - continued, the stopped one gives up busy and sends nothing: its program
#   is stale and would come after the newer ones.
# Run by hidraw_emulator inside the stage's namespace.
#   ctl_stopped.sh <ostridctl> <records file> <hidraw_lock_holder>
set -u
ctl=$1
records=$2
holder=$3
. "$(dirname "$0")/stage_common.sh"
# A stopped waiter is continued before the work folder goes.
trap 'kill -CONT "$stopped" 2>/dev/null; rm -rf "$work"' EXIT
write_sequence_file "$work/Sequence1.txt"

before=$(written)
"$holder" /dev/hidraw1 sleep 2 &
held=$!
holding || fail "the holder never took the timer"
in_own_group "$ctl" mode 3 --t1 2s --t2 500ms 2>"$work/stopped.err" &
stopped=$!
# Inside its wait, behind the holder: its ticket is there. The wait began
# before the ticket was taken, so it runs out within 3 s of this moment,
# however long the tool took to start (a loaded machine, a sanitizer).
waiting 1 || fail "the mode never queued behind the holder"
started=$(ms)
kill -STOP "$stopped"

"$ctl" sequence "$work/Sequence1.txt" >/dev/null 2>"$work/later.err"
code=$?
echo "a program behind the stopped waiter: exit $code"
[ "$code" -eq 0 ] || fail "a program behind the stopped waiter exited with $code: $(cat "$work/later.err")"
wait "$held"
"$ctl" relay on >/dev/null 2>"$work/next.err"
code=$?
echo "the next program: exit $code"
[ "$code" -eq 0 ] || fail "the next program exited with $code: $(cat "$work/next.err")"
sent=$(($(written) - before))
[ "$sent" -eq 4 ] || fail "$sent reports went out for the two programs behind the stopped waiter"

# Continued a good while after its 3 s wait ran out.
while [ $(($(ms) - started)) -lt 4500 ]; do sleep 0.1; done
before=$(written)
kill -CONT "$stopped"
wait "$stopped"
code=$?
echo "the stopped waiter, continued: exit $code"
[ "$code" -eq 7 ] || fail "the stopped waiter, continued, exited with $code: $(cat "$work/stopped.err")"
[ "$(written)" -eq "$before" ] || fail "the stopped waiter sent its stale program after the newer ones"

[ $failed -eq 0 ] && echo "ostridctl: a stopped waiter held no one up for long and sent nothing stale"
exit $failed
