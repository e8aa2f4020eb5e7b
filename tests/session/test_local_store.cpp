// The local store on real SQLite files in a temporary folder: what it keeps per customer, and how
// it comes through damaged, newer, unwritable and full files, a second process and a kill.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include "session/local_store.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#endif

namespace fs = std::filesystem;
using local_store::Mode;

namespace {

// The time is the same for each message, so two with one id differ only in body or sender, and
// order can be checked by id alone.
Json message(std::int64_t id, const std::string& body, const std::string& sender = "ai") {
  return Json{
      {"id", id}, {"sender", sender}, {"body", body}, {"created_at", "2027-01-01T09:00:00"}};
}

// Throws for a message without an id, so one that slipped into the store would fail the test.
std::vector<std::int64_t> ids_of(const std::vector<Json>& messages) {
  std::vector<std::int64_t> out;
  for (const Json& m : messages) out.push_back(m.at("id").get<std::int64_t>());
  return out;
}

// Runs a read and waits for its answer on this (the UI) thread.
template <class T, class Start>
T read(Start start) {
  // Tells "no answer yet" apart from an answer that is itself empty.
  std::optional<T> result;
  // Declared after the result, so it goes first; the callback writes to the result by reference.
  QObject context;
  start(&context, [&](T value) { result = std::move(value); });
  // qWaitFor runs the event loop while it waits, which an answer posted to this thread needs.
  // After ten seconds the failure is recorded and a default value returned, so the rest of the
  // test still runs.
  EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
  return result.value_or(T{});
}

// The default limit of 500 is above the 300 messages of the full disk test. A test that may store
// more must pass its own limit, or it would count too few.
local_store::StoredConversation conversation(LocalStore& store, std::int64_t customer,
                                             int newest = 500) {
  return read<local_store::StoredConversation>(
      [&](QObject* c, auto done) { store.load_conversation(customer, newest, c, done); });
}

// An optional inside read's own optional: the outer one says that the answer came, the inner one
// that there is a draft. An empty result here means no draft, or a timeout that read has already
// reported.
std::optional<local_store::Draft> draft(LocalStore& store, std::int64_t customer) {
  return read<std::optional<local_store::Draft>>(
      [&](QObject* c, auto done) { store.load_draft(customer, c, done); });
}

std::vector<local_store::OutboxItem> outbox(LocalStore& store, std::int64_t customer) {
  return read<std::vector<local_store::OutboxItem>>(
      [&](QObject* c, auto done) { store.load_outbox(customer, c, done); });
}

// Memory and Off end the wait as well as Disk does, so true says only that opening is over, and a
// test that needs the disk has to check the mode itself.
bool wait_open(LocalStore& store) {
  return QTest::qWaitFor([&] { return store.mode() != Mode::Opening; }, 10000);
}

// What SQLite itself says of the file, through a connection of the test's own.
std::string integrity(const fs::path& file) {
  std::string out;
  {
    // A connection name of its own keeps this apart from other connections. The braces destroy the
    // query and the database handle before removeDatabase, as Qt requires of a connection being
    // removed.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    db.setDatabaseName(QString::fromStdString(file.string()));
    if (!db.open()) return "cannot open";
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA integrity_check")))
      return q.lastError().text().toStdString();
    while (q.next()) out += q.value(0).toString().toStdString();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("check"));
  return out;
}

int schema_version(const fs::path& file) {
  // Stays -1 if the file cannot be opened or read, which differs from the 0 that SQLite reports
  // for a file whose version was not set.
  int v = -1;
  {
    QSqlDatabase db =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("version"));
    db.setDatabaseName(QString::fromStdString(file.string()));
    if (db.open()) {
      QSqlQuery q(db);
      if (q.exec(QStringLiteral("PRAGMA user_version")) && q.next()) v = q.value(0).toInt();
    }
  }
  QSqlDatabase::removeDatabase(QStringLiteral("version"));
  return v;
}

// Binary mode keeps the bytes as they are, so two results can be compared to show that a file was
// not touched. A file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LocalStoreTest : public ::testing::Test {
 protected:
  // gtest makes a new fixture for each test, so each has its own empty folder. Stores declared in
  // a test's body are closed before the folder is removed.
  QTemporaryDir tmp;
  fs::path dir() const { return fs::path(tmp.path().toStdString()); }
  fs::path file() const { return dir() / local_store::FILE_NAME; }
};

