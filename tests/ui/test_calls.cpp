#include "app_voice/call_window.h"

// Calls from the chat window: the support number's order of preference, calling the chosen expert,
// and answering offered calls, against a real server.
#include "ui/flows_fixture.h"

namespace {

struct NumberCase {
  const char* name;
  const char* sales_setting;
  const char* support_setting;
  std::optional<Json> call_info;  // nullopt: not arrived yet
  const char* dialled;
};

class CallNumber : public FlowTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(CallNumber, OrderOfPreference) {
  const NumberCase& c = GetParam();
  settings.SALES_PHONE = c.sales_setting;
  settings.SUPPORT_PHONE = c.support_setting;
  config::set_settings(settings);
  if (c.call_info) app->_call_info->set(*c.call_info);
  app->_call_support();
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_EQ(opener->opened, std::vector<std::string>{c.dialled});
}

INSTANTIATE_TEST_SUITE_P(
    Table, CallNumber,
    ::testing::Values(
        NumberCase{"server_sales", "111 1111", "222 2222",
                   Json{{"sales_phone", "04 333 3333"}, {"support_phone", "04 444 4444"}},
                   "tel:+043333333"},
        NumberCase{"server_support", "111 1111", "222 2222",
                   Json{{"sales_phone", ""}, {"support_phone", "04 123 4567"}}, "tel:+041234567"},
        NumberCase{"config_sales", "111 1111", "222 2222", Json{{"ok", true}}, "tel:+1111111"},
        NumberCase{"empty_info", "111 1111", "222 2222", Json::object(), "tel:+1111111"},
        NumberCase{"before_info", "", "222 2222", std::nullopt, "tel:+2222222"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlowTest, FailedCallInfoFallsBackToSettings) {
  settings.SALES_PHONE = "";
  settings.SUPPORT_PHONE = "055 987 6543";
  config::set_settings(settings);
  server.set("call-info", 500, {{"ok", false}});
  app->_load_call_info();
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->_call_info->get().has_value(); }, WAIT_MS));
  EXPECT_EQ(*app->_call_info->get(),
            Json({{"support_phone", "055 987 6543"}, {"sales_phone", ""}}));
  app->_call_support();
  EXPECT_EQ(opener->opened, std::vector<std::string>{"tel:+0559876543"});
}

TEST_F(FlowTest, NoUsableNumberWarns) {
  settings.SALES_PHONE = "";
  settings.SUPPORT_PHONE = "12345";
  config::set_settings(settings);
  app->_call_support();
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "warning");
  EXPECT_EQ(dialogs->shown[0].title, "Call Sales / Support");
  EXPECT_EQ(dialogs->shown[0].text, "No valid phone number available.");
}

TEST_F(FlowTest, CallExecutiveWithoutExpert) {
  sign_in({{"executives", Json::array({{{"staff_user_id", 3}, {"name", "Sam"}}})}});
  app->_refresh_exec_menu();
  app->_call_executive();
  drain();
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "info");
  EXPECT_EQ(dialogs->shown[0].title, "App Call Executive");
  EXPECT_EQ(dialogs->shown[0].text, "Select an executive first.");
  EXPECT_EQ(server.count("request-call"), 0u);
}

TEST_F(FlowTest, CallExecutiveWithoutCallIdWarns) {
  sign_in({{"executives", Json::array({{{"staff_user_id", 3}, {"name", "Sam"}}})}});
  server.set("select-executive", 200, {{"ok", true}});
  app->_refresh_exec_menu();
  choose("Sam");
  server.queue("request-call", 200, {{"ok", true}});
  server.queue("request-call", 200, {{"ok", true}, {"call", {{"id", 0}}}});
  server.queue("request-call", 200, {{"ok", false}});
  for (int i = 0; i < 3; ++i) app->_call_executive();
  ASSERT_TRUE(wait_dialogs(3));
  std::multiset<std::string> texts;
  for (const auto& d : dialogs->shown) {
    EXPECT_EQ(d.kind, "warning");
    EXPECT_EQ(d.title, "App Call Executive");
    texts.insert(d.text);
  }
  EXPECT_EQ(texts.count("Call session was not created on the server."), 2u);
  EXPECT_EQ(texts.count("Could not notify executive"), 1u);
  EXPECT_EQ(server.requests("request-call").at(0).json(), Json({{"staff_user_id", 3}}));
  EXPECT_TRUE(app->_call_window.isNull());
}

TEST_F(FlowTest, CallExecutiveWhoseWindowCannotOpenWarns) {
  sign_in(
      {{"token", nullptr}, {"executives", Json::array({{{"staff_user_id", 3}, {"name", "Sam"}}})}});
  server.set("select-executive", 200, {{"ok", true}});
  server.set("request-call", 200, {{"ok", true}, {"call", {{"id", 45}}}});
  app->_refresh_exec_menu();
  choose("Sam");
  app->_call_executive();
  ASSERT_TRUE(wait_dialogs(1));
  EXPECT_EQ(dialogs->shown[0].kind, "warning");
  EXPECT_EQ(dialogs->shown[0].title, "App Call Executive");
  EXPECT_EQ(dialogs->shown[0].text, "Not signed in");
  EXPECT_TRUE(app->_call_window.isNull());
}

TEST_F(FlowTest, DecliningAnOfferSendsDecline) {
  server.set("call-respond", 200, {{"ok", true}});
  dialogs->yes_no_answers = {false};
  bool done = false;
  app->_show_incoming_call({{"id", 21}}, [&] { done = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, WAIT_MS));
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "yes_no");
  EXPECT_EQ(dialogs->shown[0].title, "Incoming App Call");
  EXPECT_EQ(
      dialogs->shown[0].text,
      "Support Executive is calling you in the Velto Support app.\n\nAnswer this in-app call?");
  ASSERT_EQ(server.count("call-respond"), 1u);
  EXPECT_EQ(server.requests("call-respond")[0].json(),
            Json({{"call_id", 21}, {"action", "decline"}}));
  EXPECT_TRUE(app->_call_window.isNull());
}

