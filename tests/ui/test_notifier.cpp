// Reply notifications while the window is not looked at: one flash, one notification and one sound
// per batch of replies, each switchable off in the header menu and remembered in the preferences.
#include <gtest/gtest.h>
#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include "ui/customer_chat.h"
#include "ui/dock/notifier.h"
#include "threads/ui_thread.h"
#include "support/scripted_dialogs.h"
#include "core/user_prefs.h"

namespace {

class RecordingEffects : public NotifierEffects {
 public:
  int flashes = 0, sounds = 0, clears = 0;
  std::vector<std::pair<QString, QString>> popups;
  std::function<void()> last_click;
  void flash(QWidget*) override { ++flashes; }
  void popup(const QString& title, const QString& text, std::function<void()> on_click) override {
    popups.emplace_back(title, text);
    last_click = std::move(on_click);
  }
  void sound() override { ++sounds; }
  void clear() override { ++clears; }
};

Json msg(std::int64_t id, const std::string& sender, const std::string& body) {
  return {{"id", id}, {"sender", sender}, {"body", body}};
}

class NotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    AppServices services;
    // Nothing listens there: the window never needs the server in these tests.
    services.crm = std::make_shared<crm::CustomerCrmClient>("http://127.0.0.1:9", 1);
    services.dialogs = std::make_shared<ScriptedDialogs>();
    services.opener = std::make_shared<RecordingUrlOpener>();
    services.restore_saved_login = false;
    services.prefs = std::make_shared<user_prefs::Preferences>(prefs_file());
    services.notifier_effects = effects;
    app = std::make_unique<CustomerChatApp>(services);
  }

  std::filesystem::path prefs_file() const {
    return std::filesystem::path(dir.filePath("preferences.json").toStdString());
  }
  QAction* action(const QString& text) const {
    for (QAction* a : app->header_menu->actions())
      if (a->text() == text) return a;
    return nullptr;
  }
  // Runs what the window queued for the UI thread so far (a marker queued now runs after it): one
  // pass of the event loop is not enough where the queue's zero-delay wake-up needs a second pass,
  // as on Windows.
  void settle() {
    bool done = false;
    ui_thread::run_on_ui(nullptr, 0, [&done] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  }

  QTemporaryDir dir;
  std::shared_ptr<RecordingEffects> effects = std::make_shared<RecordingEffects>();
  std::unique_ptr<CustomerChatApp> app;
};

struct SwitchCase {
  const char* name;
  bool flash, popup, sound;  // the three switches as the customer left them
};

class NotifierSwitches : public NotifierTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(NotifierSwitches, EachSwitchSilencesItsOwnEffect) {
  const SwitchCase& row = GetParam();
  action("Flash the taskbar")->setChecked(row.flash);
  action("Desktop notification")->setChecked(row.popup);
  action("Sound")->setChecked(row.sound);
  // The window is away in the dock: two replies in one render step.
  app->_minimize_to_dock();
  app->_render_messages({msg(1, "ai", "Hello\nsecond line"), msg(2, "expert", "I can help")});
  settle();
  EXPECT_EQ(effects->flashes, row.flash ? 1 : 0);
  EXPECT_EQ(effects->sounds, row.sound ? 1 : 0);
  ASSERT_EQ(effects->popups.size(), row.popup ? 1u : 0u);
  if (row.popup) {
    EXPECT_EQ(effects->popups[0].first, "Expert");
    EXPECT_EQ(effects->popups[0].second, "2 new replies — I can help");
  }
  // Remembered: a new run reads the same choices.
  const user_prefs::Preferences again(prefs_file());
  EXPECT_EQ(again.get_bool(user_prefs::NOTIFY_FLASH, true), row.flash);
  EXPECT_EQ(again.get_bool(user_prefs::NOTIFY_POPUP, true), row.popup);
  EXPECT_EQ(again.get_bool(user_prefs::NOTIFY_SOUND, true), row.sound);
}

