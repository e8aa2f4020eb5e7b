#include "session/session_renewal.h"

#include <chrono>

#include <QPointer>

#include "threads/ui_thread.h"

namespace {

thread_local int quiet_depth = 0;

struct Attempt {
  SessionRenewal::Result result;
  std::string error;
};

Attempt ended() { return {SessionRenewal::Result::Ended, SessionRenewal::SESSION_ENDED}; }

// The worker's part: signing in again as this session's account, then one signed-in call that
// proves the new token works (and brings fresh usage and ticket figures).
Attempt sign_in_again(crm::CustomerCrmClient& client, std::optional<std::int64_t> user_id,
                      const std::string& identifier) {
  if (!user_id && identifier.empty()) return ended();
  try {
    const Json answer = user_id ? client.auth("", user_id) : client.auth(identifier);
    if (!json_util::is_set(answer, "ok") || json_util::is_set(answer, "multiple")) return ended();
    if (user_id) {
      const std::optional<Json> customer = client.session().customer;
      if (!customer || json_util::get_id(*customer, "id") != *user_id) return ended();
    }
    try {
      client.refresh_usage();
    } catch (const crm::CrmError& e) {
      // Only a token the server turns down again is fatal; a refused usage figure is not.
      if (e.unauthorized()) return ended();
      if (e.transport()) return {SessionRenewal::Result::Unreachable, e.what()};
    }
    return {SessionRenewal::Result::Renewed, {}};
  } catch (const crm::CrmError& e) {
    if (e.transport()) return {SessionRenewal::Result::Unreachable, e.what()};
    return ended();
  } catch (const std::exception& e) {
    return {SessionRenewal::Result::Unreachable, e.what()};
  }
}

std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

SessionRenewal::QuietScope::QuietScope() { ++quiet_depth; }
SessionRenewal::QuietScope::~QuietScope() { --quiet_depth; }

SessionRenewal::SessionRenewal(std::shared_ptr<crm::CustomerCrmClient> client,
                               std::optional<std::int64_t> user_id, std::string identifier,
                               QObject* parent)
    : QObject(parent),
      clock(steady_ms),
      client_(std::move(client)),
      user_id_(user_id),
      identifier_(std::move(identifier)) {
  QPointer<QObject> self(this);
  // Called on whichever worker got the 401; the decision is made on the UI thread.
  client_->set_unauthorized_listener([self](std::uint64_t epoch) {
    if (quiet_depth > 0) return;
    ui_thread::run_on_ui(self, 0, [self, epoch] {
      if (auto* r = qobject_cast<SessionRenewal*>(self.data())) r->renew(epoch);
    });
  });
}

SessionRenewal::~SessionRenewal() { detach(); }

void SessionRenewal::detach() {
  if (detached_) return;
  detached_ = true;
  client_->set_unauthorized_listener({});
  waiting_.clear();
}

void SessionRenewal::renew(std::uint64_t epoch, Done done) {
  if (detached_) return;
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
  if (ended_) {
    if (done) done(Result::Ended, SESSION_ENDED);
    return;
  }
  if (renewed_at_ && renewed_epoch_ == now && clock() - *renewed_at_ < AGAIN_WITHIN_MS) {
    if (done) waiting_.push_back(std::move(done));
    finished(Result::Ended, SESSION_ENDED);
    return;
  }
  running_ = true;
  if (done) waiting_.push_back(std::move(done));
  QPointer<QObject> self(this);
  const bool started =
      ui_thread::run_in_background([self, client = client_, user_id = user_id_, identifier = identifier_] {
        const Attempt attempt = sign_in_again(*client, user_id, identifier);
        ui_thread::run_on_ui(self, 0, [self, attempt] {
          if (auto* r = qobject_cast<SessionRenewal*>(self.data())) r->finished(attempt.result, attempt.error);
        });
      });
  if (!started) finished(Result::Unreachable, "Could not start a background task.");
}

void SessionRenewal::finished(Result result, const std::string& error) {
  running_ = false;
  if (detached_) return;
  if (result == Result::Ended) ended_ = true;
  if (result == Result::Renewed) {
    renewed_at_ = clock();
    renewed_epoch_ = client_->session_epoch();
  }
  std::vector<Done> waiting;
  waiting.swap(waiting_);
  // A renewal's refresh comes before the retries; an end comes after the waiting requests have
  // put their texts back, since ending the session drops whatever reaches it later.
  if (result == Result::Renewed && on_renewed) ui_thread::guard([this] { on_renewed(); });
  for (auto& done : waiting) ui_thread::guard([&] { done(result, error); });
  if (result == Result::Ended && on_ended) ui_thread::guard([this] { on_ended(); });
}
