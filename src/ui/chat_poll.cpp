// The poll loop: every CRM_POLL_SECONDS a tick syncs messages, redraws the mode line, checks for
// in-app calls that experts offer and, every 40th tick, re-checks the app version.
//
// The offered-call check runs on a worker; the rest of the tick (offering each call, the version
// check, re-arming) is its continuation on the UI thread. A tick therefore still ends before the
// next one is armed, offers still come one dialog at a time, and a server that never answers
// leaves the window responsive instead of freezing it for the whole time-out on every tick.
#include <climits>
#include <cmath>

#include <QWidget>

#include "ui/customer_chat.h"
#include "crm/app_update.h"
#include "core/config.h"

using ui_thread::run_in_background;
using ui_thread::run_on_ui;

namespace {

constexpr int VERSION_CHECK_EVERY = 40;

// The loop belongs to the session it ticks for: its timers and answers are bound to that session
// and dropped with it, so an ended customer's loop neither ticks on nor reaches the next one.
ui_thread::UiJobHandle post(const QPointer<SupportSession>& session, int delay_ms,
                            std::function<void(CustomerChatApp&)> fn) {
  return run_on_ui(QPointer<QObject>(session.data()), delay_ms, [session, fn = std::move(fn)] {
    if (!session || session->ended()) return;
    auto* w = qobject_cast<CustomerChatApp*>(session->parent());
    if (w && w->_session == session.data()) fn(*w);
  });
}

}  // namespace

int CustomerChatApp::_poll_interval_ms() const {
  const double ms = std::trunc(config::settings().CRM_POLL_SECONDS * 1000.0);
  if (!(ms > 0)) return 0;
  return ms >= INT_MAX ? INT_MAX : static_cast<int>(ms);
}

void CustomerChatApp::_start_polling() {
  _polling() = true;
  if (_poll_job()) {
    ui_thread::cancel_ui_job(_poll_job());
    _poll_job().reset();
  }
  // A tick still waiting for its call check re-arms itself; make that re-arm tick at once rather
  // than starting a second chain beside it.
  if (_poll_tick_running()) {
    _poll_again() = true;
    return;
  }
  _poll_messages();
}

void CustomerChatApp::_poll_messages() {
  if (!_polling() || _poll_tick_running()) return;
  _poll_tick_running() = true;
  _poll_job().reset();

  // A failure here (e.g. no thread could be started) must not end the loop.
  ui_thread::guard([this] { _sync_new_messages(); });
  try {
    _update_mode_ui();
  } catch (...) {
    // The mode line is redrawn on the next tick.
  }

  // While an offer rings, ask from just below it, so the answer shows whether it still rings.
  const std::int64_t since = _incoming_since_id();
  const QPointer<SupportSession> self = _session_ref();
  // A request that stays unanswered for more than two intervals shows as "Connecting…" at once,
  // without waiting for it to time out and fail.
  const std::uint64_t seq = ++_poll_request_seq();
  const int interval = _poll_interval_ms();
  const int overdue_ms = interval > INT_MAX / 2 - 1 ? INT_MAX : 2 * interval + 1;
  post(self, overdue_ms, [seq](CustomerChatApp& w) {
    if (w._poll_request_seq() != seq || !w._poll_tick_running() || w._poll_overdue()) return;
    w._poll_overdue() = true;
    try {
      w._update_mode_ui();
    } catch (...) {
      // The next redraw catches up.
    }
  });
  const bool started = run_in_background([client = crm, since, self] {
    // A 401 here is no offers; the message and send calls are the ones that sign in again.
    std::optional<std::vector<Json>> calls = SupportSession::fetch_incoming_calls(*client, since);
    const bool fetched = calls.has_value();
    post(self, 0, [fetched, calls = calls.value_or(std::vector<Json>{})](CustomerChatApp& w) {
      w._on_incoming_calls(fetched, calls);
    });
  });
  if (!started) _finish_poll_tick();
}

void CustomerChatApp::_on_incoming_calls(bool fetched, const std::vector<Json>& calls) {
  const bool was_reconnecting = _poll_failed_ticks() >= 2;
  const bool was_overdue = _poll_overdue();
  ++_poll_request_seq();  // the answer is in: that request's overdue timer has nothing to say
  // Only an answer clears "Connecting…"; a request that gave up after its long wait keeps it.
  _poll_overdue() = fetched ? false : was_overdue;
  _poll_failed_ticks() = fetched ? 0 : _poll_failed_ticks() + 1;
  if (was_reconnecting != (_poll_failed_ticks() >= 2) || was_overdue != _poll_overdue()) {
    try {
      _update_mode_ui();
    } catch (...) {
      // As in the tick: the next redraw catches up.
    }
  }
  // The server answered: the messages waiting for the link go now.
  if (fetched) _outbox()->link_back();
  if (fetched) ui_thread::guard([&] { _note_ringing_calls(calls); });
  if (!fetched || calls.empty()) {
    _finish_poll_tick();
    return;
  }
  _offer_calls(std::make_shared<const std::vector<Json>>(calls), 0);
}

void CustomerChatApp::_offer_calls(std::shared_ptr<const std::vector<Json>> calls,
                                   std::size_t next) {
  try {
    for (std::size_t i = next; i < calls->size(); ++i) {
      const Json& call = (*calls)[i];
      std::int64_t id = 0;
      if (const Json* v = json_util::find(call, "id"); v && json_util::is_set(*v)) {
        const auto parsed = json_util::to_id(*v);
        // An id that is not a whole number ends this duty; the rest comes back next tick.
        if (!parsed) break;
        id = *parsed;
      }
      if (id > _last_call_id()) _last_call_id() = id;
      if (id != 0 && _shown_call_ids().insert(id).second) {
        const QPointer<SupportSession> self = _session_ref();
        _show_incoming_call(call, [self, calls, i] {
          if (!self || self->ended()) return;
          auto* w = qobject_cast<CustomerChatApp*>(self->parent());
          if (w && w->_session == self.data()) w->_offer_calls(calls, i + 1);
        });
        return;  // the answer's continuation offers the next call
      }
    }
  } catch (...) {
    // An error out of the offer ends the duty for this tick, silently.
  }
  _finish_poll_tick();
}

void CustomerChatApp::_finish_poll_tick() {
  ++_update_check_tick;
  if (_update_check_tick % VERSION_CHECK_EVERY == 0) {
    ui_thread::guard([this] { _check_for_app_update(); });
  }
  _poll_tick_running() = false;
  const int delay = _poll_again() ? 0 : _poll_interval_ms();
  _poll_again() = false;
  _poll_job() = post(_session_ref(), delay, [](CustomerChatApp& w) { w._poll_messages(); });
}

void CustomerChatApp::_check_for_app_update() {
  QPointer<QObject> self(this);
  std::shared_ptr<Dialogs> dialogs = this->dialogs;
  // The notice is shown on the UI thread, owned by a hidden temporary top-level window, so it
  // never hangs off the chat window.
  auto show_on_ui = [self, dialogs](const std::string& title, const std::string& text) {
    run_on_ui(self, 0, [dialogs, title, text] {
      auto owner = std::make_unique<QWidget>();
      if (dialogs) dialogs->warning(owner.get(), title, text);
    });
  };
  run_in_background(
      [show_on_ui] { app_update::warn_if_outdated("customer", "Velto Support", show_on_ui); });
}