TEST_F(FlowTest, FailedDeclineIsSilent) {
  server.set("call-respond", 500, {{"ok", false}, {"error", "gone"}});
  dialogs->yes_no_answers = {false};
  bool done = false;
  app->_show_incoming_call({{"id", 22}, {"staff_name", "Ravi"}}, [&] { done = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, WAIT_MS));
  EXPECT_EQ(dialogs->shown.size(), 1u);
  EXPECT_TRUE(dialogs->shown[0].text.rfind("Ravi is calling you", 0) == 0);
}

TEST_F(FlowTest, FailedAcceptWarnsAndOpensNoWindow) {
  server.set("call-respond", 200, {{"ok", false}, {"error", "Call already ended"}});
  dialogs->yes_no_answers = {true};
  bool done = false;
  app->_show_incoming_call({{"id", 23}, {"staff_name", "Ravi"}}, [&] { done = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, WAIT_MS));
  ASSERT_EQ(dialogs->shown.size(), 2u);
  EXPECT_EQ(dialogs->shown[1].kind, "warning");
  EXPECT_EQ(dialogs->shown[1].title, "Incoming App Call");
  EXPECT_EQ(dialogs->shown[1].text, "Call already ended");
  EXPECT_EQ(server.requests("call-respond")[0].json(),
            Json({{"call_id", 23}, {"action", "accept"}}));
  EXPECT_TRUE(app->_call_window.isNull());
}

TEST_F(FlowTest, OfferWithoutIdSendsNothing) {
  dialogs->yes_no_answers = {true};
  bool done = false;
  app->_show_incoming_call({{"staff_name", "Ravi"}}, [&] { done = true; });
  EXPECT_TRUE(done);
  drain();
  EXPECT_EQ(server.count("call-respond"), 0u);
}

std::vector<InAppCallWindow*> call_windows() {
  std::vector<InAppCallWindow*> out;
  for (QWidget* w : QApplication::allWidgets())
    if (auto* c = qobject_cast<InAppCallWindow*>(w)) out.push_back(c);
  return out;
}

TEST_F(FlowTest, AcceptingOpensOneWindowAndClosesTheOlder) {
  sign_in();
  server.set("call-respond", 200, {{"ok", true}});
  server.set("end-call", 200, {{"ok", true}});
  server.hold("ws/desktop-call");  // the relay never answers: the windows stay open
  dialogs->yes_no_answers = {true, true};
  bool done = false;
  app->_show_incoming_call({{"id", 31}, {"staff_name", "Ravi"}}, [&] { done = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, WAIT_MS));
  QPointer<InAppCallWindow> first = app->_call_window;
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(first->parentWidget(), app.get());
  ASSERT_TRUE(wait_requests("ws/desktop-call", 1));
  EXPECT_EQ(server.requests("ws/desktop-call")[0].query,
            (std::map<std::string, std::string>{
                {"call_id", "31"}, {"role", "customer"}, {"token", "tok-123"}}));

  done = false;
  app->_show_incoming_call({{"id", "32"}}, [&] { done = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, WAIT_MS));
  EXPECT_TRUE(first.isNull());  // destroyed, not merely closed later
  ASSERT_FALSE(app->_call_window.isNull());
  EXPECT_EQ(call_windows().size(), 1u);
  EXPECT_EQ(server.requests("call-respond")[1].json(),
            Json({{"call_id", 32}, {"action", "accept"}}));
  ASSERT_TRUE(wait_requests("ws/desktop-call", 2));
  EXPECT_EQ(server.requests("ws/desktop-call")[1].query.at("call_id"), "32");
  EXPECT_EQ(dialogs->of_kind("warning").size(), 0u);
  EXPECT_EQ(server.count("end-call"), 0u);  // replacing a window is not hanging up

  // Hanging up tells the server once, for this call.
  app->_call_window->_hang_up();
  ASSERT_TRUE(wait_requests("end-call", 1));
  EXPECT_EQ(server.requests("end-call")[0].json(), Json({{"call_id", 32}}));
  server.release("ws/desktop-call");
}

TEST_F(FlowTest, AcceptWithoutSessionWarns) {
  server.set("call-respond", 200, {{"ok", true}});
  dialogs->yes_no_answers = {true};
  bool done = false;
  app->_show_incoming_call({{"id", 33}}, [&] { done = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, WAIT_MS));
  ASSERT_EQ(dialogs->of_kind("warning").size(), 1u);
  EXPECT_EQ(dialogs->of_kind("warning")[0].title, "Incoming App Call");
  EXPECT_EQ(dialogs->of_kind("warning")[0].text, "Not signed in");
  EXPECT_TRUE(app->_call_window.isNull());
}

TEST_F(FlowTest, CallExecutiveOpensTheCallWindow) {
  sign_in({{"executives", Json::array({{{"staff_user_id", 3}, {"name", "Sam"}}})}});
  server.set("select-executive", 200, {{"ok", true}});
  server.set("request-call", 200, {{"ok", true}, {"call", {{"id", 44}}}});
  server.hold("ws/desktop-call");
  app->_refresh_exec_menu();
  choose("Sam");
  app->_call_executive();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_call_window.isNull(); }, WAIT_MS));
  ASSERT_TRUE(wait_requests("ws/desktop-call", 1));
  EXPECT_EQ(server.requests("ws/desktop-call")[0].query.at("call_id"), "44");
  EXPECT_TRUE(dialogs->shown.empty());
  server.release("ws/desktop-call");
}

}  // namespace
