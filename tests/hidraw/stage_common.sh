# What the hidraw stage's scripts share, sourced after `set -u` and after the
# caller has set $records (the emulator's record file), where it has one: a
# work folder that goes when the script ends, fail(), which marks the script
# failed and lets it go on to report every fault, and the probes of the
# timer's records and lock.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
# How many reports the first timer has taken so far.
written() { grep -c '^W' "$records"; }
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
