#include "ui/signin/session_renewal.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>

#include "ui/customer_chat.h"
#include "threads/ui_thread.h"
#include "core/session_store.h"

namespace {

const char* const SESSION_ENDED = "Your session has ended. Please sign in again.";

struct Attempt {
  SessionRenewal::Result result;
  std::string error;
};

// The worker's part: the saved sign-in's request, then one signed-in call that proves the new
// token works (and brings fresh usage and ticket figures).
Attempt sign_in_again(crm::CustomerCrmClient& client) {
  std::optional<Json> saved = session_store::load_saved_login();
  if (!saved || !saved->is_object()) return {SessionRenewal::Result::Ended, SESSION_ENDED};
  std::optional<std::int64_t> user_id;
  if (const Json* v = json_util::find(*saved, "user_id"); v && json_util::is_set(*v)) {
    user_id = json_util::to_id(*v);
    if (!user_id) return {SessionRenewal::Result::Ended, SESSION_ENDED};
  }
  const std::string identifier = json_util::get_text(*saved, "identifier");
  if (!user_id && identifier.empty()) return {SessionRenewal::Result::Ended, SESSION_ENDED};
  try {
    const Json answer = user_id ? client.auth("", user_id) : client.auth(identifier);
    if (!json_util::is_set(answer, "ok") || json_util::is_set(answer, "multiple")) {
      return {SessionRenewal::Result::Ended, SESSION_ENDED};
    }
    try {
      client.refresh_usage();
    } catch (const crm::CrmError& e) {
      // Only a token the server turns down again is fatal; a refused usage figure is not.
      if (e.unauthorized()) return {SessionRenewal::Result::Ended, SESSION_ENDED};
      if (e.transport()) return {SessionRenewal::Result::Unreachable, e.what()};
    }
    return {SessionRenewal::Result::Renewed, {}};
  } catch (const crm::CrmError& e) {
    if (e.transport()) return {SessionRenewal::Result::Unreachable, e.what()};
    return {SessionRenewal::Result::Ended, SESSION_ENDED};
  } catch (const std::exception& e) {
    return {SessionRenewal::Result::Unreachable, e.what()};
  }
}

}  // namespace

SessionRenewal::SessionRenewal(std::shared_ptr<crm::CustomerCrmClient> client, QObject* parent)
    : QObject(parent), client_(std::move(client)) {
  QPointer<QObject> self(this);
  // Called on whichever worker got the 401; the decision is made on the UI thread.
  client_->set_unauthorized_listener([self](std::uint64_t epoch) {
    ui_thread::run_on_ui(self, 0, [self, epoch] {
      if (auto* r = qobject_cast<SessionRenewal*>(self.data())) r->renew(epoch);
    });
  });
}

SessionRenewal::~SessionRenewal() { client_->set_unauthorized_listener({}); }

void SessionRenewal::renew(std::uint64_t epoch, Done done) {
  if (running_) {
    if (done) waiting_.push_back(std::move(done));
    return;
  }
  const std::uint64_t now = client_->session_epoch();
  if (epoch < now) {
    // Signed in again since that request left: it only needs the new token.
    if (done) done(Result::Renewed, {});
    return;
  }
  if (ended_epoch_ && *ended_epoch_ == now) {
    if (done) done(Result::Ended, SESSION_ENDED);
    return;
  }
  if (renewed_epoch_ && *renewed_epoch_ == now && client_->accepted_calls() == accepted_at_renewal_) {
    // The token a re-sign-in just brought was turned down at once: another one would loop.
    if (done) waiting_.push_back(std::move(done));
    finished(Result::Ended, SESSION_ENDED);
    return;
  }
  running_ = true;
  if (done) waiting_.push_back(std::move(done));
  QPointer<QObject> self(this);
  const bool started = ui_thread::run_in_background([self, client = client_] {
    const Attempt attempt = sign_in_again(*client);
    ui_thread::run_on_ui(self, 0, [self, attempt] {
      if (auto* r = qobject_cast<SessionRenewal*>(self.data())) r->finished(attempt.result, attempt.error);
    });
  });
  if (!started) finished(Result::Unreachable, "Could not start a background task.");
}

void SessionRenewal::finished(Result result, const std::string& error) {
  running_ = false;
  if (result == Result::Ended) ended_epoch_ = client_->session_epoch();
  if (result == Result::Renewed) {
    renewed_epoch_ = client_->session_epoch();
    accepted_at_renewal_ = client_->accepted_calls();
  }
  std::vector<Done> waiting;
  waiting.swap(waiting_);
  if (result == Result::Renewed && on_renewed) ui_thread::guard([this] { on_renewed(); });
  if (result == Result::Ended && on_ended) ui_thread::guard([this] { on_ended(); });
  for (auto& done : waiting) ui_thread::guard([&] { done(result, error); });
}

// ---- the window's side

void CustomerChatApp::_init_session_renewal() {
  _session_renewal = new SessionRenewal(crm, this);
  _session_renewal->on_renewed = [this] { _after_session_renewed(); };
  _session_renewal->on_ended = [this] { _end_session(); };
}

void CustomerChatApp::_after_session_renewed() {
  _refresh_usage_lines();
  ui_thread::guard([this] { _update_mode_ui(); });
  // A server that forgot the session may have renumbered the conversation too: read it whole.
  _load_all_messages();
}

void CustomerChatApp::_end_session() {
  // Already on the sign-in screen (signed out, say): nothing to end, and its status stays.
  if (_screens->currentWidget() != chat_frame) return;
  _polling = false;
  if (_poll_job) {
    ui_thread::cancel_ui_job(_poll_job);
    _poll_job.reset();
  }
  // The message entry keeps whatever the customer had typed, for after the next sign-in.
  chat_frame->hide();
  _screens->setCurrentWidget(login_frame);
  login_frame->show();
  _set_login_status(SESSION_ENDED);
}