TEST_F(LocalStoreTest, KeepsEachCustomersConversationApartAndTheServersCopyWins) {
  {
    // Closed at the end of the block, so what is read afterwards must have come from the file.
    LocalStore store(file());
    ASSERT_TRUE(wait_open(store));
    EXPECT_EQ(store.mode(), Mode::Disk);
    // The record without an id is not kept: the ids read back later are only 1, 2 and 3.
    store.save_messages(
        7, {message(1, "hello", "customer"), message(2, "hi"), Json{{"body", "no id"}}});
    // Saving merges by id. Message 2 takes the new body and message 1 stays, though it is not in
    // this list.
    store.save_messages(7, {message(3, "more"), message(2, "hi, edited")});
    store.save_messages(8, {message(1, "someone else's")});
    store.save_notes(
        7, {{2, "Missed call", "2027-01-01T09:01:00"}, {3, "Call ended", "2027-01-01T09:02:00"}});
  }
  LocalStore store(file());  // what a restart finds
  ASSERT_TRUE(wait_open(store));
  local_store::StoredConversation seven = conversation(store, 7);
  EXPECT_EQ(ids_of(seven.messages), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(seven.messages[1].at("body"), "hi, edited");
  ASSERT_EQ(seven.notes.size(), 2u);
  EXPECT_EQ(seven.notes[0].text, "Missed call");
  EXPECT_EQ(seven.notes[1].after_id, 3);
  EXPECT_EQ(ids_of(conversation(store, 8).messages), (std::vector<std::int64_t>{1}));
  EXPECT_TRUE(conversation(store, 9).messages.empty());
  // The limit counts from the newest end: of 1, 2 and 3 it leaves out 1.
  EXPECT_EQ(ids_of(conversation(store, 7, 2).messages), (std::vector<std::int64_t>{2, 3}))
      << "the newest, oldest first";

  // The server's whole conversation: a message it no longer has goes; another customer's stays.
  store.replace_messages(7,
                         {message(1, "hello", "customer"), message(3, "more"), message(4, "new")},
                         "2027-01-01T21:24:00");
  // Message 2 is missing from the new list and goes, where save_messages would have left it.
  seven = conversation(store, 7);
  EXPECT_EQ(ids_of(seven.messages), (std::vector<std::int64_t>{1, 3, 4}));
  EXPECT_EQ(seven.last_updated, "2027-01-01T21:24:00");
  EXPECT_EQ(ids_of(conversation(store, 8).messages), (std::vector<std::int64_t>{1}));
}

TEST_F(LocalStoreTest, DraftFilesAreCopiedInSoTheOriginalMayGo) {
  const fs::path original = dir() / "invoice.pdf";
  std::ofstream(original, std::ios::binary) << "%PDF-1.4 the invoice";
  const fs::path big = dir() / "too_big.bin";
  {
    // Writing one byte at this offset gives the file its length without writing all the bytes
    // before it.
    std::ofstream out(big, std::ios::binary);
    out.seekp(local_store::MAX_TRAY_FILE_BYTES);
    out.put('x');  // one byte past the limit
  }
  LocalStore store(file());
  ASSERT_TRUE(wait_open(store));
  // Saved twice with the same paths, as happens while a draft is being typed; the second save must
  // still leave one copy under its plain name.
  store.save_draft(7, "Please check the attached invoice", {original.string(), big.string()});
  store.save_draft(7, "Please check the attached invoice",
                   {original.string(), big.string()});  // a later save
  // The saves are queued, and the copy must be made before its source is removed on the next line.
  store.flush();
  fs::remove(original);

  std::optional<local_store::Draft> d = draft(store, 7);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->text, "Please check the attached invoice");
  ASSERT_EQ(d->files.size(), 2u);
  const fs::path copy = d->files[0];
  EXPECT_EQ(copy.filename(), "invoice.pdf");
  EXPECT_TRUE(copy.string().find(local_store::FILES_FOLDER) != std::string::npos) << copy;
  EXPECT_EQ(slurp(copy), "%PDF-1.4 the invoice");
  EXPECT_EQ(d->files[1], big.string()) << "too large to copy: the tray's own file is kept";
  EXPECT_FALSE(draft(store, 8)) << "another customer has no draft";

  // The file taken out of the tray goes from the folder too; an empty draft is none.
  store.save_draft(7, "text only", {});
  // A look at the folder itself needs the flush. A read through the store does not: the draft
  // below is gone right after clear_draft.
  store.flush();
  EXPECT_FALSE(fs::exists(copy));
  store.clear_draft(7);
  EXPECT_FALSE(draft(store, 7));
}

