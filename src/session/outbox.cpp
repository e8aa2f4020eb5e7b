#include "session/outbox.h"

#include <algorithm>
#include <utility>

#include <QDateTime>
#include <QUuid>

#include "core/tax_filter.h"
#include "core/text_util.h"
#include "session/session_renewal.h"
#include "session/support_session.h"

namespace {

std::string new_uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

std::string now_text() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
}

// The stored message's id; one that cannot be read counts as none (the server stored it anyway).
std::int64_t read_message_id(const Json& response) {
  const Json* v = json_util::find(response, "message_id");
  if (!v || !json_util::is_set(*v)) return 0;
  return json_util::to_id(*v).value_or(0);
}

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

Outbox::Outbox(SupportSession* session, std::shared_ptr<crm::CustomerCrmClient> client,
               std::int64_t customer_id, std::shared_ptr<OutboxStore> store)
    : QObject(session),
      session_(session),
      client_(std::move(client)),
      customer_id_(customer_id),
      store_(store ? std::move(store) : std::make_shared<MemoryOutboxStore>()) {}

Outbox::~Outbox() { cancel_retry(); }

std::optional<std::string> Outbox::local_answer(const std::string& text) {
  if (!tax_filter::is_indian_gst_question(text)) return std::nullopt;
  return std::string(tax_filter::INDIAN_GST_REFUSAL_MESSAGE);
}

void Outbox::start() {
  if (!client_ || loaded_) return;
  loaded_ = true;
  const QPointer<SupportSession> s = session_;
  ui_thread::run_in_background([store = store_, customer = customer_id_, s] {
    std::vector<OutboxItem> items;
    try {
      items = store->load(customer);
    } catch (const std::exception&) {
      // A store that cannot be read leaves the queue empty; the store itself tells why.
      ui_thread::report_exception(std::current_exception());
      return;
    }
    SupportSession::deliver(s, 0, [items = std::move(items)](SupportSession& session) {
      Outbox& o = *session.outbox();
      const bool was_empty = o.queued_.empty();
      for (const OutboxItem& item : items) {
        // Items of this session's own are here already (queued, or on their way).
        if (o.made_here_.count(item.local_id)) continue;
        o.queued_.push_back(item);
        emit o.item_queued(q(item.local_id));
      }
      if (was_empty != o.queued_.empty()) emit o.queue_changed();
      o.drain();
    });
  });
}

OutboxItem Outbox::new_item(OutboxKind kind, const std::string& text) {
  OutboxItem item;
  item.local_id = new_uuid();
  item.customer_id = customer_id_;
  item.kind = kind;
  item.text = text;
  item.idempotency_key = new_uuid();
  if (session_) {
    std::lock_guard<std::mutex> lock(session_->messages->lock);
    item.since_id = session_->messages->last_message_id;
  }
  item.created_at = now_text();
  made_here_.insert(item.local_id);
  return item;
}

const OutboxItem* Outbox::find(const std::string& local_id) const {
  for (const OutboxItem& item : queued_)
    if (item.local_id == local_id) return &item;
  return nullptr;
}

namespace {

// One attempt, on a worker: the outcome as the outbox reads it.
template <class Result, class Outcome>
Result send_now(crm::CustomerCrmClient& client, const OutboxItem& item,
                const std::function<void(std::int64_t, std::int64_t)>& progress) {
  Result r;
  r.epoch = client.session_epoch();
  try {
    const Json response = item.kind == OutboxKind::Text
                              ? client.send_message(item.text, item.idempotency_key)
                              : client.upload_file(item.file_path, item.mime, item.text, progress);
    r.response = response;
    r.message_id = read_message_id(response);
    if (json_util::is_set(response, "ok")) {
      r.outcome = Outcome::Delivered;
    } else {
      // Stored but not handled (a 503 naming the message).
      r.outcome = Outcome::Partial;
      r.error = json_util::get_text(response, "error", "Send failed");
    }
  } catch (const crm::CrmError& e) {
    r.error = e.what();
    if (e.unauthorized()) {
      r.outcome = Outcome::Unauthorized;
    } else if (e.transport() || e.status() >= 500) {
      // No answer, or a server fault that stored nothing: the link's problem, not a refusal.
      r.outcome = Outcome::Unreachable;
    } else {
      r.outcome = Outcome::Refused;
    }
  } catch (const std::exception& e) {
    r.error = e.what();
    r.outcome = Outcome::Refused;
  }
  return r;
}

}  // namespace

