/*
 * Turns replies that arrive while the customer's attention is elsewhere into a taskbar alert, a
 * tray notification and a sound. Notifier::reply only records the reply and queues _flush, which
 * reads the preferences and calls the effects, so a burst leads to one round of them.
 * QtNotifierEffects does the platform work behind the NotifierEffects interface. The event filter
 * takes notifications down once the window is active again, and a click on one comes back through
 * _on_activate.
 */
#include "ui/dock/notifier.h"
#include "ui/ui_text.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QMenu>
#include <QWidget>

#include "ui/dock/chat_dock.h"
#include "ui/theme.h"
#include "threads/ui_thread.h"
#include "voice/voice_note_player.h"
#include "core/paths.h"
#include "core/user_prefs.h"

namespace {

// A line of up to 120 UTF-16 units passes whole; one of 121 becomes 119 plus the ellipsis, 120 in
// all. Text that starts with a line break gives an empty string.
QString first_line_of(const QString& text) {
  const QString line = text.section(QLatin1Char('\n'), 0, 0).trimmed();
  return line.size() > 120 ? line.left(119) + QStringLiteral("…") : line;
}

class QtNotifierEffects : public NotifierEffects {
 public:
  QtNotifierEffects(QWidget* window, audio_device::AudioDeviceFactory audio)
      : window_(window),
        tray_(make_tray_notifier(window, QStringLiteral("VS"), QLatin1String(theme::ACCENT))),
        audio_(std::move(audio)) {}

  void flash(QWidget* window) override {
    if (window) QApplication::alert(window, 0);
  }

  void popup(const QString& title, const QString& text, std::function<void()> on_click) override {
    if (tray_) tray_->notify(title, text, std::move(on_click));
  }

  void sound() override {
    if (window_.isNull()) return;
    // The decoded clip is kept after the first success, so later sounds skip the disk. A failed
    // open or decode leaves clip_ null, and the next call tries again.
    if (!clip_) {
      QFile file(QString::fromStdString((paths::assets_dir() / "notify.wav").string()));
      if (!file.open(QIODevice::ReadOnly)) return;  // no sound file: the other two still work
      auto pcm = voice_note::decode_wav(file.readAll());
      if (!pcm) return;
      clip_ = std::make_shared<const voice_note::Pcm>(std::move(*pcm));
    }
    if (player_.isNull()) player_ = new VoiceNotePlayer(audio_, window_.data());
    // A missing speaker only means no sound; the player reports it and nothing else happens.
    player_->play(clip_);
  }

  void clear() override {
    if (tray_) tray_->clear();
  }

  void docked(bool docked, std::function<void()> on_activate) override {
    if (tray_) tray_->keep_icon(docked, std::move(on_activate));
  }

 private:
  QPointer<QWidget> window_;
  std::shared_ptr<DesktopNotifier> tray_;
  audio_device::AudioDeviceFactory audio_;
  std::shared_ptr<const voice_note::Pcm> clip_;
  QPointer<VoiceNotePlayer> player_;
};

}  // namespace

std::shared_ptr<NotifierEffects> make_qt_notifier_effects(QWidget* window,
                                                          audio_device::AudioDeviceFactory audio) {
  return std::make_shared<QtNotifierEffects>(window, std::move(audio));
}

Notifier::Notifier(QWidget* window, std::shared_ptr<user_prefs::Preferences> prefs,
                   std::shared_ptr<NotifierEffects> effects, std::function<void()> on_activate,
                   std::function<bool()> docked)
    : QObject(window),
      _window(window),
      _prefs(std::move(prefs)),
      _effects(std::move(effects)),
      _on_activate(std::move(on_activate)),
      _docked(std::move(docked)) {
  if (window) window->installEventFilter(this);
}

bool Notifier::attention_elsewhere() const {
  if (_window.isNull()) return false;
  // Asked before visibility, because a docked window is hidden and the test below would give false
  // for it.
  if (_docked && _docked()) return true;
  // A minimised window still counts as visible.
  return _window->isVisible() && (_window->isMinimized() || !_window->isActiveWindow());
}

void Notifier::reply(const QString& sender, const QString& text) {
  if (!attention_elsewhere()) return;
  _last_sender = sender;
  _last_text = text;
  // Only the first reply of a batch queues _flush. Three replies in a row give one call, with
  // _batch at 3 and the sender and text of the third.
  if (_batch++ > 0) return;
  ui_thread::run_on_ui(this, 0, [this] { _flush(); });
}

void Notifier::docked_changed(bool docked) {
  if (!_effects) return;
  QPointer<Notifier> self(this);
  // The effects may hold this callback longer than the Notifier lives, so it captures a QPointer
  // instead of this.
  _effects->docked(docked, [self] {
    if (self && self->_on_activate) self->_on_activate();
  });
}

void Notifier::_flush() {
  const int count = _batch;
  // Reset before the early return: a count left above zero would keep reply from queuing _flush
  // again.
  _batch = 0;
  if (count == 0 || !_effects || !_prefs) return;
  if (_prefs->get_bool(user_prefs::NOTIFY_FLASH, true)) _effects->flash(_window.data());
  if (_prefs->get_bool(user_prefs::NOTIFY_POPUP, true)) {
    const QString title = _last_sender.isEmpty() ? QStringLiteral("Velto Support") : _last_sender;
    const QString line = first_line_of(_last_text);
    const QString text =
        count == 1 ? line : UiText::tr("%n new replies — %1", nullptr, count).arg(line);
    QPointer<Notifier> self(this);
    _effects->popup(title, text, [self] {
      if (self && self->_on_activate) self->_on_activate();
    });
  }
  if (_prefs->get_bool(user_prefs::NOTIFY_SOUND, true)) _effects->sound();
}

bool Notifier::eventFilter(QObject* watched, QEvent* event) {
  // ActivationChange comes both when the window gains and when it loses activation; the attention
  // check keeps notifications up in the second case.
  if (watched == _window.data() && event->type() == QEvent::ActivationChange && _effects &&
      !attention_elsewhere())
    _effects->clear();
  return QObject::eventFilter(watched, event);
}

void Notifier::add_menu_actions(QMenu* menu) {
  if (!menu) return;
  // The toggled handler captures key as a bare pointer, so it must point to text that outlives the
  // action.
  const auto add = [this, menu](const QString& text, const char* key) {
    QAction* action = menu->addAction(text);
    action->setCheckable(true);
    // Set before the connect, so showing the stored state does not write it back. The default of
    // true has to match the one in _flush, or an unset switch would show the wrong state.
    action->setChecked(_prefs ? _prefs->get_bool(key, true) : true);
    QObject::connect(action, &QAction::toggled, this, ui_thread::guarded([this, key](bool on) {
                       if (_prefs) _prefs->set(key, on);
                     }));
    return action;
  };
  menu->addSection(UiText::tr("Notify me of new replies"));
  flash_action = add(UiText::tr("Flash the taskbar"), user_prefs::NOTIFY_FLASH);
  popup_action = add(UiText::tr("Desktop notification"), user_prefs::NOTIFY_POPUP);
  sound_action = add(UiText::tr("Sound"), user_prefs::NOTIFY_SOUND);
}