TEST_F(LocalStoreTest, PreviewsStayWithinTheirBoundOldestOutFirst) {
  LocalStore store(file());
  ASSERT_TRUE(wait_open(store));
  // A quarter of the bound, so four previews fit exactly. Six are stored, so 0 and 1 must go and 2
  // to 5 stay. Eviction goes by the time of storing, and equal times would leave it open which
  // ones go.
  const int chunk = static_cast<int>(local_store::PREVIEW_CACHE_BYTES / 4);
  for (int i = 0; i < 6; ++i) {
    // Each preview is filled with its own letter, so a mix-up between addresses would show and not
    // only a missing one.
    store.save_preview(7, "https://crm.example/img/" + std::to_string(i),
                       QByteArray(chunk, char('a' + i)));
    store.flush();
    QTest::qWait(2);  // distinct times of storing
  }
  const auto preview = [&](int i) {
    return read<std::optional<QByteArray>>([&](QObject* c, auto done) {
      store.load_preview(7, "https://crm.example/img/" + std::to_string(i), c, done);
    });
  };
  EXPECT_FALSE(preview(0));
  EXPECT_FALSE(preview(1));
  for (int i = 2; i < 6; ++i) {
    std::optional<QByteArray> p = preview(i);
    ASSERT_TRUE(p) << i;
    EXPECT_EQ(p->size(), chunk);
    EXPECT_EQ(p->at(0), char('a' + i));
  }
}

TEST_F(LocalStoreTest, OutboxKeepsTheOrderWrittenAndSignOutTakesOnlyThatCustomer) {
  LocalStore store(file());
  ASSERT_TRUE(wait_open(store));
  // Builds a text item with its kind left at the default; the upload below changes that field on
  // its copy.
  const auto queued = [](std::int64_t customer, const char* id, const char* text, int attempts,
                         std::int64_t since_id) {
    local_store::OutboxItem item;
    item.local_id = id;
    item.customer_id = customer;
    item.text = text;
    item.idempotency_key = std::string("key-") + id;
    item.created_at = "2027-01-01T09:00:00";
    item.attempts = attempts;
    item.since_id = since_id;
    return item;
  };
  store.save_outbox_item(7, queued(7, "a", "first", 0, 40));
  local_store::OutboxItem upload = queued(7, "b", "", 0, 40);
  upload.kind = OutboxKind::Upload;
  upload.file_path = "/tmp/x.png";
  upload.mime = "image/png";
  store.save_outbox_item(7, upload);
  store.save_outbox_item(7, queued(7, "c", "third", 0, 41));
  // The same local id updates the stored item in place. It keeps its first position, ahead of "c",
  // and only the attempts change from 0 to 2.
  store.save_outbox_item(7, queued(7, "a", "first", 2, 40));  // an attempt counted
  store.remove_outbox_item(7, "b");
  store.save_outbox_item(8, queued(8, "z", "other", 0, 0));
  // Of the three items written for this customer the upload was removed, and the item of customer
  // 8 must not appear.
  std::vector<local_store::OutboxItem> items = outbox(store, 7);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].local_id, "a");
  EXPECT_EQ(items[0].attempts, 2);
  EXPECT_EQ(items[0].idempotency_key, "key-a");
  EXPECT_EQ(items[0].since_id, 40);
  EXPECT_EQ(items[1].text, "third");
  EXPECT_EQ(items[1].since_id, 41);

  // From here on customer 7 gets something of each kind, including a draft file that is copied to
  // disk, so that signing out has to clear more than table rows.
  const fs::path original = dir() / "shot.png";
  std::ofstream(original) << "png";
  store.save_messages(7, {message(1, "hi")});
  store.save_notes(7, {{1, "Missed call", "2027-01-01T09:01:00"}});
  store.save_draft(7, "typed", {original.string()});
  store.save_preview(7, "https://crm.example/p", QByteArray("img"));
  store.save_messages(8, {message(1, "theirs")});
  store.remove_customer(7);
  store.flush();
  const local_store::StoredConversation gone = conversation(store, 7);
  EXPECT_TRUE(gone.messages.empty());
  EXPECT_TRUE(gone.notes.empty());
  EXPECT_FALSE(draft(store, 7));
  EXPECT_TRUE(outbox(store, 7).empty());
  // The copied draft files lie in a folder named after the customer, and it must go as well, not
  // just the rows that point to it.
  EXPECT_FALSE(fs::exists(dir() / local_store::FILES_FOLDER / "7"));
  EXPECT_EQ(outbox(store, 8).size(), 1u);
  EXPECT_EQ(conversation(store, 8).messages.size(), 1u);
}