bool Outbox::run_send(const OutboxItem& item,
                      std::function<void(std::int64_t, std::int64_t)> progress,
                      std::function<void(Outbox&, Result)> done) {
  if (!client_) return false;
  const QPointer<SupportSession> s = session_;
  return ui_thread::run_in_background([client = client_, store = store_, s, item,
                                       progress = std::move(progress), done = std::move(done)] {
    // In the store before it leaves (start_text and start_upload put it just now).
    store->settle();
    Result r = send_now<Result, Outcome>(*client, item, progress);
    SupportSession::deliver(
        s, 0, [done, r = std::move(r)](SupportSession& session) { done(*session.outbox(), r); });
  });
}

bool Outbox::start_text(OutgoingText out) {
  if (!client_) return false;
  OutboxItem item = new_item(OutboxKind::Text, out.text);
  if (!out.idempotency_key.empty()) item.idempotency_key = out.idempotency_key;
  if (out.since_id != 0) item.since_id = out.since_id;
  out.since_id = item.since_id;
  out.idempotency_key = item.idempotency_key;
  out.local_id = item.local_id;
  // In the store before it leaves (the worker waits for the write): a kill during the send finds
  // it queued at the next start.
  store_->put(item);
  sending_ = out;
  send_in_progress_ = true;
  pending_customer_text_ = out.text;
  const bool started =
      run_send(item, {}, [item](Outbox& o, Result r) { o.finish_live_text(item, r, true); });
  if (!started) {
    store_->remove(item.local_id);
    sending_.reset();
    pending_customer_text_.reset();
    send_in_progress_ = false;
  }
  return started;
}

void Outbox::finish_live_text(const OutboxItem& item, const Result& r, bool may_renew) {
  const auto finish = [this] {
    send_in_progress_ = false;
    emit send_finished();
    if (!queued_.empty() && !retry_job_) drain();
  };
  switch (r.outcome) {
    case Outcome::Delivered:
      store_->remove(item.local_id);
      if (r.message_id != 0) claimed_ids_.insert(r.message_id);
      retry_ms_ = first_retry_ms_;
      emit text_sent(r.response, r.message_id);
      break;
    case Outcome::Partial:
      store_->remove(item.local_id);
      emit text_partial(r.message_id, q(r.error));
      break;
    case Outcome::Unauthorized: {
      SessionRenewal* renewal = session_ ? session_->renewal() : nullptr;
      if (may_renew && renewal) {
        // The send stays under way: the renewal resends it once, queues it, or ends it.
        const QPointer<Outbox> self(this);
        renewal->renew(r.epoch,
                       [self, item](SessionRenewal::Result result, const std::string& error) {
                         if (!self || !self->session_ || self->session_->ended()) return;
                         Outbox& o = *self;
                         switch (result) {
                           case SessionRenewal::Result::Renewed:
                             if (!o.run_send(item, {}, [item](Outbox& ob, Result again) {
                                   ob.finish_live_text(item, again, false);
                                 })) {
                               Result failed;
                               failed.outcome = Outcome::Unreachable;
                               failed.error = "Could not start a background task.";
                               o.finish_live_text(item, failed, false);
                             }
                             return;
                           case SessionRenewal::Result::Unreachable: {
                             Result unreachable;
                             unreachable.outcome = Outcome::Unreachable;
                             unreachable.error = error;
                             o.finish_live_text(item, unreachable, false);
                             return;
                           }
                           case SessionRenewal::Result::Ended:
                             // The sign-in screen says why; the text goes back for after the
                             // sign-in.
                             o.store_->remove(item.local_id);
                             emit o.text_returned(q(item.text));
                             o.sending_.reset();
                             o.pending_customer_text_.reset();
                             o.send_in_progress_ = false;
                             emit o.send_finished();
                             return;
                         }
                       });
        return;
      }
      store_->remove(item.local_id);
      emit text_refused(q(item.text), q(r.error));
      break;
    }
    case Outcome::Refused:
      store_->remove(item.local_id);
      emit text_refused(q(item.text), q(r.error));
      break;
    case Outcome::Unreachable: {
      if (!pending_customer_text_) {
        // A sync met the server's copy while the answer was on its way (the render step took the
        // pending text): it is stored, and its echo stands for it. Waiting would send it again
        // and leave nothing on screen meanwhile.
        store_->remove(item.local_id);
        emit text_sent(Json::object(), 0);
        sending_.reset();
        break;
      }
      OutboxItem waiting = item;
      ++waiting.attempts;
      // Told while sending() still names it, so the view can turn its echo into the queued one.
      queue_item(waiting);
      pending_customer_text_.reset();
      sending_.reset();
      schedule_retry();
      break;
    }
  }
  if (r.outcome != Outcome::Unreachable) {
    pending_customer_text_.reset();
    sending_.reset();
  }
  finish();
}

