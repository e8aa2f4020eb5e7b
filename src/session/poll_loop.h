#pragma once
// PollLoop: one customer's poll. Every CRM_POLL_SECONDS a tick asks for a message sync, has the
// mode line redrawn, checks for in-app calls that experts offer (handed to the session's CallDesk)
// and counts itself for the version re-check (VersionCheck). It also keeps the connection
// state the mode line shows: two failed ticks in a row are "Reconnecting…", a check unanswered for
// two intervals is "Connecting…".
//
// The offered-call check runs on a worker, and the rest of the tick is its continuation on the UI
// thread: a tick still ends before the next one is armed, and a server that never answers leaves
// the window responsive. The loop belongs to its session: its timers and answers are dropped with
// it, so an ended customer's loop neither ticks on nor reaches the next one.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "core/json_util.h"
#include "crm/client.h"
#include "threads/ui_thread.h"

class CallDesk;
class SupportSession;

// The app-version re-check that every 40th poll tick runs. It counts the ticks of every session of
// a window (since the window was made) and outlives them, so a notice on its way when the customer
// signs out still shows: the notice is shown once per run of the program.
class VersionCheck : public QObject {
  Q_OBJECT

 public:
  static constexpr int EVERY = 40;
  using QObject::QObject;

  // One more tick; the 40th, 80th... starts the check.
  void tick();
  int ticks() const { return ticks_; }
  void set_ticks(int ticks) { ticks_ = ticks; }
  // The check on a worker; its notice comes as updateAvailable on the UI thread.
  void check();

 signals:
  // The server asks for a newer version.
  void updateAvailable(const std::string& title, const std::string& text);

 private:
  int ticks_ = 0;
};

class PollLoop : public QObject {
  Q_OBJECT

 public:
  // version: the window's, which counts the ticks of all its sessions; null: one of the loop's own.
  PollLoop(std::shared_ptr<crm::CustomerCrmClient> client, SupportSession* session, CallDesk* calls,
           VersionCheck* version = nullptr);

  // CRM_POLL_SECONDS in whole milliseconds, truncated.
  static int interval_ms();

  // Switches the loop on and ticks at once. A second start while the loop waits for its next tick
  // leaves one chain; one during a tick makes that tick re-arm at once.
  void start();
  // One tick (the timer's, or a test's).
  void tick();
  // The loop stops; nothing it has under way reports any more.
  void stop();

  bool polling() const { return polling_; }
  bool tick_running() const { return tick_running_; }
  // The next tick is armed.
  bool armed() const { return job_ != nullptr; }
  int failed_ticks() const { return failed_ticks_; }
  bool reconnecting() const { return failed_ticks_ >= 2; }
  bool overdue() const { return overdue_; }
  VersionCheck* version_check() const { return version_; }
  // Another request got through: the server is reachable again.
  void note_reached();

 signals:
  // A message sync is due (duty one of every tick).
  void messagesDue();
  // The mode line is to be drawn again (every tick; the server may change the mode at any time).
  void modeLineDue();
  // reconnecting() or overdue() changed.
  void connectionChanged();
  // The tick's check was answered: the server can be reached (whatever it listed).
  void answered();

 private:
  void on_incoming_calls(bool fetched, const std::vector<Json>& calls);
  void finish_tick();

  std::shared_ptr<crm::CustomerCrmClient> client_;
  SupportSession* session_;
  CallDesk* calls_;
  VersionCheck* version_;
  bool polling_ = false;
  ui_thread::UiJobHandle job_;
  bool tick_running_ = false;      // between a tick's start and its re-arm
  bool again_ = false;             // started again during a tick: tick again at once
  int failed_ticks_ = 0;           // ticks in a row whose request failed
  bool overdue_ = false;           // the tick's request has been outstanding for two intervals
  std::uint64_t request_seq_ = 0;  // which request an overdue timer belongs to
};
