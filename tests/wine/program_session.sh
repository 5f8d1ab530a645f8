# What the wine stage's tests of Ostrid_Timer.exe share, sourced by
# program_test.sh and chooser_test.sh: the tools they need (exit 77 with one
# line where one is missing), a work folder in the current folder, clicks,
# the failure's message with the screen at it ($failure_shot), and starting
# and closing the program. The sourcing script's name for its work folder is
# the first argument of the source command.
for tool in xdotool import; do
  command -v "$tool" >/dev/null || {
    echo "skipped: no $tool on this machine"
    exit 77
  }
done

work=$(mktemp -d "$PWD/$1.XXXXXX")
program_pid=
cleanup() {
  [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

shoot() { import -window root "${1:-$failure_shot}" 2>/dev/null || true; }
fail() {
  echo "FAIL: $*" >&2
  # While the program runs, the screen shows where it stopped; afterwards
  # the screenshot of the end stays.
  if [ -n "$program_pid" ]; then
    shoot
    echo "screen at the failure: $failure_shot" >&2
  fi
  [ ! -s "$work/program.log" ] || sed 's/^/  program: /' "$work/program.log" >&2
  exit 1
}

# A click at a place inside a window's client area; a click makes the
# window the active one, as no window manager is there to.
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }

# Starts the program ($1) in the work folder, with PROGRAM_WINEDEBUG, where
# set, as its WINEDEBUG, and waits for its main window: $main.
start_program() {
  (cd "$work" && WINEDEBUG=${PROGRAM_WINEDEBUG:--all} exec wine "$1") >"$work/program.log" 2>&1 &
  program_pid=$!
  # Searched again while it does not show: a window that goes while
  # xdotool looks at it (Wine's start-up windows) ends that search with an
  # X error.
  main=""
  local deadline=$((SECONDS + 90))
  while [ -z "$main" ] && [ "$SECONDS" -lt "$deadline" ]; do
    main=$(timeout 10 xdotool search --sync --onlyvisible --name '^Ostrid USB Controlled Timer v1\.01$' 2>/dev/null) ||
      main=""
    [ -n "$main" ] || sleep 0.2
  done
  [ -n "$main" ] || fail "the main window did not show"
  main=${main%%$'\n'*}
  sleep 2 # let it finish painting
}

# Closing the main window (Alt+F4, after a click on a bare spot of it) ends
# the program.
close_program() {
  click "$main" 20 200
  sleep 0.5
  xdotool key --clearmodifiers alt+F4
  for _ in $(seq 100); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  ! kill -0 "$program_pid" 2>/dev/null || fail "the program did not end when its main window closed"
  wait "$program_pid" || true
  program_pid=
}
