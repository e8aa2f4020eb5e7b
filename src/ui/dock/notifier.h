#pragma once
// Tells the customer about replies while the window is not looked at (inactive, minimised or
// docked): flashes the taskbar entry, shows one desktop notification per batch of replies and
// plays a short sound. Each of the three can be switched off in the header menu; the choices are
// kept in the preferences file. The platform effects sit behind NotifierEffects so tests see them.
#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>

#include "voice/audio_device.h"

class QMenu;
class QAction;
class QWidget;
class DesktopNotifier;
class VoiceNotePlayer;

namespace user_prefs {
class Preferences;
}
namespace voice_note {
struct Pcm;
}

class NotifierEffects {
 public:
  virtual ~NotifierEffects() = default;
  virtual void flash(QWidget* window) = 0;
  // Clicking the notification calls on_click.
  virtual void popup(const QString& title, const QString& text, std::function<void()> on_click) = 0;
  virtual void sound() = 0;
  // The window is looked at again: take down what popup left on screen.
  virtual void clear() {}
  // The window went to the dock (true) or came back: while docked a tray icon stands for it, and
  // a click on the icon calls on_activate.
  virtual void docked(bool docked, std::function<void()> on_activate) {
    (void)docked;
    (void)on_activate;
  }
};

// QApplication::alert, a tray notification, and the notification sound (assets/notify.wav) played
// through the audio device layer.
std::shared_ptr<NotifierEffects> make_qt_notifier_effects(QWidget* window,
                                                          audio_device::AudioDeviceFactory audio);

class Notifier : public QObject {
  Q_OBJECT

 public:
  // on_activate brings the window back (from the dock, the taskbar or behind other windows);
  // docked tells whether the floating dock stands in for the hidden window.
  Notifier(QWidget* window, std::shared_ptr<user_prefs::Preferences> prefs,
           std::shared_ptr<NotifierEffects> effects, std::function<void()> on_activate,
           std::function<bool()> docked = {});

  // A reply from the assistant or an expert was drawn. Replies that arrive in one UI step form one
  // batch: one flash, one notification and one sound for all of them.
  void reply(const QString& sender, const QString& text);

  // The window went to the dock or came back from it.
  void docked_changed(bool docked);

  // Whether the customer's attention is elsewhere: the window is docked, minimised, or shown but
  // not the active window. A window that was never shown (start-up) does not count.
  bool attention_elsewhere() const;

  // Adds the three switches, checkable, to the menu.
  void add_menu_actions(QMenu* menu);
  QAction* flash_action = nullptr;
  QAction* popup_action = nullptr;
  QAction* sound_action = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _flush();

  QPointer<QWidget> _window;
  std::shared_ptr<user_prefs::Preferences> _prefs;
  std::shared_ptr<NotifierEffects> _effects;
  std::function<void()> _on_activate;
  std::function<bool()> _docked;
  int _batch = 0;
  QString _last_sender, _last_text;
};
