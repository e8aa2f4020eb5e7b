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
# Qt, OpenSSL, PortAudio and PulseAudio are not built with TSan; their own locks are invisible to
# it, so their memory traffic is left out of the reports.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$root/tests/tsan.supp" \
  ctest --test-dir "$root/build-tsan" --output-on-failure -j "$(nproc)" -LE no-tsan
