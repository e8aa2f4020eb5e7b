// The local store's requests as SQL: messages, notes, drafts and their files, previews, the outbox.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <system_error>

#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>

#include "session/local_store_backend.h"
#include "session/local_store_sql.h"

namespace fs = std::filesystem;
using local_store_sql::prepare;
using local_store_sql::run;
using local_store_sql::StoreError;

namespace {

// Text is UTF-8 in std::string and UTF-16 in QString. A NULL column comes back through s_text as
// an empty string.
QString q_text(const std::string& s) { return QString::fromStdString(s); }
std::string s_text(const QVariant& v) { return v.toString().toStdString(); }

// The loads ask this first and answer with their empty result in any other mode, without touching
// the database.
bool readable(LocalStoreBackend::Mode mode) {
  return mode == LocalStoreBackend::Mode::Disk || mode == LocalStoreBackend::Mode::Memory;
}

// Adds or overwrites by key and deletes nothing else, so replace_messages has to clear the table
// itself. One prepared statement serves the whole list, with its values bound anew for each
// message.
void insert_messages(QSqlDatabase& db, std::int64_t customer, const std::vector<Json>& messages) {
  QSqlQuery q(db);
  prepare(q, "INSERT OR REPLACE INTO messages (customer_id, id, record) VALUES (?, ?, ?)");
  for (const Json& m : messages) {
    if (!m.is_object()) continue;
    const std::optional<std::int64_t> id = conversation_data::message_id(m);
    // The id is part of the row's identity, so a message with no readable id, or with 0, is
    // skipped and the rest are still stored.
    if (!id || *id == 0) continue;
    // On 64-bit Linux std::int64_t is long, for which QVariant has no constructor of its own,
    // hence the explicit qlonglong here and below.
    q.bindValue(0, QVariant::fromValue<qlonglong>(customer));
    q.bindValue(1, QVariant::fromValue<qlonglong>(*id));
    // The whole message is kept as JSON text, which load_conversation parses back.
    q.bindValue(2, q_text(m.dump()));
    run(q);
  }
}

void delete_rows(QSqlDatabase& db, const char* table, std::int64_t customer) {
  QSqlQuery q(db);
  // A table name cannot be bound as a parameter, so it is joined into the SQL; pass only fixed
  // names from the code, as the callers here do.
  prepare(q, (std::string("DELETE FROM ") + table + " WHERE customer_id = ?").c_str());
  q.bindValue(0, QVariant::fromValue<qlonglong>(customer));
  run(q);
}

// The copy of a tray file in the store's folder: one folder per original (its path, size and
// time), so the file keeps its own name and an unchanged file is not copied again.
fs::path copy_into(const fs::path& dir, const fs::path& original) {
  // The error_code overloads turn a file system failure into an empty path, which save_draft takes
  // as "use the original", instead of an exception.
  std::error_code ec;
  if (!fs::is_regular_file(original, ec)) return {};
  const auto size = fs::file_size(original, ec);
  // A file of exactly the maximum size is still copied.
  if (ec || static_cast<std::int64_t>(size) > local_store::MAX_TRAY_FILE_BYTES) return {};
  const auto when = fs::last_write_time(original, ec).time_since_epoch().count();
  char tag[32];
  // A 1200-byte /tmp/a.png is hashed as "/tmp/a.png|1200|" and its time. Once edited, it gets
  // another tag and so another folder, and the older copy stays intact until prune_files drops it.
  std::snprintf(tag, sizeof tag, "%016zx",
                std::hash<std::string>{}(original.string() + "|" + std::to_string(size) + "|" +
                                         std::to_string(when)));
  const fs::path folder = dir / tag;
  const fs::path target = folder / original.filename();
  if (fs::exists(target, ec) && fs::file_size(target, ec) == size) return target;
  // The return value is also false when the folder already exists, so only ec tells a failure.
  fs::create_directories(folder, ec);
  if (ec) return {};
  // Copied under another name and renamed, so a kill mid-copy never leaves a short file in use.
  const fs::path partial = folder / (original.filename().string() + ".partial");
  // Overwriting lets a partial file left by an interrupted copy be replaced. Both names are in one
  // folder, so the rename never has to cross file systems.
  fs::copy_file(original, partial, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(partial, target, ec);
  if (ec) {
    fs::remove(partial, ec);
    return {};
  }
  return target;
}

// Compares path text only; the disk is not read and links are not resolved. With dir /s/7,
// /s/7/ab/x.png is inside, while /s/70/x.png is not, because the character after the prefix is 0
// and not a slash. The dir itself does not count, and it must be given without a trailing slash.
bool inside(const fs::path& dir, const fs::path& p) {
  const auto d = dir.lexically_normal().generic_string();
  const auto s = p.lexically_normal().generic_string();
  return s.size() > d.size() && s.compare(0, d.size(), d) == 0 && s[d.size()] == '/';
}

// Removes the copies no draft names any more.
void prune_files(const fs::path& dir, const std::vector<std::string>& keep) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  for (const auto& folder : fs::directory_iterator(dir, ec)) {
    // A folder stays if at least one kept path lies in it. With an empty keep list every entry
    // goes, which is how clear_draft empties the folder.
    const bool used = std::any_of(keep.begin(), keep.end(), [&](const std::string& k) {
      return inside(folder.path(), fs::path(k));
    });
    std::error_code rm;
    // A failed removal is ignored; the folder is met again at the next prune.
    if (!used) fs::remove_all(folder.path(), rm);
  }
}

}  // namespace

