// The conversation on screen: drawing fetched messages, the incremental sync and the full reload.
#include <QDateTime>
#include <QLineEdit>
#include <QRegularExpression>

#include "ui/announcer.h"
#include "ui/chat/chat_separators.h"
#include "ui/chat/chat_ui.h"
#include "ui/chat/delivery_mark.h"
#include "ui/chat/find_bar.h"
#include "ui/chat/markdown_view.h"
#include "ui/chat/new_messages_button.h"
#include "ui/chat/render_job.h"
#include "ui/customer_chat.h"
#include "ui/dock/notifier.h"
#include "ui/session_texts.h"
#include "ui/ui_text.h"

using conversation_data::Entry;
using conversation_data::Kind;

namespace {

std::string now_text() {
  return QDateTime::currentDateTime()
      .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))
      .toStdString();
}

// Workers report to the session that started them; a session that has ended hears nothing.
void post(const QPointer<SupportSession>& owner, int delay_ms,
          std::function<void(CustomerChatApp&)> fn) {
  CustomerChatApp::_post(owner, delay_ms, std::move(fn));
}

// The text an entry's row shows: replies lose the "Oria:" the assistant sometimes starts with.
QString shown_text(const Entry& entry) {
  static const QRegularExpression oria_prefix(
      QStringLiteral("^(Oria:\\s*)+"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  // The chat's own lines are drawn in the window's language; a kept local answer is as it was.
  if (entry.is_line()) return session_texts::note(entry.body);
  if (entry.kind == Kind::Greeting) return session_texts::translate(entry.body);
  QString text = QString::fromStdString(entry.body);
  const bool support = !entry.is_line() && (entry.sender == "ai" || entry.sender == "support");
  if (support && !text.isEmpty()) {
    text = text.trimmed();
    // Most replies do not start so; the pattern is not run over those.
    if (text.startsWith(QLatin1String("oria"), Qt::CaseInsensitive)) text.remove(oria_prefix);
  }
  return text;
}

// Whether drawing the entry adds a row: the same test as the bubble's own.
bool draws_row(const Entry& entry) {
  if (!entry.is_line() && entry.attachment_url && !entry.attachment_url->empty()) return true;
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
  for (std::size_t i = std::min(start, entries.size()); i > 0 && !earlier; --i)
    earlier = draws_row(entries[i - 1]);
  messages_box->set_has_earlier(earlier);
}

void CustomerChatApp::_show_earlier() {
  if (!messages_box) return;
  _finish_render();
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

void CustomerChatApp::_bind_find(chat_ui::FindBar* bar) {
  if (!bar) return;
  chat_ui::FindSource source;
  // Read at each search, so a new session's conversation is the one searched.
  source.prepare = [this] { _finish_render(); };  // what a step is still drawing is found too
  source.size = [this] { return _conversation()->entries().size(); };
  source.text = [this](std::size_t i) { return _find_text(_conversation()->entries()[i]); };
  source.serial = [this](std::size_t i) { return _conversation()->entries()[i].serial; };
  source.bring_in = [this](std::size_t i) { return _bring_in_entry(i); };
  bar->set_source(std::move(source));
}

QString CustomerChatApp::_find_text(const Entry& entry) const {
  if (!draws_row(entry)) return {};
  const QString text = shown_text(entry).trimmed();
  const bool outgoing = !entry.is_line() && entry.sender == "customer";
  const bool system =
      entry.is_line() ||
      (!outgoing && text.contains(QStringLiteral("connected with"), Qt::CaseInsensitive));
  // As the bubble shows it: a reply's Markdown without its marks.
  if (!outgoing && !system && markdown_view::has_markdown(text))
    return markdown_view::plain_text(text);
  return text;
}

bool CustomerChatApp::_bring_in_entry(std::size_t index) {
  _finish_render();
  if (!messages_box) return false;
  const auto& entries = _conversation()->entries();
  const std::size_t first = std::min(_first_drawn, entries.size());
  if (index >= first) return false;
  // The rows between it and the first row, as far as the list keeps earlier rows while reading
  // back; one further back than that is counted but not drawn.
  const int reach = (chat_ui::ChatList::READING_BACK_WINDOWS - 1) * messages_box->window_rows();
  int rows = 0;
  for (std::size_t i = first; i > index && rows <= reach; --i)
    if (draws_row(entries[i - 1])) ++rows;
  if (rows == 0 || rows > reach) return false;
  // As many presses of "Show earlier messages" as reach it, drawn in one go.
  const int block = messages_box->earlier_rows();
  messages_box->set_earlier_rows((rows + block - 1) / block * block);
  _show_earlier();
  messages_box->set_earlier_rows(block);
  return _first_drawn <= index;
}

void CustomerChatApp::_scroll_messages() {
  chat_ui::scroll_chat_to_bottom(messages_box);
  // Late layout passes (wrapped text, image previews) can still grow the list; pin again, unless
  // the customer has scrolled since (a growth after that still pins, as any new content does).
  const int serial = messages_box->scroll_serial();
  for (int delay : {120, 280})
    ui_thread::run_on_ui(this, delay, [this, serial] {
      if (messages_box->scroll_serial() == serial) chat_ui::scroll_chat_to_bottom(messages_box);
    });
}

void CustomerChatApp::_append_bubble(const std::string& sender, const std::string& body,
                                     std::optional<std::string> attachment_url,
                                     std::optional<std::string> created_at,
                                     std::optional<std::string> message_type, bool auto_scroll) {
  _finish_render();  // after the rows of the render step still being drawn
  Entry entry;
  entry.kind = Kind::Local;
  entry.sender = sender;
  entry.body = body;
  entry.attachment_url = std::move(attachment_url);
  entry.created_at = std::move(created_at);
  entry.message_type = std::move(message_type);
  if (sender == "expert") entry.expert_name = _expert_sender_label();
  _conversation()->append(entry);
  _draw_entry(_conversation()->entries().back(), auto_scroll);
}

void CustomerChatApp::_draw_entry(const Entry& entry, bool auto_scroll) {
  _finish_render();  // a row from elsewhere comes after the render step's own
  _bind_row_window();
  const std::string& sender = entry.sender;
  const bool note = entry.is_line();
  const bool outgoing = !note && sender == "customer";
  const bool support = !note && (sender == "ai" || sender == "support");
  const QString text = shown_text(entry);
  const bool system =
      note || (!outgoing && text.contains(QStringLiteral("connected with"), Qt::CaseInsensitive));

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
  args.entry_serial = entry.serial;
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
  _finish_render();
  chat_ui::reset_chat_scroll(messages_box);
  messages_box->clear_rows();
  // The rows were measured at the old size: none of them is taken back.
  messages_box->flush_rows();
  if (_marks) _marks->cleared();
  _transcript.clear();
  const auto& entries = _conversation()->entries();
  std::vector<std::size_t> all(entries.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  const std::size_t start = window_start<std::size_t>(
      entries, all, [](const std::size_t& i) { return i; }, messages_box->window_rows());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    if (i < start) {
      // Older than the rows the list keeps: the transcript has them all the same.
      _transcript_only = true;
      _draw_entry(entry, false);
      _transcript_only = false;
      continue;
    }
    if (entry.kind == Kind::Message && entry.sender != "customer" && _marks)
      _marks->incoming(entry.id);
    _draw_entry(entry, false);
    if (entry.kind != Kind::Local || entry.sender != "customer") continue;
    // The sends under way and the undelivered one follow their echo to its new row.
    const auto echo_of = [&](const std::optional<OutgoingText>& out) {
      return out && QString::fromStdString(out->text).trimmed() ==
                        QString::fromStdString(entry.body).trimmed();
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
  _drop_render();  // what it had left to draw goes with the rows
  chat_ui::reset_chat_scroll(messages_box);
  messages_box->clear_rows();
  if (_marks) _marks->cleared();
  _transcript.clear();
  _first_drawn = 0;
}

void CustomerChatApp::_render_messages(const std::vector<Json>& messages, bool full_reload) {
  conversation_data::Batch batch = conversation_data::read_batch(messages);
  _render_messages(batch, full_reload);
}

void CustomerChatApp::_render_messages(conversation_data::Batch& batch, bool full_reload,
                                       std::function<void()> then) {
  // A step still drawing holds indexes into the entries that this one may move.
  _finish_render();
  conversation_data::Sends sends;
  sends.pending_text = &_pending_customer_text();
  sends.pending_since = _sending() ? _sending()->since_id : 0;
  if (_undelivered()) {
    sends.undelivered_text = _undelivered()->text;
    sends.undelivered_since = _undelivered()->since_id;
    sends.undelivered_echo_on_screen = !_undelivered()->echo.isNull();
  }
  auto job = std::make_shared<RenderJob>();
  job->id = ++_render_jobs_started;
  job->session = _session_ref();
  job->full_reload = full_reload;
  job->then = std::move(then);
  job->applying =
      _conversation()->begin_apply(std::move(batch), full_reload, sends, _expert_sender_label());
  _render_job = std::move(job);
  // The rows the clear left are for this step's messages, however many slices it takes.
  if (full_reload && messages_box) messages_box->hold_reusable(true);
  // A short batch is drawn at once, as it always was; a long one goes on from the event loop.
  if (!_render_slice(RENDER_SLICE_MS)) _post_render_slice();
}

void CustomerChatApp::_render_applied(RenderJob& job) {
  const conversation_data::Applied& applied = job.applying.out;
  if (applied.undelivered_stored && _undelivered()) {
    job.delivered_late = _undelivered()->text;
    if (applied.echo_kept)
      chat_ui::set_row_not_delivered(qobject_cast<QWidget*>(_undelivered()->echo.data()), false);
    _undelivered().reset();
  }
  // A full reload draws the newest rows the list keeps; the older entries stay as data.
  job.start = job.full_reload ? window_start<conversation_data::Arrival>(
                                    _conversation()->entries(), applied.drawn,
                                    [](const conversation_data::Arrival& a) { return a.entry; },
                                    messages_box->window_rows())
                              : 0;
  if (job.full_reload)
    _set_first_drawn(job.start < applied.drawn.size() ? applied.drawn[job.start].entry
                                                      : _conversation()->entries().size());
  job.drawing = true;
  // The entries have their own copies. Many records are freed on a worker, not in a slice.
  if (job.applying.batch.records.size() > 1000)
    ui_thread::run_in_background([batch = std::move(job.applying.batch)] {});
  job.applying.batch = conversation_data::Batch{};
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
  _append_system_note(QT_TRANSLATE_NOOP("UiText", "Your message was delivered."));
}

void CustomerChatApp::_append_system_note(const std::string& text) {
  _finish_render();  // the note follows the messages it came after
  _conversation()->add_note(text, now_text());
  _draw_entry(_conversation()->entries().back(), false);
  _store_notes();
  _scroll_messages();
}

void CustomerChatApp::_append_local_answer(const std::string& question, const std::string& answer) {
  // The server never sees either bubble: both are kept as the chat's own notes, so a full reload
  // and a restart place them again where they were asked.
  _finish_render();
  const std::string now = now_text();
  _conversation()->add_note(question, now, "customer");
  _draw_entry(_conversation()->entries().back(), true);
  _conversation()->add_note(answer, now, "support");
  _draw_entry(_conversation()->entries().back(), true);
  _store_notes();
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
      // Read here, off the UI thread: the window gets the records, never the answer's JSON.
      auto batch = std::make_shared<conversation_data::Batch>(
          conversation_data::read_batch(client->fetch_messages(since)));
      if (batch->received > 0) {
        post(owner, 0, [batch](CustomerChatApp& w) { w._apply_synced(*batch); });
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
  conversation_data::Batch batch = conversation_data::read_batch(messages);
  _apply_synced(batch);
}

void CustomerChatApp::_apply_synced(conversation_data::Batch& batch) {
  if (_render_job && _render_job->session.data() != _session) _drop_render();  // an ended session's
  if (_reloads_outstanding > 0 || _render_job) {
    // A reload's show step is still to come (and would clear these rows), or a render step is
    // still drawing: fetch them again after it.
    _sync_after_reload = true;
    return;
  }
  _store_synced(batch);  // before the render step takes the records
  _render_messages(batch, false, [this] { _sync_if_owed(); });
  _scroll_messages();
}

void CustomerChatApp::_sync_if_owed() {
  if (_reloads_outstanding == 0 && !_render_job && _sync_after_reload) {
    _sync_after_reload = false;
    _sync_new_messages();
  }
}

void CustomerChatApp::_load_all_messages() {
  const std::uint64_t generation = ++_reload_started_gen;
  ++_reloads_outstanding;
  const QPointer<SupportSession> owner = _session_ref();
  auto client = crm;
  const bool started = ui_thread::run_in_background([owner, client, generation] {
    std::shared_ptr<conversation_data::Batch> batch;
    try {
      // Read here, off the UI thread: the window gets the records, never the answer's JSON.
      batch = std::make_shared<conversation_data::Batch>(
          conversation_data::read_batch(client->fetch_messages(0)));
    } catch (...) {
      // A failed reload leaves the view as it is.
      post(owner, 0, [generation](CustomerChatApp& w) { w._reload_failed(generation); });
      return;
    }
    post(owner, 0,
         [generation, batch](CustomerChatApp& w) { w._show_reloaded(generation, *batch); });
  });
  if (!started) _reload_failed(generation);
}

void CustomerChatApp::_reload_failed(std::uint64_t generation) {
  if (_reloads_outstanding > 0) --_reloads_outstanding;
  if (generation > _reload_shown_gen) _reload_owed = true;
  _sync_if_owed();
}

void CustomerChatApp::_show_reloaded(std::uint64_t generation, const std::vector<Json>& messages) {
  conversation_data::Batch batch = conversation_data::read_batch(messages);
  _show_reloaded(generation, batch);
}

void CustomerChatApp::_show_reloaded(std::uint64_t generation, conversation_data::Batch& batch) {
  if (_reloads_outstanding > 0) --_reloads_outstanding;
  // Reloads are not coalesced; one that started earlier but answers later holds an older list and
  // is not drawn over the newer one.
  if (generation > _reload_shown_gen) {
    _reload_shown_gen = generation;
    _reload_owed = false;
    _clear_messages_ui();
    _conversation()->begin_reload(batch);
    _store_reloaded(batch);  // before the render step takes the records
    const bool empty = batch.received == 0;
    // The rest of the show step follows the last row, however many slices the drawing takes.
    _render_messages(batch, true, [this, empty] { _reload_shown(empty); });
    return;
  }
  _sync_if_owed();
}

void CustomerChatApp::_reload_shown(bool empty) {
  std::string mode = crm->chat_mode();
  if (mode.empty()) mode = "ai";
  if (empty && mode == "ai") {
    Entry greeting;
    greeting.kind = Kind::Greeting;
    greeting.sender = "support";
    greeting.body = conversation_data::GREETING;
    greeting.created_at = now_text();
    _conversation()->append(greeting);
    _draw_entry(_conversation()->entries().back(), true);
  }
  _redraw_unsettled_echo();
  // A send still under way had its echo in the cleared list; keep it in view until its copy comes.
  if (_pending_customer_text() && !_pending_customer_text()->empty()) {
    _append_bubble("customer", *_pending_customer_text(), std::nullopt, std::nullopt, std::nullopt,
                   false);
    const auto drawn = messages_box->rows();
    if (_sending() && !drawn.empty()) _sending()->echo = drawn.back();
  }
  _scroll_messages();
  _sync_if_owed();
}
