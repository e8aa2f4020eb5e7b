// The window and the local store: the stored conversation shown while the saved sign-in is on its
// way, what arrives written back, the chat's notes, the entry's draft, and signing out.
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>

#include <QEvent>

#include "core/chat_time.h"
#include "core/session_store.h"
#include "core/startup_trace.h"
#include "core/text_util.h"
#include "session/drafts.h"
#include "session/local_store.h"
#include "session/network_watch.h"
#include "ui/chat/chat_ui.h"
#include "ui/customer_chat.h"
#include "ui/media/chat_media.h"
#include "ui/session_texts.h"
#include "ui/ui_text.h"

namespace {

// How many of the newest stored messages the window shows before the server answers.
constexpr int CACHED_MESSAGES = 300;
constexpr int FIRST_RETRY_MS = 2000;
constexpr int LONGEST_RETRY_MS = 60000;

std::string now_iso() {
  return QDateTime::currentDateTime()
      .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))
      .toStdString();
}

// Marks the start-up trace once the newest stored message has been painted.
class MarkOnPaint : public QObject {
 public:
  explicit MarkOnPaint(QWidget* row) : QObject(row) { row->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      startup_trace::mark("cached message painted");
      deleteLater();
    }
    return false;
  }
};

// One customer's previews in the store. Workers call it; the store may be gone by then.
class StorePreviewCache : public chat_media::PreviewCache {
 public:
  StorePreviewCache(std::weak_ptr<LocalStore> store, std::int64_t customer)
      : store_(std::move(store)), customer_(customer) {}
  std::optional<QByteArray> get(const std::string& url) override {
    if (auto store = store_.lock()) return store->read_preview(customer_, url);
    return std::nullopt;
  }
  void put(const std::string& url, const QByteArray& png) override {
    if (auto store = store_.lock()) store->save_preview(customer_, url, png);
  }

 private:
  std::weak_ptr<LocalStore> store_;
  std::int64_t customer_;
};

