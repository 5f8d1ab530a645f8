#!/bin/sh
# Stop requests and who may hold the timer, for ostridctl against the
# emulated timer (run by hidraw_emulator --write-delay-us 200000 --node-mode
# 0644 inside the stage's namespace: a program takes about 0.6 s, and users
# other than root may read the node but not write it):
# - SIGINT while the tool waits for a timer another program holds ends it at
#   once with 130, having sent nothing;
# - SIGHUP mid-program ends the run with 129 once the program is whole, but
#   one the tool was started to ignore (nohup) changes nothing: exit 0;
# - SIGQUIT (Ctrl-\) mid-program ends the run with 131 once the program is
#   whole; SIGTSTP (Ctrl-Z) stops the tool only once it is whole, and the
#   tool, continued, finishes the run as usual;
# - a user who may only read the node cannot hold anyone off, neither with
#   flock(1) nor with the library's own lock.
#   ctl_stops.sh <ostridctl> <records file> <hidraw_lock_holder>
set -u
ctl=$1
records=$2
holder=$3
. "$(dirname "$0")/stage_common.sh"
write_sequence_file "$work/Sequence1.txt"

# SIGINT half a second into the wait. A script's background job starts with
# SIGINT ignored: env gives it its default back, as a terminal's Ctrl-C has.
before=$(written)
"$holder" /dev/hidraw1 sleep 3 &
held=$!
holding || fail "the holder never took the timer"
env --default-signal=INT "$ctl" mode 3 --t1 2s --t2 500ms 2>"$work/err" &
tool=$!
waiting 1 || fail "the mode never queued behind the holder"
sleep 0.5
sent=$(ms)
kill -INT "$tool"
wait "$tool"
code=$?
took=$(($(ms) - sent))
wait "$held"
echo "SIGINT while waiting: exit $code after $took ms"
[ "$code" -eq 130 ] || fail "SIGINT while waiting exited with $code"
[ "$took" -lt 1000 ] || fail "SIGINT while waiting took $took ms to end the tool"
[ "$(cat "$work/err")" = "ostridctl: stopped by SIGINT while waiting for the timer; nothing was sent" ] ||
    fail "SIGINT while waiting said $(cat "$work/err")"
sleep 2.5
[ "$(written)" -eq "$before" ] || fail "the program went out after SIGINT ended the wait"

# SIGHUP after the prologue: held until the program is whole, then the run
# ends by it; started with SIGHUP ignored, the run goes on as if none came.
for ignore in no yes; do
    before=$(written)
    if [ "$ignore" = yes ]; then
        env --ignore-signal=HUP "$ctl" sequence "$work/Sequence1.txt" >/dev/null 2>"$work/err" &
    else
        "$ctl" sequence "$work/Sequence1.txt" >/dev/null 2>"$work/err" &
    fi
    tool=$!
    sending_since "$before" || fail "the sequence never began to go out"
    kill -HUP "$tool"
    wait "$tool"
    code=$?
    whole=$(($(written) - before))
    echo "SIGHUP mid-program, ignored at start: $ignore; exit $code, $whole reports"
    [ "$whole" -eq 3 ] || fail "SIGHUP mid-program (ignored: $ignore) left $whole reports on the timer"
    if [ "$ignore" = yes ]; then
        [ "$code" -eq 0 ] || fail "an ignored SIGHUP mid-program exited with $code: $(cat "$work/err")"
    else
        [ "$code" -eq 129 ] || fail "SIGHUP mid-program exited with $code"
    fi
done

# SIGQUIT mid-program: held like SIGHUP. A script's background job starts
# with SIGQUIT ignored: env gives it its default back. No core file from it.
ulimit -c 0
before=$(written)
env --default-signal=QUIT "$ctl" mode 3 --t1 2s --t2 500ms >"$work/out" 2>"$work/err" &
tool=$!
sending_since "$before" || fail "the mode never began to go out"
kill -QUIT "$tool"
wait "$tool"
code=$?
whole=$(($(written) - before))
echo "SIGQUIT mid-program: exit $code, $whole reports"
[ "$code" -eq 131 ] || fail "SIGQUIT mid-program exited with $code: $(cat "$work/err")"
[ "$whole" -eq 3 ] || fail "SIGQUIT mid-program left $whole reports on the timer"
[ "$(cat "$work/err")" = "ostridctl: stopped by SIGQUIT, held back until the program had gone out whole: the timer received the prologue, report 1 and report 2, and nothing was sent after it" ] ||
    fail "SIGQUIT mid-program said $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "SIGQUIT mid-program claimed $(cat "$work/out")"

# SIGTSTP mid-program: the tool stops once the whole program is on the timer,
# and finishes when continued; in a process group of its own (in_own_group).
state_of() { cut -d ' ' -f 3 "/proc/$1/stat" 2>/dev/null; }
before=$(written)
in_own_group "$ctl" mode 3 --t1 2s --t2 500ms >"$work/out" 2>"$work/err" &
tool=$!
sending_since "$before" || fail "the mode never began to go out"
kill -TSTP "$tool"
# Up to 5 s for the rest of the program (0.4 s) and the stop.
tries=0
state=$(state_of "$tool")
while [ "$state" != T ] && [ -n "$state" ] && [ $tries -lt 50 ]; do
    sleep 0.1
    tries=$((tries + 1))
    state=$(state_of "$tool")
done
whole=$(($(written) - before))
echo "SIGTSTP mid-program: state $state, $whole reports"
[ "$state" = T ] || fail "SIGTSTP mid-program: the tool is not stopped but in state '$state'"
[ "$whole" -eq 3 ] || fail "SIGTSTP mid-program stopped the tool with $whole reports on the timer"
kill -CONT "$tool"
wait "$tool"
code=$?
[ "$code" -eq 0 ] || fail "SIGTSTP mid-program, continued, exited with $code: $(cat "$work/err")"
[ "$(cat "$work/out")" = "mode 3 programmed: t1 2000 ms, t2 500 ms" ] ||
    fail "SIGTSTP mid-program, continued, said $(cat "$work/out") $(cat "$work/err")"
[ "$(($(written) - before))" -eq 3 ] || fail "SIGTSTP mid-program: more than the program went out"

# A user who may only read the node: neither its flock nor the library's
# lock holds a writer off. The holder runs from a copy it can read.
cp "$holder" "$work/holder"
chmod 755 "$work" "$work/holder"
as_reader() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
flock_held() { [ "$(locks '$2 == "FLOCK" && $4 == "WRITE"')" -ge 1 ]; }
as_reader "$work/holder" /dev/hidraw1 true 2>"$work/holder.err"
code=$?
[ "$code" -eq 75 ] || fail "a reader's hold on the library's lock ended with $code: $(cat "$work/holder.err")"
as_reader flock -x /dev/hidraw1 sleep 3 &
reader=$!
up_to_10s flock_held || fail "the reader never took its flock"
before=$(written)
start=$(ms)
"$ctl" mode 3 --t1 2s --t2 500ms
code=$?
took=$(($(ms) - start))
wait "$reader"
echo "mode while a reader held flock: exit $code after $took ms"
[ "$code" -eq 0 ] || fail "mode while a reader held flock exited with $code"
[ $(($(written) - before)) -eq 3 ] || fail "mode while a reader held flock did not go out whole"
[ "$took" -lt 2500 ] || fail "mode waited $took ms for a reader"

[ $failed -eq 0 ] && echo "ostridctl: stop requests and readers handled"
exit $failed
