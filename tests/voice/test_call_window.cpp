// The call window as a real (offscreen) widget, with its session against a relay on 127.0.0.1.
#include <memory>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>

#include "core/text_util.h"
#include "core/user_prefs.h"
#include "support/scripted_dialogs.h"
#include "ui/calls/call_window.h"
#include "ui/language.h"
#include "ui/session_texts.h"
#include "voice/fake_audio_device.h"
#include "voice/test_relay.h"

namespace {

// Gives each test a parent widget, a fake device and a relay. Members are destroyed in reverse
// order, so a window still open at the end would go with master, after the relay and the device.
// That is why tests wait for their window to go, or destroy it themselves.
class CallWindowTest : public ::testing::Test {
 protected:
  // The window starts its call by itself; no test calls a start. It may also delete itself, so the
  // result is a QPointer, which turns null at that moment. The device is read here, so a scripted
  // one has to be in place before.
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
  // Read before any wait has let events run, so the first status from the session cannot have
  // replaced this text yet.
  EXPECT_EQ(window->status_label->text(), "Starting…");
  EXPECT_EQ(window->windowTitle(), "In-app call");
  EXPECT_EQ(window->size(), QSize(320, 300));
  EXPECT_EQ(window->minimumSize(), window->maximumSize());  // not resizable
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  // A parent normally places a widget inside it. This one is a window of its own and still belongs
  // to master, which makes Qt delete it along with master.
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
  // The call is connected first, so that the hang-up ends a live call and not one still being set
  // up.
  QSignalSpy closed(window.data(), &InAppCallWindow::closed);
  ASSERT_TRUE(QTest::qWaitFor([&] { return relay.connections() == 1; }, 5000));
  QTest::mouseClick(window->end_button, Qt::LeftButton);
  // The window is still there for this second click and for the close: it hides at once but is
  // deleted later, when events run. The first hang-up must have marked it as closed, or the
  // callback would run again for each of these.
  window->end_button->click();
  window->close();  // the close box after End Call
  EXPECT_EQ(hangups, 1);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_TRUE(window->is_closed());
  expect_gone(window);
  // Checked again after the deletion, since the destructor also stops the session and must not
  // count as another hang-up.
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
  // The callback belongs to the owner and may throw. The window has to contain the exception,
  // because one that escaped from the click would skip the closing and the lines below.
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
  // Created before any events run, so the closed signal cannot be missed. The wait lets the
  // session's reports come in, and the count after expect_gone shows that the second ended report
  // did not close the window twice.
  QSignalSpy closed(window.data(), &InAppCallWindow::closed);
  ASSERT_TRUE(closed.wait(5000));
  expect_gone(window);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(hangups, 0);
}

TEST_F(CallWindowTest, ConnectionFailureClosesTheWindow) {
  // This relay refuses the handshake. The window needs its address, so it is built here and not by
  // open_window, and the fixture's relay takes no part.
  SilentRelay refusing(SilentRelay::Mode::reject);
  call_session::Options options;
  options.audio_factory = FakeAudioDevice::factory_for(device);
  QPointer<InAppCallWindow> window = new InAppCallWindow(
      &master, "Priya Shah", refusing.url(), [&] { ++hangups; }, options);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
  EXPECT_EQ(hangups, 0);
}

// Whoever destroys the window stops its call first: the microphone and the connection close.
TEST_F(CallWindowTest, DestroyingTheWindowStopsItsSession) {
  relay.on_connect = [](QWebSocket* client) { TestRelay::send(client, {{"type", "peer_ready"}}); };
  auto window = open_window([&] { ++hangups; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return device->capture().started == 1; }, 5000));
  // The window is deleted directly, without End Call or the close box. The destructor must stop
  // the streams before it returns, as the callbacks would otherwise run into a destroyed session.
  // It does not call the hang-up callback.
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
  QPointer<InAppCallWindow> window = new InAppCallWindow(
      owner.get(), "Priya Shah", relay.url(), [&] { ++hangups; }, options);
  ASSERT_TRUE(QTest::qWaitFor([&] { return relay.connections() == 1; }, 5000));
  // Qt deletes the children of a widget with it, so the window is gone as soon as this returns,
  // and the next line needs no wait.
  owner.reset();
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(QTest::qWaitFor([&] { return relay.open_connections() == 0; }, 5000));
  EXPECT_EQ(hangups, 0);
}