// The fetched records as the store keeps them: the fields the conversation reads.
std::vector<Json> records_json(const conversation_data::Batch& batch) {
  std::vector<Json> out;
  out.reserve(batch.records.size());
  for (const auto& r : batch.records) {
    if (r.id == 0) continue;
    Json m = {{"id", r.id}, {"sender", r.sender}, {"body", r.body}};
    if (r.attachment_url) m["attachment_url"] = *r.attachment_url;
    if (r.created_at) m["created_at"] = *r.created_at;
    if (r.message_type) m["message_type"] = *r.message_type;
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace

std::int64_t CustomerChatApp::_store_customer() const {
  if (!_session->signed_in()) return _cached_customer;
  return _store_key(_session->record());
}

std::int64_t CustomerChatApp::_store_key(const SessionRecord& record) {
  // The customer the server answered with: a saved account id that now names someone else never
  // opens the first one's data.
  if (record.customer)
    if (const std::int64_t id = json_util::get_id(*record.customer, "id"); id != 0) return id;
  return record.user_id.value_or(0);
}

void CustomerChatApp::_bind_store() {
  if (!_store) return;
  QObject::connect(msg_entry, &QPlainTextEdit::textChanged, this,
                   ui_thread::guarded([this] { _draft_changed(); }));
  if (_tray)
    QObject::connect(_tray, &ComposerTray::changed, this,
                     ui_thread::guarded([this] { _draft_changed(); }));
  QObject::connect(_store.get(), &LocalStore::mode_changed, this, ui_thread::guarded([this] {
                     if (chat_frame->isVisible()) _show_store_note();
                   }));
}

void CustomerChatApp::_show_store_note() {
  if (!_store || !_chat_built) return;
  const int serial = _store->note_serial();
  if (serial == _store_note_shown) return;
  _store_note_shown = serial;
  _append_system_note(_store->note().toStdString());
}

void CustomerChatApp::_load_cached_conversation(std::int64_t customer) {
  // The account's stored conversation is shown while the sign-in is on its way (asked for once).
  if (!_store || customer == 0 || _cached_customer == customer || _session->signed_in()) return;
  _cached_customer = customer;
  _store->load_conversation(
      customer, CACHED_MESSAGES, this,
      [this, customer](local_store::StoredConversation stored) { _show_cached(customer, stored); });
}

void CustomerChatApp::_load_saved_conversation() {
  if (!_store) return;
  std::optional<Json> saved = session_store::load_saved_login();
  if (!saved || !saved->is_object() || !json_util::is_set(*saved, "user_id")) return;
  if (std::optional<std::int64_t> id = json_util::to_id(*json_util::find(*saved, "user_id")))
    _load_cached_conversation(*id);
}

void CustomerChatApp::_set_cached_line(const std::string& state) {
  _cached_state = state;
  if (!usage_label) return;
  const std::string when =
      _cached_updated.empty() ? std::string() : chat_time::format_chat_time(_cached_updated);
  const QString lead = when.empty()
                           ? UiText::tr("Saved conversation")
                           : UiText::tr("Last updated %1").arg(QString::fromStdString(when));
  usage_label->setText(lead + QStringLiteral(" · ") + session_texts::translate(state));
}

void CustomerChatApp::_show_cached(std::int64_t customer,
                                   const local_store::StoredConversation& stored) {
  // The sign-in answered first, or another one has started since: the server's copy comes anyway.
  if (_session->signed_in() || _cached_customer != customer) return;
  _use_drafts_of(customer);
  if (stored.messages.empty() && stored.notes.empty()) return;
  ensure_chat_screen();
  login_frame->hide();
  _screens->setCurrentWidget(chat_frame);
  chat_frame->show();
  std::string name = "Customer";
  if (std::optional<Json> saved = session_store::load_saved_login(); saved && saved->is_object())
    name = json_util::get_text(*saved, "name", "Customer");
  header_title->setText(QString::fromStdString("Velto Support — " + text_util::isolate(name)));
  for (const auto& note : stored.notes) _local_notes().add(note);
  conversation_data::Batch batch = conversation_data::read_batch(stored.messages);
  _conversation()->begin_reload(batch);
  _cached_updated = stored.last_updated;
  _set_cached_line(_cached_state);
  // A long list is drawn in slices: the trace marks the newest row once the last slice is painted.
  _render_messages(batch, true, [this] {
    _show_store_note();
    _scroll_messages();
    if (!startup_trace::enabled()) return;
    const auto drawn = messages_box->rows();
    if (!drawn.empty()) new MarkOnPaint(drawn.back());
  });
  msg_entry->setFocus();
}

void CustomerChatApp::_adopt_store_for_session(std::int64_t previous_cached) {
  const std::int64_t id = _store_customer();
  _cached_customer = 0;
  _restore_retry_ms = 0;
  _cancel_restore_retry();
  // The chat list showed another customer's stored conversation: none of it stays.
  if (previous_cached != 0 && previous_cached != id && _chat_built) _clear_messages_ui();
  _use_drafts_of(id);
  if (!_store || id == 0 || previous_cached == id) return;
  // The chat's own notes come from the store; a reload already drawn is drawn again to place them.
  _store->load_conversation(id, 0, _session, [this, id](local_store::StoredConversation stored) {
    if (stored.notes.empty() || _store_customer() != id || !_local_notes().notes().empty()) return;
    for (const auto& note : stored.notes) _local_notes().add(note);
    if (!_conversation()->entries().empty()) _load_all_messages();
  });
}

void CustomerChatApp::_store_reloaded(const conversation_data::Batch& batch) {
  if (!_store || !_session->signed_in()) return;
  if (const std::int64_t id = _store_customer(); id != 0)
    _store->replace_messages(id, records_json(batch), now_iso());
}

void CustomerChatApp::_store_synced(const conversation_data::Batch& batch) {
  if (!_store || !_session->signed_in() || batch.records.empty()) return;
  if (const std::int64_t id = _store_customer(); id != 0)
    _store->save_messages(id, records_json(batch));
}

void CustomerChatApp::_store_notes() {
  if (!_store) return;
  if (const std::int64_t id = _store_customer(); id != 0)
    _store->save_notes(id, _local_notes().notes());
}

void CustomerChatApp::_use_drafts_of(std::int64_t customer) {
  if (_drafts && _drafts->customer() == customer) return;
  delete _drafts;  // saves what the last customer still had waiting
  _drafts = nullptr;
  _preview_cache.reset();
  if (!_store || customer == 0) return;
  _preview_cache = std::make_shared<StorePreviewCache>(_store, customer);
  _drafts = new Drafts(_store.get(), customer, this);
  _store->load_draft(customer, _drafts, [this](std::optional<local_store::Draft> draft) {
    if (draft) _restore_draft(*draft);
  });
}

void CustomerChatApp::_restore_draft(const local_store::Draft& draft) {
  if (!msg_entry) return;
  // Typing that started before the store answered wins.
  if (!msg_entry->text().isEmpty() || (_tray && !_tray->items().empty())) return;
  _restoring_draft = true;
  msg_entry->setText(QString::fromStdString(draft.text));
  for (const std::string& file : draft.files) _add_to_tray(file, composer_tray::Source::Drop);
  _restoring_draft = false;
}

void CustomerChatApp::_draft_changed() {
  if (_restoring_draft || !_drafts || !msg_entry) return;
  std::vector<std::string> files;
  if (_tray)
    for (const auto& item : _tray->items()) files.push_back(item.path.toStdString());
  std::string text = msg_entry->text().toStdString();
  const bool empty = text.empty() && files.empty();
  _drafts->changed(std::move(text), std::move(files));
  // Sent (or emptied): gone at once, so a restart straight after never offers it again.
  if (empty) _drafts->save_now();
}

bool CustomerChatApp::_retry_restore(const std::string& reason) {
  (void)reason;  // the details stay on the status line's tooltip
  _restore_retry_ms =
      _restore_retry_ms == 0 ? FIRST_RETRY_MS : std::min(_restore_retry_ms * 2, LONGEST_RETRY_MS);
  const int seconds = _restore_retry_ms / 1000;
  const std::string wait =
      UiText::tr("Can't reach Velto Support, trying again in %1 s").arg(seconds).toStdString();
  // Both: the stored conversation may still be on its way to the screen.
  _set_login_error(wait + "…", reason);
  if (_cached_customer != 0) _set_cached_line(wait);
  _cancel_restore_retry();
  _restore_retry_due = true;
  _restore_retry_job =
      ui_thread::run_on_ui(this, _restore_retry_ms, [this] { _restore_attempt(); });
  _watch_network();
  return true;
}

void CustomerChatApp::_restore_attempt() {
  _restore_retry_due = false;
  if (_session->signed_in()) return;
  if (_cached_customer != 0) _set_cached_line(UiText::tr("Connecting…").toStdString());
  _restore_pending = true;
  if (_restore_user_id) {
    _do_login(*_restore_user_id);
  } else {
    _do_login();
  }
}

void CustomerChatApp::_cancel_restore_retry() {
  ui_thread::cancel_ui_job(_restore_retry_job);
  _restore_retry_due = false;
}

void CustomerChatApp::_watch_network() {
  // Only once something waits for the server: loading the backend brings Qt Network in.
  if (!_network_watch) {
    _network_watch = new NetworkWatch(this);
    _network_watch->setObjectName(QStringLiteral("network_watch"));
    connect(_network_watch, &NetworkWatch::network_back, this,
            ui_thread::guarded([this] { _network_back(); }));
  }
  _network_watch->start();
}

void CustomerChatApp::_network_back() {
  // One attempt now instead of at the end of the wait; its wait stays as long as it was, so a
  // network that comes and goes gives one attempt per return, never a burst.
  if (_restore_retry_due) {
    _cancel_restore_retry();
    _restore_attempt();
  }
  if (_session->signed_in()) _outbox()->link_back();
}

void CustomerChatApp::_leave_cached() {
  if (_cached_customer == 0) return;
  _cached_customer = 0;
  _cancel_restore_retry();
  if (!_chat_built) return;
  _conversation()->clear();
  _clear_messages_ui();
  usage_label->clear();
  header_title->setText(QStringLiteral("Velto Support"));
  chat_frame->hide();
  _screens->setCurrentWidget(login_frame);
  login_frame->show();
}

void CustomerChatApp::_signed_out_store(std::int64_t customer) {
  delete _drafts;
  _drafts = nullptr;
  _preview_cache.reset();
  if (_store && customer != 0) _store->remove_customer(customer);
}
