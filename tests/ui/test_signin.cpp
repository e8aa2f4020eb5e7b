// The sign-in flow against a real HTTP server: restore, the worker, the picker, the status line and
// what the chat screen shows afterwards.
#include <filesystem>
#include <fstream>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <gtest/gtest.h>

#include "ui/theme.h"
#include "ui/calls/call_window.h"
#include "core/session_store.h"
#include "ui/flows_fixture.h"
#include "ui/window_test_util.h"

namespace {

// Plays whole sign-in sessions on the real window while a scripted server supplies the answers. A
// typical test first sets the "auth" answer, fills the entry and calls _do_login(), then runs the
// event loop until the status line or the chat screen changes, because the answer arrives after
// that call has returned. It then compares the labels, the requests the server recorded and
// customer_session.json in the temporary data folder. Server, window and client are shared by all
// steps of one test, so table-driven tests also show what one attempt leaves behind for the next.
class SignInTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    app->show();
  }

  // Builds an accepted sign-in answer, with `extra` laid over it. The overlay works on top-level
  // keys only and replaces each value whole: passing a "customer" with just id and name also drops
  // the default email, while token and usage stay.
  Json ok_auth(const Json& extra = Json::object()) {
    Json auth = {{"ok", true},
                 {"token", "tok-123"},
                 {"customer", {{"id", 41}, {"name", "Dana"}, {"email", "dana@example.com"}}},
                 {"usage", {{"package_name", "Gold"}, {"ai_remaining", 10}, {"human_remaining", 2}}}};
    for (const auto& [k, v] : extra.items()) auth[k] = v;
    return auth;
  }
  // Asks isHidden() rather than isVisible(), so the result depends on each frame's own state and
  // not on its parents being on screen. Both frames are checked because the switch is complete
  // only when the sign-in frame has gone too.
  bool wait_chat() {
    return QTest::qWaitFor([&] { return !app->chat_frame->isHidden() && app->login_frame->isHidden(); }, WAIT_MS);
  }
  bool wait_status(const std::string& text) {
    return QTest::qWaitFor([&] { return status() == text; }, WAIT_MS);
  }
  // Returns at once if the status already differs, so call it only after _do_login() has put up
  // the text to wait away from. Like the other waits it gives false on timeout, which the caller
  // must assert.
  bool wait_status_not(const std::string& text) {
    return QTest::qWaitFor([&] { return status() != text; }, WAIT_MS);
  }
  std::string status() const { return app->login_status->text().toStdString(); }
  // Finds every button below the scroll area's content widget, at any depth. Hidden buttons and
  // those still waiting for a deferred delete are included, so callers that care must filter or
  // flush first.
  std::vector<QPushButton*> picker_buttons() const {
    auto list = app->customer_pick_frame->widget()->findChildren<QPushButton*>();
    return {list.begin(), list.end()};
  }
  // Parsing runs with exceptions off: a missing or malformed file gives a discarded value instead
  // of a throw here. Calling value() on that result does throw, so a test that reads a field still
  // fails when the file is absent.
  Json saved_file() const {
    std::ifstream in(appdata.user_dir() / "customer_session.json");
    return Json::parse(in, nullptr, false);
  }
  // The stream is a temporary that is flushed and closed at the end of the statement, so the file
  // is complete before a window reads it.
  void write_saved(const std::string& text) {
    std::filesystem::create_directories(appdata.user_dir());
    std::ofstream(appdata.user_dir() / "customer_session.json") << text;
  }

  // As a member it is constructed before SetUp() runs and destroyed after TearDown(), so the
  // temporary folder is in place for everything a test body does.
  TempAppData appdata;
};

TEST_F(SignInTest, EmptyEntryAsksForAnIdentifierAndSendsNothing) {
  // Blanks instead of an empty string: the text has to be trimmed before it is tested for
  // emptiness, or three spaces would go out as an identifier.
  app->login_entry->setText("   ");
  QTest::keyClick(app->login_entry, Qt::Key_Return);
  EXPECT_EQ(status(), "Enter serial, email, or phone");
  drain();
  EXPECT_EQ(server.count("auth"), 0u);
}