// One way for a connected call to end by itself, with the words the customer must read for it. The
// name becomes part of the test's name, so it may hold just letters, digits and underscores.
struct EndingCase {
  const char* name;
  Json message;  // what the relay sends once the call is connected; null: it drops the connection
  const char* shown;
};

class CallWindowEnding : public CallWindowTest, public ::testing::WithParamInterface<EndingCase> {};

// A call that ends by itself says why, in the window for a moment and in the chat's line, and
// never counts as the customer's hang-up.
TEST_P(CallWindowEnding, SaysWhyBeforeClosing) {
  const EndingCase& c = GetParam();
  relay.on_connect = [](QWebSocket* client) { TestRelay::send(client, {{"type", "peer_ready"}}); };
  call_session::Options options;
  options.audio_factory = FakeAudioDevice::factory_for(device);
  InAppCallWindow::Extras extras;
  // The window stays for 600 ms after the call is over. The checks on its label and notes below
  // run within that time; with no linger it could be gone before they are made.
  extras.linger_ms = 600;
  QPointer<InAppCallWindow> window = new InAppCallWindow(
      &master, "Priya Shah", relay.url(), [&] { ++hangups; }, options, extras);
  QSignalSpy closed(window.data(), &InAppCallWindow::closed);
  // The ending is sent after the call has connected. The call note depends on it: a connected call
  // shows its length, here 0:00 since it lasts under a second, while an unconnected one reads "not
  // answered".
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->was_connected(); }, 5000));
  if (c.message.is_null()) {
    relay.last()->close();  // the relay hangs up without saying why
  } else {
    TestRelay::send(relay.last(), c.message);
  }
  ASSERT_TRUE(closed.wait(5000));
  EXPECT_EQ(window->status_label->text().toStdString(), c.shown);
  EXPECT_EQ(window->end_note(), c.shown);
  EXPECT_TRUE(window->isVisible());  // still there, saying why
  // The two invisible characters around the name isolate its writing direction, so a name in a
  // right-to-left script does not reorder the rest of the line.
  EXPECT_EQ(window->call_note(),
            std::string("📞 Call with \u2068Priya Shah\u2069 · 0:00 · ") + c.shown);
  // Saying why follows a switch of language, both ways.
  ASSERT_TRUE(language::apply(language::Choice::Arabic));
  // Both Arabic texts are fetched while that language is set, and English comes back before
  // anything is checked, so a failed check does not leave the other tests in Arabic.
  const QString arabic = window->status_label->text();
  const QString expected = session_texts::translate(c.shown);
  language::apply(language::Choice::English);
  // If the translation were missing, the label and the expected text could both be the same
  // English words and still be equal. Asking for at least one Arabic letter rules that out.
  EXPECT_TRUE(arabic.contains(QRegularExpression(QStringLiteral("[\\x{0600}-\\x{06FF}]"))))
      << arabic.toStdString();
  EXPECT_EQ(arabic, expected);
  EXPECT_EQ(window->status_label->text().toStdString(), c.shown);
  expect_gone(window);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(hangups, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CallWindowEnding,
    ::testing::Values(
        EndingCase{"expert_hung_up", {{"type", "ended"}}, "The expert ended the call"},
        EndingCase{"relay_error",
                   {{"type", "error"}, {"error", "Expert lost connection"}},
                   "Call failed: Expert lost connection"},
        EndingCase{"connection_lost", nullptr, "Call failed: the connection was lost"}),
    [](const auto& info) { return std::string(info.param.name); });

// The customer's own hang-up says nothing more and closes at once.
TEST_F(CallWindowTest, HangUpClosesAtOnceWithoutAReason) {
  auto window = open_window([&] { ++hangups; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return relay.connections() == 1; }, 5000));
  window->_hang_up();
  EXPECT_TRUE(window->isHidden());
  // Hidden but not yet deleted, so the notes can still be read. The relay sent no "peer_ready",
  // which is why the note says "not answered" and gives no length.
  EXPECT_EQ(window->end_note(), "");
  EXPECT_EQ(window->call_note(), "📞 Call with \u2068Priya Shah\u2069 · not answered");
  expect_gone(window);
}