#if !defined(_WIN32)
TEST_F(LocalStoreTest, OnlyTheUserCanReadTheFiles) {
  ::umask(0022);
  // Under the umask set above, a new file would normally come out as 0644, so the 0600 checked
  // below has to be the store's own doing.
  LocalStore store(file());
  ASSERT_TRUE(wait_open(store));
  store.save_messages(7, {message(1, "private")});
  store.flush();
  // SQLite keeps recent writes in the -wal file, so it holds the same private text and needs the
  // same mode. The store must still be open here, because closing the last connection normally
  // removes both side files.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    struct stat st {};
    const std::string path = file().string() + suffix;
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask leaves out the file type bits that stat puts in the same field.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
  }
}
#endif

// One way to spoil a closed store file. A plain function pointer is enough, as the lambdas capture
// nothing.
struct Damage {
  const char* name;
  void (*apply)(const fs::path& file);
};
// gtest finds this by the argument's type and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second Test base
// beside the one from the fixture.
class DamagedFile : public LocalStoreTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedFile, IsMovedAsideWithTheDateAndTheStoreStartsAfresh) {
  {
    LocalStore store(file());
    ASSERT_TRUE(wait_open(store));
    std::vector<Json> many;
    // About 120,000 bytes of text, so the file is long enough for the cut in half and the
    // overwritten pages to hit stored data.
    for (int i = 1; i <= 400; ++i) many.push_back(message(i, std::string(300, 'm')));
    store.save_messages(7, many);
  }
  // Leave nothing in the WAL: the damage is to the main file.
  for (const char* side : {"-wal", "-shm"}) fs::remove(file().string() + side);
  GetParam().apply(file());
  // Taken before the store opens the file again, to compare with the copy that is moved aside.
  const std::string damaged = slurp(file());

  LocalStore store(file());
  QSignalSpy modes(&store, &LocalStore::mode_changed);
  ASSERT_TRUE(wait_open(store));
  EXPECT_EQ(store.mode(), Mode::Disk);
  store.save_messages(7, {message(1, "from the server again")});
  // Only the new message is there: none of the 400 earlier ones is carried over from the damaged
  // file.
  EXPECT_EQ(ids_of(conversation(store, 7).messages), (std::vector<std::int64_t>{1}));
  std::vector<fs::path> aside;
  // Matching both the prefix and the extension counts database files only, so a side file moved
  // along with it would not be counted.
  for (const auto& e : fs::directory_iterator(dir()))
    if (e.path().filename().string().rfind("velto_store.damaged-", 0) == 0 &&
        e.path().extension() == ".sqlite")
      aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  // velto_store.damaged-YYYYMMDD-HHMMSS.sqlite
  EXPECT_EQ(aside[0].filename().string().size(),
            std::string("velto_store.damaged-20270102-020409.sqlite").size());
  EXPECT_EQ(slurp(aside[0]), damaged) << "kept as it was";
  EXPECT_EQ(integrity(file()), "ok");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DamagedFile,
    ::testing::Values(Damage{"Garbage",
                             [](const fs::path& f) {
                               // Replaces the whole content, the SQLite header included, so the
                               // file is no longer recognisable as a database.
                               std::ofstream(f, std::ios::binary | std::ios::trunc)
                                   << std::string(8192, '\x5a');
                             }},
                      Damage{"TruncatedToHalf",
                             [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); }},
                      Damage{"PagesOverwritten",
                             [](const fs::path& f) {
                               // Opening for both reading and writing keeps the existing content;
                               // writing alone would empty the file first.
                               std::fstream io(f, std::ios::binary | std::ios::in | std::ios::out);
                               // Spares the first 8192 bytes and overwrites bytes 8192 to 20479.
                               // The header stays intact, so the damage can be found only by
                               // looking further into the file.
                               io.seekp(4096 * 2);
                               const std::string junk(4096 * 3, '\x7f');
                               io.write(junk.data(), static_cast<std::streamsize>(junk.size()));
                             }}),
    [](const auto& info) { return std::string(info.param.name); });

