#pragma once
// The ring of an offered call: a generated two-tone ring (1 s on, 2 s off) on the speaker, through
// the same audio device layer as the calls, until it is stopped.
#include <memory>
#include <string>

#include "app_voice/audio_device.h"

class Ringer {
 public:
  // factory empty: PortAudio. output_name: the speaker chosen for calls (empty: the default).
  explicit Ringer(audio_device::AudioDeviceFactory factory = {}, std::string output_name = {});
  ~Ringer();
  Ringer(const Ringer&) = delete;
  Ringer& operator=(const Ringer&) = delete;

  // Starts ringing; false (and silence) when no speaker can be opened. Ringing again does nothing.
  bool start();
  void stop();
  bool ringing() const { return static_cast<bool>(_stream); }

  struct Tone;

 private:
  audio_device::AudioDeviceFactory _factory;
  std::string _output_name;
  std::shared_ptr<Tone> _tone;
  std::unique_ptr<audio_device::AudioStream> _stream;
};
