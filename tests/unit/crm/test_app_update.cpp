// The version notice: parsing and comparing versions, the request, the notice text and the
// once-per-key rule, against a real server on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "crm/app_update.h"
#include "unit/crm/test_server.h"

using crm_test::Reply;
using crm_test::TestServer;

namespace {

const std::string PATH = "/api/customer-desktop/app-version";

// Collects notices behind a mutex, since the overlapping checks call back from several threads.
// The callback holds a pointer to this object, so it must outlive every check it is handed to.
struct Shown {
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> notices;
  app_update::NoticeFn fn() {
    return [this](const std::string& title, const std::string& text) {
      std::lock_guard<std::mutex> lock(m);
      notices.emplace_back(title, text);
    };
  }
  std::size_t count() {
    std::lock_guard<std::mutex> lock(m);
    return notices.size();
  }
};

// Each test uses its own app key: the warned set lives as long as the process.
std::string unique_key() {
  static std::atomic<int> n{0};
  return "app-" + std::to_string(++n);
}

TEST(AppVersion, ParsesDigitRunsByNumericValue) {
  using V = app_update::Version;
  // Everything but digits only separates the runs, so "rel-2.10-beta3" gives 2, 10, 3. Leading
  // zeros go, and a text with no digits counts as version 0. Parts are kept as text, which lets a
  // run of 23 digits survive unchanged.
  const std::pair<std::string, V> rows[] = {
      {"1.2.7", {"1", "2", "7"}},
      {"rel-2.10-beta3", {"2", "10", "3"}},
      {"24.01.05", {"24", "1", "5"}},
      {"beta", {"0"}},
      {"", {"0"}},
      {"000", {"0"}},
      {"v0012.000340", {"12", "340"}},
      {"99999999999999999999999.1", {"99999999999999999999999", "1"}},
  };
  for (const auto& [text, parsed] : rows) EXPECT_EQ(app_update::_parse_version(text), parsed) << text;
}

TEST(AppVersion, Compares) {
  struct Row {
    const char* current;
    const char* minimum;
    bool lower;
  };
  const Row rows[] = {
      {"1.2.7", "1.2.8", true},      {"1.2.7", "1.10", true},      {"1.2.7", "1.2.7.1", true},
      {"1.2.7", "1.2.7.0", false},   {"1.2.7", "1.2", false},      {"1.2.7", "1.2.7", false},
      {"1.2.7", "ver1.2.10", true},  {"1.2.7", "release", false},  {"", "0.0.1", true},
      {"1.2.7", "1.2.007", false},   {"1.2.7", "1.2.0007.1", true},
      // Runs far past 64 bits still compare by value.
      {"1.2.99999999999999999999", "1.2.100000000000000000000", true},
      {"1.2.100000000000000000000", "1.2.99999999999999999999", false},
      {"1.2.000000000000000000000000000008", "1.2.7", false},
  };
  for (const Row& r : rows) EXPECT_EQ(app_update::version_lt(r.current, r.minimum), r.lower) << r.current << " < " << r.minimum;
}

TEST(AppVersion, NoticeText) {
  // The version 1.2.7 comes from the program itself and not from an argument, so these
  // expectations and the query checked further down must change together with it.
  const std::string builtin =
      "A newer version of Velto Support is available.\n\nYour version: 1.2.7\nLatest required: 1.3\n\n"
      "Please install the update when convenient.";
  struct Row {
    const char* info;
    std::string text;
  };
  // An empty or non-text message falls back to the built-in text. The link is trimmed, its host is
  // shown on a line of its own, and it is added only when it is https with a host.
  const Row rows[] = {
      {R"({"ok":true})", builtin},
      {R"({"ok":true,"message":""})", builtin},
      {R"({"ok":true,"message":"Please update now.","download_url":"  https://dl.example/v.exe \n"})",
       "Please update now.\n\nDownload from dl.example:\nhttps://dl.example/v.exe"},
      {R"({"ok":true,"message":"Please update now.","download_url":""})", "Please update now."},
      {R"({"ok":true,"download_url":"https://dl"})", builtin + "\n\nDownload from dl:\nhttps://dl"},
      // A download that could be swapped on the way, or that is no web address, is not offered.
      {R"({"ok":true,"message":"Update.","download_url":"http://dl.example/v.exe"})", "Update."},
      {R"({"ok":true,"message":"Update.","download_url":"\\\\dl.example\\share\\v.exe"})", "Update."},
      {R"({"ok":true,"message":"Update.","download_url":"https://"})", "Update."},
      {R"({"ok":true,"message":{"x":1},"download_url":["x"]})", builtin},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(app_update::_build_update_message("Velto Support", "1.3", Json::parse(r.info)), r.text) << r.info;
  }
  // The three escaped bytes are the UTF-8 form of a long dash. The space after them also ends the
  // last hex escape, which would otherwise take in following hex digits.
  EXPECT_EQ(app_update::notice_title("Velto Support"), "Velto Support \xE2\x80\x94 Update available");
}

TEST(AppVersion, RequestHasTheQueryAndNoHeaders) {
  TestServer server;
  server.on(PATH, 200, R"({"ok":true,"min_version":"1.0"})");
  const auto info = app_update::fetch_app_version("customer", server.base_url(), 30);
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)["min_version"], "1.0");
  const auto rec = server.last();
  EXPECT_EQ(rec.method, "GET");
  // The whole target is compared, so the order of the two query parameters matters as well as
  // their values.
  EXPECT_EQ(rec.target, PATH + "?app=customer&version=1.2.7");
  EXPECT_FALSE(rec.has_header("Authorization"));
  EXPECT_FALSE(rec.has_header("Content-Type"));
}

TEST(AppVersion, WarnsWhenDueAndOnlyOncePerKey) {
  // The required text may be null only where no notice is expected, because it is read only inside
  // the notice branch.
  struct Row {
    const char* name;
    Reply reply;
    bool notice;
    const char* required;  // shown after "Latest required: "
  };
  // A notice needs a good status, a true ok and a version above 1.2.7, so the 404 row stays silent
  // despite asking for 9.0. A blank minimum gives way to the latest version, which is trimmed, and
  // a number is accepted like text.
  const Row rows[] = {
      {"404", {404, R"({"ok":true,"min_version":"9.0"})", "application/json"}, false, nullptr},
      {"same version", {200, R"({"ok":true,"min_version":"1.2.7"})", "application/json"}, false, nullptr},
      {"newer min", {200, R"({"ok":true,"min_version":"1.2.8"})", "application/json"}, true, "1.2.8"},
      {"latest only", {200, R"({"ok":true,"latest_version":"1.3"})", "application/json"}, true, "1.3"},
      {"min blank, latest", {200, R"({"ok":true,"min_version":"","latest_version":" 2.0 "})", "application/json"}, true, "2.0"},
      {"numeric min", {200, R"({"ok":true,"min_version":2})", "application/json"}, true, "2"},
      {"no version", {200, R"({"ok":true})", "application/json"}, false, nullptr},
      {"ok false", {200, R"({"ok":false,"min_version":"9.0"})", "application/json"}, false, nullptr},
      {"four parts", {200, R"({"ok":true,"min_version":"1.2.7.1"})", "application/json"}, true, "1.2.7.1"},
      {"four parts zero", {200, R"({"ok":true,"min_version":"1.2.7.0"})", "application/json"}, false, nullptr},
      {"release", {200, R"({"ok":true,"min_version":"release"})", "application/json"}, false, nullptr},
      {"not json", {500, "<html>down</html>", "text/html"}, false, nullptr},
      {"not an object", {200, "[1]", "application/json"}, false, nullptr},
      {"empty body", {200, "", "application/json"}, false, nullptr},
  };
  for (const Row& row : rows) {
    TestServer server;
    server.on(PATH, row.reply);
    Shown shown;
    const std::string key = unique_key();
    app_update::warn_if_outdated(key, "Velto Support", shown.fn(), server.base_url(), 30);
    // An assertion that stops the test, because the checks below index the first notice.
    ASSERT_EQ(shown.count(), row.notice ? 1u : 0u) << row.name;
    EXPECT_EQ(app_update::_was_warned(key), row.notice) << row.name;
    if (row.notice) {
      EXPECT_EQ(shown.notices[0].first, "Velto Support \xE2\x80\x94 Update available");
      // The line break at the end of the searched text makes the match exact: without it, "1.3"
      // would also be found in "1.30".
      EXPECT_NE(shown.notices[0].second.find(std::string("Latest required: ") + row.required + "\n"),
                std::string::npos)
          << shown.notices[0].second;
    }
    // A second check: none at all after a notice; asks again otherwise.
    app_update::warn_if_outdated(key, "Velto Support", shown.fn(), server.base_url(), 30);
    // After a notice the key is known and the second call returns before sending anything, leaving
    // one request. Without a notice the key is not stored, so the server is asked twice.
    EXPECT_EQ(server.count(PATH), row.notice ? 1u : 2u) << row.name;
    EXPECT_EQ(shown.count(), row.notice ? 1u : 0u) << row.name;
  }
}

TEST(AppVersion, UnreachableServerIsSilent) {
  int port = 0;
  {
    // Starting and then destroying a server yields a port that was free a moment ago and has no
    // listener now.
    TestServer gone;
    port = gone.port();
  }
  Shown shown;
  const std::string key = unique_key();
  EXPECT_FALSE(app_update::fetch_app_version(key, "http://127.0.0.1:" + std::to_string(port), 30));
  EXPECT_FALSE(app_update::fetch_app_version(key, "", 30));
  EXPECT_TRUE(app_update::enforce_app_update(key, "Velto Support", shown.fn()));
  app_update::warn_if_outdated(key, "Velto Support", shown.fn(), "http://127.0.0.1:" + std::to_string(port), 30);
  EXPECT_EQ(shown.count(), 0u);
  EXPECT_FALSE(app_update::_was_warned(key));
}

// A server that drips its answer ends the check (and so the thread it runs on) with no notice.
TEST(AppVersion, ADrippingServerEndsTheCheckSilently) {
  TestServer server;
  // The body asks for 9.0, so a notice would appear if the answer were ever read whole. At one
  // byte each 500 ms its 31 bytes need about 15 seconds, far beyond the limit of 1 given to the
  // check.
  Reply drip{200, R"({"ok":true,"min_version":"9.0"})"};
  drip.drip_bytes = 1;
  drip.drip_every = std::chrono::milliseconds(500);
  drip.drip_for = std::chrono::seconds(15);
  server.on(PATH, drip);
  Shown shown;
  const std::string key = unique_key();
  app_update::warn_if_outdated(key, "Velto Support", shown.fn(), server.base_url(), 1);
  EXPECT_EQ(shown.count(), 0u);
  EXPECT_FALSE(app_update::_was_warned(key));
}

TEST(AppVersion, OverlappingChecksShowOneNotice) {
  TestServer server;
  server.on(PATH, 200, R"({"ok":true,"min_version":"2.0"})");
  // Every check is held at the server until all have sent their request, so they all pass the
  // first test of the warned set before any of them inserts the key.
  server.hold(PATH);
  Shown shown;
  const std::string key = unique_key();
  constexpr int N = 8;
  std::vector<std::thread> threads;
  for (int i = 0; i < N; ++i) {
    threads.emplace_back([&] { app_update::warn_if_outdated(key, "Velto Support", shown.fn(), server.base_url(), 30); });
  }
  // Not an ASSERT: returning here would destroy threads that are still joinable, which ends the
  // process, and would leave the held requests unanswered.
  EXPECT_TRUE(server.wait_for_count(PATH, N));
  server.release_held();
  for (auto& t : threads) t.join();
  // All eight requests went out, so the single notice must come from a second look at the warned
  // set after the answer, not from the early return.
  EXPECT_EQ(server.count(PATH), static_cast<std::size_t>(N));
  EXPECT_EQ(shown.count(), 1u);
  EXPECT_TRUE(app_update::_was_warned(key));
}

}  // namespace
