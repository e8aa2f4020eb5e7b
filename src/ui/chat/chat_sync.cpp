// The conversation on screen: drawing fetched messages, the incremental sync and the full reload.
#include <QDateTime>
#include <QLineEdit>
#include <QRegularExpression>

#include "ui/ui_text.h"
#include "ui/chat/chat_ui.h"
#include "ui/chat/chat_separators.h"
#include "ui/customer_chat.h"
#include "ui/dock/notifier.h"
#include "ui/chat/delivery_mark.h"
#include "ui/chat/new_messages_button.h"
#include "ui/announcer.h"

using conversation_data::Entry;
using conversation_data::Kind;

namespace {

std::string now_text() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toStdString();
}

// Workers report to the session that started them; a session that has ended hears nothing.
void post(const QPointer<SupportSession>& owner, int delay_ms, std::function<void(CustomerChatApp&)> fn) {
  CustomerChatApp::_post(owner, delay_ms, std::move(fn));
}

// The text an entry's row shows: replies lose the "Oria:" the assistant sometimes starts with.
QString shown_text(const Entry& entry) {
  static const QRegularExpression oria_prefix(
      QStringLiteral("^(Oria:\\s*)+"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  QString text = QString::fromStdString(entry.body);
  const bool support = entry.kind != Kind::Note && (entry.sender == "ai" || entry.sender == "support");
  if (support && !text.isEmpty()) text = text.trimmed().remove(oria_prefix);
  return text;
}

// Whether drawing the entry adds a row: the same test as the bubble's own.
bool draws_row(const Entry& entry) {
  if (entry.kind != Kind::Note && entry.attachment_url && !entry.attachment_url->empty()) return true;
  return !shown_text(entry).trimmed().isEmpty();
}

// Where the newest window_rows drawn rows begin among indexes (entry indexes, in order): the
// position in indexes of the first one to draw.
template <class Index>
std::size_t window_start(const std::vector<Entry>& entries, const std::vector<Index>& indexes,
                         std::size_t (*entry_of)(const Index&), int window_rows) {
  std::size_t at = indexes.size();
  int rows = 0;
  while (at > 0) {
    const Entry& entry = entries[entry_of(indexes[at - 1])];
    if (draws_row(entry)) {
      if (rows == window_rows) break;
      ++rows;
    }
    --at;
  }
  return at;
}

}  // namespace

void CustomerChatApp::_bind_row_window() {
  if (!messages_box || messages_box->on_rows_dropped) return;
  QPointer<CustomerChatApp> self(this);
  messages_box->on_rows_dropped = [self](int rows) {
    if (self) self->_rows_dropped(rows);
  };
  messages_box->on_show_earlier = [self] {
    if (self) self->_show_earlier();
  };
}

void CustomerChatApp::_rows_dropped(int rows) {
  const auto& entries = _conversation()->entries();
  while (rows > 0 && _first_drawn < entries.size()) {
    if (draws_row(entries[_first_drawn])) --rows;
    ++_first_drawn;
  }
  messages_box->set_has_earlier(true);
}

void CustomerChatApp::_set_first_drawn(std::size_t start) {
  _first_drawn = start;
  const auto& entries = _conversation()->entries();
  bool earlier = false;
  for (std::size_t i = std::min(start, entries.size()); i > 0 && !earlier; --i) earlier = draws_row(entries[i - 1]);
  messages_box->set_has_earlier(earlier);
}

void CustomerChatApp::_show_earlier() {
  if (!messages_box) return;
  _bind_row_window();
  const auto& entries = _conversation()->entries();
  std::size_t from = std::min(_first_drawn, entries.size());
  const std::size_t to = from;
  for (int rows = 0; from > 0 && rows < messages_box->earlier_rows();) {
    --from;
    if (draws_row(entries[from])) ++rows;
  }
  messages_box->begin_prepend();
  if (_marks) _marks->begin_earlier();
  _drawing_earlier = true;
  for (std::size_t i = from; i < to; ++i) _draw_entry(entries[i], false);
  _drawing_earlier = false;
  if (_marks) _marks->end_earlier();
  // Before the view is put back: the button's row may go, and the view stays on its row.
  _set_first_drawn(from);
  messages_box->end_prepend();
}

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
  Entry entry;
  entry.kind = Kind::Local;
  entry.sender = sender;
  entry.body = body;
  entry.attachment_url = std::move(attachment_url);
  entry.created_at = std::move(created_at);
  entry.message_type = std::move(message_type);
  if (sender == "expert") entry.expert_name = _expert_sender_label();
  _conversation()->append(entry);
  _draw_entry(entry, auto_scroll);
}

