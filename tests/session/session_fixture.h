#pragma once
// What the session tests share: worker results held back at the session's result gate, to be let
// through in the order a case wants, and a client signed in on a real server on 127.0.0.1.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QPointer>
#include <QTest>

#include "core/config.h"
#include "session/support_session.h"
#include "ui/flows_server.h"

namespace session_test {

constexpr int WAIT_MS = 10000;

inline Json auth_answer(std::int64_t id, const std::string& name) {
  return {{"ok", true},
          {"token", "tok-" + std::to_string(id)},
          {"customer", {{"id", id}, {"name", name}}}};
}

// Worker results held back, to be let through one by one in the order a case wants.
class HeldResults {
 public:
  HeldResults() {
    SupportSession::set_result_gate([this](std::function<void()> release) {
      std::lock_guard<std::mutex> lock(mutex_);
      held_.push_back(std::move(release));
    });
  }
  ~HeldResults() { SupportSession::set_result_gate({}); }
  HeldResults(const HeldResults&) = delete;
  HeldResults& operator=(const HeldResults&) = delete;
  bool wait(std::size_t n) {
    return QTest::qWaitFor([&] { return size() >= n; }, WAIT_MS);
  }
  std::size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_.size();
  }
  void release(std::size_t i) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fn = held_.at(i);
    }
    fn();
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> held_;
};

// The saved sign-in goes to a folder of the test's own.
class TempUserData {
 public:
  TempUserData() {
    dir_ = std::filesystem::temp_directory_path() /
           ("velto-session-" + std::to_string(QCoreApplication::applicationPid()));
    std::filesystem::create_directories(dir_);
    if (qEnvironmentVariableIsSet("APPDATA")) old_ = qgetenv("APPDATA");
    qputenv("APPDATA", QByteArray::fromStdString(dir_.string()));
  }
  ~TempUserData() {
    if (old_) {
      qputenv("APPDATA", *old_);
    } else {
      qunsetenv("APPDATA");
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::filesystem::path dir_;
  std::optional<QByteArray> old_;
};

// Posted steps run, and ended sessions are gone.
inline void drain() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A customer signed in on the server; sessions made here end with the test.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.CRM_BASE_URL = server.base_url();
    settings_.CRM_TIMEOUT = 5;
    settings_.CRM_POLL_SECONDS = 3600;  // only the ticks a test runs
    settings_.SUPPORT_PHONE = "800 83586";
    settings_.SALES_PHONE = "";
    config::set_settings(settings_);
    server.set("auth", 200, auth_answer(1, "Amira Haddad"));
    server.set("usage", 200, {{"ok", true}, {"usage", {{"package_name", "Gold"}}}});
  }
  void TearDown() override {
    for (auto& s : sessions)
      if (s) s->end();
    drain();
    config::set_settings(config::Settings{});
  }

  // A session on a client of its own, signed in with the given auth answer.
  QPointer<SupportSession> start_session(std::int64_t user_id = 1, Json answer = {}) {
    server.set(
        "auth", 200,
        answer.is_null() ? auth_answer(user_id, "Customer " + std::to_string(user_id)) : answer);
    auto client = std::make_shared<crm::CustomerCrmClient>(server.base_url(), 5);
    client->auth("", user_id);
    SessionRecord record;
    record.user_id = user_id;
    record.customer = client->session().customer;
    QPointer<SupportSession> s(new SupportSession(client, record));
    sessions.push_back(s);
    return s;
  }

  FlowServer server;
  config::Settings settings_;
  std::vector<QPointer<SupportSession>> sessions;
};

}  // namespace session_test