TEST_F(SignInTest, SuccessSavesTheSignInAndFillsTheChatScreen) {
  server.set("auth", 200, ok_auth({{"ticket", {{"ticket_number", "T-77"}, {"status", nullptr}}}}));
  app->login_entry->setText("  AB-1 \t");
  app->_do_login();
  // Checked with no event loop run in between, so _do_login() must set this text before it
  // returns. wait_status_not() in the failure tests relies on that.
  EXPECT_EQ(status(), "Signing in…");
  ASSERT_TRUE(wait_chat());
  EXPECT_EQ(server.requests("auth").at(0).json().value("identifier", "?"), "AB-1");
  // U+2068 and U+2069 isolate the inserted name, so that a right-to-left name cannot reorder the
  // text around it. They are part of the label and must be matched exactly.
  EXPECT_EQ(app->header_title->text(), "Velto Support — \u2068Dana\u2069");
  EXPECT_EQ(app->usage_label->text(), "\u2068Gold\u2069 · Support messages left: 10 · Expert chats left: 2");
  // The answer carries a null status, which is shown as "Open".
  EXPECT_EQ(app->ticket_label->text(), "Support ticket: \u2068T-77\u2069 (\u2068Open\u2069)");
  const Json saved = saved_file();
  // The fallback "?" differs from every expected value, so an absent key cannot pass for an empty
  // or correct one.
  EXPECT_EQ(saved.value("identifier", "?"), "AB-1");
  EXPECT_EQ(saved.value("user_id", 0), 41);
  EXPECT_EQ(saved.value("name", ""), "Dana");
  // The conversation is loaded: the empty conversation in assistant mode shows the greeting.
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->messages_box->rows().size() == 1; }, WAIT_MS));
}

struct ChatTextCase {
  const char* name;
  Json extra;
  const char* header;
  const char* ticket;
};

