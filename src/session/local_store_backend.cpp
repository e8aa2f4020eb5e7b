// Opening the store's database, its schema, and what happens when the file misbehaves.
#include "session/local_store_backend.h"

#include <cstdio>
#include <system_error>

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include "session/local_store_sql.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using local_store_sql::run;
using local_store_sql::StoreError;

namespace {

// Each step takes the schema from the version before it to its own number; they only ever add.
const std::vector<std::vector<const char*>>& migrations() {
  static const std::vector<std::vector<const char*>> steps{
      // 1
      {"CREATE TABLE IF NOT EXISTS messages (customer_id INTEGER NOT NULL, id INTEGER NOT NULL, "
       "record TEXT NOT NULL, PRIMARY KEY (customer_id, id))",
       "CREATE TABLE IF NOT EXISTS notes (customer_id INTEGER NOT NULL, seq INTEGER NOT NULL, "
       "after_id INTEGER NOT NULL, text TEXT NOT NULL, created_at TEXT NOT NULL, PRIMARY KEY "
       "(customer_id, seq))",
       "CREATE TABLE IF NOT EXISTS drafts (customer_id INTEGER NOT NULL PRIMARY KEY, text TEXT NOT "
       "NULL, "
       "files TEXT NOT NULL, updated_at TEXT NOT NULL)",
       "CREATE TABLE IF NOT EXISTS previews (customer_id INTEGER NOT NULL, url TEXT NOT NULL, "
       "bytes BLOB NOT NULL, "
       "size INTEGER NOT NULL, stored_at INTEGER NOT NULL, PRIMARY KEY (customer_id, url))",
       "CREATE INDEX IF NOT EXISTS previews_by_age ON previews (stored_at)",
       "CREATE TABLE IF NOT EXISTS outbox (customer_id INTEGER NOT NULL, local_id TEXT NOT NULL, "
       "seq INTEGER NOT NULL, kind TEXT NOT NULL, text TEXT NOT NULL, file_path TEXT NOT NULL, "
       "idempotency_key TEXT NOT NULL, created_at TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT "
       "0, mime TEXT NOT NULL DEFAULT '', since_id INTEGER NOT NULL DEFAULT 0, "
       "PRIMARY KEY (customer_id, local_id))",
       "CREATE TABLE IF NOT EXISTS meta (customer_id INTEGER NOT NULL, key TEXT NOT NULL, value "
       "TEXT NOT NULL, "
       "PRIMARY KEY (customer_id, key))"},
      // 2: a note can be a local answer's bubble; the notes written before are lines.
      {"ALTER TABLE notes ADD COLUMN sender TEXT NOT NULL DEFAULT ''"},
  };
  static_assert(local_store::SCHEMA_VERSION == 2, "add the new version's step above");
  return steps;
}

void log_line(const std::string& text) { std::fprintf(stderr, "local store: %s\n", text.c_str()); }

std::string stamp_now() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
}

int user_version(const QSqlDatabase& db) {
  QSqlQuery q(db);
  run(q, "PRAGMA user_version");
  return q.next() ? q.value(0).toInt() : 0;
}

}  // namespace

LocalStoreBackend::LocalStoreBackend(fs::path file, ModeReport report)
    : file_(std::move(file)), report_(std::move(report)) {}

LocalStoreBackend::~LocalStoreBackend() { drop_connection(); }

void LocalStoreBackend::set_mode(Mode mode, const std::string& note) {
  mode_ = mode;
  if (report_) report_(mode, note);
}

bool LocalStoreBackend::open_connection(const QString& database_name) {
  drop_connection();
  connection_ = QStringLiteral("velto-store-%1-%2")
                    .arg(reinterpret_cast<quintptr>(this), 0, 16)
                    .arg(++generation_);
  db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
  db_.setDatabaseName(database_name);
  db_.setConnectOptions(
      QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(local_store::BUSY_TIMEOUT_MS));
  return db_.open();
}

void LocalStoreBackend::drop_connection() {
  if (connection_.isEmpty()) return;
  if (db_.isOpen()) db_.close();
  db_ = QSqlDatabase();
  QSqlDatabase::removeDatabase(connection_);
  connection_.clear();
}

void LocalStoreBackend::close() {
  drop_connection();
  if (mode_ != Mode::Off) mode_ = Mode::Opening;
}

LocalStoreBackend::Opened LocalStoreBackend::open_file() {
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  if (ec) return Opened::Unwritable;
#if !defined(_WIN32)
  // Only this OS user reads it. SQLite gives its -wal and -shm files the database file's mode, so
  // the file is made (or put right) before SQLite opens it.
  const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Opened::Unwritable;
  ::fchmod(fd, 0600);
  ::close(fd);
  for (const char* side : {"-wal", "-shm"}) ::chmod((file_.string() + side).c_str(), 0600);
#endif
  if (!open_connection(QString::fromStdString(file_.string()))) return Opened::Unwritable;
  try {
    const int version = user_version(db_);
    if (version > local_store::SCHEMA_VERSION) return Opened::Newer;
    QSqlQuery wal(db_);
    run(wal, "PRAGMA journal_mode=WAL");
    wal.finish();
    // With WAL, NORMAL keeps the file sound after a crash or kill; only the last commits may go.
    QSqlQuery sync(db_);
    run(sync, "PRAGMA synchronous=NORMAL");
    // A small page cache: the store reads a few hundred messages at start and writes a few at a
    // time.
    QSqlQuery cache(db_);
    run(cache, "PRAGMA cache_size=-512");
    QSqlQuery check(db_);
    run(check, "PRAGMA quick_check");
    if (!check.next() || check.value(0).toString() != QStringLiteral("ok")) return Opened::Damaged;
    check.finish();
    if (!migrate()) return Opened::Unwritable;
  } catch (const StoreError& e) {
    if (e.damaged()) return Opened::Damaged;
    if (e.busy()) return Opened::Busy;
    log_line("cannot use " + file_.string() + ": " + e.what());
    return Opened::Unwritable;
  }
  return Opened::Ok;
}

