#pragma once
// Outbox: the text sends and uploads of one signed-in customer. A send runs on a worker and its
// outcome comes back as a signal; one that fails for a reason of the link (no connection, a
// time-out, a reset, a 5xx the server did not store) is not an error but waits in the queue, in the
// order written, and goes out by itself when the link is back, with the Idempotency-Key it was
// first sent with. Before each resend the conversation is read: a message the server stored already
// (its answer lost) is taken as delivered instead of being sent again. Refusals (402, other 4xx,
// a 503 that names the stored message) are told at once and never queued; a local answer of the
// tax filter never leaves the machine.
//
// Every item is in the OutboxStore from the moment it is sent until it is delivered, refused or
// cancelled, so a kill, crash or restart loses none: the next session of the customer loads them
// queued. Lives in its SupportSession; results for an ended session are dropped. UI thread only.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QObject>
#include <QPointer>
#include <QString>

#include "core/json_util.h"
#include "crm/client.h"
#include "session/outbox_store.h"
#include "threads/ui_thread.h"

class SupportSession;

// A text send under way: its text, its Idempotency-Key, the highest message id known when it
// started, and its echo row (a view the window drew; it may go at any time). A refused one stays
// remembered as undelivered until a sync or reload shows it stored after all, or the same text is
// sent again.
struct OutgoingText {
  std::string text;
  std::string idempotency_key;
  std::int64_t since_id = 0;
  bool unanswered = false;
  QPointer<QObject> echo;
  std::string local_id;  // its item in the outbox
};

class Outbox : public QObject {
  Q_OBJECT

 public:
  // Waits between resends while the link stays down: doubled after each failed attempt, from the
  // first to the last figure.
  static constexpr int FIRST_RETRY_MS = 2000;
  static constexpr int LAST_RETRY_MS = 30000;

  // A blank session's outbox has no client and sends nothing.
  Outbox(SupportSession* session, std::shared_ptr<crm::CustomerCrmClient> client,
         std::int64_t customer_id, std::shared_ptr<OutboxStore> store);
  ~Outbox() override;

  // The stored items of this customer come back queued (item_queued each), then go out.
  void start();

  // The tax filter's local answer to text, when it has one: nothing is sent then.
  static std::optional<std::string> local_answer(const std::string& text);

  // ---- the composer's state
  bool& send_in_progress() { return send_in_progress_; }
  std::optional<std::string>& pending_customer_text() { return pending_customer_text_; }
  std::optional<OutgoingText>& sending() { return sending_; }
  std::optional<OutgoingText>& undelivered() { return undelivered_; }

  // Starts the text send that sending() describes (set by the caller with its echo): text_sent,
  // text_partial, text_refused, text_returned or item_queued follow, then send_finished.
  // may_renew: a 401 signs in again and resends once.
  bool start_text(OutgoingText out);
  // Uploads a file with its caption: upload_done, upload_refused or item_queued, then
  // send_finished. progress is called on the worker (bytes sent, total).
  bool start_upload(const std::string& path, const std::string& mime, const std::string& caption,
                    std::function<void(std::int64_t, std::int64_t)> progress = {});
  // While items wait, a new text or file waits behind them (so the order written is kept): it is
  // queued at once and the queue is tried now.
  void enqueue_text(const std::string& text);
  void enqueue_upload(const std::string& path, const std::string& mime, const std::string& caption);

  // The waits between resends (tests shorten them).
  void set_retry_waits(int first_ms, int last_ms) {
    first_retry_ms_ = retry_ms_ = first_ms;
    last_retry_ms_ = last_ms;
  }

  // The session ends with a send under way, whose text goes back to the customer's entry: it leaves
  // the store, so that the next sign-in does not send it as well.
  void return_sending();

  // The items waiting, oldest first.
  const std::deque<OutboxItem>& queued() const { return queued_; }
  bool has_queued() const { return !queued_.empty(); }
  const OutboxItem* find(const std::string& local_id) const;
  // The item whose attempt is under way, if any.
  std::optional<std::string> in_flight() const { return in_flight_; }

 public slots:
  // A request got through (a poll, any answer): the queue goes now instead of after its wait.
  void link_back();
  // "Retry now" on an item: the queue goes now, from its oldest item.
  void retry_now();
  // "Cancel" on an item: it leaves the queue and the store. An attempt already on its way may still
  // be stored by the server; the conversation then shows it.
  void cancel(const QString& local_id);

 signals:
  // The queue's items, for the view.
  void item_queued(const QString& local_id);
  void item_sending(const QString& local_id);
  // Its attempt did not get through: it waits again.
  void item_waiting(const QString& local_id);
  // message_id: the server's copy, 0 when its answer named none.
  void item_delivered(const QString& local_id, qint64 message_id);
  void item_refused(const QString& local_id, const QString& text, const QString& error);
  void item_cancelled(const QString& local_id);
  // Whether anything waits changed (the mode line says the client is offline while it does).
  void queue_changed();

  // The send that sending() describes.
  void text_sent(const Json& response, qint64 message_id);
  void text_partial(qint64 message_id, const QString& error);
  void text_refused(const QString& text, const QString& error);
  // The re-sign-in after a 401 ended the session: the text goes back to the customer.
  void text_returned(const QString& text);
  // An upload started with start_upload.
  void upload_done(const Json& response);
  void upload_refused(const QString& caption, const QString& error);
  void send_finished();

 private:
  enum class Outcome { Delivered, Partial, Refused, Unreachable, Unauthorized };
  struct Result {
    Outcome outcome = Outcome::Unreachable;
    Json response;
    std::int64_t message_id = 0;
    std::string error;
    std::uint64_t epoch = 0;
  };

  QPointer<SupportSession> session_;
  std::shared_ptr<crm::CustomerCrmClient> client_;
  std::int64_t customer_id_ = 0;
  std::shared_ptr<OutboxStore> store_;

  bool send_in_progress_ = false;
  std::optional<std::string> pending_customer_text_;
  std::optional<OutgoingText> sending_;
  std::optional<OutgoingText> undelivered_;

  std::deque<OutboxItem> queued_;
  std::optional<std::string> in_flight_;
  // Server copies already taken for an item, so two items of the same text never take one copy.
  std::set<std::int64_t> claimed_ids_;
  int first_retry_ms_ = FIRST_RETRY_MS;
  int last_retry_ms_ = LAST_RETRY_MS;
  int retry_ms_ = FIRST_RETRY_MS;
  ui_thread::UiJobHandle retry_job_;
  bool loaded_ = false;
  // The items this session wrote; the store's load, which may come after them, skips them.
  std::set<std::string> made_here_;

  OutboxItem new_item(OutboxKind kind, const std::string& text);
  // Sends one item on a worker (no check first); done runs on the UI thread for a live session.
  bool run_send(const OutboxItem& item, std::function<void(std::int64_t, std::int64_t)> progress,
                std::function<void(Outbox&, Result)> done);
  void finish_live_text(const OutboxItem& item, const Result& r, bool may_renew);
  void finish_live_upload(const OutboxItem& item, const Result& r);
  void queue_item(OutboxItem item);
  // The queue's next step: the oldest item is checked against the conversation, then sent.
  void drain();
  void drained(const OutboxItem& item, Result r);
  void delivered(const OutboxItem& item, std::int64_t message_id);
  void take(const std::string& local_id);
  void schedule_retry();
  void cancel_retry();
};
