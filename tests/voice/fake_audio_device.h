#pragma once
// An audio device for tests: runs the capture and playback callbacks on threads of its own at the
// block pace (or faster), with scripted samples and status flags, and records what was played and
// how often each stream was started, stopped and closed.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "voice/audio_device.h"

class FakeAudioDevice : public audio_device::AudioDevice {
 public:
  struct Script {
    std::chrono::microseconds period{20000};  // time between blocks
    // Sample i of capture block b; default silence.
    std::function<float(std::size_t block, std::size_t i)> capture_sample;
    std::function<bool(std::size_t block)> capture_flagged;   // default: never
    std::function<bool(std::size_t block)> playback_flagged;  // default: never
    std::string fail_open_capture, fail_open_playback;        // non-empty: that step throws it
    std::string fail_start_capture, fail_start_playback;
    // What devices() lists. Without an input (output) device, opening a capture (playback) stream
    // fails as a missing device does.
    std::vector<audio_device::DeviceInfo> devices{{"Fake Microphone", true, false},
                                                  {"Fake Speaker", false, true}};
    // How many played blocks played() keeps; a long run that never reads them sets 0.
    std::size_t max_recorded_blocks = 20000;
  };

  struct Counters {
    int opened = 0, started = 0, stopped = 0, closed = 0;
    std::size_t blocks = 0;  // callbacks made
  };

  FakeAudioDevice();
  explicit FakeAudioDevice(Script script);
  ~FakeAudioDevice() override;

  std::unique_ptr<audio_device::AudioStream> open_capture(int sample_rate, int block_size,
                                                          audio_device::CaptureCallback callback,
                                                          const std::string& device_name = {}) override;
  std::unique_ptr<audio_device::AudioStream> open_playback(int sample_rate, int block_size,
                                                           audio_device::PlaybackCallback callback,
                                                           const std::string& device_name = {}) override;
  std::vector<audio_device::DeviceInfo> devices() override;

  // The device name each open asked for, in order ("" for the default).
  std::vector<std::string> capture_opens() const;
  std::vector<std::string> playback_opens() const;

  Counters capture() const;
  Counters playback() const;
  // Every block the playback callback produced, in order.
  std::vector<std::vector<float>> played() const;

  // A factory handing out this device (shared) for AppVoiceCall's options.
  static audio_device::AudioDeviceFactory factory_for(const std::shared_ptr<FakeAudioDevice>& device);

  struct Shared;

 private:
  std::shared_ptr<Shared> _shared;
};
