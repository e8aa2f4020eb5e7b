#pragma once
// Records a voice note from the microphone into an Ogg Opus file (libopusenc). The audio device's
// capture callback only copies samples; the encoder runs on the owner's thread, drained by a timer.
// Qt Core only: the composer shows the timer and the level.
#include <cstdint>
#include <memory>

#include <QObject>
#include <QString>

#include "voice/audio_device.h"

namespace voice_note {

// Opus works at 48 kHz: recording at that rate needs no resampling.
inline constexpr int SAMPLE_RATE = 48000;
inline constexpr int BLOCK_SIZE = 960;  // 20 ms at SAMPLE_RATE
inline constexpr std::int64_t MAX_DURATION_MS = 120000;
// Mono speech at this bitrate is clear and about 180 KB a minute.
inline constexpr int BITRATE = 24000;

}  // namespace voice_note

class VoiceNoteRecorder : public QObject {
  Q_OBJECT

 public:
  // factory: where the microphone comes from; empty means PortAudio.
  explicit VoiceNoteRecorder(audio_device::AudioDeviceFactory factory = {},
                             QObject* parent = nullptr);
  // An unfinished recording is dropped and its file deleted.
  ~VoiceNoteRecorder() override;
  VoiceNoteRecorder(const VoiceNoteRecorder&) = delete;
  VoiceNoteRecorder& operator=(const VoiceNoteRecorder&) = delete;

  // Starts recording into a new .ogg file under an unguessable name in dir (empty: the user's
  // private folder, see voice_note_files). Returns false and emits failed() when there is no
  // microphone or the file cannot be made; nothing is left behind.
  bool start(const QString& dir = {});
  // Ends the note: emits finished() with the file, or failed(). Also ends by itself at
  // MAX_DURATION_MS of audio.
  void stop();
  // Ends without keeping anything.
  void cancel();

  bool recording() const;
  // Audio captured so far, and the loudness (peak, 0..1) of the latest stretch.
  std::int64_t elapsed_ms() const;
  float level() const;

  struct Impl;

 signals:
  void progress(qint64 elapsed_ms, float level);
  void finished(const QString& path, qint64 duration_ms);
  void failed(const QString& message);

 private:
  void _drain();
  void _finish(bool keep);

  audio_device::AudioDeviceFactory _factory;
  std::unique_ptr<Impl> _impl;
};
