#pragma once
// The audio device layer of in-app calls: callback streams behind a small interface, so that the call
// session runs against PortAudio in the product and against a scripted device in tests.
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace audio_device {

// A failure of the audio system; what() is its own description.
class AudioError : public std::runtime_error {
 public:
  enum class Kind { other, no_input, no_output };
  explicit AudioError(const std::string& text, Kind kind = Kind::other)
      : std::runtime_error(text), kind(kind) {}
  Kind kind;
};

// One device the audio system offers; the name is what the customer's choice is remembered by.
struct DeviceInfo {
  std::string name;
  bool input = false;
  bool output = false;
  bool operator==(const DeviceInfo&) const = default;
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

// Opens mono 32-bit float callback streams, on the named device or (empty name, or a device that
// is no longer there) the default one. A missing device throws AudioError with kind no_input or
// no_output.
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual std::unique_ptr<AudioStream> open_capture(int sample_rate, int block_size, CaptureCallback callback,
                                                    const std::string& device_name = {}) = 0;
  virtual std::unique_ptr<AudioStream> open_playback(int sample_rate, int block_size,
                                                     PlaybackCallback callback,
                                                     const std::string& device_name = {}) = 0;
  // The devices there are now, inputs and outputs.
  virtual std::vector<DeviceInfo> devices() = 0;
};

inline constexpr const char* NO_MICROPHONE = "No microphone found — connect one and try again.";
inline constexpr const char* NO_SPEAKER = "No speaker found — connect one and try again.";

// Opens (and closes again, unstarted) a playback and a capture stream on the chosen devices, so a
// call is only rung when it can be heard. Empty when both open; otherwise the text for the customer,
// the speaker's problem first (NO_MICROPHONE alone still allows a call that only listens).
std::string check_call_devices(AudioDevice& device, int sample_rate, int block_size,
                               const std::string& input_name, const std::string& output_name);

// What a device list shows for a device name; empty for the names that only stand for the system's
// default (ALSA's "default", "pulse", "sysdefault", "dmix" and the like, which the list's "System
// default" already is). A hardware device keeps its name without ALSA's "(hw:0,0)" address.
std::string device_label(const std::string& name);

// Makes the device of one call. Throws AudioError when the audio system is not available.
using AudioDeviceFactory = std::function<std::shared_ptr<AudioDevice>()>;

// The PortAudio device. PortAudio is initialised the first time this is called (once per process,
// never terminated while the process runs); throws AudioError when that fails.
std::shared_ptr<AudioDevice> open_portaudio();

// PortAudio's API is not thread-safe: every Pa_* call outside the stream callbacks holds this.
std::mutex& portaudio_mutex();

}  // namespace audio_device