// A file of the first version (notes without a sender) is brought up to date in place: its notes
// load as the chat's own lines, and the notes written after it keep their sender.
TEST_F(LocalStoreTest, AnOlderFileKeepsItsNotesAndTakesNotesWithASender) {
  {
    LocalStore store(file());
    ASSERT_TRUE(wait_open(store));
  }
  {
    // The notes table as the first version made it.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
    // The current store has just made this file, so the other tables are already there and only
    // the notes table has to be taken back to its older form.
    db.setDatabaseName(QString::fromStdString(file().string()));
    ASSERT_TRUE(db.open());
    // The statements run in order, and the last one sets the version back to 1; without it the
    // file would still claim the current layout.
    QSqlQuery q(db);
    for (const char* sql :
         {"DROP TABLE notes",
          "CREATE TABLE notes (customer_id INTEGER NOT NULL, seq INTEGER NOT NULL, after_id "
          "INTEGER NOT NULL, text TEXT NOT NULL, created_at TEXT NOT NULL, PRIMARY KEY "
          "(customer_id, seq))",
          "INSERT INTO notes VALUES (7, 0, 2, 'Missed call', '2027-01-01T09:01:00')",
          "PRAGMA user_version=1"})
      ASSERT_TRUE(q.exec(QString::fromLatin1(sql))) << q.lastError().text().toStdString();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("older"));
  {
    LocalStore store(file());
    ASSERT_TRUE(wait_open(store));
    ASSERT_EQ(store.mode(), Mode::Disk);
    const local_store::StoredConversation old = conversation(store, 7);
    ASSERT_EQ(old.notes.size(), 1u);
    EXPECT_EQ(old.notes[0].text, "Missed call");
    EXPECT_EQ(old.notes[0].after_id, 2);
    // A note from before senders existed loads with an empty sender, not with a guessed one.
    EXPECT_EQ(old.notes[0].sender, "");
    // The old note is handed in again with the new ones. Three notes are read back later, not
    // four, so saving the list does not append to what is stored.
    store.save_notes(7, {old.notes[0],
                         {2, "What is GSTR-1?", "2027-01-01T09:05:00", "customer"},
                         {2, "Outside our scope.", "2027-01-01T09:05:00", "support"}});
  }
  // Read after the store has closed, and on the file itself, so it shows that the upgrade was
  // written down.
  EXPECT_EQ(schema_version(file()), local_store::SCHEMA_VERSION);
  LocalStore store(file());
  ASSERT_TRUE(wait_open(store));
  const local_store::StoredConversation now = conversation(store, 7);
  // All three notes follow message 2, and the last two also share a time, so their order can come
  // only from their place in the saved list.
  ASSERT_EQ(now.notes.size(), 3u);
  EXPECT_EQ(now.notes[0].sender, "");
  EXPECT_EQ(now.notes[1].sender, "customer");
  EXPECT_EQ(now.notes[1].text, "What is GSTR-1?");
  EXPECT_EQ(now.notes[2].sender, "support");
  EXPECT_EQ(integrity(file()), "ok");
}

