// Settings, .env files and install paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include "core/config.h"
#include "core_test_env.h"
#include "core/env_file.h"
#include "core/paths.h"
#include "core/platform.h"

namespace fs = std::filesystem;
using core_test::EnvGuard;
using core_test::read_file;
using core_test::TempDir;
using core_test::write_file;

namespace {

// The returned lookup owns a copy of the map. An absent name gives nullopt while a name mapped to
// "" gives an empty string; the phone rows depend on that difference.
config::EnvLookup lookup_in(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

struct SettingsRow {
  const char* name;
  std::map<std::string, std::string> env;
  config::Settings want;
};

// Starts from default-built Settings, so a row spells out only what differs from the defaults.
config::Settings with(std::function<void(config::Settings&)> f) {
  config::Settings s;
  f(s);
  return s;
}

}  // namespace

TEST(ReadSettings, DefaultsConversionsAndFallbacks) {
  const std::vector<SettingsRow> rows = {
      {"nothing set", {}, config::Settings{}},
      {"two trailing slashes", {{"CRM_BASE_URL", "http://127.0.0.1:8765//"}},
       with([](auto& s) { s.CRM_BASE_URL = "http://127.0.0.1:8765"; })},
      {"path prefix keeps inner slashes", {{"CRM_BASE_URL", "https://x.example/crm/v1/"}},
       with([](auto& s) { s.CRM_BASE_URL = "https://x.example/crm/v1"; })},
      {"only slashes become empty", {{"CRM_BASE_URL", "///"}}, with([](auto& s) { s.CRM_BASE_URL = ""; })},
      {"empty base URL stays empty", {{"CRM_BASE_URL", ""}}, with([](auto& s) { s.CRM_BASE_URL = ""; })},
      {"timeout with blanks and sign", {{"CRM_TIMEOUT", " +10 "}}, with([](auto& s) { s.CRM_TIMEOUT = 10; })},
      {"negative timeout passes", {{"CRM_TIMEOUT", "-5"}}, with([](auto& s) { s.CRM_TIMEOUT = -5; })},
      {"zero timeout passes", {{"CRM_TIMEOUT", "0"}}, with([](auto& s) { s.CRM_TIMEOUT = 0; })},
      {"poll fraction", {{"CRM_POLL_SECONDS", "2.5"}}, with([](auto& s) { s.CRM_POLL_SECONDS = 2.5; })},
      {"poll exponent", {{"CRM_POLL_SECONDS", "1e1"}}, with([](auto& s) { s.CRM_POLL_SECONDS = 10; })},
      {"poll leading dot, blanks", {{"CRM_POLL_SECONDS", "\t.5 "}}, with([](auto& s) { s.CRM_POLL_SECONDS = 0.5; })},
      {"poll trailing dot", {{"CRM_POLL_SECONDS", "5."}}, with([](auto& s) { s.CRM_POLL_SECONDS = 5; })},
      {"poll negative exponent", {{"CRM_POLL_SECONDS", "-25E-1"}}, with([](auto& s) { s.CRM_POLL_SECONDS = -2.5; })},
      {"support phone present but empty",
       {{"SUPPORT_PHONE", ""}, {"NORVANE_SUPPORT_PHONE", "+971 4 000"}},
       with([](auto& s) { s.SUPPORT_PHONE = ""; })},
      {"norvane phone as fallback", {{"NORVANE_SUPPORT_PHONE", "+971 4 000"}},
       with([](auto& s) { s.SUPPORT_PHONE = "+971 4 000"; })},
      {"norvane phone empty counts", {{"NORVANE_SUPPORT_PHONE", ""}}, with([](auto& s) { s.SUPPORT_PHONE = ""; })},
      {"sales phone only for sales", {{"SALES_PHONE", "600 1"}}, with([](auto& s) { s.SALES_PHONE = "600 1"; })},
      {"preview hosts", {{"PREVIEW_HOSTS", "CDN.example, files.example:8443"}},
       with([](auto& s) { s.PREVIEW_HOSTS = {"cdn.example", "files.example:8443"}; })},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    config::Settings got = config::read_settings(lookup_in(row.env));
    EXPECT_EQ(got.CRM_BASE_URL, row.want.CRM_BASE_URL);
    EXPECT_EQ(got.CRM_TIMEOUT, row.want.CRM_TIMEOUT);
    EXPECT_DOUBLE_EQ(got.CRM_POLL_SECONDS, row.want.CRM_POLL_SECONDS);
    EXPECT_EQ(got.SUPPORT_PHONE, row.want.SUPPORT_PHONE);
    EXPECT_EQ(got.SALES_PHONE, row.want.SALES_PHONE);
    EXPECT_EQ(got.PREVIEW_HOSTS, row.want.PREVIEW_HOSTS);
  }
  EXPECT_EQ(config::Settings{}.CRM_BASE_URL, "https://support.velto.example");
  EXPECT_EQ(config::Settings{}.SUPPORT_PHONE, "800 83586");
  EXPECT_EQ(config::Settings{}.SALES_PHONE, "800 83586");
}

// Each row sets one variable to text that must be refused as a whole. "1e1" is wrong for the
// integer CRM_TIMEOUT although CRM_POLL_SECONDS reads it as 10. "inf", "nan" and "0x10" are
// refused too, though strtod would take them.
TEST(ReadSettings, MalformedNumbersNameTheValue) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"CRM_TIMEOUT", "30.5"},        {"CRM_TIMEOUT", ""},           {"CRM_TIMEOUT", "  "},
      {"CRM_TIMEOUT", "ten"},         {"CRM_TIMEOUT", "1e1"},        {"CRM_TIMEOUT", "- 5"},
      {"CRM_TIMEOUT", "99999999999"}, {"CRM_TIMEOUT", "0x1E"},       {"CRM_POLL_SECONDS", ""},
      {"CRM_POLL_SECONDS", "fast"},   {"CRM_POLL_SECONDS", "inf"},   {"CRM_POLL_SECONDS", "nan"},
      {"CRM_POLL_SECONDS", "1e"},     {"CRM_POLL_SECONDS", "."},     {"CRM_POLL_SECONDS", "1,5"},
      {"CRM_POLL_SECONDS", "0x10"},   {"CRM_POLL_SECONDS", "1e999"}, {"CRM_POLL_SECONDS", "3 s"},
  };
  for (const auto& [name, value] : rows) {
    SCOPED_TRACE(name + "=" + value);
    try {
      config::read_settings(lookup_in({{name, value}}));
      ADD_FAILURE() << "accepted";
    } catch (const config::SettingsError& e) {
      // The quotes belong to the searched text: for an empty value the message has to contain '',
      // whereas a search for the bare value would succeed in any message.
      EXPECT_NE(std::string(e.what()).find("'" + value + "'"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

TEST(EnvFile, LineForms) {
  // The text opens with a UTF-8 byte order mark, which must not hide the "#" behind it. Inside
  // single quotes the parser turns \' into a quote but leaves \n and ${PLAIN} as they are; inside
  // double quotes \t becomes a tab and ${PLAIN} is replaced.
  const std::string text =
      "\xEF\xBB\xBF# comment line\n"
      "\n"
      "   \n"
      "PLAIN=value\n"
      "  SPACED  =  padded value  \n"
      "export EXPORTED=yes\n"
      "SINGLE='  keep ${PLAIN} \\' \\n '\n"
      "DOUBLE=\"tab\\there \\\"q\\\" ${PLAIN}\"  # trailing comment\n"
      "HASH=a#b\n"
      "COMMENTED=value # note\n"
      "NO_EQUALS_LINE\n"
      "EMPTY=\n"
      "EMPTY_QUOTED=\"\"\n"
      "URL=https://x.example/a?b=c&d=e\n"
      "WINDOWS=crlf\r\n"
      "MULTI=\"line one\nline two\"\n"
      "REF=${PLAIN}-${MISSING:-fallback}-${FROM_ENV}\n"
      "=no name\n"
      "UNCLOSED=\"open\n"
      "# =not an entry\n"
      "LAST=no newline";
  // Knows FROM_ENV and nothing else. REF therefore joins PLAIN from an earlier line, the default
  // after ":-" because MISSING is unset, and FROM_ENV from here, which gives "value-fallback-env".
  auto env = [](const std::string& n) -> std::optional<std::string> {
    if (n == "FROM_ENV") return std::string("env");
    return std::nullopt;
  };
  // The line without "=" and the line without a name yield no entry. "a#b" keeps its "#" because
  // no blank stands before it, whereas "value # note" is cut to "value".
  const std::vector<env_file::Entry> want = {
      {"PLAIN", "value"},
      {"SPACED", "padded value"},
      {"EXPORTED", "yes"},
      {"SINGLE", "  keep ${PLAIN} ' \\n "},
      {"DOUBLE", "tab\there \"q\" value"},
      {"HASH", "a#b"},
      {"COMMENTED", "value"},
      {"EMPTY", ""},
      {"EMPTY_QUOTED", ""},
      {"URL", "https://x.example/a?b=c&d=e"},
      {"WINDOWS", "crlf"},
      {"MULTI", "line one\nline two"},
      {"REF", "value-fallback-env"},
      {"UNCLOSED", "\"open"},
      {"LAST", "no newline"},
  };
  EXPECT_EQ(env_file::parse(text, env), want);
}

// References can make a few lines grow without end; the reader stops at the line that passes the
// cap instead of taking the memory, and values up to the cap are taken whole.
TEST(EnvFile, ExpansionIsCappedAtTheLineThatPassesIt) {
  std::string doubling = "NOTE=\"two\nlines\"\nA=x\n";  // A is 1 byte on line 3
  for (int i = 0; i < 8; ++i) doubling += "A=${A}${A}${A}${A}${A}${A}${A}${A}\n";  // x8 per line
  std::string total = "B=" + std::string(40000, 'b') + "\n";
  for (int i = 1; i <= 30; ++i) total += "C" + std::to_string(i) + "=${B}\n";
  struct Row {
    const char* name;
    std::string text;
    std::size_t line;
    const char* names;
  };
  const Row rows[] = {
      // 8^6 bytes on line 9 is the first value over 64 KiB.
      {"a value that refers to itself", doubling, 9, "the value of A"},
      // 27 values of 40000 bytes are the first to add up to over 1 MiB.
      {"values that add up", total, 27, "the values of the file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      env_file::parse(row.text);
      ADD_FAILURE() << "taken in whole";
    } catch (const env_file::Error& e) {
      EXPECT_EQ(e.line(), row.line);
      EXPECT_NE(std::string(e.what()).find("line " + std::to_string(row.line) + ":"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(row.names), std::string::npos) << e.what();
    }
  }
  const std::string half(env_file::MAX_VALUE_BYTES / 2, 'h');
  const auto entries = env_file::parse("H=" + half + "\nFULL=${H}${H}\n");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].second, half + half);
}

TEST(EnvFile, MergeNeverOverridesAndSkipsMissingFile) {
  EnvGuard guard({"VELTO_T_SET", "VELTO_T_NEW", "VELTO_T_EMPTY"});
  TempDir dir;
  platform::set_env("VELTO_T_SET", "from process");
  write_file(dir / ".env", "VELTO_T_SET=from file\nVELTO_T_NEW=new\nVELTO_T_EMPTY=\n");
  env_file::merge_into_environment(dir / ".env");
  EXPECT_EQ(platform::get_env("VELTO_T_SET"), "from process");
  EXPECT_EQ(platform::get_env("VELTO_T_NEW"), "new");
  EXPECT_EQ(platform::get_env("VELTO_T_EMPTY"), "");
  EXPECT_NO_THROW(env_file::merge_into_environment(dir / "missing.env"));
}

// Every byte comes back, across the reader's chunks; a file that cannot be read says why and
// leaves nothing half-read behind.
TEST(ReadFile, WholeFilesAndFailures) {
  TempDir dir;
  std::string big(40 * 1024 + 7, 'x');
  big[0] = '\0';
  big[20000] = '\r';
  write_file(dir / "big.bin", big);
  write_file(dir / "empty", "");
  std::string out = "stale";
  std::error_code err;
  EXPECT_TRUE(platform::read_file(dir / "big.bin", out, err));
  EXPECT_FALSE(err);
  EXPECT_EQ(out, big);
  EXPECT_TRUE(platform::read_file(dir / "empty", out, err));
  EXPECT_EQ(out, "");

  out = "stale";
  EXPECT_FALSE(platform::read_file(dir / "missing", out, err));
  EXPECT_EQ(err, std::errc::no_such_file_or_directory);
  EXPECT_EQ(out, "");
  fs::create_directories(dir / "folder");
  EXPECT_FALSE(platform::read_file(dir / "folder", out, err));
  EXPECT_TRUE(err);
}

// Points APPDATA at one temporary folder and uses another as the bundle, so load_settings works on
// files the tests control. Neither holds a .env until a test writes one or a first run creates it.
class SettingsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_env("APPDATA", appdata.path().string());
    fs::create_directories(bundle.path() / "src");
  }
  // load_settings replaces process-wide settings, so the defaults are put back for whichever test
  // runs next in this process.
  void TearDown() override { config::set_settings(config::Settings{}); }

  fs::path user_env() const { return appdata / "VeltoSupport" / ".env"; }
  // The first value is the frozen flag. When it is true, load_settings also reads the user file
  // and creates it on a first run; when false, it reads just the .env in the bundle folder.
  paths::Layout packaged() const { return {true, bundle.path()}; }
  paths::Layout development() const { return {false, bundle.path()}; }

  // The lambda adds VELTO_T_EXTRA to the shared list because the precedence test makes
  // load_settings write it into the process environment. Members are destroyed in reverse order,
  // so being declared first makes the guard outlive both folders.
  EnvGuard guard{[] {
    auto v = core_test::settings_variables();
    v.push_back("VELTO_T_EXTRA");
    return v;
  }()};
  TempDir appdata;
  TempDir bundle;
};

TEST_F(SettingsFiles, NothingConfiguredInDevelopmentMode) {
  config::load_settings(development());
  const auto& s = config::settings();
  EXPECT_EQ(s.CRM_BASE_URL, config::DEFAULT_CRM_BASE_URL);
  EXPECT_EQ(s.CRM_TIMEOUT, 30);
  EXPECT_DOUBLE_EQ(s.CRM_POLL_SECONDS, 3.0);
  EXPECT_EQ(s.SUPPORT_PHONE, "800 83586");
  EXPECT_EQ(s.SALES_PHONE, "800 83586");
  EXPECT_FALSE(fs::exists(user_env())) << "development mode writes no first-run file";
}

// Each key shows one step of the order: CRM_POLL_SECONDS is 5 in the process and 2 in the user
// file, so 5 stays; CRM_TIMEOUT is 10 for the user and 20 in the installation, so 10 stays. The
// URL is set in the installation alone and still arrives.
TEST_F(SettingsFiles, PrecedenceProcessThenUserThenInstallation) {
  platform::set_env("CRM_POLL_SECONDS", "5");
  write_file(user_env(), "CRM_POLL_SECONDS=2\nCRM_TIMEOUT=10\n");
  write_file(bundle / ".env", "CRM_TIMEOUT=20\nCRM_BASE_URL=http://127.0.0.1:9/\nVELTO_T_EXTRA=merged\n");
  config::load_settings(packaged());
  const auto& s = config::settings();
  EXPECT_DOUBLE_EQ(s.CRM_POLL_SECONDS, 5.0);
  EXPECT_EQ(s.CRM_TIMEOUT, 10);
  EXPECT_EQ(s.CRM_BASE_URL, "http://127.0.0.1:9");
  EXPECT_EQ(platform::get_env("VELTO_T_EXTRA"), "merged") << "every entry is merged, not only the settings";
}

TEST_F(SettingsFiles, DevelopmentModeReadsOnlyTheTreeRoot) {
  write_file(user_env(), "CRM_TIMEOUT=11\n");
  write_file(bundle / ".env", "CRM_POLL_SECONDS=7\n");
  config::load_settings(development());
  EXPECT_EQ(config::settings().CRM_TIMEOUT, 30);
  EXPECT_DOUBLE_EQ(config::settings().CRM_POLL_SECONDS, 7.0);
}

TEST_F(SettingsFiles, MalformedTimeoutInAFileFailsTheStart) {
  write_file(bundle / ".env", "CRM_TIMEOUT=30.5\n");
  EXPECT_THROW(config::load_settings(development()), config::SettingsError);
}

TEST_F(SettingsFiles, ASettingsFileThatExpandsWithoutEndFailsTheStartNamingFileAndLine) {
  std::string text = "VELTO_T_EXTRA=set\nA=x\n";
  for (int i = 0; i < 7; ++i) text += "A=${A}${A}${A}${A}${A}${A}${A}${A}\n";
  write_file(bundle / ".env", text);
  try {
    config::load_settings(development());
    ADD_FAILURE() << "started";
  } catch (const config::SettingsError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find((bundle / ".env").string()), std::string::npos) << what;
    EXPECT_NE(what.find("line 8:"), std::string::npos) << what;
  }
  EXPECT_EQ(platform::get_env("VELTO_T_EXTRA"), std::nullopt) << "nothing of a refused file is merged";
}

