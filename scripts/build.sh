#!/usr/bin/env bash
# build.sh BUILD_DIR [cmake options…]: configures (Ninja, RelWithDebInfo by default) and builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build"}
shift || true
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" --parallel "${VELTO_JOBS:-$(nproc)}"
