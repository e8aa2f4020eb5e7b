#pragma once
// A start-up trace for finding where the time goes: with VELTO_STARTUP_TRACE set, each stage
// writes one line to stderr, "velto-startup: <stage> <ms since the first mark> mono_ns=<clock>".
// The monotonic clock reading lets a launcher measure from its own exec call.
namespace startup_trace {

// Whether VELTO_STARTUP_TRACE is set (read once).
bool enabled();
void mark(const char* stage);

}  // namespace startup_trace