// Merges into what is stored: messages absent from the list stay. The lambda captures by
// reference, here and in the other saves, so write() must run it before returning.
void LocalStoreBackend::save_messages(std::int64_t customer, const std::vector<Json>& messages) {
  write("save messages", [&] { insert_messages(db_, customer, messages); });
}

void LocalStoreBackend::replace_messages(std::int64_t customer, const std::vector<Json>& messages,
                                         const std::string& updated_at) {
  write("save the conversation", [&] {
    // Clearing first makes messages missing from the new list disappear. An empty list therefore
    // empties the conversation, yet still records updated_at.
    delete_rows(db_, "messages", customer);
    insert_messages(db_, customer, messages);
    QSqlQuery q(db_);
    prepare(q,
            "INSERT OR REPLACE INTO meta (customer_id, key, value) VALUES (?, 'last_updated', ?)");
    q.bindValue(0, QVariant::fromValue<qlonglong>(customer));
    q.bindValue(1, q_text(updated_at));
    run(q);
  });
}

void LocalStoreBackend::save_notes(std::int64_t customer,
                                   const std::vector<conversation_data::Note>& notes) {
  write("save notes", [&] {
    delete_rows(db_, "notes", customer);
    QSqlQuery q(db_);
    prepare(
        q,
        "INSERT INTO notes (customer_id, seq, after_id, text, created_at, sender) VALUES (?, ?, ?, "
        "?, ?, ?)");
    // The list position, from 0, is stored as seq and load_conversation sorts by it, so the order
    // survives even between notes with equal after_id or created_at.
    int seq = 0;
    for (const auto& n : notes) {
      q.bindValue(0, QVariant::fromValue<qlonglong>(customer));
      q.bindValue(1, seq++);
      q.bindValue(2, QVariant::fromValue<qlonglong>(n.after_id));
      q.bindValue(3, q_text(n.text));
      q.bindValue(4, q_text(n.created_at));
      q.bindValue(5, q_text(n.sender));
      run(q);
    }
  });
}

