// The poll loop against a real server: offered calls, one chain of ticks, the version check and
// the mode line's reconnecting state.
#include <QElapsedTimer>

#include "ui/calls/incoming_call_panel.h"
#include "crm/app_update.h"
#include "ui/flows_fixture.h"

namespace {

std::vector<std::string> since_ids(const FlowServer& server) {
  std::vector<std::string> out;
  for (const auto& r : server.requests("incoming-calls")) out.push_back(r.query.at("since_id"));
  return out;
}

// The callers of the offers handed to the incoming-call panel: the one shown, then those waiting.
std::vector<std::string> offered_callers(const CustomerChatApp& app) {
  std::vector<std::string> out;
  if (app._calls().current_offer()) out.push_back(json_util::get_text(*app._calls().current_offer(), "staff_name"));
  for (const Json& call : app._calls().waiting_offers()) out.push_back(json_util::get_text(call, "staff_name"));
  return out;
}

TEST_F(FlowTest, OffersComeOneAfterAnotherAndRaiseSinceId) {
  server.set("incoming-calls", 200,
             {{"ok", true},
              {"calls", Json::array({{{"id", 5}, {"staff_name", "Ann"}},
                                     {{"id", 7}, {"staff_name", "Bob"}}})}});
  server.set("call-respond", 200, {{"ok", true}});
  app->_calls().set_seen(3, {});
  app->_poll().start();
  // The tick does not wait for the customer: both offers are handed over, the first one shown.
  ASSERT_TRUE(wait_tick());
  EXPECT_EQ(offered_callers(*app), (std::vector<std::string>{"Ann", "Bob"}));
  EXPECT_EQ(app->_incoming_panel->caller(), "Ann");
  EXPECT_EQ(app->_calls().last_call_id(), 7);
  app->_incoming_panel->decline_button->click();
  EXPECT_EQ(app->_incoming_panel->caller(), "Bob");
  ASSERT_TRUE(wait_requests("call-respond", 1));
  EXPECT_EQ(server.requests("call-respond")[0].json()["call_id"], 5);

  app->_poll().tick();  // the next tick asks from just below the offer still ringing
  ASSERT_TRUE(wait_tick());
  app->_incoming_panel->decline_button->click();
  ASSERT_TRUE(wait_requests("call-respond", 2));
  EXPECT_EQ(server.requests("call-respond")[1].json()["call_id"], 7);
  app->_poll().tick();
  ASSERT_TRUE(wait_tick());
  EXPECT_EQ(since_ids(server), (std::vector<std::string>{"3", "6", "7"}));
  // Listed again, the same offers are not shown again.
  EXPECT_TRUE(offered_callers(*app).empty());
  EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(FlowTest, RefusalsOfTheCallCheckShowNothing) {
  server.queue("incoming-calls", 404, {{"detail", "Not Found"}});
  server.queue("incoming-calls", 200, {{"ok", false}, {"error", "Calls are off"}});
  for (int i = 0; i < 2; ++i) {
    if (i == 0)
      app->_poll().start();
    else
      app->_poll().tick();
    ASSERT_TRUE(wait_tick());
  }
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_EQ(app->_poll().failed_ticks(), 0);
  EXPECT_EQ(app->_version_check->ticks(), 2);
}

TEST_F(FlowTest, SecondStartDuringATickLeavesOneChain) {
  server.set("incoming-calls", 200, {{"ok", true}, {"calls", Json::array()}});
  server.hold("incoming-calls");
  app->_poll().start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.waiting("incoming-calls") == 1; }, WAIT_MS));
  app->_poll().start();
  drain();
  EXPECT_EQ(server.count("incoming-calls"), 1u);  // no second tick beside the running one
  server.release("incoming-calls");
  // The running tick re-arms at once instead of after the hour-long interval.
  ASSERT_TRUE(wait_requests("incoming-calls", 2));
  ASSERT_TRUE(wait_tick());
  EXPECT_EQ(server.count("incoming-calls"), 2u);
  EXPECT_EQ(app->_version_check->ticks(), 2);
}

TEST_F(FlowTest, SecondStartWhileWaitingLeavesOneChain) {
  settings.CRM_POLL_SECONDS = 0.25;
  config::set_settings(settings);
  EXPECT_EQ(PollLoop::interval_ms(), 250);
  server.set("incoming-calls", 200, {{"ok", true}, {"calls", Json::array()}});
  app->_poll().start();
  ASSERT_TRUE(wait_tick());
  QElapsedTimer clock;
  clock.start();
  app->_poll().start();  // ticks at once and cancels the armed timer
  ASSERT_TRUE(wait_requests("incoming-calls", 2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.count("incoming-calls") >= 6; }, WAIT_MS));
  // One chain needs four intervals for four more ticks; two chains would need about half that.
  EXPECT_GE(clock.elapsed(), 4 * 250 * 9 / 10);
  app->_poll().stop();  // nothing clears it in the program; stop the chain for the test's end
}

TEST_F(FlowTest, VersionCheckOnEveryFortiethTick) {
  server.set("incoming-calls", 200, {{"ok", true}, {"calls", Json::array()}});
  server.set("app-version", 200,
             {{"ok", true}, {"min_version", "9.0"}, {"message", "Please update now."}});
  app->_version_check->set_ticks(37);
  app->_poll().start();  // tick 38
  ASSERT_TRUE(wait_tick());
  app->_poll().tick();  // tick 39
  ASSERT_TRUE(wait_tick());
  app->_poll().tick();  // tick 40
  ASSERT_TRUE(wait_tick());
  ASSERT_TRUE(wait_dialogs(1));
  EXPECT_EQ(server.count("app-version"), 1u);
  EXPECT_EQ(server.requests("app-version")[0].query["app"], "customer");
  EXPECT_EQ(dialogs->shown[0].kind, "warning");
  EXPECT_EQ(dialogs->shown[0].title, "Velto Support — Update available");
  EXPECT_EQ(dialogs->shown[0].text, "Please update now.");
  EXPECT_TRUE(app_update::_was_warned("customer"));
}

TEST_F(FlowTest, ReconnectingAfterTwoFailedTicksAndBack) {
  // A server that went away: connections are refused.
  auto gone = std::make_unique<FlowServer>();
  const std::string dead_url = gone->base_url();
  const int port = std::stoi(dead_url.substr(dead_url.rfind(':') + 1));
  gone.reset();
  client = std::make_shared<crm::CustomerCrmClient>(dead_url, 2);
  AppServices services;
  services.crm = client;
  services.dialogs = dialogs;
  services.opener = opener;
  services.restore_saved_login = false;
  app = std::make_unique<CustomerChatApp>(services);

  app->_poll().start();
  ASSERT_TRUE(wait_tick());
  EXPECT_EQ(app->mode_label->text(), "Oria · Online");  // one failure is not yet an outage
  app->_poll().tick();
  ASSERT_TRUE(wait_tick());
  EXPECT_EQ(app->mode_label->text(), "Oria · Reconnecting…");
  client->set_chat_mode("human");
  app->_update_mode_ui();
  EXPECT_EQ(app->mode_label->text(), "Expert · Reconnecting…");

  // The server comes back on the same port.
  FlowServer back(port);
  back.set("incoming-calls", 200, {{"ok", true}, {"calls", Json::array()}});
  app->_poll().tick();
  ASSERT_TRUE(wait_tick());
  EXPECT_EQ(app->mode_label->text(), "Expert");
  EXPECT_TRUE(dialogs->shown.empty());
}

}  // namespace
