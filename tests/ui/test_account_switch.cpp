// Two customers on one window, one after the other: nothing of the first one's work (a send or a
// sync still under way, its notes, its details) reaches the second, and a 401 on the incoming-call
// check never signs in again.
#include <functional>
#include <mutex>

#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "core/session_store.h"
#include "session/support_session.h"
#include "ui/composer/composer_tray.h"
#include "ui/flows_fixture.h"
#include "ui/window_test_util.h"
#include "core/text_util.h"

namespace {

const char* const GREETING_START = "Hello! I'm Oria";

// Worker results held back from the moment it is made until stop(); each is let through later.
class HeldResults {
 public:
  HeldResults() {
    SupportSession::set_result_gate([this](std::function<void()> release) {
      std::lock_guard<std::mutex> lock(mutex_);
      held_.push_back(std::move(release));
    });
  }
  ~HeldResults() { stop(); }
  void stop() { SupportSession::set_result_gate({}); }
  bool wait(std::size_t n) {
    return QTest::qWaitFor(
        [&] {
          std::lock_guard<std::mutex> lock(mutex_);
          return held_.size() >= n;
        },
        10000);
  }
  void release_all() {
    std::vector<std::function<void()>> all;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      all.swap(held_);
    }
    for (auto& fn : all) fn();
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> held_;
};

class AccountSwitchTest : public FlowTest {
 protected:
  // Signs in through the card, as the customer does, and waits for the conversation.
  void sign_in_as(std::int64_t id, const std::string& name, const QString& identifier) {
    server.set("auth", 200,
               {{"ok", true}, {"token", "tok-" + std::to_string(id)}, {"customer", {{"id", id}, {"name", name}}}});
    app->login_entry->setText(identifier);
    app->_do_login();
    const QString header = QString::fromStdString("Velto Support — " + text_util::isolate(name));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->header_title->text() == header; }, WAIT_MS));
    ASSERT_TRUE(QTest::qWaitFor([&] { return has_row(GREETING_START); }, WAIT_MS));
    ASSERT_TRUE(wait_tick());
  }
  bool has_row(const std::string& start) const {
    for (const auto& r : drawn_rows(app->messages_box))
      if (r.text.rfind(start, 0) == 0) return true;
    return false;
  }

  TempAppData appdata;
};

// Amira's question is still on its way when she signs out and Omar signs in; its failure later
// shows nothing in Omar's session, puts nothing in his entry, and Send stores nothing for him.
TEST_F(AccountSwitchTest, SendUnderWayAtSignOutStaysWithItsAccount) {
  sign_in_as(1, "Amira Haddad", "AM-1");
  server.hold("send");
  app->msg_entry->setText("Is VAT due on exports?");
  app->_send_text();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.waiting("send") == 1; }, WAIT_MS));
  app->_sign_out();
  sign_in_as(2, "Omar Khalil", "OM-2");
  EXPECT_FALSE(has_row("Is VAT due on exports?"));

  HeldResults held;
  server.set("send", 500, {{"ok", false}, {"error", "Server busy"}});
  server.release("send");
  ASSERT_TRUE(held.wait(1));  // the send's answer is in
  held.stop();
  held.release_all();
  drain();

  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_TRUE(app->msg_entry->text().isEmpty());
  EXPECT_FALSE(has_row("Is VAT due on exports?"));
  EXPECT_TRUE(app->send_btn->isEnabled());
  QTest::mouseClick(app->send_btn, Qt::LeftButton);
  drain();
  EXPECT_EQ(server.count("send"), 1u);
}

