#pragma once
// SupportSession: one signed-in customer. Made at each successful sign-in and ended at sign-out or
// when the server ends the session (one path for both), it holds everything of that customer that
// the window works with: the record, the message sync state, the text being sent, the poll loop's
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
#include "threads/ui_thread.h"

class SessionRenewal;

// A key of the rendered set: a message id, or (sender, body, created_at) for a message without id.
using ContentKey = std::tuple<std::string, std::string, std::string>;
using MessageKey = std::variant<std::int64_t, ContentKey>;

// The message state that sync and reload workers share with the UI thread. Workers hold it by
// shared_ptr, so it outlives a session that ends while they run.
struct MessageSyncState {
  std::mutex lock;  // the message lock: guards last_message_id and rendered
  std::int64_t last_message_id = 0;
  std::set<MessageKey> rendered;
  std::atomic<bool> inflight{false};
  std::atomic<bool> pending{false};
};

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

// A text send: its text, its Idempotency-Key, the highest message id known when it started, and
// its echo row (a view the window drew; it may go at any time). A failed one stays remembered as
// undelivered until a sync or reload shows it stored after all, or the same text is sent again.
struct OutgoingText {
  std::string text;
  std::string idempotency_key;
  std::int64_t since_id = 0;
  bool unanswered = false;
  QPointer<QObject> echo;
};

// A note of the chat's own (a call's line, a missed call, a late delivery). The server's
// conversation does not hold them, so each is kept with the newest message it followed and a full
// reload draws it again after that one.
struct LocalNote {
  std::int64_t after_id = 0;
  std::string text;
  std::string created_at;  // local ISO time; the note keeps the time it was added at
};

class LocalNotes {
 public:
  void add(LocalNote note) { notes_.push_back(std::move(note)); }
  void clear() { notes_.clear(); }
  const std::vector<LocalNote>& notes() const { return notes_; }
  // By the message they follow, then as added.
  std::vector<LocalNote> in_order() const;

 private:
  std::vector<LocalNote> notes_;
};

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
  SupportSession(std::shared_ptr<crm::CustomerCrmClient> client, SessionRecord record,
                 QObject* parent = nullptr);
  ~SupportSession() override;

  bool signed_in() const { return signed_in_; }
  const SessionRecord& record() const { return record_; }
  std::optional<std::int64_t> user_id() const { return record_.user_id; }
  // Null for a blank session.
  SessionRenewal* renewal() const { return renewal_; }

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
  std::shared_ptr<MessageSyncState> messages = std::make_shared<MessageSyncState>();
  bool send_in_progress = false;
  std::optional<std::string> pending_customer_text;
  std::optional<OutgoingText> sending;
  std::optional<OutgoingText> undelivered;
  PollState poll;
  std::shared_ptr<CallInfoSlot> call_info = std::make_shared<CallInfoSlot>();
  std::int64_t last_call_id = 0;
  std::set<std::int64_t> shown_call_ids;
  std::deque<Json> call_offers;       // waiting behind the one shown, in the server's order
  std::optional<Json> current_offer;  // the one shown
  std::map<std::string, std::int64_t> exec_map;  // expert label -> staff id
  std::optional<std::string> connected_expert;   // the expert whose Connect succeeded
  bool contact_editing = false;
  LocalNotes local_notes;

 private:
  bool signed_in_ = false;
  bool ended_ = false;
  SessionRecord record_;
  SessionRenewal* renewal_ = nullptr;  // a child
};
