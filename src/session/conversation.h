#pragma once
// The conversation as data: what the chat list shows, in order (the server's messages, the echoes
// of sends, the greeting, local answers and the chat's own notes), and the rules that decide which
// fetched message is new. Views draw from it and redraw from it; they never ask the server to.
// UI thread only, except MessageSyncState, which sync and reload workers share.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "core/json_util.h"

// A key of the rendered set: a message id, or (sender, body, created_at) for a message without id.
using ContentKey = std::tuple<std::string, std::string, std::string>;
using MessageKey = std::variant<std::int64_t, ContentKey>;

// The message state that sync and reload workers share with the UI thread. Workers hold it by
// shared_ptr, so it outlives a window that is closed while they run.
struct MessageSyncState {
  std::mutex lock;  // the message lock: guards last_message_id and rendered
  std::int64_t last_message_id = 0;
  std::set<MessageKey> rendered;
  std::atomic<bool> inflight{false};
  std::atomic<bool> pending{false};
};

namespace conversation_data {

inline constexpr const char* GREETING =
    "Hello! I'm Oria from Norvane Velto support. May I know your name, mobile number, and role "
    "(owner/accountant)? Ask me anything about Veltora UAE \u2014 VAT, e-invoicing, or daily "
    "usage.";

enum class Kind {
  Message,   // a message of the server's conversation
  Local,     // drawn here only: a send's echo, the local tax refusal
  Greeting,  // the assistant's greeting of an empty conversation
  Note,      // the chat's own note (a call, a late delivery) or a local answer's bubble, kept
             // through full reloads
};

struct Entry {
  Kind kind = Kind::Message;
  std::int64_t id = 0;  // 0: none
  std::string sender;   // as drawn: "customer", "ai", "support", "expert", other staff, "staff"
  std::string body;     // as sent
  std::optional<std::string> attachment_url;
  std::optional<std::string> created_at;
  std::optional<std::string> message_type;
  // An expert's reply keeps the name of the expert it arrived with.
  std::optional<std::string> expert_name;
  bool not_delivered = false;  // a send's echo whose delivery failed or is unknown
  // Given when the entry is added, never given again (in any conversation): a row drawn for the
  // entry carries it.
  std::uint64_t serial = 0;

  // The chat's own line (a call, a late delivery), drawn as a system line rather than a bubble.
  bool is_line() const { return kind == Kind::Note && sender.empty(); }
};

struct Note {
  std::int64_t after_id = 0;  // the highest message id seen when the note was added
  std::string text;
  std::string created_at;  // local ISO time; the note keeps the time it was added at
  // Empty for the chat's own line; "customer" or "support" for the question and the reply of a
  // local answer, which only this machine has.
  std::string sender{};
};

// The chat's own notes. The server's conversation does not hold them, so each is kept with the
// newest message it followed, and a full reload places it again after that one.
class LocalNotes {
 public:
  void add(Note note) { notes_.push_back(std::move(note)); }
  void clear() { notes_.clear(); }
  const std::vector<Note>& notes() const { return notes_; }
  // The notes in the order a redraw places them: by the message they follow, then as added.
  std::vector<Note> in_order() const;

