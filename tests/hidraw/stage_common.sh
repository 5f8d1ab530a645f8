# What the hidraw stage's scripts share, sourced after `set -u` and after the
# caller has set $records (the emulator's record file), where it has one: a
# work folder that goes when the script ends, fail(), which marks the script
# failed and lets it go on to report every fault, and the probes of the
# timer's lock; with ctl_programs.sh, which it sources, the payload tables,
# the sequence file and the record probes (written, writes_after).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
ms() { echo $(($(date +%s%N) / 1000000)); }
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
. "$(dirname "$0")/ctl_programs.sh"
