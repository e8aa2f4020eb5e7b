#include "session/support_session.h"

#include <algorithm>

#include "session/session_renewal.h"

namespace {

std::mutex gate_lock;
SupportSession::ResultGate& gate() {
  static SupportSession::ResultGate g;
  return g;
}

}  // namespace

SupportSession::SupportSession(QObject* parent, std::shared_ptr<crm::CustomerCrmClient> client,
                               VersionCheck* version)
    : QObject(parent),
      client_(client ? std::move(client) : std::make_shared<crm::CustomerCrmClient>(std::string(), 0)) {
  make_controllers(version, nullptr);
}

SupportSession::SupportSession(std::shared_ptr<crm::CustomerCrmClient> client, SessionRecord record,
                               QObject* parent, VersionCheck* version,
                               std::shared_ptr<OutboxStore> store)
    : QObject(parent), signed_in_(true), record_(std::move(record)), client_(std::move(client)) {
  renewal_ = new SessionRenewal(client_, record_.user_id, record_.identifier, this);
  make_controllers(version, std::move(store));
}

void SupportSession::make_controllers(VersionCheck* version, std::shared_ptr<OutboxStore> store) {
  calls_ = new CallDesk(client_, this);
  experts_ = new ExpertDesk(client_, this, calls_);
  poll_ = new PollLoop(client_, this, calls_, version);
  std::int64_t customer_id = record_.user_id.value_or(0);
  if (customer_id == 0 && record_.customer) customer_id = json_util::get_id(*record_.customer, "id");
  // A blank session's outbox has no client: nobody is signed in to send for.
  outbox_ = new Outbox(this, signed_in_ ? client_ : nullptr, customer_id, std::move(store));
  // The server answered the poll: what waits for the link goes now.
  QObject::connect(poll_, &PollLoop::answered, outbox_, &Outbox::link_back);
}

SupportSession::~SupportSession() = default;

void SupportSession::end() {
  if (ended_) return;
  ended_ = true;
  poll_->stop();
  // The client's one 401 listener goes now, before the next customer's session sets its own.
  if (renewal_) renewal_->detach();
  deleteLater();
}

void SupportSession::deliver(const QPointer<SupportSession>& session, int delay_ms,
                             std::function<void(SupportSession&)> fn) {
  auto run = [session, fn = std::move(fn)] {
    if (session && !session->ended()) fn(*session);
  };
  ResultGate held;
  {
    std::lock_guard<std::mutex> g(gate_lock);
    held = gate();
  }
  if (held) {
    held(std::move(run));
    return;
  }
  // Bound to the application, not to the session: a QPointer made here from session.data() would
  // touch the session on this worker while the UI thread may be destroying it. run checks the
  // pointer taken on the UI thread instead.
  ui_thread::run_on_ui(QPointer<QObject>(), delay_ms, std::move(run));
}

void SupportSession::set_result_gate(ResultGate g) {
  std::lock_guard<std::mutex> lock(gate_lock);
  gate() = std::move(g);
}

std::optional<std::vector<Json>> SupportSession::fetch_incoming_calls(crm::CustomerCrmClient& client,
                                                                      std::int64_t since_id) {
  SessionRenewal::QuietScope quiet;
  try {
    return client.fetch_incoming_calls(since_id);
  } catch (const crm::CrmError& e) {
    // A token the server no longer takes means no offers; the message and send calls renew it.
    if (e.unauthorized()) return std::vector<Json>{};
    return std::nullopt;
  } catch (...) {
    // Transport faults and unreadable bodies: the next tick asks again.
    return std::nullopt;
  }
}
