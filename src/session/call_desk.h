#pragma once
// CallDesk: one customer's calls. The numbers the call button rings (the server's call info, or
// the configured ones until it comes or when it fails), the in-app calls experts offer (one shown
// at a time, the rest waiting in the server's order; an offer the server stops listing, or that
// nobody answers, is missed), the customer's own call to the chosen expert, and the requests that
// answer or end a call. It opens no window and shows no dialog: it tells the window, which does.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "core/json_util.h"
#include "crm/client.h"
#include "voice/call_session.h"

class SupportSession;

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

// Hang-ups and declines still on their way to the server, of every session of the window. Closing
// the window waits a little for them, so the expert's side learns the call is over instead of
// ringing on.
struct PendingCallRequests {
  std::mutex lock;
  std::condition_variable done;
  int count = 0;
  // Waits until none is left, or timeout_ms have passed.
  void wait(int timeout_ms);
};

class CallDesk : public QObject {
  Q_OBJECT

 public:
  // session: the one this desk belongs to (also its parent); workers' answers go to it.
  CallDesk(std::shared_ptr<crm::CustomerCrmClient> client, SupportSession* session);

  // ---- call info
  // Fetches the call info on a worker; the configured numbers stand in when that fails. Then
  // callInfoChanged.
  void load_call_info();
  // The same from any thread (a QPointer taken on the UI thread), with the record of the
  // configured numbers taken there too.
  static void load_call_info_into(std::shared_ptr<crm::CustomerCrmClient> client,
                                  std::shared_ptr<CallInfoSlot> slot,
                                  QPointer<SupportSession> session, Json fallback);
  static Json call_info_from_settings();
  std::optional<Json> call_info() const { return call_info_->get(); }
  std::shared_ptr<CallInfoSlot> call_info_slot() const { return call_info_; }
  void set_call_info(std::optional<Json> info) { call_info_->set(std::move(info)); }
  // The number the call button dials: the server's sales number, its support number, then the
  // configured sales and support numbers.
  std::string call_number() const;

  // ---- offered calls
  // The poll's answer: offers it no longer lists are missed; new ones (an id not shown before)
  // queue in the server's order, and the first is shown if none is. An id that is not a whole
  // number ends the list there: the rest comes back with the next poll, not yet recorded.
  void take_listed(const std::vector<Json>& calls);
  // Where the next poll asks from: just below an offer still ringing or waiting, so that its
  // answer shows whether it still rings.
  std::int64_t since_id() const;
  std::int64_t last_call_id() const { return last_call_id_; }
  const std::set<std::int64_t>& shown_call_ids() const { return shown_call_ids_; }
  // Seeds what the desk has seen, as an earlier poll would have.
  void set_seen(std::int64_t last_call_id, std::set<std::int64_t> shown_call_ids);
  const std::optional<Json>& current_offer() const { return current_offer_; }
  const std::deque<Json>& waiting_offers() const { return offers_; }
  static std::string caller_of(const Json& call);
  // Hands one offer over (queued behind the one shown). Offers without an id are ignored.
  void offer(const Json& call);
  // The customer answered the offer shown. Accepting asks the server first; callReady follows.
  // Until that answer comes the offer stays shown, and a poll that no longer lists it (the server
  // stops listing an offer once it is taken) leaves it to that answer.
  void answer(bool accept);
  // Nobody answered the offer shown: missed, nothing sent (the server lets it lapse).
  void offer_missed();
  // Forgets the shown and waiting offers, sending nothing (signing out).
  void drop_offers();

  // ---- the customer's own call
  // Checks the audio devices, then asks the server to ring the expert; callReady or failed.
  void call_expert(std::int64_t staff_user_id, std::string peer, call_session::Options options);
  bool call_starting() const { return call_starting_; }
  // The relay URL for a call of this session. Throws when it cannot be built ("Not signed in").
  std::string relay_url(const Json& call_id) const;
  // Sends end-call ("end") or call-respond with the action, on a worker, silently.
  void send_call_request(const Json& call_id, const std::string& action) {
    send_call_request(client_, pending_, call_id, action);
  }
  // The same for a client and a count of its own: a hang-up after its session has ended.
  static void send_call_request(std::shared_ptr<crm::CustomerCrmClient> client,
                                std::shared_ptr<PendingCallRequests> pending, const Json& call_id,
                                const std::string& action);
  void set_pending_requests(std::shared_ptr<PendingCallRequests> pending);

 signals:
  void callInfoChanged();
  // The offer shown changed: another one, or none.
  void offerChanged();
  void callMissed(const std::string& caller);
  // A call to open a window for; failure_title names the dialog if that fails.
  void callReady(const std::string& peer, const Json& call_id, const std::string& failure_title);
  void warning(const std::string& title, const std::string& text);

 private:
  void present_next();
  // The server has answered the acceptance of offer id: the next offer follows, if that one is
  // still the offer shown.
  void accept_answered(std::int64_t id);

  std::shared_ptr<crm::CustomerCrmClient> client_;
  SupportSession* session_;
  std::shared_ptr<CallInfoSlot> call_info_ = std::make_shared<CallInfoSlot>();
  std::int64_t last_call_id_ = 0;
  std::set<std::int64_t> shown_call_ids_;
  std::deque<Json> offers_;            // waiting behind the one shown, in the server's order
  std::optional<Json> current_offer_;  // the one shown
  std::int64_t accepting_id_ = 0;      // the offer shown, its acceptance with the server
  bool call_starting_ = false;         // the customer's call asked for, not answered yet
  std::shared_ptr<PendingCallRequests> pending_ = std::make_shared<PendingCallRequests>();
};