// Calls the client and _show_chat() directly, without the worker or any waiting. Window and client
// are reused for every row, so the order matters: the last row has no ticket but follows rows with
// one, and "No ticket yet" proves that the old ticket does not linger.
TEST_F(SignInTest, HeaderAndTicketLines) {
  const std::vector<ChatTextCase> cases = {
      {"no ticket", Json::object(), "Velto Support — \u2068Dana\u2069", "No ticket yet"},
      {"status missing", {{"ticket", {{"ticket_number", "T-77"}}}}, "Velto Support — \u2068Dana\u2069",
       "Support ticket: \u2068T-77\u2069 (\u2068Open\u2069)"},
      {"status empty", {{"ticket", {{"ticket_number", "T-77"}, {"status", ""}}}}, "Velto Support — \u2068Dana\u2069",
       "Support ticket: \u2068T-77\u2069 (\u2068Open\u2069)"},
      {"numeric ticket", {{"ticket", {{"ticket_number", 1042}, {"status", "In progress"}}}},
       "Velto Support — \u2068Dana\u2069", "Support ticket: \u20681042\u2069 (\u2068In progress\u2069)"},
      {"customer without name", {{"customer", {{"id", 41}, {"name", nullptr}}}}, "Velto Support — \u2068Customer\u2069",
       "No ticket yet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.set("auth", 200, ok_auth(c.extra));
    client->auth("AB-1");
    app->_show_chat();
    EXPECT_EQ(app->header_title->text().toStdString(), c.header);
    EXPECT_EQ(app->ticket_label->text().toStdString(), c.ticket);
  }
}

TEST_F(SignInTest, UsageLine) {
  struct Row {
    Json usage;
    const char* line;
  };
  // Covers the difference between nothing and zero: a null or empty count becomes "?", while 0
  // stays "0". An empty or absent package name becomes "Standard", and the upgrade message adds a
  // fourth part only when it is present.
  const std::vector<Row> rows = {
      {nullptr, "\u2068Standard\u2069 · Support messages left: ? · Expert chats left: ?"},
      {{{"package_name", "Gold"}, {"ai_remaining", 12}, {"human_remaining", 0}},
       "\u2068Gold\u2069 · Support messages left: 12 · Expert chats left: 0"},
      {{{"package_name", ""}, {"ai_remaining", ""}, {"human_remaining", nullptr}},
       "\u2068Standard\u2069 · Support messages left: ? · Expert chats left: ?"},
      {{{"package_name", "Silver"}, {"ai_remaining", 3}, {"human_remaining", 1}, {"upgrade_message", "Upgrade to Gold"}},
       "\u2068Silver\u2069 · Support messages left: 3 · Expert chats left: 1 · \u2068Upgrade to Gold\u2069"},
  };
  for (const auto& r : rows) {
    Json auth = ok_auth();
    if (r.usage.is_null()) {
      auth.erase("usage");
    } else {
      auth["usage"] = r.usage;
    }
    // A fresh client, so that no usage of an earlier row stays in the session.
    client = std::make_shared<crm::CustomerCrmClient>(server.base_url(), 5);
    server.set("auth", 200, auth);
    client->auth("AB-1");
    // The window holds its own pointer to the client. Without this line _format_usage() would go
    // on reading the session of the client it had before.
    app->crm = client;
    EXPECT_EQ(app->_format_usage(), r.line);
  }
}

TEST_F(SignInTest, FailuresShowTheirTextAndKeepTheSignInScreen) {
  struct Row {
    const char* name;
    int status;
    std::string body;
    std::string expected;  // empty: any text other than "Signing in…"
  };
  const std::vector<Row> rows = {
      {"refusal with text", 200, R"({"ok":false,"error":"Account suspended"})", "Account suspended"},
      {"not ok, no text", 200, R"({"ok":false})", "Sign-in failed"},
      {"server error", 500, R"({})", "Sign-in failed (500)"},
      {"not JSON", 200, "<html>oops</html>", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    server.set_raw("auth", r.status, r.body);
    app->login_entry->setText("AB-1");
    app->_do_login();
    ASSERT_TRUE(wait_status_not("Signing in…"));
    // For the non-JSON body the exact wording is left open; the check below only demands that some
    // text is shown.
    if (!r.expected.empty()) {
      EXPECT_EQ(status(), r.expected);
    }
    EXPECT_FALSE(status().empty());
    EXPECT_TRUE(app->chat_frame->isHidden());
    EXPECT_EQ(app->login_entry->text(), "AB-1");
    EXPECT_FALSE(app->customer_pick_frame->isVisible());
  }
}

TEST_F(SignInTest, UnreachableServerShowsTheTransportFailure) {
  // A port that was just free: connections are refused.
  int port = 0;
  {
    httplib::Server probe;
    port = probe.bind_to_any_port("127.0.0.1");
  }
  app->crm = std::make_shared<crm::CustomerCrmClient>("http://127.0.0.1:" + std::to_string(port), 2);
  app->login_entry->setText("AB-1");
  app->_do_login();
  ASSERT_TRUE(wait_status_not("Signing in…"));
  // A sentence the customer understands; the technical text stays at hand as the tooltip.
  EXPECT_EQ(status(), "Can't reach Velto Support. Check your internet connection and try again.");
  EXPECT_FALSE(app->login_status->toolTip().isEmpty());
  EXPECT_TRUE(app->chat_frame->isHidden());
}

// The customer is signed in all the same; a warning says the sign-in will not be remembered.
TEST_F(SignInTest, ASavedSignInThatCannotBeWrittenStillSignsIn) {
  // A folder where the file should be: the rename fails for every user, root included.
  std::filesystem::create_directories(appdata.user_dir() / "customer_session.json" / "x");
  server.set("auth", 200, ok_auth());
  app->login_entry->setText("AB-1");
  app->_do_login();
  ASSERT_TRUE(wait_chat());
  ASSERT_TRUE(wait_dialogs(1));
  const ShownDialog d = dialogs->shown.at(0);
  EXPECT_EQ(d.kind, "warning");
  EXPECT_EQ(d.title, "Saved sign-in");
  EXPECT_NE(d.text.find("will not be remembered"), std::string::npos) << d.text;
  // "tok-123" is the token from ok_auth(); the warning must not carry it.
  EXPECT_EQ(d.text.find("tok-123"), std::string::npos);
}

// Every re-fill removes every old row: a second lookup never leaves the first one's accounts
// behind to be picked by mistake.
TEST_F(SignInTest, PickerRefillsReplaceEveryOldRow) {
  struct Step {
    Json answer;
    std::vector<std::string> labels;
  };
  const auto account = [](int id, const char* name) {
    return Json{{"id", id}, {"name", name}, {"email", std::string(name) + "@example.com"}};
  };
  // The lists shrink from three accounts to one to none, so any row left over from an earlier step
  // shows up as an extra label. The last answer has no "customers" key at all.
  const std::vector<Step> steps = {
      {{{"multiple", true}, {"customers", {account(1, "Ann"), account(2, "Bob"), account(3, "Cid")}}},
       {"\u2068Ann\u2069 · \u2068Ann@example.com\u2069", "\u2068Bob\u2069 · \u2068Bob@example.com\u2069", "\u2068Cid\u2069 · \u2068Cid@example.com\u2069"}},
      {{{"multiple", true}, {"customers", {account(9, "Zed")}}}, {"\u2068Zed\u2069 · \u2068Zed@example.com\u2069"}},
      {{{"multiple", true}}, {}},
  };
  app->login_entry->setText("shared@example.com");
  for (const Step& step : steps) {
    SCOPED_TRACE(step.answer.dump());
    server.set("auth", 200, step.answer);
    // The previous step ended on the same prompt that is awaited below; clearing it keeps the wait
    // from matching the old text.
    app->_set_login_status("");
    app->_do_login();
    ASSERT_TRUE(wait_status("Multiple accounts — select yours:"));
    std::vector<std::string> visible;
    // New rows are shown once the event loop runs; old ones must never be among them.
    (void)QTest::qWaitFor(
        [&] {
          visible.clear();
          // isVisibleTo() ignores whether the frame's own ancestors are shown and asks only about
          // the button within the frame. The wait's result is dropped because the comparison after
          // it prints both lists on a mismatch.
          for (QPushButton* b : picker_buttons())
            if (b->isVisibleTo(app->customer_pick_frame)) visible.push_back(b->text().toStdString());
          return visible == step.labels;
        },
        WAIT_MS);
    EXPECT_EQ(visible, step.labels);
    drain();
    // A widget given to deleteLater() stays among its parent's children until its DeferredDelete
    // event is delivered. Sending those events now makes the count below cover the buttons that
    // really remain, hidden ones included.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(picker_buttons().size(), step.labels.size());
  }
}

// The status line shows a failure whole, wrapped, in the error colour, and stands above the picker
// so that its prompt heads the list.
TEST_F(SignInTest, StatusLineIsReadable) {
  const std::string long_error =
      "Your Velto serial was found, but the licence attached to it has expired; renew it from the Velto "
      "portal or call support.";
  server.set("auth", 200, {{"ok", false}, {"error", long_error}});
  app->login_entry->setText("AB-1");
  app->_do_login();
  ASSERT_TRUE(wait_status(long_error));
  // Lets the layout settle for the new text before sizes are read; the height check needs the
  // wrapped geometry.
  QCoreApplication::processEvents();
  EXPECT_TRUE(app->login_status->wordWrap());
  EXPECT_EQ(app->login_status->palette().color(QPalette::WindowText), QColor(theme::ERROR_TEXT));
  EXPECT_LE(app->login_status->width(), app->_login_card->width());
  EXPECT_GT(app->login_status->height(), app->login_status->fontMetrics().lineSpacing());  // two lines or more

  server.set("auth", 200, {{"multiple", true}, {"customers", {{{"id", 7}, {"name", "Ann"}}}}});
  app->_do_login();
  ASSERT_TRUE(wait_status("Multiple accounts — select yours:"));
  QCoreApplication::processEvents();
  // The failure before left the error colour on the same label, so this also proves that a prompt
  // resets it.
  EXPECT_EQ(app->login_status->palette().color(QPalette::WindowText), QColor(theme::MUTED));
  EXPECT_LT(app->login_status->geometry().bottom(), app->customer_pick_frame->geometry().top());
}

TEST_F(SignInTest, SignOutForgetsTheSignInAndShowsTheSignInScreen) {
  server.set("auth", 200, ok_auth());
  app->login_entry->setText("AB-1");
  app->_do_login();
  ASSERT_TRUE(wait_chat());
  ASSERT_TRUE(std::filesystem::exists(appdata.user_dir() / "customer_session.json"));
  EXPECT_TRUE(app->_poll().polling());
  // Waits for a row to exist, since the later check for an empty message box would otherwise pass
  // without anything having been cleared.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->messages_box->rows().empty(); }, WAIT_MS));

  QAction* sign_out = nullptr;
  for (QAction* a : app->header_menu->actions())
    if (a->text() == "Sign out") sign_out = a;
  ASSERT_NE(sign_out, nullptr);
  // The checks that follow run without an event loop in between, so signing out must delete the
  // file, stop the polling and switch the screens before trigger() returns.
  sign_out->trigger();

  EXPECT_FALSE(std::filesystem::exists(appdata.user_dir() / "customer_session.json"));
  EXPECT_FALSE(app->_poll().polling());
  EXPECT_FALSE(app->_poll().armed());
  EXPECT_TRUE(app->chat_frame->isHidden());
  EXPECT_FALSE(app->login_frame->isHidden());
  EXPECT_TRUE(app->messages_box->rows().empty());
  EXPECT_EQ(app->login_entry->text(), "");
  EXPECT_EQ(status(), "You are signed out.");
  // A running tick's continuation does not start the loop again.
  const auto polls = server.count("incoming-calls");
  ASSERT_TRUE(wait_tick());
  drain();
  EXPECT_FALSE(app->_poll().armed() && app->_poll().polling());
  // One more request is allowed, for a tick already under way at sign-out; a second would mean the
  // loop had started again.
  EXPECT_LE(server.count("incoming-calls"), polls + 1);

  // Signing in again works as the first time.
  app->login_entry->setText("AB-1");
  app->_do_login();
  ASSERT_TRUE(wait_chat());
  EXPECT_TRUE(app->_poll().polling());
}

TEST_F(SignInTest, PickerListsTheAccountsInTheServersOrder) {
  server.set("auth", 200,
             {{"multiple", true},
              {"customers",
               {{{"id", 7}, {"name", "Ann"}, {"email", "ann@example.com"}, {"phone", "+971500000001"}},
                {{"id", 8}, {"name", "Bob"}, {"email", ""}, {"phone", "+971500000002"}},
                {{"id", 9}, {"email", nullptr}}}}});
  app->login_entry->setText("shared@example.com");
  app->_do_login();
  ASSERT_TRUE(wait_status("Multiple accounts — select yours:"));
  EXPECT_TRUE(app->customer_pick_frame->isVisible());
  auto buttons = picker_buttons();
  ASSERT_EQ(buttons.size(), 3u);
  // Layout order, top to bottom.
  std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->y() < b->y(); });
  QCoreApplication::processEvents();
  std::vector<std::string> labels;
  for (auto* b : buttons) labels.push_back(b->text().toStdString());
  // The second part is the email, or the phone when the email is empty, as for Bob. The third
  // account has neither name nor contact: only the separator remains, without isolates around the
  // empty parts.
  EXPECT_EQ(labels, (std::vector<std::string>{"\u2068Ann\u2069 · \u2068ann@example.com\u2069", "\u2068Bob\u2069 · \u2068+971500000002\u2069", " · "}));

  // Picking signs in with the account's id; the saved file then has no identifier.
  server.set("auth", 200, ok_auth({{"customer", {{"id", 8}, {"name", "Bob"}}}}));
  buttons[1]->click();
  ASSERT_TRUE(wait_chat());
  const Json body = server.requests("auth").back().json();
  EXPECT_EQ(body.value("user_id", 0), 8);
  // An empty string rather than "?" means the key is written but blank, so a later restore has to
  // go by user_id.
  EXPECT_EQ(saved_file().value("identifier", "?"), "");
  EXPECT_EQ(saved_file().value("user_id", 0), 8);
}

