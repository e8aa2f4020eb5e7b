#include "session/conversation.h"

#include <algorithm>

#include <QString>

using json_util::find;
using json_util::is_set;

namespace conversation_data {

namespace {

std::string trimmed(const std::string& s) {
  return QString::fromStdString(s).trimmed().toStdString();
}

// Conversations live on the UI thread only.
std::uint64_t next_serial() {
  static std::uint64_t last = 0;
  return ++last;
}

void raise_last(MessageSyncState& state, std::int64_t id) {
  if (id > state.last_message_id) state.last_message_id = id;
}

}  // namespace

std::vector<Note> LocalNotes::in_order() const {
  std::vector<Note> out = notes_;
  std::stable_sort(out.begin(), out.end(),
                   [](const Note& a, const Note& b) { return a.after_id < b.after_id; });
  return out;
}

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

Batch read_batch(std::vector<Json> messages) {
  Batch out;
  out.received = messages.size();
  out.records.reserve(messages.size());
  bool any_id = false;
  for (Json& m : messages) {
    if (!m.is_object()) continue;
    const std::optional<std::int64_t> id = message_id(m);
    if (!id) continue;  // an unusable id: skip this record, keep the batch
    Record& r = out.records.emplace_back();
    r.id = *id;
    r.sender = text_field(m, "sender");
    r.body = text_field(m, "body");
    if (std::string t = trimmed(r.body); t != r.body) r.body_trimmed = std::move(t);
    r.attachment_url = optional_text(m, "attachment_url");
    r.created_at = optional_text(m, "created_at");
    r.message_type = optional_text(m, "message_type");
    if (*id != 0) {
      out.largest_id = any_id ? std::max(out.largest_id, *id) : *id;
      any_id = true;
    }
    m = Json();  // freed as it goes: a large answer is not held twice
  }
  return out;
}

Conversation::Conversation() : state_(std::make_shared<MessageSyncState>()) {}

void Conversation::push(Entry entry) {
  if (listener_) listener_->before_insert(static_cast<int>(entries_.size()));
  entries_.push_back(std::move(entry));
  entries_.back().serial = next_serial();
  if (listener_) listener_->after_insert();
}

Entry& Conversation::push_new() {
  if (listener_) listener_->before_insert(static_cast<int>(entries_.size()));
  Entry& e = entries_.emplace_back();
  e.serial = next_serial();
  return e;
}

void Conversation::reset_entries() {
  if (listener_) listener_->before_reset();
  entries_.clear();
  if (listener_) listener_->after_reset();
}

Applied Conversation::apply(const std::vector<Json>& messages, bool full_reload, Sends& sends,
                            const std::string& expert_name) {
  Batch batch = read_batch(messages);
  return apply(batch, full_reload, sends, expert_name);
}

Applied Conversation::apply(Batch& batch, bool full_reload, Sends& sends,
                            const std::string& expert_name) {
  Applying step = begin_apply(std::move(batch), full_reload, sends, expert_name);
  apply_some(step, step.batch.records.size());
  sends = step.sends;
  return std::move(step.out);
}

Applying Conversation::begin_apply(Batch batch, bool full_reload, const Sends& sends,
                                   const std::string& expert_name) {
  Applying step;
  step.batch = std::move(batch);
  step.full_reload = full_reload;
  step.sends = sends;
  step.expert_name = expert_name;
  // A full reload places the chat's own notes again, each after the message it followed.
  if (full_reload) step.notes = notes_.in_order();
  step.out.drawn.reserve(step.batch.records.size() + step.notes.size());
  // Grown once: growing a vector of a large conversation step by step copies all of it each time.
  const std::size_t need = entries_.size() + step.batch.records.size() + step.notes.size();
  if (need > entries_.capacity()) entries_.reserve(std::max(need, 2 * entries_.capacity()));
  return step;
}

bool Conversation::apply_some(Applying& step, std::size_t count) {
  Applied& out = step.out;
  Sends& sends = step.sends;
  const bool full_reload = step.full_reload;
  const std::string& expert_name = step.expert_name;
  const std::vector<Note>& notes = step.notes;
  std::size_t& next_note = step.next_note;
  const auto place_note = [&](const Note& note) {
    push(note_entry(note));
    out.drawn.push_back(Arrival{entries_.size() - 1, false});
  };
  std::vector<Record>& records = step.batch.records;
  const std::size_t end = std::min(records.size(), step.at + count);
  std::lock_guard<std::mutex> lock(state_->lock);
  for (; step.at < end; ++step.at) {
    Record& m = records[step.at];
    const std::int64_t id = m.id;
    while (id != 0 && next_note < notes.size() && id > notes[next_note].after_id)
      place_note(notes[next_note++]);
    const std::string& body = m.body;
    const std::string& sender = m.sender;
    const std::string& body_trimmed = m.trimmed_body();
    // Content keys stand in for ids only; most records have one, so the key is made on demand.
    const auto content = [&] {
      return ContentKey{sender, body, m.created_at.value_or(std::string())};
    };
    const bool customer = sender == "customer";

    std::optional<std::string>* pending = sends.pending_text;
    if (pending && *pending && !(*pending)->empty() && customer &&
        (id == 0 || id > sends.pending_since) && body_trimmed == trimmed(**pending)) {
      // The server's copy of the echo on screen.
      if (id != 0) {
        state_->rendered.insert(id);
        raise_last(*state_, id);
      }
      pending->reset();
      // After a full reload the echo went with the cleared list: the server's copy is drawn
      // instead.
      if (!full_reload) continue;
      if (id == 0) state_->rendered.insert(content());
    } else if (awaited_ && customer && (id == 0 || id > awaited_->since_id) &&
               body_trimmed == awaited_->text) {
      // The copy of an accepted send whose answer had no usable id: its echo stands for it. (A full
      // reload has dropped the wait: it draws the copy and no echo.)
      awaited_.reset();
      state_->rendered.insert(id != 0 ? MessageKey{id} : MessageKey{content()});
      if (id != 0) raise_last(*state_, id);
      continue;
    } else if (id != 0) {
      if (!state_->rendered.insert(id).second) continue;
      raise_last(*state_, id);
      if (sends.undelivered_text && customer && id > sends.undelivered_since &&
          body_trimmed == trimmed(*sends.undelivered_text)) {
        // A send that failed, or whose answer never came, was stored after all.
        out.undelivered_stored = true;
        const bool echo = sends.undelivered_echo_on_screen;
        const std::string text = *sends.undelivered_text;
        sends.undelivered_text.reset();
        if (!full_reload && echo) {
          out.echo_kept = true;
          set_echo_delivery(text, false);
          continue;
        }
      }
    } else if (!state_->rendered.insert(content()).second) {
      continue;
    }

    Entry& e = push_new();
    e.kind = Kind::Message;
    e.id = id;
    e.sender = sender.empty() ? "staff" : sender;
    if (sender == "expert") {
      // Keyed as the rendered set keys it, so a reload finds the name the reply first came with.
      const MessageKey key = id != 0 ? MessageKey{id} : MessageKey{content()};
      e.expert_name = expert_names_.emplace(key, expert_name).first->second;
    }
    e.body = m.body;
    e.attachment_url = m.attachment_url;
    e.created_at = m.created_at;
    e.message_type = m.message_type;
    if (listener_) listener_->after_insert();
    out.drawn.push_back(Arrival{entries_.size() - 1, !customer});
  }
  if (step.at < records.size()) return false;
  while (next_note < notes.size()) place_note(notes[next_note++]);
  return true;
}

void Conversation::begin_reload(const std::vector<Json>& messages) {
  Batch ids;
  ids.largest_id = largest_id(messages);
  begin_reload(ids);
}

void Conversation::begin_reload(const Batch& batch) {
  std::lock_guard<std::mutex> lock(state_->lock);
  state_->rendered.clear();
  // Set here rather than on the worker, so no sync can raise it for rows that the reload clears.
  state_->last_message_id = batch.largest_id;
  reset_entries();
  awaited_.reset();
}

void Conversation::append(Entry entry) { push(std::move(entry)); }

const Note& Conversation::add_note(const std::string& text, const std::string& created_at,
                                   const std::string& sender) {
  Note note;
  note.text = text;
  note.created_at = created_at;
  note.sender = sender;
  {
    // After the newest message drawn, the customer's own included (a sent message does not
    // raise the highest id).
    std::lock_guard<std::mutex> lock(state_->lock);
    note.after_id = state_->last_message_id;
    auto it = state_->rendered.lower_bound(MessageKey{ContentKey{}});
    if (it != state_->rendered.begin()) {
      --it;
      if (const auto* id = std::get_if<std::int64_t>(&*it))
        note.after_id = std::max(note.after_id, *id);
    }
  }
  notes_.add(note);
  push(note_entry(note));
  return notes_.notes().back();
}

Entry Conversation::note_entry(const Note& note) {
  Entry e;
  e.kind = Kind::Note;
  e.sender = note.sender;
  e.body = note.text;
  e.created_at = note.created_at;
  return e;
}

void Conversation::await_copy(const std::string& text, std::int64_t since_id) {
  awaited_ = AwaitedCopy{trimmed(text), since_id};
}

namespace {

template <class It>
It newest_echo(It begin, It end, const std::string& text) {
  const std::string t = trimmed(text);
  return std::find_if(begin, end, [&](const Entry& e) {
    return e.kind == Kind::Local && e.sender == "customer" && trimmed(e.body) == t;
  });
}

}  // namespace

void Conversation::set_echo_delivery(const std::string& text, bool not_delivered) {
  auto it = newest_echo(entries_.rbegin(), entries_.rend(), text);
  if (it == entries_.rend() || it->not_delivered == not_delivered) return;
  it->not_delivered = not_delivered;
  if (listener_)
    listener_->changed(static_cast<int>(std::distance(entries_.begin(), it.base()) - 1));
}

void Conversation::drop_echo(const std::string& text) {
  auto it = newest_echo(entries_.rbegin(), entries_.rend(), text);
  if (it == entries_.rend()) return;
  const auto at = std::next(it).base();
  if (listener_) listener_->before_remove(static_cast<int>(std::distance(entries_.begin(), at)));
  entries_.erase(at);
  if (listener_) listener_->after_remove();
}

void Conversation::clear() {
  {
    std::lock_guard<std::mutex> lock(state_->lock);
    state_->rendered.clear();
    state_->last_message_id = 0;
  }
  reset_entries();
  notes_.clear();
  expert_names_.clear();
  awaited_.reset();
}

}  // namespace conversation_data
