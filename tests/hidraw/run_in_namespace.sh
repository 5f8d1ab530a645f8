#!/bin/sh
# Runs a command in private mount and PID namespaces whose /sys and /dev are
# fresh tmpfs trees, so that hidraw_emulator can put a HID device there
# without touching the machine. Everything goes when the command ends or this
# script is killed: the command's namespace dies with its first process, and
# that process dies with unshare (--kill-child).
#
#   run_in_namespace.sh command [args ...]
#
# Where the machine cannot run the stage, says why in one line and exits 77,
# which CTest counts as skipped; OSTRID_STAGE names the stage in that line
# (default "hidraw").
set -eu

skip() {
    echo "${OSTRID_STAGE:-hidraw} stage skipped: $*"
    exit 77
}

if [ "${1:-}" != "--inside" ]; then
    [ $# -gt 0 ] || {
        echo "usage: $0 command [args ...]" >&2
        exit 2
    }
    [ "$(id -u)" -eq 0 ] || skip "needs root for private mounts and FUSE"
    [ -c /dev/fuse ] || skip "no /dev/fuse on this machine"
    command -v unshare >/dev/null 2>&1 || skip "no unshare (util-linux)"
    unshare --mount --propagation private --pid --fork --mount-proc true 2>/dev/null ||
        skip "private mount and PID namespaces are not allowed here"
    exec unshare --mount --propagation private --pid --fork --kill-child --mount-proc \
        /bin/sh "$0" --inside "$@"
fi
shift

# The character devices programs expect, numbered as on the machine.
nodes=""
for name in null zero full random urandom tty fuse; do
    [ -c "/dev/$name" ] || continue
    nodes="$nodes $name:$(stat -c '%t:%T:%a' "/dev/$name")"
done

mount -t tmpfs -o mode=0755,nosuid,noexec sysfs-stand-in /sys
mount -t tmpfs -o mode=0755,nosuid dev-stand-in /dev
for entry in $nodes; do
    IFS=: read -r name major minor mode <<EOF
$entry
EOF
    mknod -m "$mode" "/dev/$name" c "$((0x$major))" "$((0x$minor))"
done
ln -s /proc/self/fd /dev/fd
ln -s /proc/self/fd/0 /dev/stdin
ln -s /proc/self/fd/1 /dev/stdout
ln -s /proc/self/fd/2 /dev/stderr
mkdir /dev/shm /dev/pts
mount -t tmpfs -o mode=1777,nosuid,nodev shm /dev/shm
# What udev recorded about the machine's own devices stays out of sight.
if [ -d /run/udev ]; then
    mount -t tmpfs -o mode=0755 udev-stand-in /run/udev
fi

# libudev takes only the kernel's sysfs for /sys unless told otherwise; this
# switch is libudev's own, for trees like this one.
export SYSTEMD_DEVICE_VERIFY_SYSFS=0

# Not exec'd: this shell stays the namespace's first process and reaps.
"$@"
