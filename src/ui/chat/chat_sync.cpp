// The conversation on screen: drawing fetched messages, the incremental sync and the full reload.
#include <QDateTime>
#include <QLineEdit>
#include <QRegularExpression>

#include "ui/chat/chat_ui.h"
#include "ui/chat/chat_separators.h"
#include "ui/customer_chat.h"
#include "ui/dock/notifier.h"
#include "ui/chat/delivery_mark.h"
#include "ui/chat/new_messages_button.h"
#include "ui/announcer.h"

using json_util::find;
using json_util::is_set;

namespace {

const char* const GREETING =
    "Hello! I'm Oria from Norvane Velto support. May I know your name, mobile number, and role "
    "(owner/accountant)? Ask me anything about Veltora UAE \u2014 VAT, e-invoicing, or daily usage.";

std::string trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

// A text field as the server sent it: a string as is, a number in its JSON form, anything else
// (missing, null, a list, an object) as the empty text.
std::string text_field(const Json& m, const char* key) {
  const Json* v = find(m, key);
  if (!v) return {};
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number() || v->is_boolean()) return v->dump();
  return {};
}

std::optional<std::string> optional_text(const Json& m, const char* key) {
  const Json* v = find(m, key);
  if (!v || v->is_null()) return std::nullopt;
  std::string s = text_field(m, key);
  if (s.empty() && !v->is_string()) return std::nullopt;
  return s;
}

// The message id: 0 for none; nullopt for an id that is not a whole number (the record is skipped).
std::optional<std::int64_t> message_id(const Json& m) {
  const Json* v = find(m, "id");
  if (!v || !is_set(*v)) return 0;
  return json_util::to_id(*v);
}

std::int64_t largest_id(const std::vector<Json>& messages) {
  std::int64_t best = 0;
  bool any = false;
  for (const Json& m : messages) {
    std::optional<std::int64_t> id = message_id(m);
    if (!id || *id == 0) continue;
    best = any ? std::max(best, *id) : *id;
    any = true;
  }
  return best;
}

// Workers report to the session that started them; a session that has ended hears nothing.
void post(const QPointer<SupportSession>& owner, int delay_ms, std::function<void(CustomerChatApp&)> fn) {
  CustomerChatApp::_post(owner, delay_ms, std::move(fn));
}

}  // namespace

void CustomerChatApp::_scroll_messages() {
  chat_ui::scroll_chat_to_bottom(messages_box);
  // Late layout passes (wrapped text, image previews) can still grow the list; pin again.
  ui_thread::run_on_ui(this, 120, [this] { chat_ui::scroll_chat_to_bottom(messages_box); });
  ui_thread::run_on_ui(this, 280, [this] { chat_ui::scroll_chat_to_bottom(messages_box); });
}

