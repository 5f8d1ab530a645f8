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
# in_own_group COMMAND...: becomes COMMAND in a process group of its own
# beside the script's, for a background job (`in_own_group cmd &`; $! is
# then COMMAND's pid) that a test stops. The kernel carries out a stop only
# in a group with a parent outside it in the same session, which the
# script's own group may lack; and when the script's group loses its last
# such parent (a run started in the background from a shell that then
# ends), the kernel sends it, stopped members and all, SIGHUP and SIGCONT.
in_own_group() {
    exec perl -e 'setpgrp(0, 0); exec @ARGV or die "cannot run $ARGV[0]: $!\n"' "$@"
}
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
