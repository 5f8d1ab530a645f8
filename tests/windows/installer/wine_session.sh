# shellcheck shell=bash
# Sourced by the installer's tests: skip() and fail(), a work folder, a
# virtual display (Xvfb) and a fresh 64-bit Wine prefix of their own, all
# ended and removed when the test exits. Before sourcing, a test may name
# more tools it needs in $extra_tools.
skip() {
  echo "skipped: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# within SECONDS COMMAND...: COMMAND tried once a second until it succeeds,
# for SECONDS seconds and once more at their end; the status of its last try.
within() {
  local seconds=$1
  shift
  for _ in $(seq "$seconds"); do
    "$@" && return 0
    sleep 1
  done
  "$@"
}
# A command that ends the test through set -e says which it was.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND exited with $?" >&2' ERR
for tool in wine wineserver wineboot Xvfb xdotool xwininfo import convert compare unzip ${extra_tools:-}; do
  command -v "$tool" >/dev/null || skip "no $tool on this machine"
done
command -v makensis >/dev/null || skip "no makensis on this machine: the installer cannot be made here"

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrid-installer.XXXXXX")
xvfb_pid=
cleanup() {
  # Only what this test started: its own prefix's Wine processes, its display.
  wineserver -k 2>/dev/null || true
  timeout 60 wineserver -w 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A virtual display of its own: Xvfb picks a free number and writes it.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=":$(cat "$work/display")"
export DISPLAY
unset WAYLAND_DISPLAY

# A fresh prefix, its home beside it; no Mono or Gecko installers, no menu
# entries on the machine running the test.
mkdir -p "$work/home"
export WINEPREFIX="$work/prefix" HOME="$work/home" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot: $(cat "$work/wineboot.log")"
timeout 120 wineserver -w || fail "Wine's start-up processes did not end"

# shellcheck disable=SC2034 # for the tests that source this
drive_c="$WINEPREFIX/drive_c"
# shellcheck disable=SC2034
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ostrid Timer'

# reg_value <key> <name>: "<type> <data>" of a registry value, nothing when
# there is none (reg's failure then is no failure of the caller's, which
# compares what it got and says what was missing). On a loaded machine a
# query has come back empty for a value the installer had written, the
# values before it read whole: an empty answer is asked again, twice.
reg_value() {
  local value=""
  for _ in 1 2 3; do
    value=$({ wine reg query "$1" /v "$2" 2>/dev/null || true; } | tr -d '\r' |
      sed -n "s/^    $2    \(REG_[A-Z_]*\)    \(.*\)$/\1 \2/p")
    [ -z "$value" ] || break
  done
  if [ -n "$value" ]; then
    printf '%s\n' "$value"
  fi
}