void LocalStoreBackend::save_draft(std::int64_t customer, const std::string& text,
                                   const std::vector<std::string>& files) {
  // An empty draft is stored as no row at all, so load_draft then answers nullopt.
  if (text.empty() && files.empty()) {
    clear_draft(customer);
    return;
  }
  const fs::path dir = files_dir(customer);
  std::vector<std::string> kept;
  for (const std::string& f : files) {
    // A path already inside dir is an earlier copy, such as one handed out by load_draft, and is
    // not copied again. In Memory mode the original paths are kept.
    if (mode_ == Mode::Disk && !inside(dir, fs::path(f))) {
      const fs::path copy = copy_into(dir, fs::path(f));
      // Not copied (too large, unreadable, no room): the original is kept, as the tray has it.
      kept.push_back(copy.empty() ? f : copy.string());
    } else {
      kept.push_back(f);
    }
  }
  Json list = Json::array();
  // A JSON array keeps the paths apart whatever characters they contain.
  for (const auto& k : kept) list.push_back(k);
  write("save the draft", [&] {
    QSqlQuery q(db_);
    prepare(
        q,
        "INSERT OR REPLACE INTO drafts (customer_id, text, files, updated_at) VALUES (?, ?, ?, ?)");
    q.bindValue(0, QVariant::fromValue<qlonglong>(customer));
    q.bindValue(1, q_text(text));
    q.bindValue(2, q_text(list.dump()));
    q.bindValue(3, QDateTime::currentDateTime().toString(Qt::ISODate));
    run(q);
  });
  // Pruning comes after the write because the previous row may name the old copies until then; a
  // kill in between leaves spare files and not a draft whose files are gone.
  if (mode_ == Mode::Disk) prune_files(dir, kept);
}

void LocalStoreBackend::clear_draft(std::int64_t customer) {
  // The row goes before its files, for the same reason as in save_draft.
  write("clear the draft", [&] { delete_rows(db_, "drafts", customer); });
  if (mode_ == Mode::Disk) prune_files(files_dir(customer), {});
}

void LocalStoreBackend::save_preview(std::int64_t customer, const std::string& url,
                                     const QByteArray& bytes) {
  // The trimming below counts from the newest row, so a preview larger than the whole bound would
  // push out every row, itself included.
  if (bytes.size() > local_store::PREVIEW_CACHE_BYTES) return;
  write("save a preview", [&] {
    QSqlQuery q(db_);
    prepare(q,
            "INSERT OR REPLACE INTO previews (customer_id, url, bytes, size, stored_at) VALUES (?, "
            "?, ?, ?, ?)");
    q.bindValue(0, QVariant::fromValue<qlonglong>(customer));
    q.bindValue(1, q_text(url));
    q.bindValue(2, bytes);
    // The size has its own column so that trimming can add up sizes without reading the image
    // data.
    q.bindValue(3, QVariant::fromValue<qlonglong>(bytes.size()));
    // Age counts from the last save; load_preview does not renew it.
    q.bindValue(4, QVariant::fromValue<qlonglong>(QDateTime::currentMSecsSinceEpoch()));
    run(q);
    // Over the bound: the oldest go, newest kept first.
    QSqlQuery all(db_);
    // There is no customer filter: the bound is shared, and saving for one customer can drop
    // another's previews. The rowid settles the order within one millisecond.
    run(all, "SELECT rowid, size FROM previews ORDER BY stored_at DESC, rowid DESC");
    std::int64_t total = 0;
    std::vector<qlonglong> drop;
    while (all.next()) {
      total += all.value(1).toLongLong();
      // With a bound of 100 and sizes 40, 50, 30, 5 from the newest, the totals are 40, 90, 120,
      // 125, so the last two go. Dropped rows still count, so nothing older than a dropped row
      // stays.
      if (total > local_store::PREVIEW_CACHE_BYTES) drop.push_back(all.value(0).toLongLong());
    }
    // Ends the SELECT before rows of the same table are deleted.
    all.finish();
    QSqlQuery del(db_);
    prepare(del, "DELETE FROM previews WHERE rowid = ?");
    for (qlonglong rowid : drop) {
      del.bindValue(0, rowid);
      run(del);
    }
  });
}