void CustomerChatApp::_append_bubble(const std::string& sender, const std::string& body,
                                     std::optional<std::string> attachment_url,
                                     std::optional<std::string> created_at,
                                     std::optional<std::string> message_type, bool auto_scroll) {
  static const QRegularExpression oria_prefix(
      QStringLiteral("^(Oria:\\s*)+"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);

  const bool outgoing = sender == "customer";
  const bool support = sender == "ai" || sender == "support";
  QString text = QString::fromStdString(body);
  if (support && !text.isEmpty()) text = text.trimmed().remove(oria_prefix);
  const bool system = !outgoing && text.contains(QStringLiteral("connected with"), Qt::CaseInsensitive);

  chat_ui::BubbleArgs args;
  args.body = text.toStdString();
  args.created_at = created_at ? Json(*created_at) : Json();
  args.outgoing = outgoing;
  args.system = system;
  args.attachment_url = std::move(attachment_url);
  args.message_type = std::move(message_type);
  QPointer<CustomerChatApp> self(this);
  args.on_open_attachment = [self](const std::string& url) {
    if (self) chat_ui::open_chat_link(self, url, self->opener.get(), self->dialogs.get());
  };
  if (support && !system) {
    args.sender_label = "Oria";
  } else if (sender == "expert" && !system) {
    args.sender_label = _expert_sender_label();
  }
  args.markdown = !outgoing && !system;
  args.image_refs = &_image_refs;
  args.auto_scroll = auto_scroll;
  args.url_opener = opener;
  args.dialogs = dialogs;
  args.audio_factory = _call_options.audio_factory;
  _note_drawn_message(args, created_at);
  chat_ui::append_chat_bubble(messages_box, args);
  // The customer's own new message: back to the newest, even when they were reading back.
  if (outgoing && auto_scroll && _new_messages) _new_messages->jump_to_newest();

  if (auto_scroll) _scroll_messages();
}

void CustomerChatApp::_clear_messages_ui() {
  chat_ui::reset_chat_scroll(messages_box);
  messages_box->clear_rows();
  if (_marks) _marks->cleared();
  _transcript.clear();
}

void CustomerChatApp::_render_messages(const std::vector<Json>& messages, bool full_reload) {
  bool added = false;
  std::optional<std::string> delivered_late;
  // Only a message stored after the send began can be its copy: an older one with the same text
  // is an earlier question.
  const std::int64_t pending_since = _sending() ? _sending()->since_id : 0;
  // A full reload draws the chat's own notes again, each after the message it followed, in the
  // same pass: the rows it takes back from the cleared list go on being reused to the end.
  const std::vector<LocalNote> notes =
      full_reload ? _local_notes().in_order() : std::vector<LocalNote>{};
  std::size_t next_note = 0;
  {
    std::lock_guard<std::mutex> lock(_msg_lock());
    for (const Json& m : messages) {
      if (!m.is_object()) continue;
      const std::optional<std::int64_t> maybe_id = message_id(m);
      if (!maybe_id) continue;  // an unusable id: skip this record, keep the batch
      const std::int64_t id = *maybe_id;
      while (id != 0 && next_note < notes.size() && id > notes[next_note].after_id)
        _draw_local_note(notes[next_note++]);
      const std::string body = text_field(m, "body");
      const std::string sender = text_field(m, "sender");
      const std::string body_trimmed = trimmed(body);

      if (_pending_customer_text() && !_pending_customer_text()->empty() && sender == "customer" &&
          (id == 0 || id > pending_since) && body_trimmed == trimmed(*_pending_customer_text())) {
        if (id != 0) {
          _rendered_message_ids().insert(id);
          if (id > _last_message_id()) _last_message_id() = id;
        }
        _pending_customer_text().reset();
        // After a full reload the echo went with the cleared list: draw the server's copy instead.
        if (!full_reload) continue;
        if (id == 0) _rendered_message_ids().insert(ContentKey{sender, body, text_field(m, "created_at")});
      } else if (id != 0) {
        if (!_rendered_message_ids().insert(id).second) continue;
        if (id > _last_message_id()) _last_message_id() = id;
        if (_undelivered() && sender == "customer" && id > _undelivered()->since_id &&
            body_trimmed == trimmed(_undelivered()->text)) {
          // A send that failed, or whose answer never came, was stored after all.
          delivered_late = _undelivered()->text;
          QWidget* const echo = qobject_cast<QWidget*>(_undelivered()->echo.data());
          _undelivered().reset();
          if (!full_reload && echo) {
            chat_ui::set_row_not_delivered(echo, false);
            continue;  // the echo on screen stands for it
          }
        }
      } else {
        if (!_rendered_message_ids().insert(ContentKey{sender, body, text_field(m, "created_at")}).second) continue;
      }

      if (sender != "customer" && _marks) _marks->incoming(id);
      _append_bubble(sender.empty() ? "staff" : sender, body, optional_text(m, "attachment_url"),
                     optional_text(m, "created_at"), optional_text(m, "message_type"), false);
      if (sender != "customer" && full_reload) {
        // A full reload redraws the whole conversation: count it, but announce none of it.
        _dock_notify(1);
      } else if (sender != "customer") {
        const QString who = sender == "ai" || sender == "support" ? QStringLiteral("Oria")
                            : sender == "expert" ? QString::fromStdString(_expert_sender_label())
                                                                  : QStringLiteral("Velto Support");
        _dock_notify(1, who, QString::fromStdString(body_trimmed));
        if (_notifier) _notifier->reply(who, QString::fromStdString(body_trimmed));
        // Read as drawn: a reply's Markdown source ("1. Open **Taxes**") is not what the customer sees.
        if (_announcer)
          _announcer->announce(who + QStringLiteral(": ") +
                               announcer::spoken_text(QString::fromStdString(body_trimmed), true));
      }
      added = true;
    }
    while (next_note < notes.size()) _draw_local_note(notes[next_note++]);
  }
  if (delivered_late) _note_late_delivery(*delivered_late);
  if (added) _scroll_messages();
}

void CustomerChatApp::_redraw_unsettled_echo() {
  // A send that got no answer and that this list does not hold may still be stored later; while
  // its text waits in the entry, its echo stays, marked, rather than vanishing as if never sent.
  if (!_undelivered() || !_undelivered()->unanswered) return;
  if (!msg_entry->text().trimmed().startsWith(QString::fromStdString(_undelivered()->text))) {
    _undelivered().reset();  // the customer has moved on; a later copy shows as any message does
    return;
  }
  _append_bubble("customer", _undelivered()->text, std::nullopt, std::nullopt, std::nullopt, false);
  const auto drawn = messages_box->rows();
  if (drawn.empty()) return;
  _undelivered()->echo = drawn.back();
  chat_ui::set_row_not_delivered(drawn.back(), true);
}

void CustomerChatApp::_note_late_delivery(const std::string& text) {
  if (msg_entry->text().trimmed().toStdString() == text) msg_entry->clear();
  _append_system_note("Your message was delivered.");
}

void CustomerChatApp::_append_system_note(const std::string& text) {
  LocalNote note;
  note.text = text;
  note.created_at = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toStdString();
  {
    // After the newest message drawn, the customer's own included (a sent message does not
    // raise _last_message_id()).
    std::lock_guard<std::mutex> lock(_msg_lock());
    note.after_id = _last_message_id();
    auto it = _rendered_message_ids().lower_bound(MessageKey{ContentKey{}});
    if (it != _rendered_message_ids().begin()) {
      --it;
      if (const auto* id = std::get_if<std::int64_t>(&*it)) note.after_id = std::max(note.after_id, *id);
    }
  }
  _local_notes().add(note);
  _draw_local_note(note);
  _scroll_messages();
}

void CustomerChatApp::_draw_local_note(const LocalNote& note) {
  chat_ui::BubbleArgs args;
  args.body = note.text;
  args.system = true;
  args.created_at = note.created_at;
  args.auto_scroll = false;
  chat_ui::append_chat_bubble(messages_box, args);
}

void CustomerChatApp::_sync_new_messages() {
  if (_reload_owed && _reloads_outstanding == 0) {
    _reload_owed = false;
    _load_all_messages();
    return;
  }
  if (_msg_sync_inflight().load()) {
    _msg_sync_pending().store(true);
    return;
  }
  _msg_sync_inflight().store(true);
  const QPointer<SupportSession> owner = _session_ref();
  auto state = _msg_state();
  auto client = crm;
  const bool started = ui_thread::run_in_background([owner, state, client] {
    try {
      std::int64_t since = 0;
      {
        std::lock_guard<std::mutex> lock(state->lock);
        since = state->last_message_id;
      }
      std::vector<Json> messages = client->fetch_messages(since);
      if (!messages.empty()) {
        post(owner, 0, [messages = std::move(messages)](CustomerChatApp& w) { w._apply_synced(messages); });
      }
    } catch (...) {
      // A failed sync is silent; the next poll tick tries again.
    }
    state->inflight.store(false);
    if (state->pending.exchange(false)) {
      post(owner, 100, [](CustomerChatApp& w) { w._sync_new_messages(); });
    }
  });
  if (!started) _msg_sync_inflight().store(false);
}

void CustomerChatApp::_apply_synced(const std::vector<Json>& messages) {
  if (_reloads_outstanding > 0) {
    // A reload's show step is still to come and would clear these rows; fetch them again after it.
    _sync_after_reload = true;
    return;
  }
  _render_messages(messages);
  _scroll_messages();
}

void CustomerChatApp::_load_all_messages() {
  const std::uint64_t generation = ++_reload_started_gen;
  ++_reloads_outstanding;
  const QPointer<SupportSession> owner = _session_ref();
  auto client = crm;
  const bool started = ui_thread::run_in_background([owner, client, generation] {
    std::vector<Json> messages;
    try {
      messages = client->fetch_messages(0);
    } catch (...) {
      // A failed reload leaves the view as it is.
      post(owner, 0, [generation](CustomerChatApp& w) { w._reload_failed(generation); });
      return;
    }
    post(owner, 0, [generation, messages = std::move(messages)](CustomerChatApp& w) {
      w._show_reloaded(generation, messages);
    });
  });
  if (!started) _reload_failed(generation);
}

void CustomerChatApp::_reload_failed(std::uint64_t generation) {
  if (_reloads_outstanding > 0) --_reloads_outstanding;
  if (generation > _reload_shown_gen) _reload_owed = true;
  if (_reloads_outstanding == 0 && _sync_after_reload) {
    _sync_after_reload = false;
    _sync_new_messages();
  }
}

void CustomerChatApp::_show_reloaded(std::uint64_t generation, const std::vector<Json>& messages) {
  if (_reloads_outstanding > 0) --_reloads_outstanding;
  // Reloads are not coalesced; one that started earlier but answers later holds an older list and
  // is not drawn over the newer one.
  if (generation > _reload_shown_gen) {
    _reload_shown_gen = generation;
    _reload_owed = false;
    _clear_messages_ui();
    {
      std::lock_guard<std::mutex> lock(_msg_lock());
      _rendered_message_ids().clear();
      // Set here rather than on the worker, so no sync can raise it for rows that this step clears.
      _last_message_id() = largest_id(messages);
    }
    _render_messages(messages, true);

    std::string mode = crm->chat_mode();
    if (mode.empty()) mode = "ai";
    if (messages.empty() && mode == "ai") {
      _append_bubble("support", GREETING, std::nullopt,
                     QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toStdString());
    }
    _redraw_unsettled_echo();
    // A send still under way had its echo in the cleared list; keep it in view until its copy comes.
    if (_pending_customer_text() && !_pending_customer_text()->empty()) {
      _append_bubble("customer", *_pending_customer_text(), std::nullopt, std::nullopt, std::nullopt, false);
      const auto drawn = messages_box->rows();
      if (_sending() && !drawn.empty()) _sending()->echo = drawn.back();
    }
    _scroll_messages();
  }
  if (_reloads_outstanding == 0 && _sync_after_reload) {
    _sync_after_reload = false;
    _sync_new_messages();
  }
}
