// The call window's status line is read out, and each new status is reported as a name change.
#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "ui/calls/call_window.h"
#include "voice/fake_audio_device.h"
#include "voice/test_relay.h"

namespace {

TEST(CallWindowA11y, StatusLineIsNamedByEachStatus) {
  QWidget master;
  TestRelay relay;
  // The relay reports the other side as ready right on connection, which takes the window to its
  // connected status without a second client.
  relay.on_connect = [](QWebSocket* client) {
    TestRelay::send(client, {{"type", "joined"}});
    TestRelay::send(client, {{"type", "peer_ready"}});
  };
  call_session::Options options;
  options.audio_factory = FakeAudioDevice::factory_for(std::make_shared<FakeAudioDevice>());
  // The QPointer turns null when the window is destroyed, which the last check waits for.
  QPointer<InAppCallWindow> window = new InAppCallWindow(&master, "Sara Ahmed", relay.url(), {}, options);
  QAccessibleInterface* status = QAccessible::queryAccessibleInterface(window->status_label);
  ASSERT_NE(status, nullptr);
  // Read before qWaitFor lets events run, while the first status still stands.
  EXPECT_EQ(status->text(QAccessible::Name), "Starting…");
  EXPECT_EQ(status->text(QAccessible::Description), "Call status");
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->status_label->text() == "Connected — speak now"; }, 5000));
  // Asks the interface fetched at the start again, so the name has to follow the label's text.
  EXPECT_EQ(status->text(QAccessible::Name), "Connected — speak now");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(window->end_button)->text(QAccessible::Name), "End Call");
  window->_hang_up();
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
}

}  // namespace
