// The saved sign-in file: its exact bytes, reading foreign or damaged files, and saving.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "core_test_env.h"
#include "core/platform.h"
#include "core/session_store.h"

namespace fs = std::filesystem;
using core_test::read_file;
using core_test::write_file;
using namespace std::chrono;

namespace {

// sys_days counts from the epoch in UTC, so the result does not depend on the machine's time zone
// and matches the +00:00 in the expected files.
system_clock::time_point at(int y, unsigned mo, unsigned d, int h, int mi, int s, int us) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + microseconds{us};
}

// Puts the platform's line ending between the lines but not after the last, since the saved file
// has no final line break.
std::string lines(std::vector<std::string> ls) {
  std::string out;
  for (std::size_t i = 0; i < ls.size(); ++i) {
    if (i) out += platform::text_line_end();
    out += ls[i];
  }
  return out;
}

// Points APPDATA at a temporary folder, so saving and loading work on file() and not on a real
// sign-in. guard is a member and therefore exists before SetUp() changes the variable; keep it
// declared before dir, so that it is also destroyed after it.
class SessionStore : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_env("APPDATA", dir.path().string()); }
  fs::path file() const { return dir / "VeltoSupport/customer_session.json"; }

  core_test::EnvGuard guard{core_test::settings_variables()};
  core_test::TempDir dir;
};

}  // namespace

// The id argument wins over the customer's id (42 over 7), and an id of 0 counts as none, giving
// null. An empty serial falls back to velto_serial. The identifier is trimmed, including the
// no-break space and the ideographic space of the third row, while other customer values keep
// their type, such as a numeric phone.
TEST(SessionEncoding, FileBytes) {
  struct Row {
    const char* name;
    std::string identifier;
    std::optional<std::int64_t> user_id;
    std::optional<Json> customer;
    // The time is passed in, which keeps saved_at predictable. Its fraction has six digits, so one
    // microsecond gives .000001, and is left out when it is 0.
    system_clock::time_point when;
    std::string want;
  };
  const std::vector<Row> rows = {
      {"typed identifier, customer's id, accented name, serial fallback",
       "  ABC-123 \t",
       std::nullopt,
       Json{{"id", 7}, {"name", "Zoë Müller"}, {"email", "zoe@example.com"}, {"phone", "+971 50"},
            {"serial", ""}, {"velto_serial", "SR-9"}},
       at(2025, 3, 4, 9, 5, 0, 123456),
       lines({"{", R"(  "identifier": "ABC-123",)", R"(  "user_id": 7,)", R"(  "name": "Zo\u00eb M\u00fcller",)",
              R"(  "email": "zoe@example.com",)", R"(  "phone": "+971 50",)", R"(  "serial": "SR-9",)",
              R"(  "saved_at": "2025-03-04T09:05:00.123456+00:00")", "}"})},
      {"picked account, no customer, microseconds 0",
       "",
       42,
       std::nullopt,
       at(2025, 3, 4, 9, 5, 0, 0),
       lines({"{", R"(  "identifier": "",)", R"(  "user_id": 42,)", R"(  "name": null,)", R"(  "email": null,)",
              R"(  "phone": null,)", R"(  "serial": null,)", R"(  "saved_at": "2025-03-04T09:05:00+00:00")", "}"})},
      {"argument id wins, beyond U+FFFF, escapes, one microsecond",
       "\xC2\xA0user@example.com\xE3\x80\x80",
       42,
       Json{{"id", 7}, {"name", "Ana \"😀\"\n"}, {"serial", "S-1"}, {"velto_serial", "SR-9"}},
       at(1999, 12, 31, 23, 59, 59, 1),
       lines({"{", R"(  "identifier": "user@example.com",)", R"(  "user_id": 42,)",
              R"(  "name": "Ana \"\ud83d\ude00\"\n",)", R"(  "email": null,)", R"(  "phone": null,)",
              R"(  "serial": "S-1",)", R"(  "saved_at": "1999-12-31T23:59:59.000001+00:00")", "}"})},
      {"no id anywhere, id 0 argument, values copied as sent",
       "x",
       0,
       Json{{"id", 0}, {"name", nullptr}, {"phone", 971501234567}, {"serial", nullptr}},
       at(2024, 2, 29, 0, 0, 0, 500000),
       lines({"{", R"(  "identifier": "x",)", R"(  "user_id": null,)", R"(  "name": null,)", R"(  "email": null,)",
              R"(  "phone": 971501234567,)", R"(  "serial": null,)", R"(  "saved_at": "2024-02-29T00:00:00.500000+00:00")",
              "}"})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string got =
        session_store::encode_saved_login(session_store::make_saved_login(row.identifier, row.user_id, row.customer, row.when));
    EXPECT_EQ(got, row.want);
    for (unsigned char c : got) ASSERT_LT(c, 0x80) << "the file is ASCII only";
  }
}

