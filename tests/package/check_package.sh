#!/usr/bin/env bash
# Checks the Debian package as a user meets it: lintian on the file, then an
# install with the system's package tool, the installed commands and window,
# the desktop files, the example built against the installed library, and a
# removal that leaves nothing of the package behind. Leaves the machine as it
# found it, also when a check fails. Run as root.
# Usage: check_package.sh <ostrid-timer_*.deb> <strict build folder (for the show probe)>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
deb=$(realpath "$1")
probe=$(realpath "$2/tests/install/libostrid_show_probe.so")
work=$(mktemp -d)
apt=(apt-get -o DPkg::Lock::Timeout=600 -y -qq --no-install-recommends)
export DEBIAN_FRONTEND=noninteractive

status=0
fail() {
  echo "FAIL: $*"
  status=1
}
installed() {
  dpkg-query -W -f='${Status}' ostrid-timer 2> /dev/null | grep -q 'install ok installed'
}
packages() {
  dpkg-query -W -f='${Package}:${Architecture} ${Status}\n' | grep ' installed$' | cut -d' ' -f1 | sort
}

if [ "$(id -u)" -ne 0 ]; then
  echo "check_package.sh installs a package: run it as root" >&2
  exit 1
fi
if [ ! -f "$probe" ]; then
  echo "no show probe at $probe: build the strict build first" >&2
  exit 1
fi
if installed; then
  echo "ostrid-timer is installed already; remove it before checking the package" >&2
  exit 1