 private:
  std::vector<Note> notes_;
};

// A record's fields as the rules read them.
std::string text_field(const Json& m, const char* key);
std::optional<std::string> optional_text(const Json& m, const char* key);
// 0 for none; nullopt for an id that is not a whole number (the record is skipped).
std::optional<std::int64_t> message_id(const Json& m);
std::int64_t largest_id(const std::vector<Json>& messages);

// One fetched record, read out of its JSON by the worker that fetched it, so the UI thread never
// walks a large answer's JSON.
struct Record {
  std::int64_t id = 0;  // 0: none
  std::string sender;   // as sent ("" for none)
  std::string body;
  std::optional<std::string> body_trimmed;  // only when it differs from body
  const std::string& trimmed_body() const { return body_trimmed ? *body_trimmed : body; }
  std::optional<std::string> attachment_url;
  std::optional<std::string> created_at;
  std::optional<std::string> message_type;
};

// A fetched answer, read: its usable records in order (an object with a usable id), how many it
// held in all, and the highest id among them.
struct Batch {
  std::vector<Record> records;
  std::size_t received = 0;
  std::int64_t largest_id = 0;
};
// Any thread. Takes the answer, so its JSON is freed where it is read.
Batch read_batch(std::vector<Json> messages);

// What the sends under way look like to the render step.
struct Sends {
  // The text of the send whose echo is on screen and whose copy has not been met; cleared when
  // a record takes it.
  std::optional<std::string>* pending_text = nullptr;
  std::int64_t pending_since = 0;  // only a message stored after the send began can be its copy
  // A failed (or unanswered) send that may have been stored after all.
  std::optional<std::string> undelivered_text;
  std::int64_t undelivered_since = 0;
  bool undelivered_echo_on_screen = false;
};

// One step of the render pass, in order.
struct Arrival {
  std::size_t entry = 0;  // its index in Conversation::entries()
  bool incoming = false;  // a reply: the dock, the notifier and the "New" divider hear of it
};

struct Applied {
  std::vector<Arrival> drawn;
  // The undelivered send turned up stored. In a sync its echo on screen stands for it: nothing is
  // drawn, and the echo is delivered (echo_kept).
  bool undelivered_stored = false;
  bool echo_kept = false;
};

// A render step under way (Conversation::begin_apply), a part at a time.
struct Applying {
  Batch batch;
  bool full_reload = false;
  Sends sends;
  std::string expert_name;
  std::vector<Note> notes;
  std::size_t next_note = 0;
  std::size_t at = 0;  // the next record
  Applied out;
};

// Told around every change of the entries, so a model over them can announce it (see
// ConversationModel). Rows are indexes into entries().
class ConversationListener {
 public:
  virtual ~ConversationListener() = default;
  virtual void before_insert(int row) = 0;
  virtual void after_insert() = 0;
  virtual void before_remove(int row) = 0;
  virtual void after_remove() = 0;
  virtual void before_reset() = 0;
  virtual void after_reset() = 0;
  virtual void changed(int row) = 0;
};

class Conversation {
 public:
  Conversation();
  // One listener at a time; null to stop.
  void set_listener(ConversationListener* listener) { listener_ = listener; }

  std::shared_ptr<MessageSyncState> sync_state() const { return state_; }
  const std::vector<Entry>& entries() const { return entries_; }
  LocalNotes& notes() { return notes_; }

  // The render step over fetched records: which are new, in order, with the notes placed among
  // them on a full reload. New entries are appended; the caller draws Applied::drawn (indexes
  // into entries(), valid until the entries next change). Takes the
  // message lock. expert_name: the label for an expert reply that arrives now.
  // The batch is taken (emptied); its texts are copied into the entries, where the caller's
  // thread allocates them: kept where a worker read them, they would hold on to the memory of
  // the answer it freed around them.
  Applied apply(Batch& batch, bool full_reload, Sends& sends, const std::string& expert_name);
  Applied apply(const std::vector<Json>& messages, bool full_reload, Sends& sends,
                const std::string& expert_name);
  // The same step a part at a time, so a long batch can be taken in slices: apply_some takes the
  // next count records and is true once the batch is done. Nothing else may change the entries
  // in between (Applied::drawn holds indexes into them).
  Applying begin_apply(Batch batch, bool full_reload, const Sends& sends,
                       const std::string& expert_name);
  bool apply_some(Applying& step, std::size_t count);
  // The full reload's start: the entries and the rendered set go, the highest id becomes the
  // list's; notes and the names expert replies arrived with stay.
  void begin_reload(const Batch& batch);
  void begin_reload(const std::vector<Json>& messages);
  // Records an entry drawn outside the render step (an echo, a local answer, the greeting).
  void append(Entry entry);
  // Adds a note after the newest message drawn, the customer's own included.
  const Note& add_note(const std::string& text, const std::string& created_at,
                       const std::string& sender = {});
  static Entry note_entry(const Note& note);

  // An accepted send whose answer named no readable message id: its copy is recognised by text,
  // among messages stored after since_id, rather than drawn a second time.
  void await_copy(const std::string& text, std::int64_t since_id);
  // The delivery state of the newest echo of text.
  void set_echo_delivery(const std::string& text, bool not_delivered);
  // The newest echo of text goes (a resend takes its place).
  void drop_echo(const std::string& text);

  // The session ended: nothing of it stays.
  void clear();

 private:
  std::shared_ptr<MessageSyncState> state_;
  std::vector<Entry> entries_;
  LocalNotes notes_;
  std::map<MessageKey, std::string> expert_names_;
  struct AwaitedCopy {
    std::string text;
    std::int64_t since_id = 0;
  };
  std::optional<AwaitedCopy> awaited_;
  ConversationListener* listener_ = nullptr;

  void push(Entry entry);
  // Appends an empty entry to fill in; the caller tells the listener after_insert() once it is.
  Entry& push_new();
  void reset_entries();
};

}  // namespace conversation_data

using conversation_data::Conversation;
