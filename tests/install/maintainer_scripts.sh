#!/usr/bin/env bash
# The package's maintainer scripts, run as dpkg runs them, against a stand-in
# udevadm that records its calls: they reload udev's rules and re-trigger the
# hidraw devices after an install and a removal, do nothing for the other
# actions, and never fail, also when udevadm fails or is missing.
# Usage: maintainer_scripts.sh <folder with postinst and postrm>
set -euo pipefail
scripts=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/empty"

# The stand-in: logs its arguments, and fails when asked to.
cat > "$work/bin/udevadm" << 'STANDIN'
#!/bin/sh
echo "$*" >> "$UDEVADM_LOG"
[ -z "$UDEVADM_FAILS" ] || exit 1
STANDIN
chmod +x "$work/bin/udevadm"
reload="control --reload-rules|trigger --subsystem-match=hidraw --action=change"

status=0
# <script> <action> <udevadm: works, fails or missing> <calls expected, | between>
while read -r script action udevadm expected; do
  : > "$work/log"
  # The scripts need nothing but the shell's builtins and udevadm: the PATH
  # holds the stand-in or nothing, never the machine's own udevadm.
  case $udevadm in
  works) path="$work/bin" fails= ;;
  fails) path="$work/bin" fails=1 ;;
  missing) path="$work/empty" fails= ;;
  esac
  [ "$expected" = - ] && expected=
  if ! out=$(PATH=$path UDEVADM_LOG="$work/log" UDEVADM_FAILS=$fails /bin/sh "$scripts/$script" "$action" 2>&1); then
    echo "FAIL: $script $action with udevadm $udevadm ended with an error: $out"
    status=1
  fi
  calls=$(paste -sd'|' "$work/log")
  if [ "$calls" != "$expected" ]; then
    echo "FAIL: $script $action with udevadm $udevadm called: '$calls', expected: '$expected'"
    status=1
  fi
done << TABLE
postinst configure works $reload
postinst configure fails $reload
postinst configure missing -
postinst abort-upgrade works -
postrm remove works $reload
postrm purge works $reload
postrm remove fails $reload
postrm remove missing -
postrm upgrade works -
postrm failed-upgrade works -
TABLE
[ $status -eq 0 ] && echo "the maintainer scripts tell udev after an install and a removal, and never fail"
exit $status
