#!/usr/bin/env bash
# soak.sh [--full]: the bad-network run (tests/netem/run.sh) against the build in build/.
# Needs root for the network namespaces; the short run is part of scripts/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$root/build/tests/netem_driver" ] || "$root/scripts/build.sh" "$root/build"
exec "$root/tests/netem/run.sh" "$root/build" "$@"