void LocalStoreBackend::save_outbox_item(std::int64_t customer,
                                         const local_store::OutboxItem& item) {
  write("save a queued message", [&] {
    // A new item goes last; an item saved again (an attempt counted) keeps its place.
    QSqlQuery q(db_);
    // The update list leaves out seq, which is what keeps the place. With seq 1, 2, 3 stored, a
    // new item gets 4, while saving the second again leaves it at 2. COALESCE gives the first item
    // of an empty queue 1.
    prepare(q,
            "INSERT INTO outbox (customer_id, local_id, seq, kind, text, file_path, "
            "idempotency_key, created_at, attempts, mime, since_id) VALUES (?, ?, "
            "(SELECT COALESCE(MAX(seq), 0) + 1 FROM outbox WHERE customer_id = ?), ?, ?, ?, ?, ?, "
            "?, ?, ?) ON CONFLICT (customer_id, local_id) DO UPDATE SET kind = excluded.kind, "
            "text = excluded.text, file_path = excluded.file_path, "
            "idempotency_key = excluded.idempotency_key, created_at = excluded.created_at, "
            "attempts = excluded.attempts, mime = excluded.mime, since_id = excluded.since_id");
    q.bindValue(0, QVariant::fromValue<qlonglong>(customer));
    q.bindValue(1, q_text(item.local_id));
    // The customer is bound twice because the subquery has a placeholder of its own; the later
    // positions shift by one against the column list.
    q.bindValue(2, QVariant::fromValue<qlonglong>(customer));
    // load_outbox accepts just these two words, so a new kind has to be added in both places.
    q.bindValue(3, q_text(item.kind == OutboxKind::Upload ? "upload" : "text"));
    q.bindValue(4, q_text(item.text));
    q.bindValue(5, q_text(item.file_path));
    q.bindValue(6, q_text(item.idempotency_key));
    q.bindValue(7, q_text(item.created_at));
    q.bindValue(8, item.attempts);
    q.bindValue(9, q_text(item.mime));
    q.bindValue(10, QVariant::fromValue<qlonglong>(item.since_id));
    run(q);
  });
}

void LocalStoreBackend::remove_outbox_item(std::int64_t customer, const std::string& local_id) {
  write("remove a queued message", [&] {
    QSqlQuery q(db_);
    // An id that is not stored matches no row, which is no error.
    prepare(q, "DELETE FROM outbox WHERE customer_id = ? AND local_id = ?");
    q.bindValue(0, QVariant::fromValue<qlonglong>(customer));
    q.bindValue(1, q_text(local_id));
    run(q);
  });
}

void LocalStoreBackend::remove_customer(std::int64_t customer) {
  write("remove a customer's data", [&] {
    // A new table with customer data must be added to this list, or its rows outlive the customer.
    for (const char* table : {"messages", "notes", "drafts", "previews", "outbox", "meta"})
      delete_rows(db_, table, customer);
  });
  std::error_code ec;
  // A folder that does not exist is no error, and a failed removal is not reported.
  fs::remove_all(files_dir(customer), ec);
}

local_store::StoredConversation LocalStoreBackend::load_conversation(std::int64_t customer,
                                                                     int newest) {
  local_store::StoredConversation out;
  if (!readable(mode_)) return out;
  try {
    QSqlQuery q(db_);
    // Descending order makes LIMIT keep the newest rows, and the reverse below restores oldest
    // first: of ids 1 to 5 with newest 3, it reads 5, 4, 3 and returns 3, 4, 5.
    prepare(q, "SELECT record FROM messages WHERE customer_id = ? ORDER BY id DESC LIMIT ?");
    q.bindValue(0, QVariant::fromValue<qlonglong>(customer));
    q.bindValue(1, newest);
    run(q);
    while (q.next()) {
      // With exceptions off, a broken record parses to a discarded value and is skipped. It has
      // used up a place in the limit, so fewer messages may come back.
      Json m = Json::parse(q.value(0).toString().toStdString(), nullptr, false);
      if (m.is_object()) out.messages.push_back(std::move(m));
    }
    std::reverse(out.messages.begin(), out.messages.end());
    QSqlQuery n(db_);
    prepare(n,
            "SELECT after_id, text, created_at, sender FROM notes WHERE customer_id = ? ORDER BY "
            "seq");
    n.bindValue(0, QVariant::fromValue<qlonglong>(customer));
    run(n);
    while (n.next()) {
      // The values fill Note by position, so the SELECT's column order must match the order of its
      // fields.
      out.notes.push_back(
          {n.value(0).toLongLong(), s_text(n.value(1)), s_text(n.value(2)), s_text(n.value(3))});
    }
    QSqlQuery meta(db_);
    prepare(meta, "SELECT value FROM meta WHERE customer_id = ? AND key = 'last_updated'");
    meta.bindValue(0, QVariant::fromValue<qlonglong>(customer));
    run(meta);
    if (meta.next()) out.last_updated = s_text(meta.value(0));
  } catch (const StoreError& e) {
    // What was read before the failure is still returned.
    std::fprintf(stderr, "local store: could not read the conversation: %s\n", e.what());
  }
  return out;
}

