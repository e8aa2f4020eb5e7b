#pragma once
// LocalStore: the client's own SQLite database (Qt SQL's QSQLITE driver): each customer's
// conversation as the server last sent it, the chat's own notes, the entry's draft and its tray
// files, image previews, queued sends and when the conversation was last brought up to date.
// Every row carries the customer's id; the bearer token is never written here.
//
// All database work runs on one thread the store owns, with its own connection (a QSqlDatabase
// must stay on the thread that made it). Callers post requests and get results back on the UI
// thread; nothing here blocks the caller except flush().
//
// A fault never stops the client: a damaged file is moved aside (named with the date) and made
// again; a file from a newer client is left alone and the store runs without a cache; a folder or
// disk that cannot be written makes the store carry on in memory. Each such change is reported
// once, by mode_changed and one line on stderr.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QThread>

#include "core/json_util.h"
#include "session/conversation.h"
#include "session/outbox_store.h"

namespace local_store {

inline constexpr const char* FILE_NAME = "velto_store.sqlite";
// Tray files of drafts are copied here, beside the database, one folder per customer.
inline constexpr const char* FILES_FOLDER = "velto_store_files";
inline constexpr int SCHEMA_VERSION = 2;
// How long a write waits for another window of the same user to finish its own.
inline constexpr int BUSY_TIMEOUT_MS = 5000;
// The preview cache's bound over all customers; the oldest previews go first.
inline constexpr std::int64_t PREVIEW_CACHE_BYTES = 32LL * 1024 * 1024;
// A tray file larger than this is not copied (the upload limit).
inline constexpr std::int64_t MAX_TRAY_FILE_BYTES = 12LL * 1024 * 1024;

enum class Mode {
  Opening,  // not open yet
  Disk,     // the database file
  Memory,   // the file could not be written: kept in memory until the program ends
  Off,      // a newer client's file: nothing is kept
};

struct Draft {
  std::string text;
  std::vector<std::string>
      files;  // the private copies (or originals, when nothing could be copied)
};

// A queued send, as the outbox keeps it (its kind stored as "text" or "upload").
using OutboxItem = ::OutboxItem;

struct StoredConversation {
  std::vector<Json> messages;  // oldest first
  std::vector<conversation_data::Note> notes;
  std::string last_updated;  // local ISO time of the last full reload; empty: never
};

std::filesystem::path default_file();  // in the user-data folder

}  // namespace local_store

class LocalStoreBackend;

class LocalStore : public QObject {
  Q_OBJECT

 public:
  using Mode = local_store::Mode;

  // Opens (or makes) the database at file on the store's thread.
  explicit LocalStore(std::filesystem::path file, QObject* parent = nullptr);
  // Runs what was posted, then closes the database and ends the thread.
  ~LocalStore() override;

  Mode mode() const { return mode_.load(); }
  // The line for the customer about the last change of mode (empty: none to tell), and a count
  // that goes up with each such line, so a reader can tell a new one from one it has shown.
  QString note() const;
  int note_serial() const;
  const std::filesystem::path& file() const { return file_; }

  // ---- writes (posted; they run in the order posted)
  // Adds or replaces these messages (the server's records; those without an id are not kept).
  void save_messages(std::int64_t customer, std::vector<Json> messages);
  // The server's whole conversation: what it no longer has goes. Stamps "last updated".
  void replace_messages(std::int64_t customer, std::vector<Json> messages, std::string updated_at);
  void save_notes(std::int64_t customer, std::vector<conversation_data::Note> notes);
  // The entry's text and the tray's files (copied into the store's folder when not there yet).
  void save_draft(std::int64_t customer, std::string text, std::vector<std::string> files);
  void clear_draft(std::int64_t customer);
  void save_preview(std::int64_t customer, std::string url, QByteArray bytes);
  void save_outbox_item(std::int64_t customer, local_store::OutboxItem item);
  void remove_outbox_item(std::int64_t customer, std::string local_id);
  // Everything of this customer goes: messages, notes, draft and its files, previews, outbox.
  void remove_customer(std::int64_t customer);

  // ---- reads: done runs on the UI thread, unless context is gone by then
  void load_conversation(std::int64_t customer, int newest, QObject* context,
                         std::function<void(local_store::StoredConversation)> done);
  void load_draft(std::int64_t customer, QObject* context,
                  std::function<void(std::optional<local_store::Draft>)> done);
  void load_preview(std::int64_t customer, std::string url, QObject* context,
                    std::function<void(std::optional<QByteArray>)> done);
  void load_outbox(std::int64_t customer, QObject* context,
                   std::function<void(std::vector<local_store::OutboxItem>)> done);

  // The same reads, waited for: for workers only (never the UI thread or the store's own).
  std::optional<QByteArray> read_preview(std::int64_t customer, const std::string& url);
  std::vector<local_store::OutboxItem> read_outbox(std::int64_t customer);

  // Waits until everything posted so far has run. Not on the store's own thread.
  void flush();

 signals:
  // The store changed mode after a fault (or opened); note is a line for the customer, empty
  // when there is nothing to say.
  void mode_changed(local_store::Mode mode, const QString& note);

 private:
  std::filesystem::path file_;
  std::atomic<Mode> mode_{Mode::Opening};
  mutable std::mutex note_lock_;
  QString note_;
  int note_serial_ = 0;
  QThread thread_;
  QObject* worker_ = nullptr;  // lives on thread_
  std::shared_ptr<LocalStoreBackend> backend_;

  void post(std::function<void(LocalStoreBackend&)> job);
  template <class T>
  void post_read(QObject* context, std::function<T(LocalStoreBackend&)> read,
                 std::function<void(T)> done);
};
