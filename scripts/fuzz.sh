#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on its committed seeds.
#   scripts/fuzz.sh [--seconds N] [target …]     (default: 8 s per target, every target)
# New inputs go to a scratch corpus, so the committed seeds stay small. A crash fails the script and
# leaves the input in build-fuzz/artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=8
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(sed -n 's/^[[:space:]]*add_velto_fuzzer(\([A-Za-z0-9_]*\).*/\1/p' "$root"/fuzz/*.cmake 2>/dev/null | sort -u)
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets"; exit 0; }

build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELTO_BUILD_FUZZ=ON -DVELTO_BUILD_TESTS=OFF -DVELTO_BUILD_BENCH=OFF -DVELTO_BUILD_STANDIN=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

mkdir -p "$build/artifacts"
failed=0
passed=0
for t in "${targets[@]}"; do
  seeds="$root/fuzz/corpus/${t#fuzz_}"
  [ -d "$seeds" ] || seeds="$root/fuzz/corpus/$t"
  scratch=$(mktemp -d)
  args=("$scratch")
  [ -d "$seeds" ] && args+=("$seeds")
  log="$build/artifacts/$t.log"
  if QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/$t" -max_total_time="$seconds" \
      -rss_limit_mb=2048 -timeout=10 -artifact_prefix="$build/artifacts/$t-" "${args[@]}" >"$log" 2>&1; then
    runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -1)
    echo "$t: ${runs:-?} executions, no crash"
    passed=$((passed + 1))
  else
    echo "$t: FAILED (see $log)"
    tail -30 "$log"
    failed=$((failed + 1))
  fi
  rm -rf "$scratch"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
