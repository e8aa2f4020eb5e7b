/*
 * Saves preferences to a JSON file and reads them back through a second object on the same path,
 * which plays the part of a restart. The tests also cover content that can't be used, a save that
 * fails and two live objects sharing one file. Each test works in a temporary folder of its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/user_prefs.h"

namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path dir = fs::temp_directory_path() / ("velto-prefs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // The folder name can repeat between runs, so whatever an interrupted run left is cleared first.
  TempDir() { fs::remove_all(dir); fs::create_directories(dir); }
  // The error_code overload keeps a failed removal from throwing out of the destructor, which
  // would end the test program.
  ~TempDir() { std::error_code ec; fs::remove_all(dir, ec); }
};

// The unnamed stream closes at the end of the statement, so the text is on disk before a
// Preferences object opens the file.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

}  // namespace

TEST(UserPrefs, ValuesSurviveARestartAndUnknownKeysAreKept) {
  TempDir t;
  const fs::path file = t.dir / "preferences.json";
  write(file, R"({"from_a_newer_build": [1, 2], "notify_sound": true})");
  {
    user_prefs::Preferences p(file);
    EXPECT_TRUE(p.set(user_prefs::NOTIFY_SOUND, false));
    EXPECT_TRUE(p.set(user_prefs::TEXT_SCALE, 150));
    EXPECT_TRUE(p.set(user_prefs::CALL_INPUT_DEVICE, "USB Headset"));
  }
  user_prefs::Preferences again(file);
  // The fallback is the opposite of the stored value, so a lost key can't pass as a saved one.
  EXPECT_FALSE(again.get_bool(user_prefs::NOTIFY_SOUND, true));
  EXPECT_EQ(again.get_int(user_prefs::TEXT_SCALE, 100), 150);
  EXPECT_EQ(again.get_string(user_prefs::CALL_INPUT_DEVICE), "USB Headset");
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("from_a_newer_build"), std::string::npos);
  EXPECT_FALSE(fs::exists(t.dir / "preferences.json.tmp"));
}

TEST(UserPrefs, DamagedOrWrongTypedValuesReadAsDefaults) {
  TempDir t;
  struct Row { const char* name; const char* text; };
  for (const Row& row : {Row{"not json", "{oops"}, Row{"array", "[true]"}, Row{"wrong types",
                         R"({"notify_flash": "yes", "text_scale_percent": 1.5, "call_output_device": 7})"}}) {
    SCOPED_TRACE(row.name);
    const fs::path file = t.dir / "preferences.json";
    write(file, row.text);
    user_prefs::Preferences p(file);
    EXPECT_TRUE(p.get_bool(user_prefs::NOTIFY_FLASH, true));
    // 1.5 is a number but no integer: the result must be the fallback 100, not a truncated 1.
    EXPECT_EQ(p.get_int(user_prefs::TEXT_SCALE, 100), 100);
    EXPECT_EQ(p.get_string(user_prefs::CALL_OUTPUT_DEVICE, "default"), "default");
  }
}

TEST(UserPrefs, AnUnwritableFolderKeepsTheValueForThisRun) {
  TempDir t;
  const fs::path blocker = t.dir / "not-a-folder";
  write(blocker, "x");
  // The parent of this path is a regular file, so the save fails whatever rights the test runs
  // with.
  user_prefs::Preferences p(blocker / "preferences.json");
  EXPECT_FALSE(p.set(user_prefs::NOTIFY_POPUP, false));
  EXPECT_FALSE(p.get_bool(user_prefs::NOTIFY_POPUP, true));
}

TEST(UserPrefs, TwoInstancesNeverDropEachOthersKeys) {
  TempDir t;
  const fs::path file = t.dir / "preferences.json";
  // Both objects exist before either saves, so one that wrote back only the keys it started with
  // would erase the other's.
  user_prefs::Preferences calls(file), notifications(file);
  EXPECT_TRUE(calls.set(user_prefs::CALL_INPUT_DEVICE, "USB Headset"));
  EXPECT_TRUE(notifications.set(user_prefs::NOTIFY_SOUND, false));
  user_prefs::Preferences again(file);
  EXPECT_EQ(again.get_string(user_prefs::CALL_INPUT_DEVICE), "USB Headset");
  EXPECT_FALSE(again.get_bool(user_prefs::NOTIFY_SOUND, true));
}
