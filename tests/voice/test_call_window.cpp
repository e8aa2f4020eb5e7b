// The call window as a real (offscreen) widget, with its session against a relay on 127.0.0.1.
#include <memory>
#include <stdexcept>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_voice/call_window.h"
#include "voice/fake_audio_device.h"
#include "voice/test_relay.h"

namespace {

class CallWindowTest : public ::testing::Test {
 protected:
  QPointer<InAppCallWindow> open_window(std::function<void()> on_hangup) {
    call_session::Options options;
    options.audio_factory = FakeAudioDevice::factory_for(device);
    return new InAppCallWindow(&master, "Priya Shah", relay.url(), std::move(on_hangup), options);
  }
  // Waits for the window to be deleted and for the relay to see the connection go.
  void expect_gone(const QPointer<InAppCallWindow>& window) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return relay.open_connections() == 0; }, 5000));
  }

  QWidget master;
  std::shared_ptr<FakeAudioDevice> device = std::make_shared<FakeAudioDevice>();
  TestRelay relay;
  int hangups = 0;
};

TEST_F(CallWindowTest, ShowsTheCallAndItsProgress) {
  relay.on_connect = [](QWebSocket* client) { TestRelay::send(client, {{"type", "joined"}}); };
  auto window = open_window([&] { ++hangups; });
  EXPECT_EQ(window->status_label->text(), "Starting…");
  EXPECT_EQ(window->windowTitle(), "In-app call");
  EXPECT_EQ(window->size(), QSize(320, 220));
  EXPECT_EQ(window->minimumSize(), window->maximumSize());  // not resizable
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(window->isWindow());
  EXPECT_EQ(window->parentWidget(), &master);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->end_button->text(), "End Call");
  EXPECT_EQ(window->end_button->height(), 38);
  QStringList texts;
  for (QLabel* label : window->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("App call"));
  EXPECT_TRUE(texts.contains("Priya Shah"));

  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->status_label->text() == "Waiting for other party…"; }, 5000));
  window->_hang_up();
  expect_gone(window);
}

TEST_F(CallWindowTest, EndCallTwiceHangsUpOnce) {
  auto window = open_window([&] { ++hangups; });
  QSignalSpy closed(window.data(), &InAppCallWindow::closed);
  ASSERT_TRUE(QTest::qWaitFor([&] { return relay.connections() == 1; }, 5000));
  QTest::mouseClick(window->end_button, Qt::LeftButton);
  window->end_button->click();
  window->close();  // the close box after End Call
  EXPECT_EQ(hangups, 1);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_TRUE(window->is_closed());
  expect_gone(window);
  EXPECT_EQ(hangups, 1);
}

TEST_F(CallWindowTest, CloseBoxHangsUp) {
  auto window = open_window([&] { ++hangups; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return relay.connections() == 1; }, 5000));
  window->close();
  EXPECT_EQ(hangups, 1);
  expect_gone(window);
}

TEST_F(CallWindowTest, FailingHangUpCallbackStillCloses) {
  auto window = open_window([&] {
    ++hangups;
    throw std::runtime_error("server unreachable");
  });
  window->end_button->click();
  EXPECT_EQ(hangups, 1);
  expect_gone(window);
}

// The other party hangs up: "ended" and then the socket's close both report ended.
TEST_F(CallWindowTest, CallEndedByTheOtherSideClosesOnceWithoutHangUp) {
  relay.on_connect = [](QWebSocket* client) { TestRelay::send(client, {{"type", "ended"}}); };
  auto window = open_window([&] { ++hangups; });
  QSignalSpy closed(window.data(), &InAppCallWindow::closed);
  ASSERT_TRUE(closed.wait(5000));
  expect_gone(window);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(hangups, 0);
}

TEST_F(CallWindowTest, ConnectionFailureClosesTheWindow) {
  SilentRelay refusing(SilentRelay::Mode::reject);
  call_session::Options options;
  options.audio_factory = FakeAudioDevice::factory_for(device);
  QPointer<InAppCallWindow> window =
      new InAppCallWindow(&master, "Priya Shah", refusing.url(), [&] { ++hangups; }, options);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
  EXPECT_EQ(hangups, 0);
}

// Whoever destroys the window stops its call first: the microphone and the connection close.
TEST_F(CallWindowTest, DestroyingTheWindowStopsItsSession) {
  relay.on_connect = [](QWebSocket* client) { TestRelay::send(client, {{"type", "peer_ready"}}); };
  auto window = open_window([&] { ++hangups; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return device->capture().started == 1; }, 5000));
  delete window.data();
  EXPECT_EQ(device->capture().stopped, 1);  // at once, before anything else runs
  EXPECT_EQ(device->playback().closed, 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return relay.open_connections() == 0; }, 5000));
  EXPECT_EQ(hangups, 0);
}

TEST_F(CallWindowTest, ClosingTheOwnerDestroysTheWindowAndStopsTheCall) {
  auto owner = std::make_unique<QWidget>();
  call_session::Options options;
  options.audio_factory = FakeAudioDevice::factory_for(device);
  QPointer<InAppCallWindow> window =
      new InAppCallWindow(owner.get(), "Priya Shah", relay.url(), [&] { ++hangups; }, options);
  ASSERT_TRUE(QTest::qWaitFor([&] { return relay.connections() == 1; }, 5000));
  owner.reset();
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(QTest::qWaitFor([&] { return relay.open_connections() == 0; }, 5000));
  EXPECT_EQ(hangups, 0);
}

}  // namespace
