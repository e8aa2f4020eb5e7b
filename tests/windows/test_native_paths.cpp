// What differs on Windows and breaks only there: variables with an empty value, and folders and
// files whose names are not ASCII (a profile such as C:\Users\Zoë), which must reach the file
// system as UTF-16 rather than through the ANSI code page. The same tests run on Linux.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/config.h"
#include "crm/client.h"
#include "crm/http.h"
#include "core/env_file.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/session_store.h"
#include "unit/core_test_env.h"
#include "unit/crm/test_server.h"

namespace fs = std::filesystem;
using core_test::EnvGuard;
using core_test::TempDir;

namespace {

// Spelled as UTF-8 bytes so the compiler's source encoding cannot alter it. Windows-1252 has the
// accented letters but not the Chinese ones, so a trip through that code page would lose part of
// the name.
const std::string ZOE = "Zo\xC3\xAB \xC3\x9Cn\xC3\xAF \xE6\x96\x87\xE4\xBB\xB6";  // "Zoë Ünï 文件"

// path::string() would use the ANSI code page on Windows, while u8string() gives UTF-8 everywhere.
// Its char8_t elements do not convert to std::string implicitly, hence the copy by iterators.
std::string utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

TEST(NativeEnvironment, AnEmptyValueIsPresentUntilUnset) {
  EnvGuard guard({"VELTO_T_EMPTY"});
  EXPECT_EQ(platform::get_env("VELTO_T_EMPTY"), std::nullopt);
  platform::set_env("VELTO_T_EMPTY", "");
  // The optional keeps the two cases apart: nullopt is an unset variable, "" one that is set but
  // empty.
  EXPECT_EQ(platform::get_env("VELTO_T_EMPTY"), std::optional<std::string>(""));
  EXPECT_FALSE(platform::set_env_if_absent("VELTO_T_EMPTY", "later")) << "an empty variable is present";
  platform::set_env("VELTO_T_EMPTY", "v\xC3\xA9");
  EXPECT_EQ(platform::get_env("VELTO_T_EMPTY"), "v\xC3\xA9");
  platform::unset_env("VELTO_T_EMPTY");
  EXPECT_EQ(platform::get_env("VELTO_T_EMPTY"), std::nullopt);
}

// Each test gets a fresh tree under a non-ASCII root. Members are destroyed in reverse order, so
// `guard` outlives `tmp`.
class NativeSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tmp.path() / platform::path_from_utf8(ZOE);
    fs::create_directories(root / "install" / "src");
    // AppData is deliberately not created here; a later test checks that it comes into being.
    platform::set_env("APPDATA", utf8(root / "AppData"));
  }
  // Settings are process-wide, so defaults go back in before another test can read these.
  void TearDown() override { config::set_settings(config::Settings{}); }
  fs::path user_env() const { return root / "AppData" / "VeltoSupport" / ".env"; }
  paths::Layout packaged() const { return {true, root / "install"}; }

  EnvGuard guard{core_test::settings_variables()};
  TempDir tmp;
  fs::path root;
};

TEST_F(NativeSettings, EmptyValuesInTheUserFileStayPresent) {
  core_test::write_file(user_env(), "SUPPORT_PHONE=\r\nCRM_BASE_URL=\r\n");
  core_test::write_file(root / "install" / ".env", "NORVANE_SUPPORT_PHONE=+971 4 000\r\nCRM_BASE_URL=http://x\r\n");
  config::load_settings(packaged());
  EXPECT_EQ(config::settings().SUPPORT_PHONE, "");
  EXPECT_EQ(config::settings().CRM_BASE_URL, "");
}

// An empty timeout is present, so it does not fall back to a default, and loading throws.
TEST_F(NativeSettings, AnEmptyTimeoutFailsTheStart) {
  core_test::write_file(user_env(), "CRM_TIMEOUT=\r\n");
  EXPECT_ANY_THROW(config::load_settings(packaged()));
}

TEST_F(NativeSettings, UserDataFolderWithANonAsciiNameHoldsTheSavedSignIn) {
  EXPECT_EQ(paths::user_data_dir(), root / "AppData" / "VeltoSupport");
  EXPECT_TRUE(fs::is_directory(root / "AppData" / "VeltoSupport"));
  session_store::save_login("AB-1", 7);
  const auto saved = session_store::load_saved_login();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ((*saved)["identifier"], "AB-1");
  EXPECT_EQ((*saved)["user_id"], 7);
  const std::string text = core_test::read_file(root / "AppData" / "VeltoSupport" / "customer_session.json");
  // Searches the raw bytes, so the platform's own line ending is checked along with the spacing.
  EXPECT_NE(text.find(std::string("\"identifier\": \"AB-1\",") + std::string(platform::text_line_end())),
            std::string::npos)
      << text;
}

TEST(NativeUpload, AFileInAFolderWithANonAsciiNameIsReadAndNamed) {
  TempDir tmp;
  const fs::path file = tmp.path() / platform::path_from_utf8(ZOE) / platform::path_from_utf8("\xE5\x9B\xBE.png");
  core_test::write_file(file, "png!");
  crm_test::TestServer server;
  server.on("/api/customer-desktop/upload", 200, R"({"ok":true})");
  crm::CustomerCrmClient client{server.base_url(), 5};
  client.upload_file(utf8(file), "image/png", "");
  // Compares the whole body, so key order counts. Only the last path component is sent as the
  // filename, and the four bytes "png!" become "cG5nIQ==".
  EXPECT_EQ(server.last().body,
            "{\"filename\":\"\xE5\x9B\xBE.png\",\"mimetype\":\"image/png\",\"data_base64\":\"cG5nIQ==\",\"caption\":\"\"}");
}

}  // namespace

int main(int argc, char** argv) {
  // Runs once, before any test creates a client.
  http::global_init();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