void CustomerChatApp::_draw_entry(const Entry& entry, bool auto_scroll) {
  _bind_row_window();
  const std::string& sender = entry.sender;
  const bool note = entry.kind == Kind::Note;
  const bool outgoing = !note && sender == "customer";
  const bool support = !note && (sender == "ai" || sender == "support");
  const QString text = shown_text(entry);
  const bool system = note || (!outgoing && text.contains(QStringLiteral("connected with"), Qt::CaseInsensitive));

  chat_ui::BubbleArgs args;
  args.body = text.toStdString();
  args.created_at = entry.created_at ? Json(*entry.created_at) : Json();
  args.outgoing = outgoing;
  args.system = system;
  if (!note) {
    args.attachment_url = entry.attachment_url;
    args.message_type = entry.message_type;
  }
  QPointer<CustomerChatApp> self(this);
  args.on_open_attachment = [self](const std::string& url) {
    if (self) chat_ui::open_chat_link(self, url, self->opener.get(), self->dialogs.get());
  };
  if (support && !system) {
    args.sender_label = "Oria";
  } else if (sender == "expert" && !system) {
    args.sender_label = entry.expert_name.value_or(UiText::tr("Expert").toStdString());
  }
  args.markdown = !outgoing && !system;
  args.image_refs = &_image_refs;
  args.auto_scroll = auto_scroll;
  args.url_opener = opener;
  args.dialogs = dialogs;
  args.audio_factory = _call_options.audio_factory;
  args.preview_cache = _preview_cache;
  _note_drawn_message(args, entry.created_at);
  if (_transcript_only) return;
  chat_ui::append_chat_bubble(messages_box, args);
  // The customer's own new message: back to the newest, even when they were reading back.
  if (outgoing && auto_scroll && _new_messages) _new_messages->jump_to_newest();

  if (auto_scroll) _scroll_messages();
}

void CustomerChatApp::_rerender_conversation() {
  if (!messages_box) return;
  chat_ui::reset_chat_scroll(messages_box);
  messages_box->clear_rows();
  // The rows were measured at the old size: none of them is taken back.
  messages_box->flush_rows();
  if (_marks) _marks->cleared();
  _transcript.clear();
  const auto& entries = _conversation()->entries();
  std::vector<std::size_t> all(entries.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  const std::size_t start =
      window_start<std::size_t>(entries, all, [](const std::size_t& i) { return i; }, messages_box->window_rows());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    if (i < start) {
      // Older than the rows the list keeps: the transcript has them all the same.
      _transcript_only = true;
      _draw_entry(entry, false);
      _transcript_only = false;
      continue;
    }
    if (entry.kind == Kind::Message && entry.sender != "customer" && _marks) _marks->incoming(entry.id);
    _draw_entry(entry, false);
    if (entry.kind != Kind::Local || entry.sender != "customer") continue;
    // The sends under way and the undelivered one follow their echo to its new row.
    const auto echo_of = [&](const std::optional<OutgoingText>& out) {
      return out && QString::fromStdString(out->text).trimmed() == QString::fromStdString(entry.body).trimmed();
    };
    if (!echo_of(_sending()) && !echo_of(_undelivered())) continue;
    const auto drawn = messages_box->rows();
    if (drawn.empty()) continue;
    if (echo_of(_sending())) _sending()->echo = drawn.back();
    if (echo_of(_undelivered())) _undelivered()->echo = drawn.back();
    if (entry.not_delivered) chat_ui::set_row_not_delivered(drawn.back(), true);
  }
  _set_first_drawn(start);
  _scroll_messages();
}