bool LocalStoreBackend::migrate() {
  // Another window may be making the same tables: the write lock is taken first, and the version
  // read again under it.
  QSqlQuery begin(db_);
  run(begin, "BEGIN IMMEDIATE");
  try {
    int version = user_version(db_);
    for (int v = version; v < local_store::SCHEMA_VERSION; ++v) {
      for (const char* sql : migrations()[static_cast<std::size_t>(v)]) {
        QSqlQuery q(db_);
        run(q, sql);
      }
    }
    if (version < local_store::SCHEMA_VERSION) {
      QSqlQuery q(db_);
      run(q, ("PRAGMA user_version=" + std::to_string(local_store::SCHEMA_VERSION)).c_str());
    }
    QSqlQuery commit(db_);
    run(commit, "COMMIT");
  } catch (...) {
    QSqlQuery rollback(db_);
    rollback.exec(QStringLiteral("ROLLBACK"));
    throw;
  }
  return true;
}

void LocalStoreBackend::move_aside() {
  drop_connection();
  const std::string stamp = stamp_now();
  const fs::path aside = file_.parent_path() /
                         (file_.stem().string() + ".damaged-" + stamp + file_.extension().string());
  std::error_code ec;
  fs::rename(file_, aside, ec);
  if (ec) {
    log_line("could not move the damaged " + file_.string() + " aside: " + ec.message());
    return;
  }
  for (const char* side : {"-wal", "-shm"}) {
    std::error_code side_ec;
    const fs::path from = file_.string() + side;
    if (fs::exists(from, side_ec)) fs::rename(from, aside.string() + side, side_ec);
  }
  log_line(file_.string() + " was damaged; moved to " + aside.string() + " and started afresh");
}

void LocalStoreBackend::open_in_memory(const std::string& why) {
  log_line("cannot write " + file_.string() + " (" + why + "); keeping this session in memory");
  drop_connection();
  if (open_connection(QStringLiteral(":memory:"))) {
    try {
      migrate();
      set_mode(
          Mode::Memory,
          "Velto Support can't save on this computer right now, so this conversation and anything "
          "typed are kept only until the program is closed.");
      return;
    } catch (const StoreError& e) {
      log_line(std::string("memory database: ") + e.what());
    }
  }
  drop_connection();
  set_mode(Mode::Off, "");
}

void LocalStoreBackend::open() {
  Opened result = open_file();
  // Another window opening or writing the same file can hold it past one busy time-out on some
  // file systems (seen under Wine while both set up the file): tried again for a while rather
  // than giving up the file.
  for (int i = 0; result == Opened::Busy && i < 20; ++i) {
    drop_connection();
    QThread::msleep(50);
    result = open_file();
  }
  if (result == Opened::Busy) result = Opened::Unwritable;
  if (result == Opened::Damaged) {
    move_aside();
    result = open_file();
  }
  switch (result) {
    case Opened::Ok:
      set_mode(Mode::Disk, "");
      return;
    case Opened::Newer:
      drop_connection();
      log_line(file_.string() +
               " was written by a newer version of the client; running without a cache");
      set_mode(
          Mode::Off,
          "Your saved conversation is from a newer version of Velto Support, so this version does "
          "not use it.");
      return;
    case Opened::Damaged:
    case Opened::Busy:
    case Opened::Unwritable:
      open_in_memory(result == Opened::Damaged ? "the file is damaged"
                                               : "the folder or file cannot be written");
      return;
  }
}

void LocalStoreBackend::write(const char* what, const std::function<void()>& body) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (mode_ != Mode::Disk && mode_ != Mode::Memory) return;
    try {
      QSqlQuery begin(db_);
      run(begin, "BEGIN IMMEDIATE");
      try {
        body();
        QSqlQuery commit(db_);
        run(commit, "COMMIT");
        return;
      } catch (...) {
        QSqlQuery rollback(db_);
        rollback.exec(QStringLiteral("ROLLBACK"));
        throw;
      }
    } catch (const StoreError& e) {
      if (mode_ == Mode::Disk && e.refused_by_file()) {
        // What this write held is written again in memory, and so is everything after it.
        open_in_memory(e.what());
        continue;
      }
      if (e.busy()) continue;  // the other window held the file longer than the time-out
      log_line(std::string("could not ") + what + ": " + e.what());
      return;
    }
  }
  log_line(std::string("gave up trying to ") + what);
}

fs::path LocalStoreBackend::files_dir(std::int64_t customer) const {
  return file_.parent_path() / local_store::FILES_FOLDER / std::to_string(customer);
}
