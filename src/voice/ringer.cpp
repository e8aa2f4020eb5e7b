#include "voice/ringer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "voice/call_session.h"

namespace {

// Generated in the playback callback: a phase counter, no allocation, no lock.
struct RingTone {
  std::uint64_t sample = 0;

  void fill(float* out, unsigned long frames) {
    constexpr double rate = call_session::SAMPLE_RATE;
    constexpr std::uint64_t period = 3 * call_session::SAMPLE_RATE;  // 1 s on, 2 s off
    constexpr std::uint64_t on = call_session::SAMPLE_RATE;
    constexpr double two_pi = 6.283185307179586;
    for (unsigned long i = 0; i < frames; ++i, ++sample) {
      const std::uint64_t at = sample % period;
      if (at >= on) {
        out[i] = 0.0f;
        continue;
      }
      const double t = double(sample) / rate;
      // 440 Hz + 480 Hz, the familiar ring, with 10 ms ramps so it does not click.
      const double ramp = std::min({1.0, double(at) / 160.0, double(on - at) / 160.0});
      out[i] = static_cast<float>(0.18 * ramp * (std::sin(two_pi * 440.0 * t) + std::sin(two_pi * 480.0 * t)));
    }
  }
};

}  // namespace

struct Ringer::State {
  audio_device::AudioDeviceFactory factory;
  std::string output_name;
  std::atomic<bool> started{false}, wanted{false}, playing{false};
  std::mutex lock;  // held by the worker that opens or closes the stream
  std::unique_ptr<audio_device::AudioStream> stream;

  // Caller holds lock.
  void close_stream() {
    playing.store(false);
    if (!stream) return;
    std::unique_ptr<audio_device::AudioStream> s = std::move(stream);
    try {
      s->stop();
      s->close();
    } catch (const std::exception&) {
      // Left to the stream's destructor, which aborts it.
    }
  }

  void open_stream() {
    std::lock_guard guard(lock);
    if (!wanted.load()) return;
    try {
      std::shared_ptr<audio_device::AudioDevice> device = factory();
      if (!device) return;
      auto tone = std::make_shared<RingTone>();
      auto s = device->open_playback(
          call_session::SAMPLE_RATE, call_session::BLOCK_SIZE,
          [tone](float* out, unsigned long frames, bool) { tone->fill(out, frames); }, output_name);
      s->start();
      stream = std::move(s);
      playing.store(true);
    } catch (const std::exception&) {
      // No speaker: the panel and the notification still announce the call.
    }
    // Stopped while the speaker was opening: the closing worker may have come and gone already.
    if (!wanted.load()) close_stream();
  }
};

Ringer::Ringer(audio_device::AudioDeviceFactory factory, std::string output_name)
    : _state(std::make_shared<State>()) {
  _state->factory = factory ? std::move(factory) : [] { return audio_device::open_portaudio(); };
  _state->output_name = std::move(output_name);
}

Ringer::~Ringer() { stop(); }

namespace {

template <class Fn>
void on_worker(Fn fn) {
  try {
    std::thread(std::move(fn)).detach();
  } catch (const std::system_error&) {
    // No thread could be started: the ring stays as it is.
  }
}

}  // namespace

void Ringer::start() {
  if (_state->started.exchange(true)) return;
  _state->wanted.store(true);
  on_worker([state = _state] { state->open_stream(); });
}

void Ringer::stop() {
  if (!_state->wanted.exchange(false)) return;
  on_worker([state = _state] {
    std::lock_guard guard(state->lock);
    state->close_stream();
  });
}

bool Ringer::ringing() const { return _state->wanted.load(); }

bool Ringer::playing() const { return _state->playing.load(); }
