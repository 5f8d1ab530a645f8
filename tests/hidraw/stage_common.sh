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
# up_to_10s COMMAND...: runs COMMAND every 10 ms until it succeeds, for 10 s
# at the most; fails if it never did. A step waits for what it needs, not for
# a time that a loaded machine or a sanitizer build can overrun.
up_to_10s() {
    tries=0
    until "$@"; do
        [ $tries -lt 1000 ] || return 1
        sleep 0.01
        tries=$((tries + 1))
    done
}
# A file as /proc/locks names it: device (major:minor in hex) and inode.
file_id() {
    dev=$(stat -L -c %d "$1")
    printf '%02x:%02x:%s' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) "$(stat -L -c %i "$1")"
}
# How many locks on the timer's node (/dev/hidraw1, where its lock lives)
# meet the awk condition $1. /proc/locks shows the locks of the whole
# machine, the other tests' namespaces included.
locks() { awk -v node="$(file_id /dev/hidraw1)" "\$6 == node && ($1)" /proc/locks | wc -l; }
# The waiters' tickets on the timer's lock: write locks from offset 2^20 on.
tickets() { locks '$4 == "WRITE" && $7 >= 1048576'; }
waiters_at_least() { [ "$(tickets)" -ge "$1" ]; }
held_alone() { [ "$(locks '$4 == "WRITE" && $7 == 0')" -ge 1 ] && [ "$(tickets)" -eq 0 ]; }
sent_beyond() { [ "$(written)" -gt "$1" ]; }
# waiting N: until N waiters hold tickets on the timer's lock.
waiting() { up_to_10s waiters_at_least "$1"; }
# holding: until a program holds the timer's lock (a write lock on its first
# byte) and has let its ticket go, so that the next one to come waits.
holding() { up_to_10s held_alone; }
# sending_since N: until a report beyond the first N has reached the timer:
# a program is under way.
sending_since() { up_to_10s sent_beyond "$1"; }
. "$(dirname "$0")/ctl_programs.sh"
