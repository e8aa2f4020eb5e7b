#pragma once
// Plays a voice note (Ogg Opus, decoded with opusfile) or a short WAV clip through the audio
// device layer. Decoding is a plain function so that a worker can do it; the player itself lives
// on its owner's thread and reports progress from a timer there. Qt Core only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "voice/audio_device.h"

namespace voice_note {

// Decoded audio: mono float samples.
struct Pcm {
  int sample_rate = 48000;
  std::vector<float> samples;
  std::int64_t duration_ms() const {
    return sample_rate > 0 ? std::int64_t(samples.size()) * 1000 / sample_rate : 0;
  }
};

// Largest voice note decoded: 10 minutes at 48 kHz, far beyond what an upload can hold.
inline constexpr std::size_t MAX_DECODED_SAMPLES = std::size_t(48000) * 600;

// Ogg Opus to 48 kHz mono (channels are mixed down). nullopt, with *error set, when the bytes are
// not a readable Opus stream.
std::optional<Pcm> decode_ogg_opus(const QByteArray& bytes, std::string* error = nullptr);
// RIFF/WAVE with 16-bit PCM, mono or stereo.
std::optional<Pcm> decode_wav(const QByteArray& bytes, std::string* error = nullptr);
// Either of the two, told apart by their first bytes.
std::optional<Pcm> decode_audio(const QByteArray& bytes, std::string* error = nullptr);

}  // namespace voice_note

class VoiceNotePlayer : public QObject {
  Q_OBJECT

 public:
  // factory: where the speaker comes from; empty means PortAudio.
  explicit VoiceNotePlayer(audio_device::AudioDeviceFactory factory = {},
                           QObject* parent = nullptr);
  ~VoiceNotePlayer() override;
  VoiceNotePlayer(const VoiceNotePlayer&) = delete;
  VoiceNotePlayer& operator=(const VoiceNotePlayer&) = delete;

  // Plays pcm from its start, ending whatever was playing. False, with failed() emitted, when the
  // speaker cannot be opened.
  bool play(std::shared_ptr<const voice_note::Pcm> pcm);
  // Ends playback at once; no finished() for it.
  void stop();
  bool playing() const;
  // How far playback has come, 0..1.
  double position() const;

  struct Impl;

 signals:
  void progress(double fraction);
  void finished();
  void failed(const QString& message);

 private:
  void _tick();
  void _close_stream();

  audio_device::AudioDeviceFactory _factory;
  std::unique_ptr<Impl> _impl;
};
