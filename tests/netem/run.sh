#!/usr/bin/env bash
# run.sh BUILD_DIR [--full]: the client and the stand-in in network namespaces of their own, joined
# by a slow, lossy link (300 ms ± 100 ms round trip, 3 % loss) that is cut for 20 s at random
# moments; checks that nothing was lost or doubled. Default: the short leg of the test command
# (50 messages, 2 uploads, one cut, about 3 minutes); --full: 200 messages, 500 server messages,
# 10 uploads, a 60 s call and three cuts (about 15 minutes).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: run.sh BUILD_DIR [--full]}
build=$(cd "$build" && pwd)
mode=${2:-short}

skip() { echo "netem: skipped: $*"; exit 0; }
for tool in ip nft vde_switch wirefilter python3; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing (packages iproute2, nftables, vde-switch, vde-wirefilter)"
done
[ -e /dev/net/tun ] || skip "no /dev/net/tun on this machine"
probe=velto-probe-$$
if ! ip netns add "$probe" 2>/dev/null; then
  skip "no network namespaces here (needs CAP_NET_ADMIN)"
fi
ip netns del "$probe"
[ -x "$build/tests/netem_driver" ] || { echo "netem: $build/tests/netem_driver is not built" >&2; exit 1; }
standin=$build/tools/crm-standin/crm-standin

work=$(mktemp -d "${TMPDIR:-/tmp}/velto-netem-run.XXXXXX")
export VELTO_NETEM_DIR=$work/net
port=18765
cleanup() {
  [ -n "${standin_pid:-}" ] && kill "$standin_pid" 2>/dev/null || true
  "$here/net.sh" down >/dev/null 2>&1 || true
}
trap cleanup EXIT

# Small PNG screenshots to send (one per upload; the last upload is a voice note recorded in the
# window instead).
python3 - "$work/files" <<'PY'
import os, struct, sys, zlib
d = sys.argv[1]; os.makedirs(d, exist_ok=True)
def png(w, h, rgb):
    raw = b"".join(b"\0" + bytes(rgb) * w for _ in range(h))
    chunk = lambda t, b: struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b) & 0xffffffff)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
for i in range(1, 11):
    open(os.path.join(d, f"netem-u-{i:02d}.png"), "wb").write(png(320, 200, (20 * i, 120, 200)))
PY

"$here/net.sh" up "$port" 150+50 3
ip netns exec vs-srv "$standin" --port "$port" >"$work/standin.log" 2>&1 &
standin_pid=$!
for _ in $(seq 100); do grep -q '^listening' "$work/standin.log" 2>/dev/null && break; sleep 0.1; done
grep -q '^listening' "$work/standin.log" || { echo "netem: the stand-in did not start" >&2; cat "$work/standin.log" >&2; exit 1; }

if [ "$mode" = --full ]; then
  set -- --messages 200 --server-messages 500 --uploads 10 --cuts 3 --duration 600 --settle 60 \
    --call-at 120 --call-seconds 60
  echo "netem: full run (about 15 minutes), link 300 ms ± 100 ms round trip, 3 % loss, three 20 s cuts"
else
  set -- --messages 50 --server-messages 120 --uploads 2 --cuts 1 --duration 100 --settle 60
  echo "netem: short run (about 3 minutes), link 300 ms ± 100 ms round trip, 3 % loss, one 20 s cut"
fi
rc=0
ip netns exec vs-srv python3 "$here/orchestrate.py" --port "$port" --driver "$build/tests/netem_driver" \
  --net "$here/net.sh" --files "$work/files" --out "$work/result.json" "$@" || rc=$?
[ "$rc" -eq 0 ] || echo "netem: result and logs kept in $work" >&2
exit $rc
