#!/usr/bin/env bash
# Validates the desktop entry (desktop-file-validate: no error, warning or
# hint) and the AppStream metadata (appstreamcli: no error or warning; the
# network is not asked, so the screenshot's address is checked for form only).
# Usage: validate_desktop_files.sh <desktop entry> <metainfo file>
set -euo pipefail
status=0
if ! out=$(desktop-file-validate "$1" 2>&1) || [ -n "$out" ]; then
  echo "FAIL: desktop-file-validate $1:"
  echo "$out"
  status=1
fi
if ! out=$(appstreamcli validate --no-net --pedantic --explain "$2" 2>&1); then
  echo "FAIL: appstreamcli validate $2:"
  status=1
fi
echo "$out"
exit $status
