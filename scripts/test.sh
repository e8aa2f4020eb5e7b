#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, runs the suite normally and under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the bounded fuzz runs and the package test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup-debian.sh"
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

# A private PulseAudio server (null sink + sine source) for the real audio test.
if [ -x "$root/scripts/test-audio.sh" ]; then
  # shellcheck source=/dev/null
  source "$root/scripts/test-audio.sh"
fi

echo "== build and test"
"$root/scripts/build.sh" "$root/build" -DVELTO_WERROR=ON
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

if [ "${VELTO_SKIP_NETEM:-0}" != 1 ]; then
  echo "== bad network: slow, lossy link with a 20 s cut (short run)"
  "$root/tests/netem/run.sh" "$root/build"
fi

if [ "${VELTO_SKIP_ASAN:-0}" != 1 ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
  # Warnings are already errors in the build above; GCC's flow warnings are unreliable under
  # sanitizer instrumentation, so this build does not repeat -Werror.
  "$root/scripts/build.sh" "$root/build-asan" -DVELTO_ASAN=ON -DVELTO_WERROR=OFF -DVELTO_BUILD_BENCH=OFF
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -LE no-asan
fi

if [ -x "$root/scripts/fuzz.sh" ] && [ "${VELTO_SKIP_FUZZ:-0}" != 1 ]; then
  echo "== fuzzing (bounded)"
  "$root/scripts/fuzz.sh" --seconds "${VELTO_FUZZ_SECONDS:-8}"
fi

if [ -x "$root/tests/package/run.sh" ] && [ "${VELTO_SKIP_PACKAGE:-0}" != 1 ]; then
  echo "== Debian package"
  "$root/tests/package/run.sh"
fi
# The Windows build: cross-compiled, its tests run under Wine, its installer built and installed
# (skips itself on a small machine without cached dependencies, or with VELTO_SKIP_WINDOWS=1).
"$root/scripts/test-windows.sh"

echo "== all tests passed"
