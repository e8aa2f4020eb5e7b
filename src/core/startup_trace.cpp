/*
 * Prints elapsed and raw steady-clock times to stderr, with the on/off switch and the zero point
 * each fixed on first use.
 */
#include "core/startup_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace startup_trace {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point first_mark() {
  static const Clock::time_point t = Clock::now();
  return t;
}

}  // namespace

bool enabled() {
  static const bool on = [] {
    const char* v = std::getenv("VELTO_STARTUP_TRACE");
    // Only the first character counts: "0" and "01" turn tracing off, "no" turns it on.
    return v && *v && *v != '0';
  }();
  return on;
}

void mark(const char* stage) {
  if (!enabled()) return;
  // Must precede the reading of now, or the first stage's time could be negative.
  const Clock::time_point start = first_mark();
  const Clock::time_point now = Clock::now();
  const double ms = std::chrono::duration<double, std::milli>(now - start).count();
  const long long mono = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  std::fprintf(stderr, "velto-startup: %s %.2f mono_ns=%lld\n", stage, ms, mono);
  std::fflush(stderr);
}

}  // namespace startup_trace
