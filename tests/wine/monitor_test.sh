#!/usr/bin/env bash
# Runs monitor_test.exe under Wine and answers its requests: "request:
# unplug" with SIGUSR1 to the namespace's hidraw_emulator, "request: replug"
# with SIGUSR2. Started by run_wine_in_namespace.sh, inside the namespace of
# the one emulator.
#
#   monitor_test.sh MONITOR_TEST_EXE SERIAL
set -euo pipefail
emulator=$(pgrep -x hidraw_emulator)
wine "$1" "$2" | while IFS= read -r line; do
    line=${line%$'\r'}
    echo "$line"
    case "$line" in
    "request: unplug") kill -USR1 "$emulator" ;;
    "request: replug") kill -USR2 "$emulator" ;;
    esac
done
