#pragma once
// The strip at the top of the chat that offers one in-app call: who is calling, "Incoming call",
// Accept and Decline. It rings while it shows (when sound is switched on), announces the call with a
// desktop notification and a taskbar flash while the main window is not in front, and gives up
// after RING_TIMEOUT_MS. It never blocks: the chat, the polls and the syncs go on beneath it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QFrame>
#include <QPointer>

#include "voice/audio_device.h"

class QLabel;
class QPushButton;
class QSystemTrayIcon;
class QTimer;
class Ringer;

class IncomingCallPanel : public QFrame {
  Q_OBJECT

 public:
  static constexpr std::int64_t RING_TIMEOUT_MS = 45'000;

  // How the panel announces a call; each switch follows the customer's notification settings.
  struct Announce {
    bool sound = true;
    bool popup = true;
    bool flash = true;
  };

  explicit IncomingCallPanel(QWidget* parent = nullptr);
  ~IncomingCallPanel() override;

  // Shows the offer of one call and starts ringing. window_in_front: the main window is active and
  // not docked, so only the panel and the ring announce it.
  void offer(const std::string& caller, bool window_in_front, Announce announce);
  // Hides the panel and stops the ring (also when nothing is offered).
  void dismiss();
  bool offering() const { return _offering; }
  const std::string& caller() const { return _caller; }
  // The ring was asked for and not stopped; playing(): the speaker is sounding it.
  bool ringing() const;
  bool ring_playing() const;
  // Puts the keys on Accept now and again once the window has been activated (the window's own
  // focus handling runs then), while the offer still stands.
  void focus_accept_on_activation();
  // Gives up on the offer once RING_TIMEOUT_MS have passed by now_ms (its timer calls this).
  void _check_timeout();

  // What the panel uses, replaceable by tests: the ring's audio, a monotonic clock, the desktop
  // notification and the taskbar flash.
  audio_device::AudioDeviceFactory audio_factory;
  std::string ring_output_device;
  std::function<std::int64_t()> now_ms;
  std::function<void(const QString& title, const QString& text)> notify;
  std::function<void()> flash;

  QLabel* caller_label = nullptr;
  QLabel* caption_label = nullptr;
  QPushButton* accept_button = nullptr;
  QPushButton* decline_button = nullptr;

 signals:
  void accepted();
  void declined();
  // Nobody answered within RING_TIMEOUT_MS.
  void timed_out();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _show_tray_message(const QString& title, const QString& text);

  bool _offering = false;
  QPointer<QWidget> _focus_window;  // set until its next activation
  std::string _caller;
  std::int64_t _offered_at_ms = 0;
  QTimer* _timeout_check = nullptr;
  std::unique_ptr<Ringer> _ringer;
  QSystemTrayIcon* _tray = nullptr;
};