TEST_F(LocalStoreTest, ANewerClientsFileIsLeftAloneAndTheStoreRunsWithoutIt) {
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
    db.setDatabaseName(QString::fromStdString(file().string()));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE future (x)")));
    // One above the version this client knows, the smallest step that makes the file a newer one.
    ASSERT_TRUE(
        q.exec(QStringLiteral("PRAGMA user_version=%1").arg(local_store::SCHEMA_VERSION + 1)));
  }
  QSqlDatabase::removeDatabase(QStringLiteral("newer"));
  // Taken after the test's own connection has closed, so nothing of it is still waiting to be
  // written.
  const std::string before = slurp(file());

  // Held by pointer so that the store can be closed in the middle of the test, before the file is
  // compared.
  auto store = std::make_unique<LocalStore>(file());
  QSignalSpy modes(store.get(), &LocalStore::mode_changed);
  ASSERT_TRUE(wait_open(*store));
  // Off differs from Memory: saves are dropped and reads answer with nothing, as the next lines
  // check.
  EXPECT_EQ(store->mode(), Mode::Off);
  store->save_messages(7, {message(1, "not kept")});
  store->save_draft(7, "not kept", {});
  EXPECT_TRUE(conversation(*store, 7).messages.empty());
  EXPECT_FALSE(draft(*store, 7));
  // Lets a mode change that is still queued for this thread arrive before the signals are counted.
  QCoreApplication::processEvents();
  ASSERT_EQ(modes.count(), 1) << "said once";
  // The second argument is the text that goes with the change, and it must say something.
  EXPECT_FALSE(modes.at(0).at(1).toString().isEmpty());
  store.reset();
  EXPECT_EQ(slurp(file()), before);
  EXPECT_EQ(schema_version(file()), local_store::SCHEMA_VERSION + 1);
}

TEST_F(LocalStoreTest, AnUnwritableFolderKeepsTheSessionInMemory) {
  // A file where the folder should be: no user, root included, can make the folder.
  std::ofstream(dir() / "not_a_folder") << "x";
  // The parent of this path is a regular file, so the database cannot be created there, whatever
  // the user's rights.
  LocalStore store(dir() / "not_a_folder" / local_store::FILE_NAME);
  QSignalSpy modes(&store, &LocalStore::mode_changed);
  ASSERT_TRUE(wait_open(store));
  EXPECT_EQ(store.mode(), Mode::Memory);
  store.save_messages(7, {message(1, "shown"), message(2, "kept")});
  store.save_draft(7, "still typed", {});
  // In memory the store still takes writes and answers reads through the same calls, so its
  // callers need no second path.
  EXPECT_EQ(ids_of(conversation(store, 7).messages), (std::vector<std::int64_t>{1, 2}));
  const std::optional<local_store::Draft> typed = draft(store, 7);
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->text, "still typed");
  QCoreApplication::processEvents();
  ASSERT_EQ(modes.count(), 1);
  EXPECT_TRUE(modes.at(0).at(1).toString().contains(QStringLiteral("can't save")));
}

#if !defined(_WIN32)
TEST_F(LocalStoreTest, AFullDiskMidSessionMovesToMemoryWithoutLosingTheWrite) {
  LocalStore store(file());
  QSignalSpy modes(&store, &LocalStore::mode_changed);
  ASSERT_TRUE(wait_open(store));
  ASSERT_EQ(store.mode(), Mode::Disk);
  store.save_messages(7, {message(1, "before")});
  // The first message has to be in the files before their sizes are measured, or the limit would
  // be set from sizes still about to change.
  store.flush();

  // The file may grow no further: writes past its size fail as on a full disk.
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // By default this signal ends the process when a write passes the limit. Ignored, the write
  // fails with an error that the store can handle.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  // The limit applies to each file separately, so it is based on the largest one in the folder,
  // side files included.
  std::uintmax_t largest = 0;
  for (const auto& e : fs::directory_iterator(dir()))
    largest = std::max(largest, fs::file_size(e.path()));
  struct rlimit small = old;
  // Only the soft limit is lowered; the hard one stays, so the process may raise it again without
  // special rights.
  small.rlim_cur = largest + 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<Json> big;
  // 299 messages of 2000 characters, about 598,000 bytes in one save, against 1024 bytes of room
  // above the largest file.
  for (int i = 2; i <= 300; ++i) big.push_back(message(i, std::string(2000, 'b')));
  store.save_messages(7, big);
  // Comes after the refused save, to show that later writes also land in memory.
  store.save_messages(7, {message(301, "after")});
  store.flush();
  ::setrlimit(RLIMIT_FSIZE, &old);
  // The limit and the handler belong to the whole process, so both are put back before the checks,
  // which touch the disk again.
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(store.mode(), Mode::Memory);
  const auto ids = ids_of(conversation(store, 7).messages);
  ASSERT_EQ(ids.size(), 300u) << "the refused write and the ones after it are all there";
  // The 300 are messages 2 to 300 and 301. Message 1 went to the disk before the change, and the
  // store in memory does not bring it along.
  EXPECT_EQ(ids.front(), 2);
  EXPECT_EQ(ids.back(), 301);
  QCoreApplication::processEvents();
  // The spy was set before the store had opened, so it may also hold the change to Disk; only the
  // changes to Memory are counted.
  int memory_reports = 0;
  for (const auto& args : modes)
    if (args.at(0).value<local_store::Mode>() == Mode::Memory) ++memory_reports;
  EXPECT_EQ(memory_reports, 1) << "one warning";
  EXPECT_EQ(integrity(file()), "ok") << "the file is left sound";
}
#endif

