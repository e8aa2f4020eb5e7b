#pragma once
// SupportSession: one signed-in customer. Made at each successful sign-in and ended at sign-out or
// when the server ends the session (one path for both), it holds everything of that customer that
// the window works with: the record, its own CRM client (its token is this customer's alone), the
// conversation, and the controllers: the outbox (the sends), the poll loop, the expert desk and
// the call desk. Between two customers a blank one (signed_in() false) stands in, so nothing of
// one account reaches the next.
//
// Workers post their results to the session that started them (deliver); once that session has
// ended, the result is dropped instead of landing in whoever signed in next.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <QObject>
#include <QPointer>

#include "core/json_util.h"
#include "crm/client.h"
#include "session/call_desk.h"
#include "session/conversation.h"
#include "session/expert_desk.h"
#include "session/outbox.h"
#include "session/outbox_store.h"
#include "session/poll_loop.h"
#include "threads/ui_thread.h"

class SessionRenewal;

// The chat's own notes live with the conversation.
using LocalNote = conversation_data::Note;
using LocalNotes = conversation_data::LocalNotes;

// Who signed in: the account id the session signs in again with, and the identifier typed.
struct SessionRecord {
  std::optional<std::int64_t> user_id;
  std::string identifier;
  std::optional<Json> customer;
};

class SupportSession : public QObject {
  Q_OBJECT

 public:
  // A blank session: nobody signed in, nothing to renew. Without a client it gets one of its own
  // that is signed in nowhere.
  explicit SupportSession(QObject* parent = nullptr, std::shared_ptr<crm::CustomerCrmClient> client = {},
                          VersionCheck* version = nullptr);
  // A signed-in customer on the client it signed in with; renews that client's token after a 401
  // as this record's account. version: the window's version re-check (PollLoop). store: where its
  // outbox keeps the sends waiting for the link (empty: in memory, for this session only).
  SupportSession(std::shared_ptr<crm::CustomerCrmClient> client, SessionRecord record,
                 QObject* parent = nullptr, VersionCheck* version = nullptr,
                 std::shared_ptr<OutboxStore> store = {});
  ~SupportSession() override;

  bool signed_in() const { return signed_in_; }
  const SessionRecord& record() const { return record_; }
  std::optional<std::int64_t> user_id() const { return record_.user_id; }
  // Null for a blank session.
  SessionRenewal* renewal() const { return renewal_; }
  // This customer's client: workers of this session use it, never another session's.
  const std::shared_ptr<crm::CustomerCrmClient>& client() const { return client_; }
  PollLoop* poll_loop() const { return poll_; }
  CallDesk* calls() const { return calls_; }
  ExpertDesk* experts() const { return experts_; }
  // This customer's text sends and uploads, and those waiting for the link. A blank session's
  // sends nothing.
  Outbox* outbox() const { return outbox_; }

  // From now on nothing is delivered to this session; it is deleted once control is back in the
  // event loop (a callback of its own may be running). UI thread only.
  void end();
  bool ended() const { return ended_; }

  // Runs fn on the UI thread with session, unless it has ended by then. Callable from any thread;
  // take the QPointer on the UI thread.
  static void deliver(const QPointer<SupportSession>& session, int delay_ms,
                      std::function<void(SupportSession&)> fn);

  // Test seam: while set, each delivery is handed to the gate instead of being posted, and runs
  // (or is dropped) when the gate calls release on the UI thread. Empty: deliveries are posted.
  using ResultGate = std::function<void(std::function<void()> release)>;
  static void set_result_gate(ResultGate gate);

  // The offered-call check: nullopt when it failed (transport, an unreadable body). A 401 here is
  // an empty list, quietly: it never starts a re-sign-in. Blocks; call it on a worker.
  static std::optional<std::vector<Json>> fetch_incoming_calls(crm::CustomerCrmClient& client,
                                                               std::int64_t since_id);

  // ---- this customer's state, read and written on the UI thread (workers share messages and
  // call_info by shared_ptr)
  // The conversation as data, and the sync state its workers share (declared in this order: the
  // state is the conversation's own).
  std::unique_ptr<Conversation> conversation = std::make_unique<Conversation>();
  std::shared_ptr<MessageSyncState> messages = conversation->sync_state();

 private:
  void make_controllers(VersionCheck* version, std::shared_ptr<OutboxStore> store);

  bool signed_in_ = false;
  bool ended_ = false;
  SessionRecord record_;
  std::shared_ptr<crm::CustomerCrmClient> client_;
  SessionRenewal* renewal_ = nullptr;  // children
  CallDesk* calls_ = nullptr;
  ExpertDesk* experts_ = nullptr;
  PollLoop* poll_ = nullptr;
  Outbox* outbox_ = nullptr;
};
