// Feeds arbitrary bytes to the voice-note decoder (Ogg Opus through opusfile, or WAV), as a
// received note's bytes reach it when the customer presses play.
#include <cstddef>
#include <cstdint>
#include <string>

#include "voice/voice_note_player.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  std::string error;
  const auto pcm = voice_note::decode_audio(bytes, &error);
  // Either sound within the cap, or a reason.
  if (pcm && pcm->samples.size() > voice_note::MAX_DECODED_SAMPLES) __builtin_trap();
  if (!pcm && error.empty()) __builtin_trap();
  return 0;
}