TEST_F(LocalStoreTest, TwoStoresAndAnotherProcessShareOneFile) {
  LocalStore a(file());
  LocalStore b(file());
  ASSERT_TRUE(wait_open(a));
  ASSERT_TRUE(wait_open(b));
  QProcess writer;
  // The arguments are the file, customer 9 and a count of 20. The 1000 messages expected for that
  // customer below come to 50 for each of the 20.
  writer.start(QStringLiteral(VELTO_STORE_WRITER), {QString::fromStdString(file().string()),
                                                    QStringLiteral("9"), QStringLiteral("20")});
  ASSERT_TRUE(writer.waitForStarted());
  // Runs while the other process is writing, so three writers compete for the lock on one file.
  for (int i = 1; i <= 200; ++i) {
    a.save_messages(7, {message(i, "from a")});
    b.save_messages(8, {message(i, "from b")});
    if (i % 50 == 0) b.save_draft(8, "typed in b " + std::to_string(i), {});
  }
  // Each store is read through the other one below, and neither knows of the writes still queued
  // in the other, so both must be flushed first.
  a.flush();
  b.flush();
  ASSERT_TRUE(writer.waitForFinished(60000));
  EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
  // Having to wait for another writer's lock must not be taken for a broken disk and move the
  // store to memory.
  EXPECT_EQ(a.mode(), Mode::Disk);
  EXPECT_EQ(b.mode(), Mode::Disk);
  EXPECT_EQ(conversation(b, 7, 1000).messages.size(), 200u) << "b reads what a wrote";
  EXPECT_EQ(conversation(a, 8, 1000).messages.size(), 200u);
  EXPECT_EQ(conversation(a, 9, 2000).messages.size(), 1000u) << "and what the other process wrote";
  const std::optional<local_store::Draft> typed = draft(a, 8);
  ASSERT_TRUE(typed);
  // The draft was saved at 50, 100, 150 and 200; the last one wins.
  EXPECT_EQ(typed->text, "typed in b 200");
  EXPECT_EQ(integrity(file()), "ok");
}

TEST_F(LocalStoreTest, AKillAtAnyMomentLeavesASoundFile) {
  // Several kills at different points of the writer's loop.
  for (int delay_ms : {0, 7, 23, 61, 150}) {
    QProcess writer;
    // Without the count the writer goes on until it is killed, so the kill finds it still at work.
    writer.start(QStringLiteral(VELTO_STORE_WRITER),
                 {QString::fromStdString(file().string()), QStringLiteral("9")});
    ASSERT_TRUE(writer.waitForStarted());
    // The first output says that a batch is stored. Without this wait, the round with no delay
    // could kill the writer before it had written anything.
    ASSERT_TRUE(writer.waitForReadyRead(20000)) << "the writer never got its first batch in";
    QTest::qWait(delay_ms);
    writer.kill();  // SIGKILL: no chance to finish a write
    ASSERT_TRUE(writer.waitForFinished(10000));
    // A writer that had ended by itself would make the round prove nothing, so a normal exit fails
    // the test.
    ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << "killed mid-loop, not finished";

    EXPECT_EQ(integrity(file()), "ok") << "after a kill " << delay_ms << " ms in";
    // Closed at the end of the round, before the next writer starts on the file.
    LocalStore store(file());
    ASSERT_TRUE(wait_open(store));
    EXPECT_EQ(store.mode(), Mode::Disk) << "opened as it is, not moved aside";
    // At least the batch that the writer reported must have survived; how many more there are
    // depends on when the kill came.
    EXPECT_GE(conversation(store, 9, 100000).messages.size(), 50u);
  }
  // Checked after the last round: a file set aside in any of them would still be in the folder.
  for (const auto& e : fs::directory_iterator(dir()))
    EXPECT_EQ(e.path().filename().string().find("damaged"), std::string::npos) << e.path();
}

}  // namespace