// Without a microphone the call goes on one way: the expert is heard, the window says that they
// cannot hear the customer and offers the support line, which ends this call.
TEST_F(CallWindowTest, WithoutAMicrophoneTheCallListensAndOffersThePhone) {
  FakeAudioDevice::Script script;
  // The two flags say whether a device can record and whether it can play. A lone pair of speakers
  // leaves the session without a microphone.
  script.devices = {{"Speakers", false, true}};
  device = std::make_shared<FakeAudioDevice>(script);
  relay.on_connect = [](QWebSocket* client) { TestRelay::send(client, {{"type", "peer_ready"}}); };
  call_session::Options options;
  options.audio_factory = FakeAudioDevice::factory_for(device);
  InAppCallWindow::Extras extras;
  int support_calls = 0;
  extras.call_support = [&] { ++support_calls; };
  QPointer<InAppCallWindow> window = new InAppCallWindow(
      &master, "Priya Shah", relay.url(), [&] { ++hangups; }, options, extras);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->status_label->text() == call_session::NO_MICROPHONE_STATUS; }, 5000));
  EXPECT_EQ(device->playback().started, 1);
  EXPECT_EQ(device->capture().started, 0);
  EXPECT_TRUE(window->voice().running());
  EXPECT_TRUE(window->voice().listening_only());
  EXPECT_TRUE(window->mute_button->isHidden());
  ASSERT_FALSE(window->support_button->isHidden());
  // One click must do both: call the support callback and hang up this call, so that the customer
  // is not in two calls at once.
  window->support_button->click();
  EXPECT_EQ(support_calls, 1);
  EXPECT_EQ(hangups, 1);
  expect_gone(window);
}

// Adds scripted answers for dialogs, preferences of its own and a clock that moves only when a
// test moves it, so call times can be checked to the second without waiting.
class CallWindowControls : public CallWindowTest {
 protected:
  QPointer<InAppCallWindow> open_controlled() {
    call_session::Options options;
    options.audio_factory = FakeAudioDevice::factory_for(device);
    InAppCallWindow::Extras extras;
    extras.dialogs = dialogs;
    extras.prefs = prefs;
    // The window asks for the time through this function and reads the fixture's member each time,
    // so adding to now_ms takes effect at the next tick.
    extras.now_ms = [this] { return now_ms; };
    return new InAppCallWindow(
        &master, "Priya Shah", relay.url(), [&] { ++hangups; }, options, extras);
  }

  std::int64_t now_ms = 1'000'000;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  QTemporaryDir dir;
  // The file lies in a temporary directory, so a test neither reads nor changes real preferences.
  // The directory is declared first because its path is needed here.
  std::shared_ptr<user_prefs::Preferences> prefs =
      std::make_shared<user_prefs::Preferences>(dir.filePath("preferences.json").toStdString());
};

// The timer starts at "Connected" and counts the connected time only.
TEST_F(CallWindowControls, TimerCountsFromConnected) {
  relay.on_connect = [](QWebSocket* client) { TestRelay::send(client, {{"type", "joined"}}); };
  auto window = open_controlled();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->status_label->text() == "Waiting for other party…"; }, 5000));
  now_ms += 30'000;  // ringing time does not count
  // The tick is called by hand, as the test's clock does not drive the window's timer. After 30
  // seconds of ringing the label must still be empty.
  window->_tick();
  EXPECT_EQ(window->timer_label->text(), "");
  EXPECT_FALSE(window->was_connected());

  TestRelay::send(relay.last(), {{"type", "peer_ready"}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->was_connected(); }, 5000));
  EXPECT_EQ(window->timer_label->text(), "0:00");
  // 192400 ms are 192 whole seconds; the rest is dropped and not rounded. 192 is 3 * 60 + 12, so
  // the label reads "3:12".
  now_ms += 192'400;
  window->_tick();
  EXPECT_EQ(window->timer_label->text(), "3:12");
  EXPECT_EQ(window->connected_seconds(), 192);
  window->_hang_up();
  now_ms += 60'000;  // the call is over: its length stays
  EXPECT_EQ(window->connected_seconds(), 192);
  expect_gone(window);
}

