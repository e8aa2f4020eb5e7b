#pragma once
// The small always-on-top window in which one in-app voice call runs: the other party, the call's
// progress and running time, mute, the microphone's level, the choice of devices, and End Call.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "voice/call_session.h"

class Dialogs;
class QCloseEvent;
class QKeyEvent;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;

namespace user_prefs {
class Preferences;
}

class InAppCallWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int LINGER_MS = 2000;

  // What the window asks and remembers with. Empty members: Qt message boxes, nothing remembered,
  // the steady clock.
  struct Extras {
    std::shared_ptr<Dialogs> dialogs;
    std::shared_ptr<user_prefs::Preferences> prefs;  // the chosen devices are written here
    std::function<std::int64_t()> now_ms;            // a monotonic clock, for the call timer
    // A call that ends by itself keeps its window this long, saying why; empty: LINGER_MS.
    std::optional<int> linger_ms;
    // Rings the support line by phone; offered when the call has no microphone.
    std::function<void()> call_support;
  };

  // Builds and shows the window (owned by master, placed beside it) and starts its call session at
  // once. on_hangup runs on the UI thread, once, only when the customer hangs up. voice_options
  // lets tests choose the audio device and the keep-alive intervals.
  InAppCallWindow(QWidget* master, const std::string& peer_name, const std::string& ws_url,
                  std::function<void()> on_hangup = {}, AppVoiceCall::Options voice_options = {},
                  Extras extras = {});
  // Stops the session first if nothing has yet.
  ~InAppCallWindow() override;

  // The customer hangs up: stop the session, call on_hangup, close.
  void _hang_up();
  // Closes without on_hangup. The widget is deleted later.
  void _close_window();
  // The session's ended report: a call that ended by itself says why for linger_ms, then closes.
  void _on_ended();
  // Esc: asks before hanging up.
  void _confirm_hang_up();
  void _set_muted(bool muted);
  // Both streams move to these devices (empty: the default one); the choice is remembered.
  void _choose_devices(const std::string& input_name, const std::string& output_name);
  // Redraws the call timer (and the level meter) from the clock.
  void _tick();
  // A status text from the session; "Connected" starts the timer.
  void _on_status(const QString& text);

  bool is_closed() const { return _closed; }
  // Whether the call reached "Connected", and for how long it has been (or was) connected.
  bool was_connected() const { return _connected_at_ms >= 0; }
  std::int64_t connected_seconds() const;
  AppVoiceCall& voice() { return *_voice; }
  const std::string& peer_name() const { return _peer_name; }
  // Why the call ended by itself ("The expert ended the call", "Call failed: …"), in English (the
  // status line shows it translated); empty when the customer hung up.
  const std::string& end_note() const { return _end_note; }
  // The chat's line for this call: "📞 Call with Ravi · 3:12", "… · not answered", and why it ended
  // when it ended by itself.
  std::string call_note() const;

  QLabel* status_label = nullptr;
  QLabel* timer_label = nullptr;
  QProgressBar* level_meter = nullptr;
  QPushButton* mute_button = nullptr;
  QToolButton* devices_button = nullptr;
  QMenu* devices_menu = nullptr;
  QPushButton* end_button = nullptr;
  QPushButton* support_button =
      nullptr;  // "Ring the support line instead", shown without a microphone

 signals:
  // Emitted once, when the window closes (before it is deleted).
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void _fill_devices_menu();
  void _place_beside(QWidget* master);
  void _finish(int linger_ms);
  void _show_status();

  std::function<void()> _on_hangup;
  std::string _peer_name;
  Extras _extras;
  std::string _input_name, _output_name;
  audio_device::AudioDeviceFactory _audio_factory;
  bool _closed = false;
  bool _close_reported = false;
  bool _lingering = false;
  QString _last_status;
  std::string _end_note;
  std::int64_t _connected_at_ms = -1;
  std::int64_t _ended_at_ms = -1;
  QTimer* _ticker = nullptr;
  std::unique_ptr<AppVoiceCall> _voice;
};
