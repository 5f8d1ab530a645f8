#!/usr/bin/env bash
# Installs the build into a fresh prefix as an unprivileged user and checks
# that every file landed inside the prefix: a user's own install must neither
# need nor touch system folders.
# Usage: prefix_install.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
manifest="$build/install_manifest.txt"

if [ "$(id -u)" -eq 0 ]; then
  # As root, install as nobody: the build folder must be readable to others,
  # and the install's list of files (written into the build folder) writable.
  if ! setpriv --reuid=65534 --regid=65534 --clear-groups test -r "$build" -a -x "$build"; then
    echo "skipped: the build folder is not readable to an unprivileged user"
    exit 77
  fi
  chown 65534:65534 "$prefix"
  : > "$manifest"
  chmod 666 "$manifest"
  run=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$prefix")
else
  run=()
fi

"${run[@]}" cmake --install "$build" --prefix "$prefix/usr" > "$prefix.log" 2>&1 || {
  cat "$prefix.log"
  rm -f "$prefix.log"
  echo "FAIL: the install into a user's prefix failed"
  exit 1
}
rm -f "$prefix.log"

status=0
while IFS= read -r file; do
  case "$file" in
  "$prefix"/usr/*) ;;
  *)
    echo "FAIL: installed outside the prefix: $file"
    status=1
    ;;
  esac
done < "$manifest"
rule="$prefix/usr/lib/udev/rules.d/70-ostrid-timer.rules"
if [ ! -f "$rule" ]; then
  echo "FAIL: the udev rule is not at $rule"
  status=1
fi
if [ "$(wc -l < "$manifest")" -lt 2 ]; then
  echo "FAIL: the install listed no files"
  status=1
fi
[ $status -eq 0 ] && echo "installed $(wc -l < "$manifest") files, all inside the prefix"
exit $status
