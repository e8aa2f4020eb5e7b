#pragma once
// SupportSession: one signed-in customer. Made at each successful sign-in and ended at sign-out or
// when the server ends the session (one path for both), it holds everything of that customer that
// the window works with: the record, the message sync state, the outbox, the poll loop's
// state, the expert and contact state, the chat's own notes and the offered calls. Between two
// customers a blank one (signed_in() false) stands in, so nothing of one account reaches the next.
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
#include "session/conversation.h"
#include "session/outbox.h"
#include "session/outbox_store.h"
#include "threads/ui_thread.h"

class SessionRenewal;

// The call info record; a worker replaces it whole, the UI thread reads a copy.
struct CallInfoSlot {
  std::optional<Json> get() const {
    std::lock_guard<std::mutex> g(lock);
    return value;
  }
  void set(std::optional<Json> v) {
    std::lock_guard<std::mutex> g(lock);
    value = std::move(v);
  }

 private:
  mutable std::mutex lock;
  std::optional<Json> value;
};

// The chat's own notes live with the conversation.
using LocalNote = conversation_data::Note;
using LocalNotes = conversation_data::LocalNotes;

// The poll loop's state for this customer. Its armed tick is bound to the session, so it is
// dropped with it.
struct PollState {
  bool polling = false;
  ui_thread::UiJobHandle job;
  bool tick_running = false;  // between a tick's start and its re-arm
  bool again = false;         // the loop was restarted during a tick: tick again at once
  int failed_ticks = 0;       // ticks in a row whose request failed
  bool overdue = false;       // the tick's request has been outstanding for two intervals
  std::uint64_t request_seq = 0;  // which request an overdue timer belongs to
};

// Who signed in: the account id the session signs in again with, and the identifier typed.
struct SessionRecord {
  std::optional<std::int64_t> user_id;
  std::string identifier;
  std::optional<Json> customer;
};

class SupportSession : public QObject {
  Q_OBJECT

 public:
  // A blank session: nobody signed in, nothing to renew.
  explicit SupportSession(QObject* parent = nullptr);
  // A signed-in customer; renews the client's token after a 401 as this record's account.
  // store: where its outbox keeps waiting sends (empty: in memory only, for this session).
  SupportSession(std::shared_ptr<crm::CustomerCrmClient> client, SessionRecord record,
                 QObject* parent = nullptr, std::shared_ptr<OutboxStore> store = {});
  ~SupportSession() override;

  bool signed_in() const { return signed_in_; }
  const SessionRecord& record() const { return record_; }
  std::optional<std::int64_t> user_id() const { return record_.user_id; }
  // Null for a blank session.
  SessionRenewal* renewal() const { return renewal_; }
  // This customer's text sends and uploads, and those waiting for the link.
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
  PollState poll;
  std::shared_ptr<CallInfoSlot> call_info = std::make_shared<CallInfoSlot>();
  std::int64_t last_call_id = 0;
  std::set<std::int64_t> shown_call_ids;
  std::deque<Json> call_offers;       // waiting behind the one shown, in the server's order
  std::optional<Json> current_offer;  // the one shown
  std::map<std::string, std::int64_t> exec_map;  // expert label -> staff id
  std::optional<std::string> connected_expert;   // the expert whose Connect succeeded
  bool contact_editing = false;

 private:
  bool signed_in_ = false;
  bool ended_ = false;
  SessionRecord record_;
  SessionRenewal* renewal_ = nullptr;  // a child
  Outbox* outbox_ = nullptr;           // a child
};
