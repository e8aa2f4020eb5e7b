#pragma once
// The ring of an offered call: a generated two-tone ring (1 s on, 2 s off) on the speaker, through
// the same audio device layer as the calls, until it is stopped. Opening and closing the speaker
// run on a worker thread, because an audio system can take a second or more to open a stream and
// the ring must never hold up the window.
#include <memory>
#include <string>

#include "voice/audio_device.h"

class Ringer {
 public:
  // factory empty: PortAudio. output_name: the speaker chosen for calls (empty: the default).
  explicit Ringer(audio_device::AudioDeviceFactory factory = {}, std::string output_name = {});
  // Stops the ring (on the worker); returns at once.
  ~Ringer();
  Ringer(const Ringer&) = delete;
  Ringer& operator=(const Ringer&) = delete;

  // Starts ringing in the background; without a speaker it stays silent. Once only.
  void start();
  void stop();
  // The ring is asked for and not stopped (it may still be opening the speaker).
  bool ringing() const;
  // The speaker stream is open and playing.
  bool playing() const;

  struct State;

 private:
  std::shared_ptr<State> _state;
};