TEST_F(SignInTest, MultipleWithoutCustomersShowsAnEmptyPicker) {
  server.set("auth", 200, {{"multiple", true}});
  app->login_entry->setText("x");
  app->_do_login();
  ASSERT_TRUE(wait_status("Multiple accounts — select yours:"));
  EXPECT_TRUE(app->customer_pick_frame->isVisible());
  EXPECT_TRUE(picker_buttons().empty());
  // A new attempt hides it again.
  server.set("auth", 200, {{"ok", false}, {"error", "No"}});
  app->_do_login();
  // No wait comes before this check: the picker must be hidden when the attempt starts, not when
  // its answer arrives.
  EXPECT_FALSE(app->customer_pick_frame->isVisible());
}

TEST_F(SignInTest, SignOutHangsUpACall) {
  sign_in();
  server.set("end-call", 200, {{"ok", true}});
  server.hold("ws/desktop-call");  // the relay never answers: the call stays open
  app->_open_in_app_call("Ravi", 31);
  // QPointer turns null when the window is destroyed, so the wait further down can accept either a
  // deleted or a merely hidden call window without touching a dangling pointer.
  QPointer<InAppCallWindow> call = app->_call_window;
  ASSERT_FALSE(call.isNull());
  app->_sign_out();
  EXPECT_TRUE(app->_call_window.isNull());
  ASSERT_TRUE(wait_requests("end-call", 1));
  EXPECT_EQ(server.requests("end-call")[0].json(), Json({{"call_id", 31}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return call.isNull() || !call->isVisible(); }, WAIT_MS));
  server.release("ws/desktop-call");
}

