#pragma once
// The audio device layer of in-app calls: callback streams behind a small interface, so that the call
// session runs against PortAudio in the product and against a scripted device in tests.
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace audio_device {

// A failure of the audio system; what() is its own description.
class AudioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Called on the audio system's thread once per block. `flagged` is true when the audio system
// reported a problem with this block (an input overflow, an output underflow or the like).
// Callbacks must not block and must not throw.
using CaptureCallback = std::function<void(const float* samples, unsigned long frames, bool flagged)>;
using PlaybackCallback = std::function<void(float* samples, unsigned long frames, bool flagged)>;

// One open callback stream. Stopping waits until a running callback has returned.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  virtual void start() = 0;  // throws AudioError
  virtual void stop() = 0;   // throws AudioError
  virtual void close() = 0;  // throws AudioError
};

// Opens mono 32-bit float callback streams on the default devices.
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual std::unique_ptr<AudioStream> open_capture(int sample_rate, int block_size,
                                                    CaptureCallback callback) = 0;  // throws AudioError
  virtual std::unique_ptr<AudioStream> open_playback(int sample_rate, int block_size,
                                                     PlaybackCallback callback) = 0;  // throws AudioError
};

// Makes the device of one call. Throws AudioError when the audio system is not available.
using AudioDeviceFactory = std::function<std::shared_ptr<AudioDevice>()>;

// The PortAudio device. PortAudio is initialised the first time this is called (once per process,
// never terminated while the process runs); throws AudioError when that fails.
std::shared_ptr<AudioDevice> open_portaudio();

// PortAudio's API is not thread-safe: every Pa_* call outside the stream callbacks holds this.
std::mutex& portaudio_mutex();

}  // namespace audio_device