// M mutes and unmutes; muted, the microphone's frames keep going, as silence.
TEST_F(CallWindowControls, MKeyMutesAndTheFramesKeepFlowing) {
  FakeAudioDevice::Script script;
  script.capture_sample = [](std::size_t, std::size_t) { return 0.5f; };
  device = std::make_shared<FakeAudioDevice>(script);
  relay.on_connect = [](QWebSocket* client) { TestRelay::send(client, {{"type", "peer_ready"}}); };
  auto window = open_controlled();
  // A steady 0.5 should put the meter at about 50. Accepting 49 leaves room for a fraction cut off
  // on the way.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->level_meter->value() >= 49; }, 5000));
  QTest::keyClick(window.data(), Qt::Key_M);
  EXPECT_TRUE(window->voice().muted());
  EXPECT_TRUE(window->mute_button->isChecked());
  EXPECT_EQ(window->mute_button->text(), "🔇 Unmute");
  EXPECT_EQ(window->level_meter->value(), 0);
  EXPECT_EQ(window->status_label->text(), "Muted");
  // Frames recorded with sound may still arrive after the key press. So 20 more are awaited and
  // the first 10 skipped, and the rest must be silent.
  const std::size_t before = relay.binary().size();
  ASSERT_TRUE(QTest::qWaitFor([&] { return relay.binary().size() >= before + 20; }, 5000));
  const auto frames = relay.binary();
  for (std::size_t i = before + 10; i < frames.size();
       ++i) {  // past the blocks already on their way
    ASSERT_EQ(frames[i].size(), 640);
    ASSERT_EQ(frames[i].count('\0'), 640) << i;
  }
  QTest::keyClick(window.data(), Qt::Key_M);
  EXPECT_FALSE(window->voice().muted());
  EXPECT_EQ(window->mute_button->text(), "🎤 Mute");
  EXPECT_EQ(window->status_label->text(), "Connected — speak now");
  window->_hang_up();
  expect_gone(window);
}

TEST_F(CallWindowControls, EscapeAsksBeforeEnding) {
  auto window = open_controlled();
  // The answers are used up in order: the first Escape gets No and leaves the call alone, the
  // second gets Yes and ends it.
  dialogs->yes_no_answers = {false, true};
  QTest::keyClick(window.data(), Qt::Key_Escape);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "yes_no");
  EXPECT_EQ(dialogs->shown[0].text, "End the call with \u2068Priya Shah\u2069?");
  EXPECT_FALSE(window->is_closed());
  EXPECT_EQ(hangups, 0);
  QTest::keyClick(window.data(), Qt::Key_Escape);
  EXPECT_EQ(hangups, 1);
  expect_gone(window);
}

