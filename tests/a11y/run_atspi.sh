#!/usr/bin/env bash
# Runs the real client on a private X display with a private AT-SPI bus, against the stand-in, and
# hands both to atspi_walk.py, which reads and drives the client through the accessibility tree.
# Usage: run_atspi.sh <velto-support executable> <crm-standin executable>
# Exit status: 0 passed, 77 skipped (no AT-SPI bus or display could be started), other: failed.
set -u
client_exe=$1
standin_exe=$2
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "SKIP: $*"; exit 77; }

py=/usr/bin/python3
[ -x "$py" ] || py=$(command -v python3)
for tool in Xvfb dbus-daemon; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done
launcher=""
for d in /usr/libexec /usr/lib/at-spi2-core /usr/lib/at-spi2; do
  [ -x "$d/at-spi-bus-launcher" ] && launcher="$d/at-spi-bus-launcher" && break
done
[ -n "$launcher" ] || skip "at-spi-bus-launcher (at-spi2-core) is not installed"
"$py" -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is not installed"

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and writes it to the fd.
exec 8>"$work/display"
Xvfb -displayfd 8 -screen 0 1280x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || skip "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

# A session bus of our own, and the accessibility bus with its registry on it.
eval "$(dbus-daemon --session --fork --print-address=1 --print-pid=1 | {
  read -r addr; read -r pid; echo "export DBUS_SESSION_BUS_ADDRESS='$addr'; dbus_pid=$pid"; })"
[ -n "${dbus_pid:-}" ] || skip "the D-Bus session bus did not start"
pids+=("$dbus_pid")
"$launcher" --launch-immediately >"$work/atspi.log" 2>&1 &
pids+=($!)
export XDG_RUNTIME_DIR="$work"
"$py" - <<'PY' || skip "the AT-SPI bus did not answer"
import time, pyatspi
for _ in range(100):
    try:
        pyatspi.Registry.getDesktop(0).childCount
        raise SystemExit(0)
    except Exception:
        time.sleep(0.1)
raise SystemExit(1)
PY

"$standin_exe" --port 0 --expert-reply-ms 300 >"$work/standin.log" 2>&1 &
pids+=($!)
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/standin.log" | head -n1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "FAIL: the stand-in did not start"; cat "$work/standin.log"; exit 1; }

# A window manager, when there is one, so that the keyboard's way back from the dock (its switcher,
# Alt+Tab) is taken as a customer would.
wm_keys=0
if command -v openbox >/dev/null && command -v xdotool >/dev/null; then
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  wm_keys=1
fi

mkdir -p "$work/appdata"
# VELTO_ATSPI_LANGUAGE=ar: the client starts in Arabic, as chosen in its preferences.
if [ "${VELTO_ATSPI_LANGUAGE:-}" = ar ]; then
  mkdir -p "$work/appdata/VeltoSupport"
  echo '{"language": "ar"}' >"$work/appdata/VeltoSupport/preferences.json"
fi
APPDATA="$work/appdata" CRM_BASE_URL="http://127.0.0.1:$port" CRM_POLL_SECONDS=1 \
  QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 \
  "$client_exe" >"$work/client.log" 2>&1 &
client_pid=$!
pids+=("$client_pid")

VELTO_WM_KEYS=$wm_keys VELTO_ATSPI_LANGUAGE="${VELTO_ATSPI_LANGUAGE:-}" "$py" "$here/atspi_walk.py" "$client_pid"
status=$?
if [ $status -ne 0 ]; then
  echo "--- client output"; tail -n 30 "$work/client.log"
fi
exit $status
