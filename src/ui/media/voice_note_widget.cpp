/*
 * Plays one voice note on demand. A click reaches toggle(), which stops a running note, replays
 * samples already decoded, or fetches and decodes them on a worker. The worker's result returns to
 * the UI thread through _loaded(), which keeps the samples in _pcm and passes on to _start(). From
 * there the player's signals move the bar, the status text and the button.
 */
#include "ui/media/voice_note_widget.h"
#include "ui/ui_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include "ui/media/chat_media.h"
#include "ui/theme.h"
#include "threads/ui_thread.h"
#include "ui/window_style.h"
#include "voice/voice_note_player.h"

namespace voice_note_widget {

// Judges by the ending of the last path segment, lower-cased on a copy: "a/Note.OGG?x=1" becomes
// "a/note.ogg", ending "ogg", so true.
bool is_playable(const std::string& url, const std::string& message_type) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  std::transform(path.begin(), path.end(), path.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto slash = path.find_last_of("/\\");
  // Cutting the folders off first keeps a dot in one of them from counting: "v1.2/note" has no
  // ending.
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (ext == "ogg" || ext == "oga" || ext == "opus" || ext == "wav") return !url.empty();
  // For an audio message only these four endings refuse; an unknown one such as "bin" passes.
  return message_type == "audio" && !url.empty() &&
         (ext.empty() || (ext != "mp3" && ext != "m4a" && ext != "webm" && ext != "aac"));
}

}  // namespace voice_note_widget

namespace {

// Rounds to the nearest second: 59600 ms gives 1:00, 1499 ms gives 0:01. Minutes run on past an
// hour, so 3600000 ms is 60:00.
QString clock(std::int64_t ms) {
  const std::int64_t s = (ms + 500) / 1000;
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

VoiceNoteWidget::VoiceNoteWidget(QWidget* parent, std::string url,
                                 audio_device::AudioDeviceFactory audio)
    : QFrame(parent), _url(std::move(url)), _audio(std::move(audio)) {
  setObjectName(QStringLiteral("voice_note"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 2, 0, 2);
  row->setSpacing(8);
  _button = new QPushButton(QStringLiteral("▶"), this);
  _button->setObjectName(QStringLiteral("voice_note_play"));
  ui_text::set_accessible_name(_button, QT_TRANSLATE_NOOP("UiText", "Play voice note"));
  _button->setFixedSize(30, 30);
  _button->setCursor(Qt::PointingHandCursor);
  _button->setStyleSheet(window_style::button_style(theme::CHAT_ACCENT, theme::CHAT_ACCENT_HOVER));
  _progress = new QProgressBar(this);
  _progress->setObjectName(QStringLiteral("voice_note_progress"));
  // Thousandths of the note, the scale the progress handler in _start() multiplies by.
  _progress->setRange(0, 1000);
  _progress->setValue(0);
  _progress->setTextVisible(false);
  _progress->setFixedSize(120, 6);
  _progress->setStyleSheet(
      QStringLiteral("QProgressBar { border: none; background: %1; border-radius: 3px; }"
                     "QProgressBar::chunk { background-color: %2; border-radius: 3px; }")
          .arg(QLatin1String(theme::ENTRY_BG), QLatin1String(theme::CHAT_SENDER_LABEL)));
  _status = window_style::make_label(this, UiText::tr("Voice note"), 11, theme::CHAT_TIME_IN);
  _status->setObjectName(QStringLiteral("voice_note_status"));
  row->addWidget(_button);
  row->addWidget(_progress);
  row->addWidget(_status);
  row->addStretch(1);
  QObject::connect(_button, &QPushButton::clicked, this,
                   ui_thread::guarded([this](bool) { toggle(); }));
}

bool VoiceNoteWidget::playing() const { return _player && _player->playing(); }

void VoiceNoteWidget::toggle() {
  if (playing()) {
    _player->stop();
    _show_idle();
    return;
  }
  if (_pcm) {
    _start();
    return;
  }
  // A click during the download is ignored, so one fetch runs at a time.
  if (_loading) return;
  _loading = true;
  ui_text::set_text(_status, QT_TRANSLATE_NOOP("UiText", "Loading…"));
  // The widget may be destroyed during the download; the pointer then turns null and the result is
  // dropped. The worker gets its own copy of the address and uses no member.
  QPointer<QObject> self(this);
  const bool started = ui_thread::run_in_background([self, url = _url] {
    std::shared_ptr<const voice_note::Pcm> pcm;
    std::string error = "the voice note could not be downloaded";
    if (const auto bytes = chat_media::_fetch_image_bytes(url)) {
      if (auto decoded = voice_note::decode_audio(*bytes, &error))
        pcm = std::make_shared<const voice_note::Pcm>(std::move(*decoded));
    }
    ui_thread::run_on_ui(self, 0, [self, pcm, error] {
      if (auto* w = qobject_cast<VoiceNoteWidget*>(self.data()))
        w->_loaded(pcm, QString::fromStdString(error));
    });
  });
  // The lambda will not run in this case, so _loaded() is called here to clear _loading; otherwise
  // later clicks would do nothing.
  if (!started) _loaded(nullptr, QStringLiteral("no background task could start"));
}

// Clears _loading on either outcome; after a failure _pcm stays null, so the next click fetches
// again.
void VoiceNoteWidget::_loaded(std::shared_ptr<const voice_note::Pcm> pcm, const QString& error) {
  _loading = false;
  if (!pcm || pcm->samples.empty()) {
    _status->setText(UiText::tr("Can't play: %1").arg(error));
    return;
  }
  _pcm = std::move(pcm);
  _start();
}

void VoiceNoteWidget::_start() {
  // Created and connected once, then reused: connecting on each play would run every handler
  // repeatedly.
  if (!_player) {
    _player = new VoiceNotePlayer(_audio, this);
    QObject::connect(
        _player, &VoiceNotePlayer::progress, this, ui_thread::guarded([this](double f) {
          _progress->setValue(static_cast<int>(std::lround(f * 1000)));
          // Halfway through an 8000 ms note this reads "0:04 / 0:08". _pcm is set before _start()
          // is called and is not reset afterwards.
          _status->setText(clock(static_cast<std::int64_t>(f * double(_pcm->duration_ms()))) +
                           QStringLiteral(" / ") + clock(_pcm->duration_ms()));
        }));
    QObject::connect(_player, &VoiceNotePlayer::finished, this, ui_thread::guarded([this] {
                       _progress->setValue(_progress->maximum());
                       _show_idle();
                     }));
    QObject::connect(_player, &VoiceNotePlayer::failed, this,
                     ui_thread::guarded([this](const QString& m) {
                       _status->setText(m);
                       _button->setText(QStringLiteral("▶"));
                     }));
  }
  // The button turns to ■ only once the player has accepted the note.
  if (!_player->play(_pcm)) return;
  _progress->setValue(0);
  _button->setText(QStringLiteral("■"));
  ui_text::set_accessible_name(_button, QT_TRANSLATE_NOOP("UiText", "Stop voice note"));
}

// Leaves the bar alone; the next successful _start() sets it back to 0.
void VoiceNoteWidget::_show_idle() {
  _button->setText(QStringLiteral("▶"));
  ui_text::set_accessible_name(_button, QT_TRANSLATE_NOOP("UiText", "Play voice note"));
  if (_pcm) _status->setText(clock(_pcm->duration_ms()));
}
