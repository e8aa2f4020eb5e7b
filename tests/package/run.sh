#!/usr/bin/env bash
# Builds the Debian package from the release build, installs it, and starts the installed program
# twice (offscreen) to prove packaged mode: the first run writes the user .env from .env.example,
# the second leaves it alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build"
out="$build/package"
rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/velto-support_*.deb)
echo "built $(basename "$deb")"
dpkg-deb --field "$deb" Depends | grep -q libqt6widgets6 || { echo "package lacks its Qt dependency" >&2; exit 1; }
# The call relay's module is the one file that needs Qt WebSockets; no link of the program names it.
dpkg-deb --field "$deb" Depends | grep -q libqt6websockets6 || { echo "package lacks the call relay's Qt WebSockets dependency" >&2; exit 1; }

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO dpkg -i "$deb" >/dev/null

exe=/usr/bin/velto-support
[ -x "$exe" ] || { echo "$exe missing after install" >&2; exit 1; }
for f in /usr/lib/velto-support/assets/velto_support.ico /usr/lib/velto-support/.env.example \
         /usr/lib/velto-support/libvelto-relay.so /usr/lib/velto-support/libvelto-netinfo.so; do
  [ -f "$f" ] || { echo "$f missing after install" >&2; exit 1; }
done
# Calls load the relay module from beside the installed program: everything it needs is there,
# and the program itself starts without it.
if ldd /usr/lib/velto-support/libvelto-relay.so | grep "not found" >&2; then
  echo "the installed call relay module cannot be loaded" >&2
  exit 1
fi
if ldd /usr/lib/velto-support/libvelto-netinfo.so | grep "not found" >&2; then
  echo "the installed network watch module cannot be loaded" >&2
  exit 1
fi
"$root/tests/voice/check_start_libraries.sh" /usr/lib/velto-support/velto-support >/dev/null

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
user_env="$home/appdata/VeltoSupport/.env"

# Runs the installed program until it has been up for a moment, then closes it. It must still be
# running at that point: a start-up failure ends it early with status 1.
start_once() {
  local log="$home/run.log" pid
  APPDATA="$home/appdata" HOME="$home" QT_QPA_PLATFORM=offscreen \
    CRM_BASE_URL="http://127.0.0.1:9" CRM_TIMEOUT=2 "$exe" >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 1 100); do
    [ -f "$user_env" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  sleep 1
  if ! kill -0 "$pid" 2>/dev/null; then
    local status=0
    wait "$pid" || status=$?
    cat "$log" >&2
    echo "the installed program ended early (exit status $status$([ $status -gt 128 ] && echo ", signal $((status - 128))"))" >&2
    exit 1
  fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

start_once
[ -f "$user_env" ] || { echo "first run wrote no user .env" >&2; exit 1; }
cmp -s "$user_env" /usr/lib/velto-support/.env.example || { echo "user .env is not the template" >&2; exit 1; }
echo "# emptied by the customer" >"$user_env"
before=$(sha256sum "$user_env")
start_once
[ "$(sha256sum "$user_env")" = "$before" ] || { echo "second run changed the user .env" >&2; exit 1; }
echo "package: 1 passed, 0 failed"
