/*
 * Samples the stack of one thread while its calls to beat() are overdue. start() remembers the
 * calling thread and launches a watchdog, which compares the clock with the last beat and sends
 * that thread a signal; the handler takes the backtrace and the watchdog files it under the beat
 * it follows. The next beat() hands over or drops those samples, so start() comes first and both
 * run on the same thread. symbolise() is a separate, later step that turns the kept addresses into
 * names.
 */
#include "stall_probe.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace stall_probe {
namespace {

constexpr int kFrames = 72;
constexpr int kSamplesPerStall = 6;
// Not constexpr, because in glibc SIGRTMIN is a function call whose value is known only at run
// time.
const int kSignal = SIGRTMIN + 5;

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Written by the signal handler on the UI thread, read by the watchdog once `ready` is set.
std::array<void*, kFrames> g_frames;
std::atomic<int> g_depth{0};
std::atomic<bool> g_ready{false};

void on_signal(int) {
  // The interrupted code may sit between a failed call and its look at errno, so the handler puts
  // the old value back.
  const int saved = errno;
  g_depth.store(backtrace(g_frames.data(), kFrames), std::memory_order_relaxed);
  // The release store publishes the frames and the relaxed depth written before it; watch() pairs
  // it with an acquire load.
  g_ready.store(true, std::memory_order_release);
  errno = saved;
}

pthread_t g_ui;
std::atomic<std::int64_t> g_beat{0};
std::atomic<bool> g_running{false};
std::thread g_watchdog;
std::mutex g_lock;
std::map<std::int64_t, std::vector<std::vector<std::uintptr_t>>> g_samples;  // by the beat they follow
// Used by start() and beat() alone, so it needs no lock; g_beat is the copy the watchdog reads.
std::int64_t g_last_beat = 0;
double g_last_cpu = 0;

void watch(int sample_after_ms) {
  std::int64_t sampled_beat = 0, last_sample = 0;
  int taken = 0;
  while (g_running.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
    const std::int64_t beat = g_beat.load();
    const std::int64_t now = now_ns();
    if (beat == 0 || now - beat < std::int64_t(sample_after_ms) * 1'000'000) continue;
    if (beat != sampled_beat) {
      sampled_beat = beat;
      taken = 0;
      last_sample = 0;
    }
    // With sample_after_ms at 50, the first sample comes once the beat is 50 ms old, the next ones
    // at least 12 ms after the one before, and after six the stall is left alone.
    if (taken >= kSamplesPerStall || now - last_sample < 12'000'000) continue;
    // Cleared before the signal goes out, so the flag left by the previous sample does not end the
    // wait below at once.
    g_ready.store(false);
    if (pthread_kill(g_ui, kSignal) != 0) continue;
    // The wait is bounded: without an answer within 200 ms nothing is counted or stored, and the
    // loop tries again.
    const std::int64_t wait_until = now + 200'000'000;
    while (!g_ready.load(std::memory_order_acquire) && now_ns() < wait_until)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (!g_ready.load(std::memory_order_acquire)) continue;
    ++taken;
    last_sample = now_ns();
    // Frames 0 and 1 are this handler and the kernel's signal return.
    std::vector<std::uintptr_t> stack;
    for (int i = 2; i < g_depth.load(); ++i) stack.push_back(reinterpret_cast<std::uintptr_t>(g_frames[i]));
    std::lock_guard lock(g_lock);
    // Filed under the beat read at the top of the loop. If the thread has beaten since, the key no
    // longer matches g_last_beat and the sample is not credited to the wrong gap.
    g_samples[beat].push_back(std::move(stack));
  }
}

std::string demangled(const char* name) {
  int status = 0;
  char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && d ? d : name;
  // __cxa_demangle returns a malloc'ed buffer the caller owns; on failure it is null, which free()
  // accepts.
  std::free(d);
  if (out.size() > 160) out = out.substr(0, 157) + "...";
  return out;
}

std::string base_name(const std::string& path) {
  const auto at = path.rfind('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace

void start(int sample_after_ms) {
  g_ui = pthread_self();
  // The first backtrace loads the unwinder; never inside the handler.
  void* warm[4];
  backtrace(warm, 4);
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  // Restartable system calls that the sample interrupts resume instead of failing with EINTR.
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(kSignal, &sa, nullptr);
  g_last_beat = now_ns();
  g_last_cpu = thread_cpu_ms();
  g_beat.store(g_last_beat);
  g_running.store(true);
  g_watchdog = std::thread(watch, sample_after_ms);
}

void stop() {
  // A second stop(), or one without start(), returns here and so does not join a thread that is
  // not joinable.
  if (!g_running.exchange(false)) return;
  g_watchdog.join();
}

double beat(double report_ms, Stall* stall, bool* reported) {
  const std::int64_t now = now_ns();
  const double cpu = thread_cpu_ms();
  const double gap = double(now - g_last_beat) / 1e6;
  *reported = false;
  {
    std::lock_guard lock(g_lock);
    if (gap > report_ms && stall) {
      *reported = true;
      stall->ms = gap;
      stall->cpu_ms = cpu - g_last_cpu;
      auto it = g_samples.find(g_last_beat);
      if (it != g_samples.end()) stall->raw = std::move(it->second);
    }
    // Emptied on every beat, reported or not, so the samples of a short gap do not pile up.
    g_samples.clear();
  }
  g_last_beat = now;
  g_last_cpu = cpu;
  g_beat.store(now);
  return gap;
}

void symbolise(std::vector<Stall>& stalls) {
  Dl_info self{};
  dladdr(reinterpret_cast<void*>(&symbolise), &self);
  // Frames in this program go through addr2line (its own functions are not in the dynamic
  // symbol table); frames in libraries take the nearest exported name.
  std::map<std::uintptr_t, std::string> names;
  std::vector<std::uintptr_t> ours;
  for (Stall& s : stalls)
    for (auto& stack : s.raw)
      for (std::size_t i = 0; i < stack.size(); ++i) {
        // A return address points after its call; one back lands in the calling line.
        const std::uintptr_t pc = i == 0 ? stack[i] : stack[i] - 1;
        // Written back because the lookup at the end uses the adjusted address as its key.
        stack[i] = pc;
        if (names.count(pc)) continue;
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(pc), &info) || !info.dli_fname) {
          names[pc] = "?";
        } else if (info.dli_fbase == self.dli_fbase) {
          // The empty name marks the address as seen, so it enters `ours` once; the addr2line pass
          // fills it in.
          names[pc] = "";
          ours.push_back(pc);
        } else if (info.dli_sname) {
          names[pc] = demangled(info.dli_sname) + " [" + base_name(info.dli_fname) + "]";
        } else {
          char buf[64];
          std::snprintf(buf, sizeof buf, "+0x%zx", std::size_t(pc - reinterpret_cast<std::uintptr_t>(info.dli_fbase)));
          names[pc] = base_name(info.dli_fname) + buf;
        }
      }
  const auto base = reinterpret_cast<std::uintptr_t>(self.dli_fbase);
  // 450 addresses make three runs, of 200, 200 and 50, which bounds the length of each command
  // line.
  for (std::size_t from = 0; from < ours.size(); from += 200) {
    std::string cmd = "addr2line -f -C -e /proc/" + std::to_string(getpid()) + "/exe";
    const std::size_t to = std::min(ours.size(), from + 200);
    for (std::size_t i = from; i < to; ++i) {
      char buf[32];
      std::snprintf(buf, sizeof buf, " 0x%zx", std::size_t(ours[i] - base));
      cmd += buf;
    }
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) break;
    char line[4096];
    // With -f each address is answered by two lines, function then file and line, in the order
    // asked; reading both each time keeps i in step.
    for (std::size_t i = from; i < to; ++i) {
      std::string fn, where;
      if (std::fgets(line, sizeof line, p)) fn = line;
      if (std::fgets(line, sizeof line, p)) where = line;
      while (!fn.empty() && (fn.back() == '\n' || fn.back() == '\r')) fn.pop_back();
      while (!where.empty() && (where.back() == '\n' || where.back() == '\r')) where.pop_back();
      if (fn.size() > 160) fn = fn.substr(0, 157) + "...";
      names[ours[i]] = fn + " (" + base_name(where) + ")";
    }
    pclose(p);
  }
  for (Stall& s : stalls) {
    s.stacks.clear();
    for (const auto& stack : s.raw) {
      std::vector<std::string> out;
      for (std::uintptr_t pc : stack) out.push_back(names[pc]);
      s.stacks.push_back(std::move(out));
    }
  }
}

}  // namespace stall_probe
