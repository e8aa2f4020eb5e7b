#pragma once
// The database side of LocalStore: opening, the schema and its migrations, the faults, and each
// request as SQL. Used only on the store's own thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QSqlDatabase>
#include <QString>

#include "session/local_store.h"

class LocalStoreBackend {
 public:
  using Mode = local_store::Mode;
  // Told of each change of mode, with the customer's line and the log line.
  using ModeReport = std::function<void(Mode, const std::string& note)>;

  LocalStoreBackend(std::filesystem::path file, ModeReport report);
  ~LocalStoreBackend();

  void open();
  void close();
  Mode mode() const { return mode_; }

  void save_messages(std::int64_t customer, const std::vector<Json>& messages);
  void replace_messages(std::int64_t customer, const std::vector<Json>& messages,
                        const std::string& updated_at);
  void save_notes(std::int64_t customer, const std::vector<conversation_data::Note>& notes);
  void save_draft(std::int64_t customer, const std::string& text,
                  const std::vector<std::string>& files);
  void clear_draft(std::int64_t customer);
  void save_preview(std::int64_t customer, const std::string& url, const QByteArray& bytes);
  void save_outbox_item(std::int64_t customer, const local_store::OutboxItem& item);
  void remove_outbox_item(std::int64_t customer, const std::string& local_id);
  void remove_customer(std::int64_t customer);

  local_store::StoredConversation load_conversation(std::int64_t customer, int newest);
  std::optional<local_store::Draft> load_draft(std::int64_t customer);
  std::optional<QByteArray> load_preview(std::int64_t customer, const std::string& url);
  std::vector<local_store::OutboxItem> load_outbox(std::int64_t customer);

 private:
  std::filesystem::path file_;
  ModeReport report_;
  Mode mode_ = Mode::Opening;
  QString connection_;
  QSqlDatabase db_;
  int generation_ = 0;  // a new connection name for each (re)open

  enum class Opened { Ok, Damaged, Newer, Busy, Unwritable };
  Opened open_file();
  bool open_connection(const QString& database_name);
  void drop_connection();
  void move_aside();
  void open_in_memory(const std::string& why);
  bool migrate();
  void set_mode(Mode mode, const std::string& note);

  // Runs body in one transaction. A write the file refuses (disk full, read-only, I/O error,
  // damage) moves the store to memory and runs body again there, so nothing is lost.
  void write(const char* what, const std::function<void()>& body);
  std::filesystem::path files_dir(std::int64_t customer) const;
};
