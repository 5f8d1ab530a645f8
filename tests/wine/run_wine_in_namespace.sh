#!/usr/bin/env bash
# Runs Windows programs under Wine against the emulated timer. hidraw_emulator
# serves the timer in private namespaces (tests/hidraw/run_in_namespace.sh),
# and a Wine server of this run's own, started inside them, reaches it through
# Wine's HID stack (winebus over hidraw), as a Windows program reaches a USB
# timer. Nothing Wine writes outlives the run.
#
#   run_wine_in_namespace.sh [options] EMULATOR [EMULATOR-OPTIONS ...] -- COMMAND [ARGS ...]
#
#   --template DIR       start from the booted Wine prefix DIR, made on first use
#                        and shared by later runs, which write over it, never into it;
#                        without it, each run boots a prefix of its own (slow)
#   --wait-hid EXE TEXT  before COMMAND, wait under Wine (EXE is hid_wait.exe) until
#                        a HID interface whose path holds TEXT is present
#   --xvfb               a virtual display for programs with windows (DISPLAY set)
#
# COMMAND runs once the device is present, with WINEPREFIX set and the Wine
# server running; it starts Windows programs with `wine`. The emulator's
# options are its own (--records FILE, --fail-write N, ...). Exits with
# COMMAND's status; where the machine cannot run Wine here, says why in one
# line and exits 77, which CTest counts as skipped.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
namespace_runner="$here/../hidraw/run_in_namespace.sh"
self="$here/$(basename "$0")"
export OSTRID_STAGE=wine

skip() {
    echo "wine stage skipped: $*"
    exit 77
}