void CustomerChatApp::_clear_messages_ui() {
  chat_ui::reset_chat_scroll(messages_box);
  messages_box->clear_rows();
  if (_marks) _marks->cleared();
  _transcript.clear();
  _first_drawn = 0;
}

void CustomerChatApp::_render_messages(const std::vector<Json>& messages, bool full_reload) {
  conversation_data::Sends sends;
  sends.pending_text = &_pending_customer_text();
  sends.pending_since = _sending() ? _sending()->since_id : 0;
  if (_undelivered()) {
    sends.undelivered_text = _undelivered()->text;
    sends.undelivered_since = _undelivered()->since_id;
    sends.undelivered_echo_on_screen = !_undelivered()->echo.isNull();
  }
  const conversation_data::Applied applied = _conversation()->apply(messages, full_reload, sends, _expert_sender_label());

  std::optional<std::string> delivered_late;
  if (applied.undelivered_stored && _undelivered()) {
    delivered_late = _undelivered()->text;
    if (applied.echo_kept) chat_ui::set_row_not_delivered(qobject_cast<QWidget*>(_undelivered()->echo.data()), false);
    _undelivered().reset();
  }
  bool added = false;
  // A full reload draws the newest rows the list keeps; the older entries stay as data.
  const std::size_t start =
      full_reload ? window_start<conversation_data::Arrival>(
                        _conversation()->entries(), applied.drawn,
                        [](const conversation_data::Arrival& a) { return a.entry; }, messages_box->window_rows())
                  : 0;
  if (full_reload)
    _set_first_drawn(start < applied.drawn.size() ? applied.drawn[start].entry : _conversation()->entries().size());
  for (std::size_t at = 0; at < applied.drawn.size(); ++at) {
    const conversation_data::Arrival& arrival = applied.drawn[at];
    const Entry& entry = _conversation()->entries()[arrival.entry];
    _transcript_only = at < start;
    if (entry.kind == Kind::Note) {
      _draw_entry(entry, false);
      _transcript_only = false;
      continue;
    }
    if (arrival.incoming && _marks && !_transcript_only) _marks->incoming(entry.id);
    _draw_entry(entry, false);
    _transcript_only = false;
    if (arrival.incoming && full_reload) {
      // A full reload redraws the whole conversation: count it, but announce none of it.
      _dock_notify(1);
    } else if (arrival.incoming) {
      const std::string& sender = entry.sender;
      const QString who = sender == "ai" || sender == "support" ? QStringLiteral("Oria")
                          : sender == "expert" ? QString::fromStdString(entry.expert_name.value_or("Expert"))
                                               : QStringLiteral("Velto Support");
      const QString body = QString::fromStdString(entry.body).trimmed();
      _dock_notify(1, who, body);
      if (_notifier) _notifier->reply(who, body);
      // Read as drawn: a reply's Markdown source ("1. Open **Taxes**") is not what the customer sees.
      if (_announcer) _announcer->announce(who + QStringLiteral(": ") + announcer::spoken_text(body, true));
    }
    added = true;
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
  _conversation()->set_echo_delivery(_undelivered()->text, true);
}

void CustomerChatApp::_note_late_delivery(const std::string& text) {
  if (msg_entry->text().trimmed().toStdString() == text) msg_entry->clear();
  _append_system_note(UiText::tr("Your message was delivered.").toStdString());
}

void CustomerChatApp::_append_system_note(const std::string& text) {
  _draw_local_note(_conversation()->add_note(text, now_text()));
  _store_notes();
  _scroll_messages();
}

void CustomerChatApp::_draw_local_note(const LocalNote& note) {
  // The same path as a message: its day separator and its transcript line come with it.
  _draw_entry(Conversation::note_entry(note), false);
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
  _store_synced(messages);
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
    _conversation()->begin_reload(messages);
    _render_messages(messages, true);
    _store_reloaded(messages);

    std::string mode = crm->chat_mode();
    if (mode.empty()) mode = "ai";
    if (messages.empty() && mode == "ai") {
      Entry greeting;
      greeting.kind = Kind::Greeting;
      greeting.sender = "support";
      greeting.body = conversation_data::GREETING;
      greeting.created_at = now_text();
      _conversation()->append(greeting);
      _draw_entry(greeting, true);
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
