#!/usr/bin/env bash
# The package's maintainer scripts, run as dpkg runs them, against a stand-in
# udevadm that records its calls: they reload udev's rules and re-trigger the
# hidraw devices after an install and a removal, do nothing for the other
# actions, and never fail, also when udevadm fails or is missing. The
# postinst's configure makes the service's group and user once, through
# stand-ins of getent, addgroup and adduser.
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
# getent knows the names the stand-ins made; addgroup and adduser log.
cat > "$work/bin/getent" << 'STANDIN'
#!/bin/sh
[ -f "$ACCOUNTS" ] || exit 2
while read -r kind name; do
  [ "$kind $name" = "$1 $2" ] && exit 0
done < "$ACCOUNTS"
exit 2
STANDIN
cat > "$work/bin/addgroup" << 'STANDIN'
#!/bin/sh
echo "addgroup $*" >> "$ACCOUNTS_LOG"
for last; do :; done
echo "group $last" >> "$ACCOUNTS"
STANDIN
cat > "$work/bin/adduser" << 'STANDIN'
#!/bin/sh
echo "adduser $*" >> "$ACCOUNTS_LOG"
for last; do :; done
echo "passwd $last" >> "$ACCOUNTS"
STANDIN
chmod +x "$work/bin/getent" "$work/bin/addgroup" "$work/bin/adduser"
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
  missing)
    path="$work/empty" fails=
    cp "$work/bin/getent" "$work/bin/addgroup" "$work/bin/adduser" "$work/empty/"
    ;;
  esac
  [ "$expected" = - ] && expected=
  if ! out=$(PATH=$path UDEVADM_LOG="$work/log" UDEVADM_FAILS=$fails ACCOUNTS="$work/table-accounts" \
    ACCOUNTS_LOG="$work/table-accounts.log" /bin/sh "$scripts/$script" "$action" 2>&1); then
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
# The accounts: made by the first configure, left alone by the second.
accounts() {
  PATH="$work/bin" ACCOUNTS="$work/accounts" ACCOUNTS_LOG="$work/accounts.log" UDEVADM_LOG="$work/log" \
    UDEVADM_FAILS= /bin/sh "$scripts/postinst" configure
}
rm -f "$work/accounts" "$work/accounts.log"
accounts && accounts || { echo "FAIL: postinst configure failed with the account stand-ins"; status=1; }
made=$(cat "$work/accounts.log" 2>/dev/null)
expected="addgroup --quiet --system ostrid-timer
adduser --quiet --system --ingroup ostrid-timer --no-create-home --home /nonexistent --gecos Ostrid MQTT bridge ostrid-mqtt"
if [ "$made" != "$expected" ]; then
  echo "FAIL: postinst configure, twice, made: '$made', expected: '$expected'"
  status=1
fi
[ $status -eq 0 ] && echo "the maintainer scripts tell udev after an install and a removal, make the service's user once, and never fail"
exit $status