// Files Amira put in the tray and did not send go with her sign-out: Omar's Send uploads none.
TEST_F(AccountSwitchTest, SignOutTakesTheTrayWithIt) {
  sign_in_as(1, "Amira Haddad", "AM-1");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile file(dir.filePath("trade-licence.png"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(10, 'x'));
  file.close();
  app->_add_to_tray(file.fileName().toStdString(), composer_tray::Source::Drop);
  ASSERT_FALSE(app->_tray->empty());
  app->_sign_out();
  sign_in_as(2, "Omar Khalil", "OM-2");
  EXPECT_TRUE(app->_tray->empty());
  QTest::mouseClick(app->send_btn, Qt::LeftButton);
  drain();
  EXPECT_EQ(server.count("upload"), 0u);
}

// A sync that answers after Amira signed out and Omar signed in draws nothing in his chat, and
// his next sync asks from his own conversation, not from her last message.
TEST_F(AccountSwitchTest, SyncUnderWayAtSignOutStaysWithItsAccount) {
  sign_in_as(1, "Amira Haddad", "AM-1");
  server.set("messages", 200,
             {{"ok", true},
              {"messages", Json::array({{{"id", 50}, {"sender", "expert"}, {"body", "Amira, your refund is approved"}}})}});
  HeldResults held;
  app->_sync_new_messages();
  ASSERT_TRUE(held.wait(1));
  held.stop();
  app->_sign_out();
  server.set("messages", 200, {{"ok", true}, {"messages", Json::array()}});
  sign_in_as(2, "Omar Khalil", "OM-2");

  held.release_all();
  drain();
  EXPECT_FALSE(has_row("Amira, your refund is approved"));
  const std::size_t before = server.count("messages");
  app->_sync_new_messages();
  ASSERT_TRUE(wait_requests("messages", before + 1));
  EXPECT_EQ(server.requests("messages").back().query["since_id"], "0");
}

// The quiet re-sign-in after a 401 signs in as this window's customer, not as whoever the saved
// sign-in names now; a server answering with another customer ends the session instead of
// switching the window to that customer's conversation.
TEST_F(AccountSwitchTest, RenewalAnsweredWithAnotherCustomerEndsTheSession) {
  sign_in_as(2, "Omar Khalil", "OM-2");
  // A second window of the same user signed in as Layla since: the saved sign-in names her.
  session_store::save_login("", 3, Json{{"id", 3}, {"name", "Layla Nasser"}});
  server.set("auth", 200, {{"ok", true}, {"token", "tok-3"}, {"customer", {{"id", 3}, {"name", "Layla Nasser"}}}});
  server.queue("messages", 401, {{"ok", false}, {"error", "Token expired"}});
  app->_sync_new_messages();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return app->login_status->text() == "Your session has ended. Please sign in again."; }, WAIT_MS));
  EXPECT_EQ(server.requests("auth").back().json(), Json({{"user_id", 2}, {"device_label", "Windows Desktop"}}));
  EXPECT_NE(app->header_title->text(), "Velto Support — Layla Nasser");
}

// After "Your session has ended", the next customer starts clean: none of the last one's notes
// in the conversation, none of their details in the contact box.
TEST_F(AccountSwitchTest, SessionEndLeavesNoNotesOrDetailsBehind) {
  sign_in_as(1, "Amira Haddad", "AM-1");
  app->contact_name_entry->setText("Amira Haddad");
  app->contact_phone_entry->setText("0501234567");
  app->_append_system_note("Missed call from Daniel Brooks");
  ASSERT_TRUE(has_row("Missed call from Daniel Brooks"));

  server.set("messages", 401, {{"ok", false}, {"error", "Token revoked"}});
  server.set("auth", 403, {{"ok", false}, {"error", "Account disabled"}});
  app->_sync_new_messages();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return app->login_status->text() == "Your session has ended. Please sign in again."; }, WAIT_MS));

  server.set("messages", 200, {{"ok", true}, {"messages", Json::array()}});
  sign_in_as(2, "Omar Khalil", "OM-2");
  EXPECT_FALSE(has_row("Missed call from Daniel Brooks"));
  EXPECT_TRUE(app->contact_name_entry->text().isEmpty());
  EXPECT_TRUE(app->contact_phone_entry->text().isEmpty());
}

// The incoming-call check answered with 401 on tick after tick: an empty list each time, no
// re-sign-in, no reload, and the header keeps its customer.
TEST_F(AccountSwitchTest, IncomingCalls401OnEveryTickSignsInNoMore) {
  sign_in_as(1, "Amira Haddad", "AM-1");
  server.set("incoming-calls", 401, {{"ok", false}, {"error", "Token expired"}});
  const std::size_t auths = server.count("auth");
  const std::size_t calls = server.count("incoming-calls");
  for (int tick = 0; tick < 10; ++tick) {
    app->_poll().tick();
    ASSERT_TRUE(wait_tick());
  }
  ASSERT_TRUE(wait_requests("incoming-calls", calls + 10));
  drain();
  EXPECT_EQ(server.count("auth"), auths);
  EXPECT_EQ(app->header_title->text(), QString::fromStdString("Velto Support — " + text_util::isolate("Amira Haddad")));
  EXPECT_NE(app->mode_label->text(), "Connecting…");
}

// Each session keeps the client it signed in with: a request that an ended session's worker still
// makes carries that customer's token, never the next customer's.
TEST_F(AccountSwitchTest, AnEndedSessionsRequestsKeepItsOwnToken) {
  struct Row {
    const char* name;
    bool sign_out_first;
  };
  const std::vector<Row> rows = {
      {"signed out, then another customer signs in", true},
      {"another account signed in over the live session", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sign_in_as(1, "Amira Haddad", "AM-1");
    const std::shared_ptr<crm::CustomerCrmClient> amira = app->_session->client();
    if (row.sign_out_first) app->_sign_out();
    sign_in_as(2, "Omar Khalil", "OM-2");
    ASSERT_NE(app->_session->client(), amira);

    const std::size_t before = server.count("messages");
    EXPECT_NO_THROW(amira->fetch_messages(0));
    EXPECT_NO_THROW(app->_session->client()->fetch_messages(0));
    const auto requests = server.requests("messages");
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests[before].header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(requests[before + 1].header("Authorization"), "Bearer tok-2");
    app->_sign_out();
  }
}

}  // namespace
