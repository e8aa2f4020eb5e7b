#pragma once
// The ▶ play control of a received audio attachment: downloads the note on a worker the first time,
// decodes it (Ogg Opus or WAV) and plays it through the audio device layer, with a progress bar.
#include <memory>
#include <string>

#include <QFrame>

#include "voice/audio_device.h"

class QLabel;
class QProgressBar;
class QPushButton;
class VoiceNotePlayer;
namespace voice_note {
struct Pcm;
}

namespace voice_note_widget {
// Attachments the player can decode: .ogg, .oga, .opus and .wav addresses (query and fragment
// aside), and any address of a message marked "audio" whose name says nothing else.
bool is_playable(const std::string& url, const std::string& message_type = {});
}  // namespace voice_note_widget

class VoiceNoteWidget : public QFrame {
  Q_OBJECT

 public:
  VoiceNoteWidget(QWidget* parent, std::string url, audio_device::AudioDeviceFactory audio = {});

  // ▶: fetch (once), then play; ■ while playing: stop.
  void toggle();

  QPushButton* play_button() const { return _button; }
  QProgressBar* progress_bar() const { return _progress; }
  QLabel* status_label() const { return _status; }
  bool playing() const;

 private:
  void _loaded(std::shared_ptr<const voice_note::Pcm> pcm, const QString& error);
  void _start();
  void _show_idle();

  std::string _url;
  audio_device::AudioDeviceFactory _audio;
  std::shared_ptr<const voice_note::Pcm> _pcm;
  bool _loading = false;
  VoiceNotePlayer* _player = nullptr;
  QPushButton* _button = nullptr;
  QProgressBar* _progress = nullptr;
  QLabel* _status = nullptr;
};