fi
packages > "$work/packages-before"
# The service's account, made by the postinst, goes with the check when the
# machine had none before.
had_user=$(getent passwd ostrid-mqtt > /dev/null && echo yes || true)
had_group=$(getent group ostrid-timer > /dev/null && echo yes || true)
cleanup() {
  # Whatever failed: the package and anything installed along with it go.
  if installed; then
    "${apt[@]}" purge ostrid-timer > /dev/null 2>&1 || true
  fi
  packages > "$work/packages-after"
  extra=$(comm -13 "$work/packages-before" "$work/packages-after")
  if [ -n "$extra" ]; then
    # shellcheck disable=SC2086 # a list of package names
    "${apt[@]}" purge $extra > /dev/null 2>&1 || true
  fi
  [ -n "$had_user" ] || ! getent passwd ostrid-mqtt > /dev/null || deluser --quiet --system ostrid-mqtt > /dev/null 2>&1 || true
  [ -n "$had_group" ] || ! getent group ostrid-timer > /dev/null || delgroup --quiet --system ostrid-timer > /dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "-- lintian"
# Tags left, each explained in the README: one package holds the program and
# the library with its development files.
explained="link-to-shared-library-in-wrong-package|package-name-doesnt-match-sonames"
lintian_out=$(lintian --display-info --pedantic "$deb" 2>&1 | grep -v '^running with root privileges' || true)
echo "${lintian_out:-(no tags)}"
if grep -E '^[EW]: ' <<< "$lintian_out" | grep -Evq " ($explained) "; then
  fail "lintian reports errors or warnings beyond the explained ones"
fi

echo "-- install"
# Every path of the package, and which of them the machine had before.
dpkg-deb -c "$deb" | awk '{ print substr($6, 2) }' | sed 's:/$::' | grep -v '^$' > "$work/contents"
while IFS= read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then echo "$path"; fi
done < "$work/contents" > "$work/present-before"
"${apt[@]}" install "$deb" > "$work/apt.log" 2>&1 || {
  cat "$work/apt.log"
  fail "apt-get could not install $deb"
  exit 1
}
dpkg -L ostrid-timer > "$work/listed"
echo "installed $(grep -c . "$work/listed") paths"

echo "-- installed commands"
[ "$(command -v Ostrid_Timer)" = /usr/bin/Ostrid_Timer ] || fail "Ostrid_Timer is not /usr/bin/Ostrid_Timer on the PATH"
if out=$(cd / && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM Ostrid_Timer --version 2>&1); then
  echo "Ostrid_Timer --version: $out"
  [ "$out" = "Ostrid_Timer $(dpkg-query -W -f='${Version}' ostrid-timer)" ] || fail "Ostrid_Timer --version printed: $out"
else
  fail "Ostrid_Timer --version failed: $out"
fi
if out=$(cd / && timeout -k 10 120 env QT_QPA_PLATFORM=offscreen LD_PRELOAD="$probe" Ostrid_Timer 2>&1); then
  grep -x "window shown: .*" <<< "$out" || true
  grep -qx "window shown: Ostrid USB Controlled Timer v1.01" <<< "$out" ||
    fail "the installed program did not show its main window: $out"
else
  fail "the installed program's start failed: $out"
fi
if [ -e /usr/bin/ostridctl ]; then
  if out=$(cd / && ostridctl --version 2>&1); then
    echo "ostridctl --version: $out"
  else
    fail "ostridctl --version failed: $out"
  fi
  [ -f /usr/share/man/man1/ostridctl.1.gz ] || fail "no man page /usr/share/man/man1/ostridctl.1.gz"
fi

if [ -e /usr/bin/ostrid-mqtt ]; then
  echo "-- ostrid-mqtt and its service"
  out=$(cd / && ostrid-mqtt --version 2>&1) || fail "ostrid-mqtt --version failed: $out"
  echo "ostrid-mqtt --version: $out"
  [ "$out" = "ostrid-mqtt $(dpkg-query -W -f='${Version}' ostrid-timer)" ] || fail "ostrid-mqtt --version printed: $out"
  [ -f /usr/share/man/man1/ostrid-mqtt.1.gz ] || fail "no man page /usr/share/man/man1/ostrid-mqtt.1.gz"
  unit=/usr/lib/systemd/system/ostrid-mqtt.service
  [ -f "$unit" ] || fail "no unit $unit"
  # Installed, not enabled and not started: its user enables it.
  if ls /etc/systemd/system/*.wants/ostrid-mqtt.service > /dev/null 2>&1; then
    fail "the package enabled ostrid-mqtt.service"
  fi
  if command -v systemd-analyze > /dev/null; then
    out=$(systemd-analyze verify "$unit" 2>&1) || fail "systemd-analyze verify $unit: $out"
  fi
  id -nG ostrid-mqtt 2> /dev/null | grep -qw ostrid-timer || fail "no system user ostrid-mqtt in the group ostrid-timer"
  [ "$(getent passwd ostrid-mqtt | cut -d: -f7)" = /usr/sbin/nologin ] || fail "ostrid-mqtt can log in"
  dpkg-query -W -f='${Conffiles}' ostrid-timer | grep -q '^ /etc/ostrid/mqtt.conf ' ||
    fail "/etc/ostrid/mqtt.conf is no conffile"
  grep -q '^broker = mqtt://localhost:1883$' /etc/ostrid/mqtt.conf || fail "/etc/ostrid/mqtt.conf names no broker on localhost"
  grep -q 'GROUP="ostrid-timer", MODE="0660"' /usr/lib/udev/rules.d/70-ostrid-timer.rules ||
    fail "the udev rule gives the timers to no group"
  # The service's own start, as its user with its configuration: it comes up
  # and stops cleanly on SIGTERM (no broker is needed for that).
  log=$(timeout -k 5 20 setpriv --reuid=ostrid-mqtt --regid=ostrid-timer --clear-groups \
    sh -c '/usr/bin/ostrid-mqtt --config /etc/ostrid/mqtt.conf & pid=$!; sleep 1; kill -TERM $pid; wait $pid' 2>&1) ||
    fail "ostrid-mqtt as the service's user did not stop cleanly: $log"
  echo "$log" | sed 's/^/  /'
fi

id=$(grep -o '[^/]*\.desktop$' "$work/listed" | sed 's/\.desktop$//')
echo "-- versions"
# The package's own version, as every installed file that shows one shows it.
bash "$here/../install/check_versions.sh" "$(dpkg-deb -f "$deb" Version)" "$id" /usr ||
  fail "the installed files show another version or date than the package's"

echo "-- desktop files"
bash "$here/../install/validate_desktop_files.sh" "/usr/share/applications/$id.desktop" \
  "/usr/share/metainfo/$id.metainfo.xml" || fail "the installed desktop entry or metadata"
for size in 16 22 24 32 48 64 128 256; do
  [ -f "/usr/share/icons/hicolor/${size}x$size/apps/$id.png" ] || fail "no ${size}x$size icon"
done

echo "-- example against the installed library"
bash "$here/../install/check_example.sh" /usr || fail "the example"

echo "-- the Python package"
# Imported with nothing in the environment: by the system's python3, from a
# fresh venv that sees the system's packages, and installed by pip from the
# source tree into a fresh venv of its own; each finds the installed library.
if [ -x /usr/bin/python3 ]; then
  probe_py='import ostrid; print(ostrid.__file__, ostrid.LIBRARY, ostrid.library_version(), len(ostrid.encode_mode(3, 2000, 500)))'
  expected_py="/usr/lib/python3/dist-packages/ostrid/__init__.py libOstridProgrammer.so.1 $(dpkg-query -W -f='${Version}' ostrid-timer) 3"
  out=$(cd / && env -i /usr/bin/python3 -c "$probe_py" 2>&1) || true
  echo "python3: $out"
  [ "$out" = "$expected_py" ] || fail "the system's python3 did not import the installed package: $out"
  /usr/bin/python3 -m venv --system-site-packages "$work/system-venv"
  out=$(cd / && env -i "$work/system-venv/bin/python" -c "$probe_py" 2>&1) || true
  [ "$out" = "$expected_py" ] || fail "a venv with the system's packages did not import the installed package: $out"
  /usr/bin/python3 -m venv "$work/venv"
  pip=("$work/venv/bin/python" -m pip install -q --no-index)
  if env -u PIP_FIND_LINKS "${pip[@]}" --find-links /usr/share/python-wheels wheel > "$work/pip.log" 2>&1 &&
    (cd "$work" && env -u PIP_FIND_LINKS "${pip[@]}" --no-build-isolation "$here/../../python") >> "$work/pip.log" 2>&1; then
    out=$(cd / && env -i "$work/venv/bin/python" -c 'import ostrid; print(ostrid.LIBRARY)' 2>&1) || true
    echo "pip-installed in a venv: $out"
    [ "$out" = libOstridProgrammer.so.1 ] || fail "the package pip installed in a venv did not find the installed library: $out"
  else
    cat "$work/pip.log"
    fail "pip could not install the Python package into a venv"
  fi
else
  echo "no python3 here: the Python package is not imported"
fi

echo "-- removal"
"${apt[@]}" purge ostrid-timer > "$work/apt.log" 2>&1 || {
  cat "$work/apt.log"
  fail "apt-get could not remove ostrid-timer"
}
# Nothing the package listed or brought is left, unless it was there before.
left=0
while IFS= read -r path; do
  if { [ -e "$path" ] || [ -L "$path" ]; } && ! grep -qxF "$path" "$work/present-before"; then
    fail "left after the removal: $path"
    left=$((left + 1))
  fi
done < <(sort -u "$work/listed" "$work/contents")
[ $left -eq 0 ] && echo "nothing of the package is left"
if ldconfig -p | grep -q libOstridProgrammer; then
  fail "the loader's cache still lists libOstridProgrammer"
fi
packages > "$work/packages-after"
if ! diff -u "$work/packages-before" "$work/packages-after"; then
  fail "the installed packages differ from those before the check"
fi

[ $status -eq 0 ] && echo "the package passed its checks"
exit $status