struct RestoreCase {
  const char* name;
  const char* file;          // nullptr: no file
  const char* entry;         // the entry afterwards
  const char* status;        // the status right after the restore step
  int auth_requests;
  Json expected_body;        // of the auth request, when one is made
};

TEST_F(SignInTest, RestoreCases) {
  // An id given as text is sent as a number: "42" must arrive as 42, since JSON text and number
  // compare unequal. An unusable id stops the restore even when an identifier is there, leaving
  // the "Restoring" text and sending no request.
  const std::vector<RestoreCase> cases = {
      {"no file", nullptr, "", "", 0, nullptr},
      {"empty object", "{}", "", "", 0, nullptr},
      {"neither field", R"({"identifier":"  ","user_id":null})", "", "", 0, nullptr},
      {"identifier only", R"({"identifier":"  AB-1 "})", "AB-1", "Signing in…", 1, {{"identifier", "AB-1"}}},
      {"both: the id wins", R"({"identifier":"AB-1","user_id":42})", "AB-1", "Signing in…", 1, {{"user_id", 42}}},
      {"id as text", R"({"identifier":"","user_id":"42"})", "", "Signing in…", 1, {{"user_id", 42}}},
      {"id neither integer nor integer text", R"({"identifier":"AB-1","user_id":"forty-two"})", "AB-1",
       "Restoring your session…", 0, nullptr},
      {"id with a fraction", R"({"user_id":4.5})", "", "Restoring your session…", 0, nullptr},
  };
  // A refusal keeps each window on the sign-in screen, and its unusual text marks the moment the
  // answer has been handled.
  server.set("auth", 200, {{"ok", false}, {"error", "stop here"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each row, so no saved file carries over. It is declared before the window and
    // therefore outlives it.
    TempAppData own;
    if (c.file) {
      std::filesystem::create_directories(own.user_dir());
      std::ofstream(own.user_dir() / "customer_session.json") << c.file;
    }
    // With false as the last argument the restore is called by hand below, which lets the status
    // be read straight after it. The last test passes true and leaves the start to the window.
    CustomerChatApp window(AppServices{client, dialogs, opener, false});
    const std::size_t before = server.count("auth");
    window._try_restore_saved_login();
    EXPECT_EQ(window.login_entry->text().toStdString(), c.entry);
    EXPECT_EQ(window.login_status->text().toStdString(), c.status);
    if (c.auth_requests > 0) {
      ASSERT_TRUE(wait_requests("auth", before + 1));
      const Json body = server.requests("auth").back().json();
      // Compares just the keys listed in the row; other fields in the body are not looked at.
      for (const auto& [k, v] : c.expected_body.items()) EXPECT_EQ(body.value(k, Json()), v) << k;
      // The window dies at the end of this round, so the answer is awaited first and handled while
      // its widgets still exist.
      ASSERT_TRUE(QTest::qWaitFor([&] { return window.login_status->text() == "stop here"; }, WAIT_MS));
    } else {
      drain();
      EXPECT_EQ(server.count("auth"), before);
    }
  }
}

TEST_F(SignInTest, RestoreRunsByItself400msAfterStart) {
  write_saved(R"({"identifier":"AB-1"})");
  server.set("auth", 200, ok_auth());
  CustomerChatApp window(AppServices{client, dialogs, opener, true});
  // Still empty right after construction: the restore must wait for the event loop and not run
  // inside the constructor.
  EXPECT_EQ(window.login_status->text(), "");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.chat_frame->isHidden(); }, WAIT_MS));
  // Signing in by identifier keeps the identifier in the file.
  EXPECT_EQ(saved_file().value("identifier", "?"), "AB-1");
}

}  // namespace
