#!/usr/bin/env bash
# Runs the whole suite under ThreadSanitizer (a separate build in build-tsan).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup-debian.sh"
export QT_QPA_PLATFORM=offscreen
if [ -x "$root/scripts/test-audio.sh" ]; then
  # shellcheck source=/dev/null
  source "$root/scripts/test-audio.sh"
fi
"$root/scripts/build.sh" "$root/build-tsan" -DVELTO_TSAN=ON -DVELTO_BUILD_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
  ctest --test-dir "$root/build-tsan" --output-on-failure -j "$(nproc)" -LE no-tsan
