#!/usr/bin/env bash
# build.sh BUILD_DIR [cmake options…]: configures (Ninja, RelWithDebInfo by default) and builds.
# With ccache on the machine, compiles go through it, keyed on paths relative to the checkout, so a
# fresh clone in another folder reuses what an earlier build compiled.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build"}
shift || true
launcher=()
if command -v ccache >/dev/null 2>&1 && [ "${VELTO_NO_CCACHE:-0}" != 1 ]; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
cmake --build "$dir" --parallel "${VELTO_JOBS:-$(nproc)}"