INSTANTIATE_TEST_SUITE_P(Menu, NotifierSwitches,
                         ::testing::Values(SwitchCase{"AllOn", true, true, true},
                                           SwitchCase{"AllOff", false, false, false},
                                           SwitchCase{"SoundOff", true, true, false},
                                           SwitchCase{"OnlyPopup", false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NotifierTest, SwitchesStartFromThePreferencesFile) {
  {
    user_prefs::Preferences prefs(prefs_file());
    prefs.set(user_prefs::NOTIFY_POPUP, false);
  }
  SetUp();  // a window that reads the file as it starts
  EXPECT_TRUE(action("Flash the taskbar")->isChecked());
  EXPECT_FALSE(action("Desktop notification")->isChecked());
  EXPECT_TRUE(action("Sound")->isChecked());
  app->_minimize_to_dock();
  app->_render_messages({msg(1, "ai", "Hello")});
  settle();
  EXPECT_EQ(effects->flashes, 1);
  EXPECT_TRUE(effects->popups.empty());
}

TEST_F(NotifierTest, OnlyNewRepliesFromOthersCount) {
  app->_minimize_to_dock();
  app->_render_messages({msg(1, "customer", "my question")});
  app->_render_messages({msg(2, "ai", "reloaded"), msg(3, "expert", "reloaded too")}, true);
  settle();
  EXPECT_EQ(effects->flashes + effects->sounds, 0);
  EXPECT_TRUE(effects->popups.empty());
  app->_render_messages({msg(4, "ai", "fresh answer")});
  app->_render_messages({msg(4, "ai", "fresh answer")});  // already drawn: no second batch
  settle();
  EXPECT_EQ(effects->flashes, 1);
  ASSERT_EQ(effects->popups.size(), 1u);
  EXPECT_EQ(effects->popups[0], std::make_pair(QString("Oria"), QString("fresh answer")));
}

TEST_F(NotifierTest, NothingWhileTheWindowIsLookedAt) {
  // Before the window is first shown (start-up) nothing is announced either.
  app->_render_messages({msg(9, "ai", "Welcome")});
  settle();
  EXPECT_EQ(effects->flashes, 0);
  app->show();
  app->activateWindow();
  if (!QTest::qWaitForWindowActive(app.get()))
    GTEST_SKIP() << "this platform cannot activate windows";
  EXPECT_FALSE(app->_notifier->attention_elsewhere());
  app->_render_messages({msg(1, "ai", "Hello")});
  settle();
  EXPECT_EQ(effects->flashes + effects->sounds, 0);
  EXPECT_TRUE(effects->popups.empty());

  // Another window in front: the chat is shown but not looked at.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  ASSERT_TRUE(app->_notifier->attention_elsewhere());
  app->_render_messages({msg(3, "expert", "Behind another window")});
  settle();
  EXPECT_EQ(effects->flashes, 1);
  ASSERT_EQ(effects->popups.size(), 1u);
  EXPECT_EQ(effects->popups[0].first, "Expert");
  other.hide();

  app->showMinimized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->_notifier->attention_elsewhere(); }, 5000));
  app->_render_messages({msg(2, "ai", "While minimised")});
  settle();
  EXPECT_EQ(effects->flashes, 2);
  ASSERT_EQ(effects->popups.size(), 2u);
  // Back in front: the notification left on screen is taken down.
  const int clears = effects->clears;
  app->showNormal();
  app->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
  EXPECT_GT(effects->clears, clears);
}

TEST_F(NotifierTest, ClickingTheNotificationBringsTheDockedWindowBack) {
  app->_minimize_to_dock();
  ASSERT_TRUE(app->_is_docked);
  app->_render_messages({msg(1, "ai", "Hello")});
  settle();
  ASSERT_TRUE(effects->last_click);
  effects->last_click();
  EXPECT_FALSE(app->_is_docked);
}

}  // namespace

// While docked the tray icon stands for the window, with the platform's own effects: it is there
// without any reply, a click on it brings the window back, and it goes with the dock. Where no
// tray exists (offscreen) the icon is not seen, but it is made and wired the same way.
TEST(DockTrayIcon, StandsForTheDockedWindowAndAClickRestores) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  AppServices services;
  services.crm = std::make_shared<crm::CustomerCrmClient>("http://127.0.0.1:9", 1);
  services.dialogs = std::make_shared<ScriptedDialogs>();
  services.opener = std::make_shared<RecordingUrlOpener>();
  services.restore_saved_login = false;
  services.prefs = std::make_shared<user_prefs::Preferences>(
      std::filesystem::path(dir.filePath("preferences.json").toStdString()));
  CustomerChatApp app(services);
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  const auto tray = [&] { return app.findChild<QSystemTrayIcon*>(); };
  EXPECT_TRUE(tray() == nullptr || !tray()->isVisible());

  for (const auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick}) {
    app._minimize_to_dock();
    ASSERT_TRUE(app._is_docked);
    ASSERT_NE(tray(), nullptr);
    EXPECT_TRUE(tray()->isVisible());
    // A right click opens the platform's menu, if any; it does not bring the window back.
    emit tray()->activated(QSystemTrayIcon::Context);
    QCoreApplication::processEvents();
    EXPECT_TRUE(app._is_docked);
    emit tray()->activated(reason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app._is_docked && app.isVisible(); }, 5000));
    EXPECT_FALSE(tray()->isVisible());
    EXPECT_FALSE(app._dock->isVisible());
  }
}