TEST_F(SettingsFiles, FirstRunWritesTheDefaultThenLeavesItAlone) {
  config::load_settings(packaged());
  const std::string eol(platform::text_line_end());
  EXPECT_EQ(read_file(user_env()), "CRM_BASE_URL=https://support.velto.example" + eol + "CRM_POLL_SECONDS=3" + eol);
  EXPECT_DOUBLE_EQ(config::settings().CRM_POLL_SECONDS, 3.0);

  write_file(user_env(), "");  // the customer empties it
  // The decision must rest on the file's existence and not its content; otherwise an emptied file
  // would be filled again.
  paths::ensure_first_run(packaged());
  EXPECT_EQ(read_file(user_env()), "");
}

// CRLF line ends, a non-ASCII letter and no final newline are what a text-mode or line-by-line
// copy could alter; comparing the whole content catches it.
TEST_F(SettingsFiles, FirstRunCopiesTheTemplateUnchanged) {
  const std::string tmpl = "# Velto\r\nCRM_BASE_URL=http://127.0.0.1:7/\r\nCRM_TIMEOUT=12\r\n\xC3\xA9";
  write_file(bundle / ".env.example", tmpl);
  config::load_settings(packaged());
  EXPECT_EQ(read_file(user_env()), tmpl);
  EXPECT_EQ(config::settings().CRM_TIMEOUT, 12) << "the copied file is merged on the same start";
  EXPECT_EQ(config::settings().CRM_BASE_URL, "http://127.0.0.1:7");
}