# Wine reads these only when its HID bus starts: "Enable SDL" 0 makes Wine
# 8's winebus start its hidraw bus at all, even without SDL; DisableUdevd 1
# makes it read /dev and /sys itself and watch /dev, so that it notices an
# unplug with no udevd in the namespace to tell it.
boot_prefix() {
    WINEPREFIX=$1 wineboot -i >"$1.boot.log" 2>&1 || {
        cat "$1.boot.log" >&2
        return 1
    }
    key='HKLM\System\CurrentControlSet\Services\WineBus'
    WINEPREFIX=$1 wine reg add "$key" /v "Enable SDL" /t REG_DWORD /d 0 /f >/dev/null
    WINEPREFIX=$1 wine reg add "$key" /v DisableUdevd /t REG_DWORD /d 1 /f >/dev/null
    # The server saves the registry when it ends.
    WINEPREFIX=$1 wineserver -w
    rm -f "$1.boot.log"
    # Wine links the user's folders (Desktop, Documents, ...) to the home
    # folder of the boot, which does not outlive it: folders of the prefix's
    # own instead. Without a Desktop the shell's namespace has no root, and
    # the system's file dialogs cannot show any folder.
    local link
    for link in "$1"/drive_c/users/*/*; do
        if [ -L "$link" ]; then
            rm "$link"
            mkdir "$link"
        fi
    done
}

quiet_wine() {
    export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    unset DISPLAY WAYLAND_DISPLAY
}

case "${1:-}" in
--boot)
    # In a namespace with no devices: the template never sees one. Wine's
    # server keeps its socket under TMPDIR; the namespace's own /dev/shm goes
    # with it.
    quiet_wine
    export HOME="$2.home" TMPDIR=/dev/shm
    mkdir -p "$2" "$HOME"
    boot_prefix "$2"
    rm -rf "$HOME"
    exit 0
    ;;
--inside)
    shift
    template=$1 xvfb=$2 wait_exe=$3 wait_text=$4
    shift 4
    # Over a template the run writes little: into the namespace's own
    # /dev/shm, which goes with it even when the run is killed. A prefix of
    # its own is too large for memory.
    if [ -n "$template" ]; then
        run=$(mktemp -d /dev/shm/ostrid-wine.XXXXXX)
    else
        run=$(mktemp -d "${TMPDIR:-/tmp}/ostrid-wine.XXXXXX")
    fi
    display_pid=
    cleanup() {
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
        [ -z "$display_pid" ] || kill "$display_pid" 2>/dev/null || true
        umount -l "$run/prefix" 2>/dev/null || true
        rm -rf "$run"
    }
    trap cleanup EXIT
    trap 'exit 143' TERM INT HUP
    quiet_wine
    # TMPDIR too: Wine's server keeps its socket there.
    export WINEPREFIX="$run/prefix" HOME="$run/home" TMPDIR="$run/tmp"
    mkdir -p "$WINEPREFIX" "$HOME" "$TMPDIR"
    if [ -z "$template" ]; then
        boot_prefix "$WINEPREFIX"
    else
        # Copy-on-write over the template; where overlayfs is missing, a copy.
        mkdir "$run/upper" "$run/work"
        mount -t overlay ostrid-wine-prefix \
            -o "lowerdir=$template,upperdir=$run/upper,workdir=$run/work" "$WINEPREFIX" 2>/dev/null ||
            cp -a "$template/." "$WINEPREFIX/"
    fi
    if [ -n "$xvfb" ]; then
        Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$run/display" >"$run/xvfb.log" 2>&1 &
        display_pid=$!
        tries=0
        while [ ! -s "$run/display" ] && [ $tries -lt 100 ]; do
            sleep 0.1
            tries=$((tries + 1))
        done
        [ -s "$run/display" ] || {
            echo "Xvfb did not start:" >&2
            cat "$run/xvfb.log" >&2
            exit 1
        }
        export DISPLAY=":$(cat "$run/display")"
    fi
    # One server for the whole run, the command's programs included.
    wineserver -p
    if [ -n "$wait_exe" ]; then
        wine "$wait_exe" "$wait_text" present 20 || exit 1
    fi
    status=0
    "$@" || status=$?
    exit $status
    ;;
esac

template= xvfb= wait_exe= wait_text=
while [ $# -gt 0 ]; do
    case "$1" in
    --template)
        template=$2
        shift 2
        ;;
    --wait-hid)
        wait_exe=$2 wait_text=$3
        shift 3
        ;;
    --xvfb)
        xvfb=1
        shift
        ;;
    *) break ;;
    esac
done
[ $# -ge 3 ] || {
    echo "usage: $0 [--template DIR] [--wait-hid EXE TEXT] [--xvfb] EMULATOR [OPTIONS ...] -- COMMAND [ARGS ...]" >&2
    exit 2
}
emulator=$1
shift

# run_in_namespace.sh checks the rest; this one first, as the template is
# made before it runs.
[ "$(id -u)" -eq 0 ] || skip "needs root for private mounts and FUSE"
command -v wine >/dev/null 2>&1 || skip "no wine"
[ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null 2>&1 || skip "no 64-bit Wine (wine64)"
[ -x "$emulator" ] || skip "no hidraw_emulator at $emulator (build it in the native build: cmake --build build-ci --target hidraw_emulator)"
[ -z "$xvfb" ] || command -v Xvfb >/dev/null 2>&1 || skip "no Xvfb for a virtual display"
[ -z "$template" ] || command -v flock >/dev/null 2>&1 || skip "no flock (util-linux)"

# The emulator's own options up to "--", then the command.
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    options+=("$1")
    shift
done
[ $# -ge 2 ] || {
    echo "$0: no command after --" >&2
    exit 2
}
shift

if [ -n "$template" ]; then
    # Made once under an exclusive lock, then held shared while this run
    # mounts it, so that no run rebuilds it under another.
    mkdir -p "$(dirname "$template")"
    exec 9>"$template.lock"
    # Wine's version and how the template is made: a template made another
    # way is made again.
    version="$(WINEDEBUG=-all wine --version), user folders of its own"
    flock -s 9
    if [ "$(cat "$template.version" 2>/dev/null)" != "$version" ]; then
        flock 9
        if [ "$(cat "$template.version" 2>/dev/null)" != "$version" ]; then
            rm -rf "$template" "$template.version"
            boot_start=$SECONDS
            sh "$namespace_runner" /bin/bash "$self" --boot "$template" || exit $?
            echo "$version" >"$template.version"
            echo "Wine prefix template booted in $((SECONDS - boot_start)) s"
        fi
        flock -s 9
    fi
    template=$(cd "$template" && pwd)
fi

# The stand-in keyboard's node is a plain file that Wine's HID bus would
# poll for ever: it stays out.
exec sh "$namespace_runner" "$emulator" "${options[@]}" --no-keyboard-node -- \
    /bin/bash "$self" --inside "$template" "$xvfb" "$wait_exe" "$wait_text" "$@"
