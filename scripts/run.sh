#!/usr/bin/env bash
# Runs the client against the stand-in CRM server: installs what is missing, builds, starts the
# stand-in on 127.0.0.1 (a free port), starts the client pointed at it, and stops the stand-in when
# the client exits. Set VELTO_STANDIN_PORT to use a fixed port.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup-debian.sh"
"$root/scripts/build.sh" "$root/build"

log=$(mktemp -t velto-standin.XXXXXX.log)
"$root/build/tools/crm-standin/crm-standin" --port "${VELTO_STANDIN_PORT:-0}" >"$log" 2>&1 &
standin=$!
trap 'kill "$standin" 2>/dev/null || true; wait "$standin" 2>/dev/null || true' EXIT

port=""
for _ in $(seq 1 100); do
  port=$(sed -n '1s/.*127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$log")
  [ -n "$port" ] && break
  kill -0 "$standin" 2>/dev/null || { cat "$log" >&2; echo "the stand-in did not start" >&2; exit 1; }
  sleep 0.1
done
[ -n "$port" ] || { echo "the stand-in did not report its port" >&2; exit 1; }
echo "Stand-in CRM server on http://127.0.0.1:$port (log: $log)"

status=0
CRM_BASE_URL="http://127.0.0.1:$port" "$root/build/velto-support" || status=$?
exit $status
