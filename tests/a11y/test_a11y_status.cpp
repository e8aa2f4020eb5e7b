// The mode line's changes reach assistive technology: an outage ("Reconnecting…") and the way back.
#include <QLabel>
#include <QSignalSpy>

#include "ui/announcer.h"
#include "ui/flows_fixture.h"

namespace {

TEST_F(FlowTest, ReconnectingAndBackOnlineAreAnnouncedOnce) {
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
  QSignalSpy said(app->_announcer, &Announcer::announced);

  app->_poll().start();
  ASSERT_TRUE(wait_tick());
  app->_poll().tick();
  ASSERT_TRUE(wait_tick());
  app->_poll().tick();  // still down: the line does not change, nothing new is said
  ASSERT_TRUE(wait_tick());
  QStringList texts;
  for (const auto& args : said) texts << args.at(0).toString();
  EXPECT_EQ(texts, QStringList({"Oria · Online", "Oria · Reconnecting…"}));

  FlowServer back(port);
  back.set("incoming-calls", 200, {{"ok", true}, {"calls", Json::array()}});
  app->_poll().tick();
  ASSERT_TRUE(wait_tick());
  EXPECT_EQ(app->_announcer->last_announcement(), "Oria · Online");
  // The mode line reports its own change, with the text as shown.
  EXPECT_EQ(app->mode_label->accessibleName(), "Oria · Online");
}

}  // namespace