// The device menu lists what the audio system has; a choice reopens the streams and is remembered.
TEST_F(CallWindowControls, DeviceMenuSwitchesLiveAndRemembers) {
  FakeAudioDevice::Script script;
  script.devices = {
      {"Desk Mic", true, false}, {"USB Headset", true, true}, {"Speakers", false, true}};
  device = std::make_shared<FakeAudioDevice>(script);
  relay.on_connect = [](QWebSocket* client) { TestRelay::send(client, {{"type", "peer_ready"}}); };
  auto window = open_controlled();
  ASSERT_TRUE(QTest::qWaitFor([&] { return device->playback().started == 1; }, 5000));
  // The list is built when the menu is about to show. Sending the signal by hand fills it without
  // opening a popup.
  emit window->devices_menu->aboutToShow();
  QStringList labels;
  QAction* headset_mic = nullptr;
  QAction* headset_out = nullptr;
  for (QAction* a : window->devices_menu->actions()) {
    labels << (a->isSeparator() ? "[" + a->text() + "]" : a->text());
    // The same name stands in both sections. The inner conditional picks the variable to assign:
    // the first match, under Microphone, fills headset_mic and the next, under Speaker, fills
    // headset_out.
    if (a->text() == "USB Headset") (headset_mic ? headset_out : headset_mic) = a;
  }
  EXPECT_EQ(labels, (QStringList{"[Microphone]", "System default", "Desk Mic", "USB Headset",
                                 "[Speaker]", "System default", "USB Headset", "Speakers"}));
  ASSERT_TRUE(headset_mic && headset_out);
  headset_mic->trigger();
  EXPECT_EQ(device->capture_opens(), (std::vector<std::string>{"", "USB Headset"}));
  EXPECT_EQ(device->capture().stopped, 1);
  headset_out->trigger();
  // Both streams are reopened on either choice. The second empty name is from the microphone
  // change, which opened the default speaker again; the third entry is the speaker's own change.
  EXPECT_EQ(device->playback_opens(), (std::vector<std::string>{"", "", "USB Headset"}));
  EXPECT_EQ(prefs->get_string(user_prefs::CALL_INPUT_DEVICE), "USB Headset");
  // A second Preferences object reads the same file, which shows that the choice was written to
  // disk and not just kept in memory.
  EXPECT_EQ(user_prefs::Preferences(prefs->file()).get_string(user_prefs::CALL_OUTPUT_DEVICE),
            "USB Headset");
  // Audio still runs on the new pair.
  const std::size_t played = device->playback().blocks;
  ASSERT_TRUE(QTest::qWaitFor([&] { return device->playback().blocks > played + 2; }, 5000));
  window->_hang_up();
  expect_gone(window);
}

// The menu names the devices: the system's aliases of its default are left to "System default",
// and a hardware device shows without its ALSA address, while the choice keeps the full name.
TEST_F(CallWindowControls, DeviceMenuShowsTheDevicesNames) {
  FakeAudioDevice::Script script;
  script.devices = {{"pulse", true, true},
                    {"default", true, true},
                    {"sysdefault", true, true},
                    {"HDA Intel PCH: ALC892 Analog (hw:0,0)", true, true},
                    {"USB Headset", true, false}};
  device = std::make_shared<FakeAudioDevice>(script);
  auto window = open_controlled();
  emit window->devices_menu->aboutToShow();
  QStringList labels;
  QAction* analog_mic = nullptr;
  for (QAction* a : window->devices_menu->actions()) {
    labels << (a->isSeparator() ? "[" + a->text() + "]" : a->text());
    // Keeps the first match, the one under Microphone; the same text comes up again under Speaker
    // and must not replace it.
    if (!analog_mic && a->text() == "HDA Intel PCH: ALC892 Analog") analog_mic = a;
  }
  // The three aliases appear in neither section, and the headset, which can only record, is
  // missing under Speaker.
  EXPECT_EQ(labels, (QStringList{"[Microphone]", "System default", "HDA Intel PCH: ALC892 Analog",
                                 "USB Headset", "[Speaker]", "System default",
                                 "HDA Intel PCH: ALC892 Analog"}));
  ASSERT_NE(analog_mic, nullptr);
  analog_mic->trigger();
  EXPECT_EQ(prefs->get_string(user_prefs::CALL_INPUT_DEVICE),
            "HDA Intel PCH: ALC892 Analog (hw:0,0)");
  window->_hang_up();
  expect_gone(window);
}

TEST_F(CallWindowControls, OpensBesideTheMainWindow) {
  // The main window covers about x 40 to 340. The call window is 320 wide, so it does not fit in
  // the 40 pixels on the left, while on the right it would end near 660, inside the 800.
  master.setGeometry(40, 40, 300, 400);  // the offscreen screen is 800 x 600
  master.show();
  auto window = open_controlled();
  const QRect main = master.frameGeometry();
  // One pixel either way is allowed for the top edge. The next checks accept either side of the
  // main window, provided the two do not overlap and the call window stays on the screen.
  EXPECT_EQ(window->frameGeometry().top() >= main.top() - 1 && window->y() <= main.top() + 1, true);
  EXPECT_TRUE(window->x() >= main.right() || window->x() + window->width() <= main.left())
      << window->x() << " vs " << main.left() << ".." << main.right();
  EXPECT_TRUE(master.screen()->availableGeometry().contains(window->geometry()));
  window->_hang_up();
  expect_gone(window);
}

}  // namespace
