// The window's side of the session's controllers: each signal of the poll loop, the expert desk and
// the call desk reaches the view it concerns. Bound again for every session, so a view only ever
// hears from the customer signed in now; an ended session's connections go with it.
#include <memory>

#include <QLabel>

#include "ui/customer_chat.h"

void CustomerChatApp::_bind_session() {
  const auto on = [this](auto* sender, auto signal, auto handler) {
    QObject::connect(sender, signal, this, ui_thread::guarded(std::move(handler)));
  };

  PollLoop* poll = _session->poll_loop();
  on(poll, &PollLoop::messagesDue, [this] { _sync_new_messages(); });
  // The mode line's errors are the next redraw's to catch up with.
  on(poll, &PollLoop::modeLineDue, [this] { _update_mode_ui(); });
  on(poll, &PollLoop::connectionChanged, [this] { _update_mode_ui(); });

  CallDesk* calls = _session->calls();
  calls->set_pending_requests(_call_requests);
  on(calls, &CallDesk::callInfoChanged, [this] { _update_call_button(); });
  on(calls, &CallDesk::offerChanged, [this] { _show_current_offer(); });
  on(calls, &CallDesk::callMissed,
     [this](const std::string& caller) { _note_missed_call(caller); });
  on(calls, &CallDesk::callReady,
     [this](const std::string& peer, const Json& call_id, const std::string& failure_title) {
       _open_ready_call(peer, call_id, failure_title);
     });
  on(calls, &CallDesk::warning, [this](const std::string& title, const std::string& text) {
    dialogs->warning(this, title, text);
  });

  ExpertDesk* experts = _session->experts();
  on(experts, &ExpertDesk::ticketChanged,
     [this] { ticket_label->setText(QString::fromStdString(_ticket_line())); });
  on(experts, &ExpertDesk::modeChanged, [this] { _after_mode_change(); });
  on(experts, &ExpertDesk::reloadDue, [this] { _load_all_messages(); });
  on(experts, &ExpertDesk::usageChanged, [this] { _refresh_usage_lines(); });
  on(experts, &ExpertDesk::contactSaved, [this] { _refresh_contact_ui(); });
  on(experts, &ExpertDesk::failed, [this](const std::string& title, const FailureText& failure) {
    show_failure(*dialogs, this, title, failure);
  });
}
