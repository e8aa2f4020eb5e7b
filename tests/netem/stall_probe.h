#pragma once
// Says what the UI thread was doing when it stalled. The UI thread beats (beat()) from a short
// timer; a watchdog thread that sees no beat for a while interrupts it with a signal and keeps the
// stack it was in, a few times per stall. A machine loaded by other work also delays the timer, so
// each stall also carries the UI thread's own CPU time over it: a stall the thread spent waiting to
// run shows little CPU and a stack in the event loop's wait.
#include <cstdint>
#include <string>
#include <vector>

namespace stall_probe {

struct Stall {
  double ms = 0;      // the beat's gap
  double cpu_ms = 0;  // the UI thread's CPU time over that gap
  std::vector<std::vector<std::uintptr_t>> raw;  // innermost frame first
  std::vector<std::vector<std::string>> stacks;  // the same, symbolised by symbolise()
};

// On the UI thread, once, before the first beat.
void start(int sample_after_ms);
void stop();

// On the UI thread. Returns the gap since the last beat in ms and, when it was over `report_ms`,
// fills `stall` with what the watchdog saw of it.
double beat(double report_ms, Stall* stall, bool* reported);

// Symbolises every stack kept so far (one addr2line run); call before reading Stall::stacks.
void symbolise(std::vector<Stall>& stalls);

}  // namespace stall_probe