TEST_F(SettingsFiles, FirstRunFailsWithTheSystemDescription) {
  write_file(appdata / "VeltoSupport", "a file where the folder should be");
  try {
    config::load_settings(packaged());
    ADD_FAILURE() << "start did not fail";
  } catch (const fs::filesystem_error& e) {
    // An empty message would be found in any text, so the search below proves something only if
    // this holds.
    EXPECT_FALSE(e.code().message().empty());
    EXPECT_NE(std::string(e.what()).find(e.code().message()), std::string::npos);
  }
}

#ifndef _WIN32
// A copy that stops half-way (a full disk; here a file-size limit) fails the start and leaves no
// partial .env that the next start would take as the customer's own.
TEST_F(SettingsFiles, FirstRunCopyThatFailsHalfWayLeavesNoFile) {
  write_file(bundle / ".env.example", "CRM_TIMEOUT=12\n" + std::string(64 * 1024, '#') + "\n");
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Writing beyond the file-size limit raises SIGXFSZ, which ends the process by default. With the
  // signal ignored, the write fails with an error instead.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit goes down. The hard limit stays, so the process may raise the soft one
  // again without special rights.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The outcome is stored and checked after the limit and the handler are back, because the limit
  // covers the whole process, including test output written to a file.
  bool failed = false;
  try {
    paths::ensure_first_run(packaged());
  } catch (const fs::filesystem_error&) {
    failed = true;
  }
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(failed) << "a half-written copy was reported as success";
  EXPECT_FALSE(fs::exists(user_env())) << "a partial file stayed behind";
}
#endif

