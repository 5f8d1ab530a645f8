#!/bin/sh
# ostridctl loops against the one emulated timer at once, mode 3 and a
# sequence in turn: every program must reach the device whole, its prologue
# and its two reports never split by another writer's reports, and every run
# must end done. Waiters are served in the order they came, so none gives up
# busy while the programs ahead of it take less than the 3 s wait. Prints the
# longest run. Run by hidraw_emulator inside the stage's namespace.
#   ctl_writers.sh <ostridctl> <records file> <programs per writer> <writers>
# In the environment, OSTRID_EVEN_ARGS and OSTRID_ODD_ARGS are added to the
# even (mode 3) and odd (sequence) writers' runs, and OSTRID_ODD_COMMAND,
# where set, is the odd writers' run instead (a mode-3 program per run).
set -u
ctl=$1
records=$2
count=$3
writers=$4
. "$(dirname "$0")/stage_common.sh"
write_sequence_file "$work/Sequence1.txt"

# One writer: its exit codes and how long each run took, one run a line.
writer() {
    i=0
    while [ "$i" -lt "$count" ]; do
        start=$(date +%s%N)
        "$@" >/dev/null 2>>"$work/errors"
        code=$?
        echo "$code $((($(date +%s%N) - start) / 1000000))"
        i=$((i + 1))
    done
}

w=0
pids=""
while [ "$w" -lt "$writers" ]; do
    # shellcheck disable=SC2086
    if [ $((w % 2)) -eq 0 ]; then
        writer "$ctl" mode 3 --t1 2s --t2 500ms ${OSTRID_EVEN_ARGS:-} >"$work/runs.$w" &
    elif [ -n "${OSTRID_ODD_COMMAND:-}" ]; then
        writer $OSTRID_ODD_COMMAND >"$work/runs.$w" &
    else
        writer "$ctl" sequence "$work/Sequence1.txt" ${OSTRID_ODD_ARGS:-} >"$work/runs.$w" &
    fi
    pids="$pids $!"
    w=$((w + 1))
done
# shellcheck disable=SC2086
wait $pids
cat "$work"/runs.* >"$work/runs"

# Each run writes through a handle of its own: its writes, in the device's
# order, must stand side by side. awk prints the runs whose writes were split
# and every run whose writes were not one whole program.
split=$(grep '^W' "$records" | awk '
    { handle = substr($1, 2); order[NR] = handle; data[NR] = $2 }
    END {
        for (i = 1; i <= NR; ++i) {
            h = order[i]
            if (h in last && last[h] != i - 1) broken[h] = 1
            last[h] = i
            n[h]++
            if (n[h] == 1 && substr(data[i], 1, 2) != "01") wrong[h] = 1
            if (n[h] == 2) kind[h] = substr(data[i], 1, 16)
        }
        programs = 0
        for (h in n) {
            if (n[h] != 3 || (kind[h] != "D0070000F4010000" && kind[h] != "E8030000C4090000")) wrong[h] = 1
            programs++
        }
        s = 0; for (h in broken) s++
        w = 0; for (h in wrong) w++
        print programs, s, w
    }')
set -- $split
programs=$1
interleaved=$2
malformed=$3
done_runs=$(grep -c '^0 ' "$work/runs")
busy_runs=$(grep -c '^7 ' "$work/runs")
other_runs=$(grep -vc '^[07] ' "$work/runs")
longest=$(sort -n -k2 "$work/runs" | tail -n 1 | cut -d' ' -f2)
echo "programs on the wire: $programs, interleaved: $interleaved, not whole: $malformed"
echo "runs done: $done_runs, busy: $busy_runs, other: $other_runs; longest run: $longest ms"
[ -s "$work/errors" ] && sort "$work/errors" | uniq -c | head -n 5

[ "$interleaved" -eq 0 ] || fail "$interleaved programs interleaved"
[ "$malformed" -eq 0 ] || fail "$malformed programs not whole"
[ "$busy_runs" -eq 0 ] || fail "$busy_runs runs gave up busy"
[ "$other_runs" -eq 0 ] || fail "$other_runs runs ended neither done nor busy"
[ "$programs" -eq "$done_runs" ] || fail "$programs programs on the wire for $done_runs runs done"
exit $failed