TEST_F(SessionStore, SaveWritesTheRecordPrivatelyAndLoadReadsItBack) {
  session_store::save_login("  ABC-123  ", std::nullopt, Json{{"id", 5}, {"name", "Zoë"}});
  ASSERT_TRUE(fs::is_regular_file(file()));
  const std::string bytes = read_file(file());
  EXPECT_NE(bytes.back(), '\n');
  auto loaded = session_store::load_saved_login();
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)["identifier"], "ABC-123");
  EXPECT_EQ((*loaded)["user_id"], 5);
  EXPECT_EQ((*loaded)["name"], "Zoë");
  // Encoding the loaded record again must give the same bytes, which fails if loading reorders,
  // drops or converts a field.
  EXPECT_EQ(session_store::encode_saved_login(*loaded), bytes) << "fields in order, nothing lost";
  auto saved_at = (*loaded)["saved_at"].get<std::string>();
  // The save took the current time, so only the offset, the last six characters, can be compared.
  EXPECT_EQ(saved_at.substr(saved_at.size() - 6), "+00:00");
#ifndef _WIN32
  // Exact equality means that one extra permission for the group or others fails the test.
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
}

// Valid JSON that is not an object is treated like damaged JSON: the result is empty and nothing
// is thrown, so a bad file looks the same to the caller as having no saved sign-in.
TEST_F(SessionStore, LoadGivesNothingForForeignOrDamagedFiles) {
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"empty array", "[]"},
      {"number", "42"},
      {"string", "\"ABC\""},
      {"null", "null"},
      {"broken JSON", "{\"identifier\": \"ABC\""},
      {"empty file", ""},
      {"invalid UTF-8 in a string", "{\"identifier\": \"\xC3\x28\"}"},
      {"invalid UTF-8 outside strings", "\xFF{}"},
      {"two values", "{} {}"},
  };
  for (const auto& [name, bytes] : rows) {
    SCOPED_TRACE(name);
    write_file(file(), bytes);
    EXPECT_FALSE(session_store::load_saved_login().has_value());
  }
  // The file has to go first, because a folder cannot be created while a file holds that name.
  fs::remove(file());
  EXPECT_FALSE(session_store::load_saved_login().has_value()) << "no file";
  fs::create_directories(file());
  EXPECT_FALSE(session_store::load_saved_login().has_value()) << "a folder in its place";
}

TEST_F(SessionStore, LoadReturnsAnyObjectUnchanged) {
  write_file(file(), "{}");
  auto empty = session_store::load_saved_login();
  // An empty object is still a record, so it must differ from the empty result for a missing file.
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, Json::object());

  write_file(file(), R"({"user_id": "42", "zeta": [1, 2], "identifier": null, "extra": {"a": 1.5}})");
  auto odd = session_store::load_saved_login();
  ASSERT_TRUE(odd);
  // Keys stay in file order, with "zeta" before "identifier", and "42" stays a string; loading
  // does not apply the id rules used when saving.
  EXPECT_EQ(odd->dump(), R"({"user_id":"42","zeta":[1,2],"identifier":null,"extra":{"a":1.5}})");
}

TEST_F(SessionStore, SaveRecreatesADeletedFolderAndReplacesTheFile) {
  session_store::save_login("first", 1);
  // The folder exists after the first save, so removing it makes the second save create it again
  // by itself.
  fs::remove_all(dir / "VeltoSupport");
  session_store::save_login("second", 2);
  auto loaded = session_store::load_saved_login();
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)["identifier"], "second");
  EXPECT_EQ((*loaded)["user_id"], 2);
}

TEST_F(SessionStore, FailedSaveThrowsAndLeavesNoTemporaryFile) {
  // The inner folder keeps the outer one from being empty, so it cannot simply be replaced by a
  // file.
  fs::create_directories(file() / "occupied");  // a non-empty folder where the file should go
  EXPECT_THROW(session_store::save_login("x", 1), fs::filesystem_error);
  std::size_t entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(file().parent_path())) ++entries;
  // The one entry is the blocking folder itself; a leftover temporary file would make it two. The
  // iterator does not descend, so "occupied" is not counted.
  EXPECT_EQ(entries, 1u);
}

// Twelve threads save ten times each to the same path. Whichever save finishes last, the file must
// hold one complete record and not a mix of two.
TEST_F(SessionStore, OverlappingSavesLeaveOneWholeRecord) {
  std::set<std::string> written;
  std::vector<std::thread> threads;
  for (int i = 0; i < 12; ++i) {
    // The long padding makes each write bigger, so a torn or mixed file is more likely to show as
    // broken JSON or an unknown identifier.
    std::string id = "user-" + std::to_string(i) + std::string(2000, 'x');
    written.insert(id);
    threads.emplace_back([id, i] {
      // The id is i + 1 because 0 would be saved as no id.
      for (int k = 0; k < 10; ++k) session_store::save_login(id, i + 1);
    });
  }
  for (auto& t : threads) t.join();
  auto loaded = session_store::load_saved_login();
  ASSERT_TRUE(loaded) << "the file is whole";
  // The finishing order is not fixed, so any of the twelve identifiers is accepted.
  EXPECT_EQ(written.count((*loaded)["identifier"].get<std::string>()), 1u);
  std::size_t entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(file().parent_path())) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary files remain";

  session_store::save_login("final", 99);
  EXPECT_EQ((*session_store::load_saved_login())["identifier"], "final") << "the last save is what remains";
}

TEST_F(SessionStore, ClearDeletesAndIgnoresAMissingFile) {
  session_store::save_login("x", 1);
  session_store::clear_saved_login();
  EXPECT_FALSE(fs::exists(file()));
  // The file is already gone here, so signing out twice must not raise an error.
  EXPECT_NO_THROW(session_store::clear_saved_login());
  EXPECT_FALSE(session_store::load_saved_login().has_value());
}
