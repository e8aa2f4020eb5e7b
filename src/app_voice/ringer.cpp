#include "app_voice/ringer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "app_voice/call_session.h"

// Generated in the playback callback: a phase counter, no allocation, no lock.
struct Ringer::Tone {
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

Ringer::Ringer(audio_device::AudioDeviceFactory factory, std::string output_name)
    : _factory(std::move(factory)), _output_name(std::move(output_name)) {
  if (!_factory) _factory = [] { return audio_device::open_portaudio(); };
}

Ringer::~Ringer() { stop(); }

bool Ringer::start() {
  if (_stream) return true;
  try {
    std::shared_ptr<audio_device::AudioDevice> device = _factory();
    if (!device) return false;
    auto tone = std::make_shared<Tone>();
    auto stream = device->open_playback(
        call_session::SAMPLE_RATE, call_session::BLOCK_SIZE,
        [tone](float* out, unsigned long frames, bool) { tone->fill(out, frames); }, _output_name);
    stream->start();
    _tone = std::move(tone);
    _stream = std::move(stream);
    return true;
  } catch (const std::exception&) {
    // No speaker: the panel and the notification still announce the call.
    return false;
  }
}

void Ringer::stop() {
  if (!_stream) return;
  std::unique_ptr<audio_device::AudioStream> stream = std::move(_stream);
  try {
    stream->stop();
    stream->close();
  } catch (const std::exception&) {
    // Left to the stream's destructor, which aborts it.
  }
  _tone.reset();
}