bool Outbox::start_upload(const std::string& path, const std::string& mime,
                          const std::string& caption,
                          std::function<void(std::int64_t, std::int64_t)> progress) {
  if (!client_) return false;
  OutboxItem item = new_item(OutboxKind::Upload, caption);
  item.file_path = path;
  item.mime = mime;
  store_->put(item);
  send_in_progress_ = true;
  const bool started = run_send(item, std::move(progress),
                                [item](Outbox& o, Result r) { o.finish_live_upload(item, r); });
  if (!started) {
    store_->remove(item.local_id);
    send_in_progress_ = false;
  }
  return started;
}

void Outbox::finish_live_upload(const OutboxItem& item, const Result& r) {
  if (r.outcome == Outcome::Unreachable) {
    OutboxItem waiting = item;
    ++waiting.attempts;
    queue_item(waiting);
    schedule_retry();
  } else {
    store_->remove(item.local_id);
    if (r.outcome == Outcome::Delivered || r.outcome == Outcome::Partial) {
      if (r.message_id != 0) claimed_ids_.insert(r.message_id);
      emit upload_done(r.response);
    } else {
      emit upload_refused(q(item.text), q(r.error));
    }
  }
  send_in_progress_ = false;
  emit send_finished();
  if (!queued_.empty() && !retry_job_) drain();
}

void Outbox::queue_item(OutboxItem item) {
  const bool was_empty = queued_.empty();
  store_->update(item);
  queued_.push_back(item);
  emit item_queued(q(item.local_id));
  if (was_empty) emit queue_changed();
}

void Outbox::enqueue_text(const std::string& text) {
  if (!client_) return;
  OutboxItem item = new_item(OutboxKind::Text, text);
  store_->put(item);
  queue_item(item);
  drain();
}

void Outbox::enqueue_upload(const std::string& path, const std::string& mime,
                            const std::string& caption) {
  if (!client_) return;
  OutboxItem item = new_item(OutboxKind::Upload, caption);
  item.file_path = path;
  item.mime = mime;
  store_->put(item);
  queue_item(item);
  drain();
}

void Outbox::return_sending() {
  if (sending_ && !sending_->local_id.empty()) store_->remove(sending_->local_id);
}

void Outbox::link_back() {
  if (queued_.empty() || in_flight_) return;
  drain();
}

void Outbox::retry_now() {
  retry_ms_ = first_retry_ms_;
  drain();
}

void Outbox::cancel(const QString& id) {
  const std::string local_id = id.toStdString();
  const auto it = std::find_if(queued_.begin(), queued_.end(),
                               [&](const OutboxItem& i) { return i.local_id == local_id; });
  if (it == queued_.end()) return;
  store_->remove(local_id);
  emit item_cancelled(id);
  take(local_id);
  if (queued_.empty()) {
    cancel_retry();
    emit queue_changed();
  }
}

