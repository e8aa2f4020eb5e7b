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

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO dpkg -i "$deb" >/dev/null

exe=/usr/bin/velto-support
[ -x "$exe" ] || { echo "$exe missing after install" >&2; exit 1; }
for f in /usr/lib/velto-support/assets/velto_support.ico /usr/lib/velto-support/.env.example; do
  [ -f "$f" ] || { echo "$f missing after install" >&2; exit 1; }
done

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
    cat "$log" >&2
    echo "the installed program ended early" >&2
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
