#!/usr/bin/env bash
# Adds a deb-src list beside the machine's own apt lists, made from their
# Debian entries (same mirrors, suites, components and keys), so that
# `apt-get source` works; then updates apt's lists. Does nothing when such a
# list is already there.
set -euo pipefail
dir=/etc/apt/sources.list.d
out="$dir/ostrid-deb-src.sources"
[ -f "$out" ] || [ -f "$dir/ostrid-deb-src.list" ] && exit 0

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
# deb822 files: each stanza whose Types holds "deb" is copied with Types: deb-src.
for f in "$dir"/*.sources; do
  [ -f "$f" ] || continue
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       /(^|\n)Types:[^\n]*[[:space:]]deb([[:space:]]|$)/ && /debian/ {
         sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f" >>"$tmp"
done
# One-line lists: each "deb" line becomes a "deb-src" line.
for f in /etc/apt/sources.list "$dir"/*.list; do
  [ -f "$f" ] || continue
  grep -E '^[[:space:]]*deb[[:space:]].*debian' "$f" | sed 's/^[[:space:]]*deb[[:space:]]/deb-src /' >>"$tmp.list" || true
done
if [ -s "$tmp" ]; then
  install -m 644 "$tmp" "$out"
fi
if [ -s "$tmp.list" ]; then
  install -m 644 "$tmp.list" "$dir/ostrid-deb-src.list"
fi
rm -f "$tmp.list"
apt-get -o DPkg::Lock::Timeout=600 update -qq
