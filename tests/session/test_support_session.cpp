// One signed-in customer's session against a real server on 127.0.0.1: worker results reach only
// the session that started them, and the quiet re-sign-in keeps to the session's own account.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include "core/session_store.h"
#include "session/session_renewal.h"
#include "session/support_session.h"
#include "threads/ui_thread.h"
#include "session/session_fixture.h"
#include "ui/flows_server.h"

namespace {

using session_test::auth_answer;
using session_test::HeldResults;
using session_test::TempUserData;
using session_test::WAIT_MS;

class SupportSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.set("auth", 200, auth_answer(1, "Amira Haddad"));
    server.set("usage", 200, {{"ok", true}, {"usage", {{"package_name", "Gold"}}}});
    client = std::make_shared<crm::CustomerCrmClient>(server.base_url(), 5);
    client->auth("", 1);
  }
  void TearDown() override {
    for (auto& s : sessions)
      if (s) s->end();
    drain();
  }

  // The session of the customer the client is signed in as now.
  QPointer<SupportSession> start_session(std::int64_t user_id) {
    SessionRecord record;
    record.user_id = user_id;
    record.customer = client->session().customer;
    QPointer<SupportSession> s(new SupportSession(client, record));
    sessions.push_back(s);
    return s;
  }
  void sign_in_as(std::int64_t id, const std::string& name) {
    server.set("auth", 200, auth_answer(id, name));
    client->auth("", id);
  }
  // Posted steps run, and ended sessions are gone.
  static void drain() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  FlowServer server;
  std::shared_ptr<crm::CustomerCrmClient> client;
  std::vector<QPointer<SupportSession>> sessions;
};

// A send's answer reaches the session that sent it; once that session has ended (signed out,
// another customer signed in), the answer changes nothing anywhere.
TEST_F(SupportSessionTest, SendResultReachesOnlyTheSessionThatSent) {
  enum class Then { StaySignedIn, SignOut, SignOutAndAnotherSignsIn };
  struct Row {
    const char* name;
    Then then;
  };
  const std::vector<Row> rows = {
      {"still signed in", Then::StaySignedIn},
      {"signed out", Then::SignOut},
      {"signed out, another customer signed in", Then::SignOutAndAnotherSignsIn},
  };
  server.set("send", 200, {{"ok", true}, {"message_id", 77}});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sign_in_as(1, "Amira Haddad");
    HeldResults held;
    QPointer<SupportSession> amira = start_session(1);
    amira->outbox()->pending_customer_text() = "Is VAT due on exports?";
    const bool started = ui_thread::run_in_background([client = client, amira] {
      const Json answer = client->send_message("Is VAT due on exports?");
      const std::int64_t id = json_util::get_id(answer, "message_id");
      SupportSession::deliver(amira, 0, [id](SupportSession& s) {
        s.outbox()->pending_customer_text().reset();
        std::lock_guard<std::mutex> lock(s.messages->lock);
        s.messages->rendered.insert(MessageKey{id});
      });
    });
    ASSERT_TRUE(started);
    ASSERT_TRUE(held.wait(1));

    QPointer<SupportSession> omar;
    if (row.then != Then::StaySignedIn) amira->end();
    if (row.then == Then::SignOutAndAnotherSignsIn) {
      sign_in_as(2, "Omar Khalil");
      omar = start_session(2);
      omar->outbox()->pending_customer_text() = "When is my return due?";
    }
    held.release(0);
    drain();

    if (row.then == Then::StaySignedIn) {
      ASSERT_FALSE(amira.isNull());
      EXPECT_FALSE(amira->outbox()->pending_customer_text());
      EXPECT_EQ(amira->messages->rendered.count(MessageKey{std::int64_t{77}}), 1u);
      amira->end();
    } else {
      EXPECT_TRUE(amira.isNull());
    }
    if (omar) {
      EXPECT_EQ(omar->outbox()->pending_customer_text(), "When is my return due?");
      EXPECT_TRUE(omar->messages->rendered.empty());
      omar->end();
    }
    drain();
  }
}

// An ended session's armed poll tick and its delayed steps never run.
TEST_F(SupportSessionTest, AnEndedSessionRunsNothingMore) {
  QPointer<SupportSession> s = start_session(1);
  int ran = 0;
  s->poll_loop()->start();
  ui_thread::run_on_ui(s.data(), 30, [&] { ++ran; });
  SupportSession::deliver(s, 30, [&](SupportSession&) { ++ran; });
  s->end();
  EXPECT_FALSE(s->poll_loop()->polling());
  QTest::qWait(120);
  drain();
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(s.isNull());
}

