// The composer's attachment tray and voice notes: what paste, drop and the pickers put in the tray,
// sending the tray through the upload flow, and recording a voice note from the microphone.
#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/ui_text.h"
#include "ui/composer/composer_tray.h"
#include "ui/composer/message_entry.h"
#include "ui/customer_chat.h"
#include "voice/voice_note_recorder.h"

using composer_tray::Source;

namespace {

// Esc in the entry: stops a recording without keeping it, or takes the newest file off the tray.
class TrayKeys : public QObject {
 public:
  TrayKeys(QObject* parent, std::function<bool()> on_escape)
      : QObject(parent), on_escape_(std::move(on_escape)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
    bool consumed = false;
    ui_thread::guard([&] { consumed = on_escape_ && on_escape_(); });
    return consumed;
  }

 private:
  std::function<bool()> on_escape_;
};

// Whole seconds gone, like the tray's timer.
QString clock_text(qint64 ms) {
  const qint64 s = ms / 1000;
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

void CustomerChatApp::_build_attachments() {
  _tray = new ComposerTray(_composer);
  // Above the entry row, the composer's last row.
  _composer_layout->insertWidget(_composer_layout->count() - 1, _tray);
  _build_queued_sends();

  QPointer<CustomerChatApp> self(this);
  const auto on_drop = [self](const QStringList& paths) {
    if (self) self->_add_dropped_files(paths);
  };
  composer_tray::accept_file_drops(this, on_drop);
  // The entry would take a dropped file's address as text.
  composer_tray::accept_file_drops(msg_entry, on_drop);
  // A copied file that is not a picture the paste could take goes to the tray the same way, with
  // the same refusals, instead of into the message as its address.
  QObject::connect(msg_entry, &MessageEntry::filesPasted, this,
                   ui_thread::guarded([self](const QStringList& paths) {
                     if (self) self->_add_dropped_files(paths);
                   }));

  msg_entry->installEventFilter(new TrayKeys(msg_entry, [self] {
    if (!self) return false;
    if (self->_recorder && self->_recorder->recording()) {
      self->_recorder->cancel();
      self->_voice_recording_ended();
      return true;
    }
    if (self->_tray->empty() || self->_tray->busy()) return false;
    self->_tray->remove_last();
    return true;
  }));

  auto* voice_menu = new QMenu(_voice_menu_btn);
  voice_menu->setObjectName(QStringLiteral("voice_menu"));
  QAction* choose = voice_menu->addAction(UiText::tr("Choose audio file…"));
  QObject::connect(choose, &QAction::triggered, this,
                   ui_thread::guarded([this](bool) { _attach_voice(); }));
  _voice_menu_btn->setMenu(voice_menu);
  _voice_menu_btn->setStyleSheet(
      _voice_menu_btn->styleSheet() +
      QStringLiteral("QPushButton::menu-indicator{image:none;width:0px;}"));
  ui_text::set_tooltip(_voice_btn, QT_TRANSLATE_NOOP("UiText", "Record a voice note (up to 2 minutes)"));
}

void CustomerChatApp::_add_to_tray(const std::string& path, Source source,
                                   const QString& display_name) {
  if (!_tray) return;
  _tray->add(QString::fromStdString(path), source, display_name);
  msg_entry->setFocus(Qt::OtherFocusReason);
}

void CustomerChatApp::_add_dropped_files(const QStringList& paths) {
  for (const QString& path : paths) _add_to_tray(path.toStdString(), Source::Drop);
}

void CustomerChatApp::_send_tray() {
  if (_send_in_progress() || !_tray || _tray->empty()) return;
  const composer_tray::Attachment next = _tray->items().front();
  const bool first = !_tray_sending;
  _tray_sending = true;
  _tray_upload_ok = false;
  _tray->set_busy(true);
  if (first) {
    _upload_path(next.path.toStdString(), next.mime, next.label);
    return;
  }
  // The caption went with the first file; what the customer has typed since stays in the entry.
  const QString typed = msg_entry->text();
  msg_entry->clear();
  _upload_path(next.path.toStdString(), next.mime, next.label);
  msg_entry->setText(typed);
}

void CustomerChatApp::_tray_upload_succeeded() {
  if (_tray_sending) _tray_upload_ok = true;
}

void CustomerChatApp::_tray_upload_finished() {
  if (!_tray_sending || !_tray) return;
  const bool gone = _tray_upload_ok || _tray_upload_queued;
  if (_tray_upload_queued) {
    _tray->release_front();
  } else if (_tray_upload_ok) {
    _tray->pop_front();
  }
  _tray_upload_queued = false;
  if (gone && !_tray->empty()) {
    // The next file goes once this send has fully ended.
    ui_thread::run_on_ui(this, 0, [this] { _send_tray(); });
    return;
  }
  _tray_sending = false;
  _tray->set_busy(false);
}

void CustomerChatApp::_toggle_voice_recording() {
  if (_recorder && _recorder->recording()) {
    _recorder->stop();
    return;
  }
  if (!_recorder) {
    _recorder = new VoiceNoteRecorder(_call_options.audio_factory, this);
    QObject::connect(_recorder, &VoiceNoteRecorder::progress, this,
                     ui_thread::guarded([this](qint64 ms, float level) {
                       _tray->show_recording(ms, level);
                       _voice_btn->setText(QStringLiteral("■ ") + clock_text(ms));
                     }));
    QObject::connect(_recorder, &VoiceNoteRecorder::finished, this,
                     ui_thread::guarded([this](const QString& path, qint64 ms) {
                       _voice_recording_ended();
                       _add_to_tray(path.toStdString(), Source::Recording,
                                    UiText::tr("Voice note (%1)").arg(clock_text(ms)));
                     }));
    QObject::connect(_recorder, &VoiceNoteRecorder::failed, this,
                     ui_thread::guarded([this](const QString& message) {
                       _voice_recording_ended();
                       dialogs->warning(this, QT_TRANSLATE_NOOP("UiText", "Voice note"), message.toStdString());
                     }));
  }
  if (!_recorder->start()) return;
  _voice_btn->setText(QStringLiteral("■ 0:00"));
  ui_text::set_tooltip(_voice_btn, QT_TRANSLATE_NOOP("UiText", "Stop recording"));
  _tray->show_recording(0, 0.0f);
}

void CustomerChatApp::_voice_recording_ended() {
  ui_text::set_text(_voice_btn, QT_TRANSLATE_NOOP("UiText", "🎤 Voice"));
  ui_text::set_tooltip(_voice_btn, QT_TRANSLATE_NOOP("UiText", "Record a voice note (up to 2 minutes)"));
  if (_tray) _tray->hide_recording();
}
