#include "session/poll_loop.h"

#include <climits>
#include <cmath>

#include <QPointer>

#include "core/config.h"
#include "crm/app_update.h"
#include "session/call_desk.h"
#include "session/support_session.h"

using ui_thread::run_in_background;
using ui_thread::run_on_ui;

void VersionCheck::tick() {
  ++ticks_;
  if (ticks_ % EVERY == 0) check();
}

void VersionCheck::check() {
  const QPointer<VersionCheck> self(this);
  auto show_on_ui = [self](const std::string& title, const std::string& text) {
    // Called on a worker: bound to the application, with self (taken on the UI thread) checked
    // there, rather than a QPointer made here from an object the UI thread may be deleting.
    run_on_ui(QPointer<QObject>(), 0, [self, title, text] {
      if (self) emit self->updateAvailable(title, text);
    });
  };
  run_in_background(
      [show_on_ui] { app_update::warn_if_outdated("customer", "Velto Support", show_on_ui); });
}

PollLoop::PollLoop(std::shared_ptr<crm::CustomerCrmClient> client, SupportSession* session,
                   CallDesk* calls, VersionCheck* version)
    : QObject(session),
      client_(std::move(client)),
      session_(session),
      calls_(calls),
      version_(version ? version : new VersionCheck(this)) {}

int PollLoop::interval_ms() {
  const double ms = std::trunc(config::settings().CRM_POLL_SECONDS * 1000.0);
  if (!(ms > 0)) return 0;
  return ms >= INT_MAX ? INT_MAX : static_cast<int>(ms);
}

void PollLoop::start() {
  polling_ = true;
  if (job_) {
    ui_thread::cancel_ui_job(job_);
    job_.reset();
  }
  // A tick still waiting for its call check re-arms itself; make that re-arm tick at once rather
  // than starting a second chain beside it.
  if (tick_running_) {
    again_ = true;
    return;
  }
  tick();
}

void PollLoop::stop() {
  polling_ = false;
  if (job_) ui_thread::cancel_ui_job(job_);
  job_.reset();
}

void PollLoop::note_reached() {
  if (failed_ticks_ == 0) return;
  failed_ticks_ = 0;
  ui_thread::guard([this] { emit connectionChanged(); });
}

void PollLoop::tick() {
  if (!polling_ || tick_running_) return;
  tick_running_ = true;
  job_.reset();

  // A failure in a duty (e.g. no thread could be started) must not end the loop.
  ui_thread::guard([this] { emit messagesDue(); });
  ui_thread::guard([this] { emit modeLineDue(); });

  // While an offer rings, ask from just below it, so the answer shows whether it still rings.
  const std::int64_t since = calls_ ? calls_->since_id() : 0;
  const QPointer<SupportSession> session(session_);
  // A request that stays unanswered for more than two intervals shows as "Connecting…" at once,
  // without waiting for it to time out and fail.
  const std::uint64_t seq = ++request_seq_;
  const int interval = interval_ms();
  const int overdue_ms = interval > INT_MAX / 2 - 1 ? INT_MAX : 2 * interval + 1;
  const QPointer<PollLoop> self(this);
  run_on_ui(QPointer<QObject>(this), overdue_ms, [self, seq] {
    PollLoop* loop = self.data();
    if (!loop || loop->request_seq_ != seq || !loop->tick_running_ || loop->overdue_) return;
    loop->overdue_ = true;
    ui_thread::guard([loop] { emit loop->connectionChanged(); });
  });
  const bool started = run_in_background([client = client_, since, session] {
    // A 401 here is no offers; the message and send calls are the ones that sign in again.
    std::optional<std::vector<Json>> calls = SupportSession::fetch_incoming_calls(*client, since);
    const bool fetched = calls.has_value();
    SupportSession::deliver(
        session, 0, [fetched, calls = calls.value_or(std::vector<Json>{})](SupportSession& s) {
          s.poll_loop()->on_incoming_calls(fetched, calls);
        });
  });
  if (!started) finish_tick();
}

void PollLoop::on_incoming_calls(bool fetched, const std::vector<Json>& calls) {
  const bool was_reconnecting = reconnecting();
  const bool was_overdue = overdue_;
  ++request_seq_;  // the answer is in: that request's overdue timer has nothing to say
  // Only an answer clears "Connecting…"; a request that gave up after its long wait keeps it.
  overdue_ = fetched ? false : was_overdue;
  failed_ticks_ = fetched ? 0 : failed_ticks_ + 1;
  if (was_reconnecting != reconnecting() || was_overdue != overdue_) {
    ui_thread::guard([this] { emit connectionChanged(); });
  }
  if (fetched) ui_thread::guard([this] { emit answered(); });
  // An error out of the offers ends that duty for this tick, silently.
  if (fetched && calls_) ui_thread::guard([&] { calls_->take_listed(calls); });
  finish_tick();
}

void PollLoop::finish_tick() {
  ui_thread::guard([this] { version_->tick(); });
  tick_running_ = false;
  if (!polling_) return;
  const int delay = again_ ? 0 : interval_ms();
  again_ = false;
  const QPointer<PollLoop> self(this);
  job_ = run_on_ui(QPointer<QObject>(this), delay, [self] {
    if (self && !self->session_->ended()) self->tick();
  });
}