// The re-sign-in after a 401 signs in as this session's account, whatever the saved sign-in
// names; another customer in the answer ends the session, and so does a second 401 within a
// minute of a re-sign-in.
TEST_F(SupportSessionTest, RenewalKeepsToThisSessionsAccount) {
  struct Row {
    const char* name;
    std::int64_t answered_id;  // the customer the re-sign-in's answer names
    std::int64_t again_after_ms;  // a second 401 this long after the re-sign-in; -1: none
    bool ends;
    std::size_t sign_ins;
  };
  const std::vector<Row> rows = {
      {"same customer", 1, -1, false, 1},
      {"another customer answers", 3, -1, true, 1},
      {"turned down again within a minute", 1, 30'000, true, 1},
      {"turned down again after a minute", 1, 61'000, false, 2},
  };
  TempUserData user_data;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sign_in_as(1, "Omar Khalil");
    // A second window of the same user, or a stale file, names another customer.
    session_store::save_login("", 3, Json{{"id", 3}, {"name", "Layla Nasser"}});
    QPointer<SupportSession> s = start_session(1);
    std::int64_t now_ms = 5'000'000;
    int renewed = 0;
    bool ended = false;
    s->renewal()->clock = [&] { return now_ms; };
    s->renewal()->on_renewed = [&] { ++renewed; };
    s->renewal()->on_ended = [&] { ended = true; };
    server.set("auth", 200, auth_answer(row.answered_id, row.answered_id == 1 ? "Omar Khalil" : "Layla Nasser"));
    server.set("messages", 401, {{"ok", false}, {"error", "Token expired"}});
    const std::size_t auths = server.count("auth");
    const auto sync_meets_401 = [client = client] {
      ui_thread::run_in_background([client] {
        try {
          client->fetch_messages(0);
        } catch (const crm::CrmError&) {
          // The 401 is what this case is about; the renewal hears of it.
        }
      });
    };
    sync_meets_401();
    ASSERT_TRUE(QTest::qWaitFor([&] { return renewed > 0 || ended; }, WAIT_MS));
    if (row.again_after_ms >= 0) {
      ASSERT_FALSE(ended);
      now_ms += row.again_after_ms;
      sync_meets_401();
      ASSERT_TRUE(QTest::qWaitFor([&] { return renewed > 1 || ended; }, WAIT_MS));
    }
    EXPECT_EQ(ended, row.ends);
    EXPECT_EQ(server.count("auth") - auths, row.sign_ins);
    EXPECT_EQ(server.requests("auth").back().json(), Json({{"user_id", 1}, {"device_label", "Windows Desktop"}}));
    s->end();
    drain();
  }
}

// The incoming-call check that meets 401 on every tick is an empty list each time, quietly: not a
// single re-sign-in. The session still renews when a message call meets the 401.
TEST_F(SupportSessionTest, IncomingCalls401IsNoOffersAndNoSignIn) {
  QPointer<SupportSession> s = start_session(1);
  int renewed = 0;
  s->renewal()->on_renewed = [&] { ++renewed; };
  server.set("incoming-calls", 401, {{"ok", false}, {"error", "Token expired"}});
  const std::size_t auths = server.count("auth");
  for (int tick = 0; tick < 10; ++tick) {
    const auto calls = SupportSession::fetch_incoming_calls(*client, 0);
    ASSERT_TRUE(calls.has_value());
    EXPECT_TRUE(calls->empty());
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(server.count("incoming-calls"), 10u);
  EXPECT_EQ(server.count("auth"), auths);
  EXPECT_FALSE(s->renewal()->running());

  // A check the server cannot answer is a failed tick, told apart from no offers.
  server.set_raw("incoming-calls", 500, "<html>down</html>");
  EXPECT_FALSE(SupportSession::fetch_incoming_calls(*client, 0).has_value());

  server.set("messages", 401, {{"ok", false}, {"error", "Token expired"}});
  EXPECT_THROW(client->fetch_messages(0), crm::CrmError);
  ASSERT_TRUE(QTest::qWaitFor([&] { return renewed == 1; }, WAIT_MS));
  EXPECT_EQ(server.count("auth"), auths + 1);
}

}  // namespace