void Outbox::drain() {
  if (!client_ || !session_ || session_->ended() || queued_.empty() || in_flight_ ||
      send_in_progress_)
    return;
  cancel_retry();
  const OutboxItem item = queued_.front();
  in_flight_ = item.local_id;
  emit item_sending(q(item.local_id));
  const QPointer<SupportSession> s = session_;
  const bool started = ui_thread::run_in_background(
      [client = client_, store = store_, s, item, claimed = claimed_ids_] {
        // The server may have stored an earlier attempt whose answer was lost: read what came after
        // the item was written, and take a copy of it as the delivery.
        std::int64_t stored_id = -1;
        Result r;
        // Written before anything of the conversation was known, every old message of the same text
        // would pass for its copy: such an item goes with its Idempotency-Key alone, which keeps
        // the server from storing a text twice.
        if (item.since_id > 0) {
          try {
            SessionRenewal::QuietScope quiet;
            for (const Json& m : client->fetch_messages(item.since_id)) {
              if (json_util::get_text(m, "sender") != "customer") continue;
              const std::int64_t id = json_util::get_id(m, "id");
              if (id <= item.since_id || claimed.count(id)) continue;
              if (text_util::trim(json_util::get_text(m, "body")) != text_util::trim(item.text))
                continue;
              if (item.kind == OutboxKind::Upload && !json_util::is_set(m, "attachment_url"))
                continue;
              stored_id = id;
              break;
            }
          } catch (const crm::CrmError& e) {
            if (e.transport() || e.status() >= 500) {
              // Still no link: no attempt, the item waits.
              r.outcome = Outcome::Unreachable;
              r.error = e.what();
              stored_id = -2;
            }
            // Otherwise (401, a refusal) the send below meets the same answer and is told as usual.
          } catch (const std::exception&) {
            // An unreadable conversation: the Idempotency-Key still keeps a text from being stored
            // twice.
          }
        }
        if (stored_id >= 0) {
          r.outcome = Outcome::Delivered;
          r.message_id = stored_id;
        } else if (stored_id == -1) {
          store->settle();  // an item queued just now (enqueue_text) is written first
          r = send_now<Result, Outcome>(*client, item, {});
        }
        SupportSession::deliver(s, 0, [item, r = std::move(r)](SupportSession& session) {
          session.outbox()->drained(item, r);
        });
      });
  if (!started) {
    in_flight_.reset();
    schedule_retry();
  }
}

void Outbox::drained(const OutboxItem& item, Result r) {
  in_flight_.reset();
  if (!find(item.local_id)) {
    // Cancelled while its attempt was on the way.
    drain();
    return;
  }
  switch (r.outcome) {
    case Outcome::Delivered:
    case Outcome::Partial:
      delivered(item, r.message_id);
      drain();
      return;
    case Outcome::Refused: {
      store_->remove(item.local_id);
      emit item_refused(q(item.local_id), q(item.text), q(r.error));
      take(item.local_id);
      if (queued_.empty()) emit queue_changed();
      drain();
      return;
    }
    case Outcome::Unauthorized: {
      SessionRenewal* renewal = session_ ? session_->renewal() : nullptr;
      emit item_waiting(q(item.local_id));
      if (!renewal) {
        schedule_retry();
        return;
      }
      const QPointer<Outbox> self(this);
      renewal->renew(r.epoch, [self](SessionRenewal::Result result, const std::string&) {
        if (!self || !self->session_ || self->session_->ended()) return;
        if (result == SessionRenewal::Result::Renewed) {
          self->drain();
        } else if (result == SessionRenewal::Result::Unreachable) {
          self->schedule_retry();
        }
        // Ended: the items stay in the store for the customer's next sign-in.
      });
      return;
    }
    case Outcome::Unreachable:
      for (OutboxItem& waiting : queued_) {
        if (waiting.local_id != item.local_id) continue;
        ++waiting.attempts;
        store_->update(waiting);
      }
      emit item_waiting(q(item.local_id));
      schedule_retry();
      return;
  }
}

void Outbox::delivered(const OutboxItem& item, std::int64_t message_id) {
  store_->remove(item.local_id);
  if (message_id != 0) claimed_ids_.insert(message_id);
  retry_ms_ = first_retry_ms_;
  // Told while find() still has it, so the view can say which one went.
  emit item_delivered(q(item.local_id), message_id);
  take(item.local_id);
  if (queued_.empty()) emit queue_changed();
}

void Outbox::take(const std::string& local_id) {
  const auto it = std::find_if(queued_.begin(), queued_.end(),
                               [&](const OutboxItem& i) { return i.local_id == local_id; });
  if (it != queued_.end()) queued_.erase(it);
}

void Outbox::schedule_retry() {
  if (queued_.empty()) return;
  cancel_retry();
  const QPointer<Outbox> self(this);
  retry_job_ = ui_thread::run_on_ui(this, retry_ms_, [self] {
    if (!self) return;
    self->retry_job_.reset();
    self->drain();
  });
  retry_ms_ = std::min(retry_ms_ * 2, last_retry_ms_);
}

void Outbox::cancel_retry() {
  if (retry_job_) ui_thread::cancel_ui_job(retry_job_);
  retry_job_.reset();
}
