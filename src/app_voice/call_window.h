#pragma once
// The small always-on-top window in which one in-app voice call runs.
#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "app_voice/call_session.h"

class QCloseEvent;
class QLabel;
class QPushButton;

class InAppCallWindow : public QWidget {
  Q_OBJECT

 public:
  // Builds and shows the window (owned by master) and starts its call session at once.
  // on_hangup runs on the UI thread, once, only when the customer hangs up. voice_options lets
  // tests choose the audio device and the keep-alive intervals.
  InAppCallWindow(QWidget* master, const std::string& peer_name, const std::string& ws_url,
                  std::function<void()> on_hangup = {}, AppVoiceCall::Options voice_options = {});
  // Stops the session first if nothing has yet.
  ~InAppCallWindow() override;

  // The customer hangs up: stop the session, call on_hangup, close.
  void _hang_up();
  // Closes without on_hangup (the call ended on its own). The widget is deleted later.
  void _close_window();

  bool is_closed() const { return _closed; }

  QLabel* status_label = nullptr;
  QPushButton* end_button = nullptr;

 signals:
  // Emitted once, when the window closes (before it is deleted).
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::function<void()> _on_hangup;
  bool _closed = false;
  bool _close_reported = false;
  std::unique_ptr<AppVoiceCall> _voice;
};