// detect_layout gets the executable, the source tree and the build tree. Development mode needs
// the executable inside the build tree and a src folder in the source tree; the bundle is then the
// source tree, otherwise the folder of the executable.
TEST(Layout, DevelopmentOnlyInsideTheBuildTreeWithSources) {
  TempDir t;
  fs::create_directories(t / "src/src");
  fs::create_directories(t / "src/build/bin");
  fs::create_directories(t / "src/build-other");
  fs::create_directories(t / "nosrc/build");
  fs::create_directories(t / "opt/velto");
  for (auto f : {"src/build/bin/app", "src/build-other/app", "nosrc/build/app", "opt/velto/app"}) write_file(t / f, "x");

  auto dev = paths::detect_layout(t / "src/build/bin/app", t / "src", t / "src/build");
  EXPECT_FALSE(dev.frozen);
  EXPECT_EQ(dev.bundle, t / "src");

  // "src/build-other" begins with the text "src/build", so a plain string prefix test would give
  // development mode; whole path components have to match.
  auto sibling = paths::detect_layout(t / "src/build-other/app", t / "src", t / "src/build");
  EXPECT_TRUE(sibling.frozen) << "a folder whose name only starts like the build folder is outside it";
  EXPECT_EQ(sibling.bundle, t / "src/build-other");

  EXPECT_TRUE(paths::detect_layout(t / "nosrc/build/app", t / "nosrc", t / "nosrc/build").frozen);

  auto installed = paths::detect_layout(t / "opt/velto/app", t / "src", t / "src/build");
  EXPECT_TRUE(installed.frozen);
  EXPECT_EQ(installed.bundle, t / "opt/velto");

#ifndef _WIN32
  fs::create_directories(t / "usr/bin");
  fs::create_symlink(t / "opt/velto/app", t / "usr/bin/velto-support");
  auto linked = paths::detect_layout(t / "usr/bin/velto-support", t / "src", t / "src/build");
  EXPECT_TRUE(linked.frozen);
  EXPECT_EQ(linked.bundle, t / "opt/velto") << "links are resolved";

  // The reverse case: the link lies outside the build tree, its target inside, and the target
  // decides.
  fs::create_symlink(t / "src/build/bin/app", t / "usr/bin/dev-link");
  EXPECT_FALSE(paths::detect_layout(t / "usr/bin/dev-link", t / "src", t / "src/build").frozen);
#endif
}