// Answers nullopt for an unreadable mode, a missing row and a failed read alike.
std::optional<local_store::Draft> LocalStoreBackend::load_draft(std::int64_t customer) {
  if (!readable(mode_)) return std::nullopt;
  try {
    QSqlQuery q(db_);
    prepare(q, "SELECT text, files FROM drafts WHERE customer_id = ?");
    q.bindValue(0, QVariant::fromValue<qlonglong>(customer));
    run(q);
    if (!q.next()) return std::nullopt;
    local_store::Draft d;
    d.text = s_text(q.value(0));
    const Json files = Json::parse(s_text(q.value(1)), nullptr, false);
    // A file list that does not parse costs only the files; the text is still returned.
    if (files.is_array()) {
      for (const Json& f : files) {
        std::error_code ec;
        // A file gone since (a copy removed by hand, an original moved) is left out.
        if (f.is_string() && fs::is_regular_file(fs::path(f.get<std::string>()), ec))
          d.files.push_back(f);
      }
    }
    return d;
  } catch (const StoreError& e) {
    std::fprintf(stderr, "local store: could not read the draft: %s\n", e.what());
    return std::nullopt;
  }
}

std::optional<QByteArray> LocalStoreBackend::load_preview(std::int64_t customer,
                                                          const std::string& url) {
  if (!readable(mode_)) return std::nullopt;
  try {
    QSqlQuery q(db_);
    prepare(q, "SELECT bytes FROM previews WHERE customer_id = ? AND url = ?");
    q.bindValue(0, QVariant::fromValue<qlonglong>(customer));
    q.bindValue(1, q_text(url));
    run(q);
    // An empty array is a stored empty preview; nullopt means not stored or not readable.
    if (q.next()) return q.value(0).toByteArray();
  } catch (const StoreError& e) {
    std::fprintf(stderr, "local store: could not read a preview: %s\n", e.what());
  }
  return std::nullopt;
}

std::vector<local_store::OutboxItem> LocalStoreBackend::load_outbox(std::int64_t customer) {
  std::vector<local_store::OutboxItem> out;
  if (!readable(mode_)) return out;
  try {
    QSqlQuery q(db_);
    // Sorting by seq returns the items in the order they were first queued, whatever was saved
    // again since.
    prepare(q,
            "SELECT local_id, kind, text, file_path, idempotency_key, created_at, attempts, mime, "
            "since_id FROM outbox WHERE customer_id = ? ORDER BY seq");
    q.bindValue(0, QVariant::fromValue<qlonglong>(customer));
    run(q);
    while (q.next()) {
      const std::string kind = s_text(q.value(1));
      if (kind != "text" && kind != "upload") continue;  // no kind this client can send
      local_store::OutboxItem item;
      item.local_id = s_text(q.value(0));
      item.customer_id = customer;
      // The check above leaves only two words, so anything but upload is text here.
      item.kind = kind == "upload" ? OutboxKind::Upload : OutboxKind::Text;
      item.text = s_text(q.value(2));
      item.file_path = s_text(q.value(3));
      item.idempotency_key = s_text(q.value(4));
      item.created_at = s_text(q.value(5));
      item.attempts = q.value(6).toInt();
      item.mime = s_text(q.value(7));
      item.since_id = q.value(8).toLongLong();
      out.push_back(std::move(item));
    }
  } catch (const StoreError& e) {
    std::fprintf(stderr, "local store: could not read the outbox: %s\n", e.what());
  }
  return out;
}
