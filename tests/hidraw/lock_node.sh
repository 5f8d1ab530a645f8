#!/bin/sh
# Which node the library's lock lives on, for device nodes: a made-up USB
# device with two HID interfaces in the stage's private /sys, whose hidraw
# nodes are device nodes (the numbers of /dev/null and /dev/zero, so that
# anyone may open them for writing). The lock of any node of the device, by
# any name, is on the node of its lowest interface; a node that sysfs does
# not know, or whose lowest interface's node has another device number than
# sysfs gives, keeps its own. Runs inside run_in_namespace.sh, without the
# emulator.
#   lock_node.sh <hidraw_lock_holder>
set -u
holder=$1
. "$(dirname "$0")/stage_common.sh"

usb=/sys/devices/pci0000:00/0000:00:14.0/usb1/1-9
hidraw() { # NAME INTERFACE MAJOR:MINOR
    dir=$usb/1-9:1.$2/0003:1209:0001.000$2/hidraw/$1
    mkdir -p "$dir" /sys/class/hidraw /sys/dev/char
    echo "$3" >"$dir/dev"
    ln -s "$dir" "/sys/class/hidraw/$1"
    ln -s "$dir" "/sys/dev/char/$3"
}
hidraw hidraw9 0 1:3
hidraw hidraw8 1 1:5
mknod /dev/hidraw9 c 1 3
mknod /dev/hidraw8 c 1 5
mkdir /dev/container
mknod /dev/container/timer c 1 5
mknod /dev/unknown c 1 7

# The files byte 0 is write-locked on while the holder holds the lock, as
# /proc/locks names them: device (major:minor in hex) and inode. Other
# programs' locks on the machine show there too; this namespace's /dev is
# a file system of its own.
locked_files() {
    "$holder" "$1" sh -c "awk '\$4 == \"WRITE\" && \$7 == 0 { print \$6 }' /proc/locks"
}
check() { # NODE EXPECTED-NODE
    want=$(file_id "$2")
    if locked_files "$1" | grep -qx "$want"; then
        echo "the lock of $1 is on $2 ($want)"
    else
        fail "the lock of $1 is not on $2 ($want)"
    fi
}
check /dev/hidraw9 /dev/hidraw9
check /dev/hidraw8 /dev/hidraw9
check /dev/container/timer /dev/hidraw9
check /dev/unknown /dev/unknown
# The lowest interface's node is another device than sysfs says.
rm /dev/hidraw9
mknod /dev/hidraw9 c 1 7
check /dev/hidraw8 /dev/hidraw8

[ $failed -eq 0 ] && echo "every node of the device locks its lowest interface's node"
exit $failed