TEST(Layout, ThisTestRunsInDevelopmentMode) {
  auto source = platform::get_env("VELTO_TEST_SOURCE_DIR");
  if (!source) GTEST_SKIP() << "run through ctest";
  EXPECT_FALSE(paths::is_frozen());
  EXPECT_EQ(paths::bundle_dir(), fs::canonical(*source));
  EXPECT_EQ(paths::assets_dir(), fs::canonical(*source) / "assets");
}

TEST(Paths, AssetsFolderAndIconCandidates) {
  struct Row {
    const char* name;
    std::vector<std::string> files;
    std::string want_assets;
    std::optional<std::string> want_icon;
  };
  const std::vector<Row> rows = {
      {"nothing", {}, "assets", std::nullopt},
      {"bundle ico beats assets ico", {"velto_support.ico", "assets/velto_support.ico"}, "assets", "velto_support.ico"},
      {"_internal ico beats assets", {"_internal/velto_support.ico", "assets/velto_support.png"}, "assets",
       "_internal/velto_support.ico"},
      {"assets ico beats assets png", {"assets/velto_support.ico", "assets/velto_support.png"}, "assets",
       "assets/velto_support.ico"},
      {"png in _internal/assets only", {"_internal/assets/velto_support.png"}, "_internal/assets",
       "_internal/assets/velto_support.png"},
      {"assets folder wins over _internal/assets", {"assets/readme.txt", "_internal/assets/velto_support.png"},
       "assets", std::nullopt},
      {"a folder named like the icon is no icon", {"velto_support.ico/x", "assets/velto_support.png"}, "assets",
       "assets/velto_support.png"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir b;
    for (const auto& f : row.files) write_file(b / f, "icon");
    EXPECT_EQ(paths::assets_dir(b.path()), b / row.want_assets);
    auto icon = paths::app_icon_path(b.path());
    if (row.want_icon) {
      ASSERT_TRUE(icon.has_value());
      EXPECT_EQ(*icon, b / *row.want_icon);
    } else {
      // The message, and with it *icon, is evaluated only when the check fails, which means the
      // optional has a value.
      EXPECT_FALSE(icon.has_value()) << *icon;
    }
  }
}

TEST(Paths, UserDataFolderFromAppdataOrHome) {
  EnvGuard guard(core_test::settings_variables());
  TempDir t;
  platform::set_env("APPDATA", (t / "roaming").string());
  EXPECT_EQ(paths::user_data_dir(), t / "roaming/VeltoSupport");
  EXPECT_TRUE(fs::is_directory(t / "roaming/VeltoSupport")) << "missing parents are created";

  fs::remove_all(t / "roaming");
  auto session = paths::customer_session_file();
  EXPECT_EQ(session, t / "roaming/VeltoSupport/customer_session.json");
  EXPECT_TRUE(fs::is_directory(session.parent_path())) << "a deleted folder comes back";
  EXPECT_FALSE(fs::exists(session));

  platform::unset_env("APPDATA");
#ifdef _WIN32
  platform::set_env("USERPROFILE", (t / "home").string());
  EXPECT_EQ(paths::user_data_dir(), t / "home/AppData/Roaming/VeltoSupport");
#else
  platform::set_env("HOME", (t / "home").string());
  EXPECT_EQ(paths::user_data_dir(), t / "home/.config/VeltoSupport");
  platform::set_env("XDG_CONFIG_HOME", (t / "xdg").string());
  EXPECT_EQ(paths::user_data_dir(), t / "xdg/VeltoSupport");
  platform::set_env("XDG_CONFIG_HOME", "relative/ignored");
  EXPECT_EQ(paths::user_data_dir(), t / "home/.config/VeltoSupport");
#endif
  // If an empty value were taken as a folder, the result would be the relative path
  // "VeltoSupport", which depends on the working directory.
  platform::set_env("APPDATA", "");
  EXPECT_TRUE(paths::user_data_dir().is_absolute()) << "an empty APPDATA counts as not set";
}

// None of a, b and c exists, so the sixteen threads race to create the same chain of folders. A
// thread that finds a folder just made by another has to treat that as success.
TEST(Paths, ConcurrentCreationSucceedsEverywhere) {
  EnvGuard guard(core_test::settings_variables());
  TempDir t;
  platform::set_env("APPDATA", (t / "a/b/c").string());
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      // An exception that leaves a thread's function ends the program, so it is caught and counted
      // instead.
      try {
        paths::customer_session_file();
      } catch (...) {
        ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(fs::is_directory(t / "a/b/c/VeltoSupport"));
}
