/*
 * Exercises the chat window's telephone and in-app calls against a test server, checking both what
 * the user sees and which requests arrive. A telephone call picks a number from the server's call
 * info or the settings and hands a tel: link to the recorded opener. An in-app offer enters
 * through a poll tick or straight through _show_incoming_call, is accepted, declined or left to
 * lapse on the panel, and may end in a call window. Answers the server holds back freeze the app
 * between two steps, and a clock moved by hand makes timeouts and call lengths exact. Held
 * endpoints are released at the end of each test that holds them.
 */
#include <QTemporaryDir>

#include "ui/calls/call_window.h"
#include "ui/calls/incoming_call_panel.h"
#include "voice/fake_audio_device.h"
#include "voice/test_relay.h"

// Calls from the chat window: the support number's order of preference, calling the chosen expert,
// and answering offered calls, against a real server.
#include "ui/flows_fixture.h"
#include "ui/window_test_util.h"

namespace {

// One row of the number table: the two settings, the server's call info, and the link and caption
// expected from them. The caption keeps the number as written, while the link holds a plus and the
// digits alone, so "04 333 3333" dials as tel:+043333333.
struct NumberCase {
  const char* name;
  const char* sales_setting;
  const char* support_setting;
  std::optional<Json> call_info;  // nullopt: not arrived yet
  const char* dialled;
  const char* caption;
};

class CallNumber : public FlowTest, public ::testing::WithParamInterface<NumberCase> {};

// The order checked is the server's sales number, the server's support number, the sales setting,
// then the support setting. A blank or absent entry passes the choice on to the next one.
TEST_P(CallNumber, OrderOfPreference) {
  const NumberCase& c = GetParam();
  settings.SALES_PHONE = c.sales_setting;
  settings.SUPPORT_PHONE = c.support_setting;
  // The fixture's app already exists at this point, so the settings have to take effect on a
  // window that is already built.
  config::set_settings(settings);
  if (c.call_info) app->_calls().set_call_info(*c.call_info);
  app->_call_support();
  EXPECT_TRUE(dialogs->shown.empty());
  // Comparing the whole list also proves that a press opens one link and not one for each number
  // it considers.
  EXPECT_EQ(opener->opened, std::vector<std::string>{c.dialled});
  // The button names the number it dials.
  app->_update_call_button();
  EXPECT_EQ(app->_call_btn->text().toStdString(), std::string("📞 Call ") + c.caption);
}

// Both settings are filled in the first four rows, so a server number that wins there wins over a
// usable setting. An answer without either phone key, whether it holds other keys or is empty,
// counts as having no number and falls to the sales setting. In the last row that setting is blank
// too, which leaves "222 2222".
INSTANTIATE_TEST_SUITE_P(
    Table, CallNumber,
    ::testing::Values(
        NumberCase{"server_sales", "111 1111", "222 2222",
                   Json{{"sales_phone", "04 333 3333"}, {"support_phone", "04 444 4444"}},
                   "tel:+043333333", "04 333 3333"},
        NumberCase{"server_support", "111 1111", "222 2222",
                   Json{{"sales_phone", ""}, {"support_phone", "04 123 4567"}}, "tel:+041234567",
                   "04 123 4567"},
        NumberCase{"config_sales", "111 1111", "222 2222", Json{{"ok", true}}, "tel:+1111111",
                   "111 1111"},
        NumberCase{"empty_info", "111 1111", "222 2222", Json::object(), "tel:+1111111",
                   "111 1111"},
        NumberCase{"before_info", "", "222 2222", std::nullopt, "tel:+2222222", "222 2222"}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed load does not leave the call info unset. It is filled from the settings under the
// server's own keys, so later code reads one shape whether the load worked or not.
TEST_F(FlowTest, FailedCallInfoFallsBackToSettings) {
  settings.SALES_PHONE = "";
  settings.SUPPORT_PHONE = "055 987 6543";
  config::set_settings(settings);
  server.set("call-info", 500, {{"ok", false}});
  app->_load_call_info();
  // The value turning up is the sign that the load has ended, because a failure stores a fallback
  // as well.
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->_calls().call_info().has_value(); }, WAIT_MS));
  EXPECT_EQ(*app->_calls().call_info(),
            Json({{"support_phone", "055 987 6543"}, {"sales_phone", ""}}));
  app->_call_support();
  EXPECT_EQ(opener->opened, std::vector<std::string>{"tel:+0559876543"});
}

// A number that is set but too short counts as no number: the five digits of "12345" are turned
// down, while the seven of "222 2222" in the table above are dialled.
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

// Nobody is chosen after signing in, and a list holding a single executive does not choose that
// one by itself. The press ends in a hint and sends no request.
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

// The test never calls _update_call_button, so the finished load has to refresh the caption
// itself.
TEST_F(FlowTest, CallButtonFollowsTheCallInfo) {
  sign_in();
  server.set("call-info", 200, {{"ok", true}, {"sales_phone", "04 555 0000"}});
  app->_load_call_info();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return app->_call_btn->text() == "📞 Call 04 555 0000"; }, WAIT_MS));
}

// With no number to dial, the caption says so rather than naming one that a press will not call.
TEST_F(FlowTest, CallButtonWithoutANumberSaysSo) {
  settings.SALES_PHONE = "";
  settings.SUPPORT_PHONE = "";
  config::set_settings(settings);
  // A new app is built because the caption has to be right from construction, before any call info
  // or refresh. The new window is complete before the assignment destroys the fixture's old one.
  app = std::make_unique<CustomerChatApp>(AppServices{client, dialogs, opener, false});
  EXPECT_EQ(app->_call_btn->text(), "📞 No phone number");
  app->_calls().set_call_info(Json{{"sales_phone", "12"}});  // the server's number is no better
  app->_update_call_button();
  EXPECT_EQ(app->_call_btn->text(), "📞 No phone number");
  // QAbstractButton::click() does nothing on a disabled button, so the warning also shows that the
  // button stays enabled without a number.
  app->_call_btn->click();
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].text, "No valid phone number available.");
  EXPECT_TRUE(opener->opened.empty());
}

// Collects the call windows alive anywhere in the process, hidden ones included, because
// allWidgets() lists both. That is how a test tells a destroyed window from one merely closed.
std::vector<InAppCallWindow*> call_windows() {
  std::vector<InAppCallWindow*> out;
  for (QWidget* w : QApplication::allWidgets())
    if (auto* c = qobject_cast<InAppCallWindow*>(w)) out.push_back(c);
  return out;
}

// The window with the scripted audio device, a preferences file of its own, a clock the test moves
// and the desktop notification and taskbar flash recorded.
class CallFlow : public FlowTest {
 protected:
  // The base set-up has to run first, since rebuild() passes on the client, dialogs and opener it
  // prepares.
  void SetUp() override {
    FlowTest::SetUp();
    warm_up_sockets();
    rebuild();
  }
  // Replaces the app with a signed-out one wired to the fixture's fakes. The audio factory is made
  // from the device held at this moment, so a test that swaps audio must call this again, and sign
  // in only afterwards.
  void rebuild() {
    // The old window goes before the new one is built, so two apps never have the same preferences
    // file open.
    app.reset();
    AppServices services;
    services.crm = client;
    services.dialogs = dialogs;
    services.opener = opener;
    services.restore_saved_login = false;
    services.call_options.audio_factory = FakeAudioDevice::factory_for(audio);
    // The file lies in this test's temporary directory, so notification switches turned off by one
    // test do not carry over to the next.
    services.prefs =
        std::make_shared<user_prefs::Preferences>(dir.filePath("preferences.json").toStdString());
    app = std::make_unique<CustomerChatApp>(services);
    // The window and the panel each have a clock of their own. Both read now_ms, so one step
    // forward moves the ring timeout and the connected time together.
    app->_call_clock = [this] { return now_ms; };
    panel()->now_ms = [this] { return now_ms; };
    panel()->notify = [this](const QString& title, const QString& text) {
      notes.push_back((title + ": " + text).toStdString());
    };
    panel()->flash = [this] { ++flashes; };
    // These are the quiet defaults: answers and hang-ups are accepted and no call is on offer. A
    // test that needs something else sets it after this point, because another rebuild() puts the
    // defaults back.
    server.set("call-respond", 200, {{"ok", true}});
    server.set("end-call", 200, {{"ok", true}});
    server.set("incoming-calls", 200, {{"ok", true}, {"calls", Json::array()}});
  }

  // Looked up through app on each use, because rebuild() replaces the window and a stored pointer
  // would go stale.
  IncomingCallPanel* panel() { return app->_incoming_panel; }
  // isHidden() is used because most tests never show the main window. A child of an unshown parent
  // is not visible, yet it counts as hidden only when it was hidden itself.
  bool showing() { return panel()->offering() && !panel()->isHidden(); }
  // One poll tick, to its end.
  void tick() {
    // A failed ASSERT in this helper leaves only tick(); the calling test carries on and may then
    // fail on later checks as well.
    app->_poll().start();
    ASSERT_TRUE(wait_tick());
  }
  // Replaces the server's whole list, so leaving a call out is how a test cancels it. The app
  // learns of the change at its next poll.
  void offer(const Json& calls) {
    server.set("incoming-calls", 200, {{"ok", true}, {"calls", calls}});
  }
  // The texts of the system pills in the chat list.
  std::vector<std::string> pills() {
    std::vector<std::string> out;
    for (const DrawnRow& row : drawn_rows(app->messages_box))
      if (row.kind == "system") out.push_back(row.text);
    return out;
  }
  // Requests are counted from 0 in the order they reached the server. A test has to wait for a
  // result of the request first, as at() throws when there is no such entry.
  Json respond(std::size_t i) { return server.requests("call-respond").at(i).json(); }

  std::shared_ptr<FakeAudioDevice> audio = std::make_shared<FakeAudioDevice>();
  QTemporaryDir dir;
  // Advances only when a test adds to it, so real time spent waiting never counts towards a
  // timeout or a call's length.
  std::int64_t now_ms = 5'000'000;
  std::vector<std::string> notes;
  int flashes = 0;
};

// The offer shows in the panel, rings and announces itself; the poll goes on beneath it; when the
// server stops listing it, it goes and the chat says the call was missed.
TEST_F(CallFlow, OfferShowsWhilePollsGoOnAndGoesWhenCancelled) {
  sign_in();
  offer(Json::array({{{"id", 41}, {"staff_name", "Ravi"}}}));
  tick();
  ASSERT_TRUE(showing());
  EXPECT_EQ(panel()->caller_label->text(), "Ravi");
  EXPECT_EQ(panel()->caption_label->text(), "Incoming call");
  EXPECT_TRUE(dialogs->shown.empty());  // no modal box
  EXPECT_TRUE(panel()->ringing());
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel()->ring_playing(); },
                              WAIT_MS));  // opened off the UI thread
  EXPECT_EQ(audio->playback().started, 1);
  // The name stands between the Unicode characters for first strong isolate and pop directional
  // isolate, which stop a right-to-left name from reordering the words around it. The chat's call
  // lines wrap it in the same way.
  EXPECT_EQ(notes, std::vector<std::string>{"Incoming call: \u2068Ravi\u2069 is calling you."});
  EXPECT_EQ(flashes, 1);

  // Taken before the tick so that one more messages request proves the chat still syncs while an
  // offer is on show.
  const std::size_t synced = server.count("messages");
  tick();
  ASSERT_EQ(server.count("incoming-calls"), 2u);
  // While call 41 is on offer the poll asks from 41 - 1 = 40, so the server lists it again each
  // time. Only then can its absence be read as a cancelled call.
  EXPECT_EQ(server.requests("incoming-calls")[1].query.at("since_id"), "40");  // still listed?
  EXPECT_TRUE(wait_requests("messages", synced + 1));
  EXPECT_TRUE(showing());
  EXPECT_EQ(audio->playback().started, 1);  // one ring, not one per tick

  offer(Json::array());  // the expert gave up
  tick();
  EXPECT_FALSE(showing());
  EXPECT_TRUE(panel()->isHidden());
  EXPECT_FALSE(panel()->ringing());
  // ringing() turns false at once, but the device is closed a little later and has to be waited
  // for.
  EXPECT_TRUE(QTest::qWaitFor([&] { return audio->playback().closed == 1; }, WAIT_MS));
  EXPECT_EQ(pills(), std::vector<std::string>{"Missed call from \u2068Ravi\u2069"});
  EXPECT_EQ(server.count("call-respond"), 0u);
  EXPECT_EQ(app->_calls().last_call_id(), 41);
  tick();
  // With no offer pending, the poll asks from the last call seen, 41, and no longer from one below
  // it.
  EXPECT_EQ(server.requests("incoming-calls").back().query.at("since_id"), "41");
}

// Nobody answering is not a refusal: the ring stops and the chat notes the missed call, and the
// server, which lets the offer lapse, is told nothing.
TEST_F(CallFlow, UnansweredOfferIsMissedWithoutADecline) {
  sign_in();
  app->_show_incoming_call({{"id", 51}, {"staff_name", "Ravi"}});
  ASSERT_TRUE(showing());
  // The limit is inclusive: at RING_TIMEOUT_MS - 1 the offer still rings, and one millisecond
  // later it is missed. Calling _check_timeout() directly makes the first half certain without
  // waiting for the timer.
  now_ms += IncomingCallPanel::RING_TIMEOUT_MS - 1;
  panel()->_check_timeout();
  EXPECT_TRUE(showing());
  now_ms += 1;  // the panel's own timer notices
  ASSERT_TRUE(QTest::qWaitFor([&] { return !showing(); }, WAIT_MS));
  app->_wait_for_call_requests(WAIT_MS);  // a decline, had one been sent, has arrived by now
  EXPECT_EQ(server.count("call-respond"), 0u);
  EXPECT_EQ(pills(), std::vector<std::string>{"Missed call from \u2068Ravi\u2069"});
  EXPECT_FALSE(panel()->ringing());
}

// Docked, an offer rings on the floating button, which names the caller; Enter brings the window
// back with the offer in front. A call missed while docked counts on the badge.
TEST_F(CallFlow, DockedOfferRingsOnTheFloatingButton) {
  sign_in();
  app->show();
  app->_minimize_to_dock();
  auto* button = app->_dock->findChild<QPushButton*>(QStringLiteral("dock_button"));
  ASSERT_NE(button, nullptr);
  // Kept from before the offer, so the end of the test can check that the button returns to
  // exactly this text.
  const QString idle_text = button->text();
  app->_show_incoming_call({{"id", 52}, {"staff_name", "Ravi"}});
  EXPECT_TRUE(app->_dock->ringing());
  EXPECT_EQ(button->text(), "📞");
  EXPECT_TRUE(button->toolTip().contains("Ravi"));
  EXPECT_TRUE(button->accessibleName().contains("Ravi"));
  QTest::keyClick(button, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_is_docked; }, WAIT_MS));
  EXPECT_TRUE(app->isVisible());
  EXPECT_TRUE(showing());
  EXPECT_FALSE(app->_dock->ringing());
  // The keys are on Accept, also after the window's own focus handling on activation.
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == panel()->accept_button; },
                              WAIT_MS));
  drain();
  EXPECT_EQ(QApplication::focusWidget(), panel()->accept_button);

  app->_minimize_to_dock();  // still ringing: the button rings again
  EXPECT_TRUE(app->_dock->ringing());
  // The clock has not moved since the offer came, so the whole timeout is added in one step. Going
  // from docked to open and back does not end the offer early.
  now_ms += IncomingCallPanel::RING_TIMEOUT_MS;
  panel()->_check_timeout();
  EXPECT_FALSE(showing());
  EXPECT_FALSE(app->_dock->ringing());
  EXPECT_EQ(button->text(), idle_text);
  EXPECT_EQ(app->_dock->badge_text(), "1");
  EXPECT_FALSE(button->accessibleName().contains("Ravi"));
}

// No one is signed in here, and the decline is sent all the same. The offer carries no staff_name,
// so the panel falls back to a general caller name.
TEST_F(CallFlow, DeclineSendsDecline) {
  app->_show_incoming_call({{"id", 21}});
  EXPECT_EQ(panel()->caller_label->text(), "Support Executive");
  panel()->decline_button->click();
  // The panel goes at the press itself, before the server has answered.
  EXPECT_FALSE(showing());
  ASSERT_TRUE(wait_requests("call-respond", 1));
  EXPECT_EQ(respond(0), Json({{"call_id", 21}, {"action", "decline"}}));
  EXPECT_TRUE(app->_call_window.isNull());
  // A declined call leaves no line in the chat, unlike one that was cancelled or ran out.
  EXPECT_TRUE(pills().empty());
  EXPECT_TRUE(dialogs->shown.empty());
}

// The server's error text for a refused decline reaches no dialog, whereas a refused acceptance
// shows its reason in a warning.
TEST_F(CallFlow, FailedDeclineIsSilent) {
  server.set("call-respond", 500, {{"ok", false}, {"error", "gone"}});
  app->_show_incoming_call({{"id", 22}, {"staff_name", "Ravi"}});
  panel()->decline_button->click();
  ASSERT_TRUE(wait_requests("call-respond", 1));
  drain();
  EXPECT_TRUE(dialogs->shown.empty());
}

// Accepting an offer that has stopped ringing on the server: no window, a missed-call line and
// the server's reason.
TEST_F(CallFlow, AcceptingAnEndedOfferIsAMissedCall) {
  server.set("call-respond", 409,
             {{"ok", false}, {"error", "This call is no longer ringing (ended)"}});
  app->_show_incoming_call({{"id", 23}, {"staff_name", "Ravi"}});
  panel()->accept_button->click();
  // The line is waited for because it depends on the server's answer; the press alone does not
  // produce it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pills().empty(); }, WAIT_MS));
  EXPECT_EQ(pills(), std::vector<std::string>{"Missed call from \u2068Ravi\u2069"});
  EXPECT_EQ(respond(0), Json({{"call_id", 23}, {"action", "accept"}}));
  EXPECT_TRUE(app->_call_window.isNull());
  ASSERT_TRUE(wait_dialogs(1));
  EXPECT_EQ(dialogs->shown[0].kind, "warning");
  EXPECT_EQ(dialogs->shown[0].title, "Incoming App Call");
  EXPECT_EQ(dialogs->shown[0].text, "This call is no longer ringing (ended)");
}

// The server stops listing an offer once it has taken the acceptance. A poll answered before the
// acceptance's answer leaves the call to that answer: it opens without a missed-call line, and the
// offer waiting behind it rings next.
TEST_F(CallFlow, AcceptedOfferThePollNoLongerListsIsNotMissed) {
  sign_in();
  // Holding this answer keeps the acceptance open, sent but undecided, while the next poll runs.
  server.hold("call-respond");
  server.hold("ws/desktop-call");
  offer(Json::array({{{"id", 41}, {"staff_name", "Ravi"}}, {{"id", 42}, {"staff_name", "Mona"}}}));
  tick();
  panel()->accept_button->click();
  // The acceptance must have reached the server before the list changes, or the test would check
  // an ordinary cancelled offer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.waiting("call-respond") == 1; }, WAIT_MS));
  offer(Json::array({{{"id", 42}, {"staff_name", "Mona"}}}));
  tick();
  EXPECT_TRUE(pills().empty());
  EXPECT_FALSE(showing());  // Mona waits for Ravi's answer
  server.release("call-respond");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_call_window.isNull(); }, WAIT_MS));
  EXPECT_TRUE(pills().empty());
  EXPECT_TRUE(showing());
  EXPECT_EQ(panel()->caller_label->text(), "Mona");
  server.release("ws/desktop-call");
}

// An answer names its call by id, so an offer without one could be neither accepted nor declined.
// It is dropped without a word to the server.
TEST_F(CallFlow, OfferWithoutIdIsNotShown) {
  app->_show_incoming_call({{"staff_name", "Ravi"}});
  EXPECT_FALSE(showing());
  drain();
  EXPECT_EQ(server.count("call-respond"), 0u);
}

// The ids run against the list order on purpose: 7 comes first and is shown first, so the panel
// follows the list and not the numbers.
TEST_F(CallFlow, OffersComeOneAtATimeInTheServersOrder) {
  sign_in();
  offer(Json::array({{{"id", 7}, {"staff_name", "Ravi"}}, {{"id", 5}, {"staff_name", "Mona"}}}));
  tick();
  EXPECT_EQ(panel()->caller_label->text(), "Ravi");
  EXPECT_EQ(app->_calls().last_call_id(), 7);
  tick();
  // With 7 and 5 both pending, the poll starts below the smaller one, 5 - 1 = 4. Starting from 7 -
  // 1 = 6 would leave out the waiting call, which would then look cancelled.
  EXPECT_EQ(server.requests("incoming-calls").back().query.at("since_id"), "4");
  EXPECT_EQ(panel()->caller_label->text(), "Ravi");  // shown once, not again
  // Declining brings up the next waiting offer at once, without another poll.
  panel()->decline_button->click();
  EXPECT_EQ(panel()->caller_label->text(), "Mona");
  panel()->decline_button->click();
  EXPECT_FALSE(showing());
  ASSERT_TRUE(wait_requests("call-respond", 2));
  // The two declines may reach the server in either order, so the ids are compared without regard
  // to it.
  std::multiset<std::int64_t> ids{respond(0)["call_id"].get<std::int64_t>(),
                                  respond(1)["call_id"].get<std::int64_t>()};
  EXPECT_EQ(ids, (std::multiset<std::int64_t>{5, 7}));
}

// Each switch silences one channel, yet the panel still appears, so the call can be answered. With
// sound off the audio device is not even opened.
TEST_F(CallFlow, NotificationSettingsSilenceTheOffer) {
  app->prefs->set(user_prefs::NOTIFY_SOUND, false);
  app->prefs->set(user_prefs::NOTIFY_POPUP, false);
  app->prefs->set(user_prefs::NOTIFY_FLASH, false);
  app->_show_incoming_call({{"id", 24}, {"staff_name", "Ravi"}});
  EXPECT_TRUE(showing());
  EXPECT_FALSE(panel()->ringing());
  EXPECT_EQ(audio->playback().opened, 0);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(flashes, 0);
}

// Accept opens the call; the call's line in the chat gives its connected time, or that it was
// never answered.
TEST_F(CallFlow, AcceptedCallLeavesItsLineInTheChat) {
  sign_in();
  server.hold("ws/desktop-call");
  app->_show_incoming_call({{"id", 31}, {"staff_name", "Ravi"}});
  panel()->accept_button->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_call_window.isNull(); }, WAIT_MS));
  EXPECT_EQ(respond(0), Json({{"call_id", 31}, {"action", "accept"}}));
  EXPECT_FALSE(panel()->ringing());
  now_ms += 10'000;  // ringing time does not count
  app->_call_window->_on_status("Connected — speak now");
  // Only the time after the connected status counts: 192,000 ms are 192 s, or 3 min 12 s, shown as
  // 3:12. The ten seconds added before it are left out.
  now_ms += 192'000;
  app->_call_window->_hang_up();
  EXPECT_EQ(pills(), std::vector<std::string>{"📞 Call with \u2068Ravi\u2069 · 3:12"});
  ASSERT_TRUE(wait_requests("end-call", 1));
  EXPECT_EQ(server.requests("end-call")[0].json(), Json({{"call_id", 31}}));

  // This call never gets the connected status, so hanging up writes "not answered" in place of a
  // length.
  app->_show_incoming_call({{"id", 32}, {"staff_name", "Mona"}});
  panel()->accept_button->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_call_window.isNull(); }, WAIT_MS));
  app->_call_window->_hang_up();
  EXPECT_EQ(pills(), (std::vector<std::string>{"📞 Call with \u2068Ravi\u2069 · 3:12",
                                               "📞 Call with \u2068Mona\u2069 · not answered"}));
  server.release("ws/desktop-call");
}

// A second call replaces the first: the first is hung up on the server, its window destroyed.
// The server's conversation does not hold the call's line: a full reload (after an upload, a failed
// send) draws it again after the message it followed, once, and signing out forgets it.
TEST_F(CallFlow, CallLineOutlivesFullReloads) {
  const auto msg = [](int id, const char* body) {
    return Json{
        {"id", id}, {"sender", "ai"}, {"body", body}, {"created_at", "2026-03-01T10:00:00"}};
  };
  // Serves the given messages, asks for a full reload and waits until it is drawn. The rows
  // argument counts every drawn row, the call's line as well as the messages.
  const auto reload = [&](const Json& messages, std::size_t rows) {
    server.set("messages", 200, {{"ok", true}, {"messages", messages}});
    app->_load_all_messages();
    return QTest::qWaitFor(
        [&] {
          // The row count alone would not do: in the loop's second pass the 4 rows already stand
          // there from the first.
          return app->_reloads_outstanding == 0 && drawn_rows(app->messages_box).size() == rows;
        },
        WAIT_MS);
  };
  const auto texts = [&] {
    std::vector<std::string> out;
    for (const DrawnRow& row : drawn_rows(app->messages_box))
      out.push_back(row.kind + ":" + row.text);
    return out;
  };
  sign_in();
  // The relay keeps the window connecting: its 404 would end the call before the wait sees it.
  server.hold("ws/desktop-call");
  ASSERT_TRUE(reload(Json::array({msg(1, "first"), msg(2, "second")}), 2));
  app->_show_incoming_call({{"id", 31}, {"staff_name", "Ravi"}});
  panel()->accept_button->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_call_window.isNull(); }, WAIT_MS));
  app->_call_window->_on_status("Connected — speak now");
  // 65,000 ms are one minute and five seconds, hence the 1:05 in the line.
  now_ms += 65'000;
  app->_call_window->_hang_up();
  const std::vector<std::string> after_call = {"in:first", "in:second",
                                               "system:📞 Call with \u2068Ravi\u2069 · 1:05"};
  EXPECT_EQ(texts(), after_call);

  // Null during the first pass, so the comparison of row widgets starts with the second.
  QPointer<QWidget> third;
  // The first pass adds a message after the call's line, and the second reloads an unchanged list,
  // where a line drawn twice would show. Each pass expects 3 messages + 1 line = 4 rows.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(reload(Json::array({msg(1, "first"), msg(2, "second"), msg(3, "third")}), 4));
    EXPECT_EQ(texts(),
              (std::vector<std::string>{"in:first", "in:second",
                                        "system:📞 Call with \u2068Ravi\u2069 · 1:05", "in:third"}));
    // The redraw takes back the rows after the line too, rather than building them again.
    if (third) {
      EXPECT_EQ(app->messages_box->rows().back(), third.data());
    }
    third = app->messages_box->rows().back();
  }
  app->_sign_out();
  sign_in();
  // A single row is expected, so a call line kept from the earlier session would make this wait
  // fail.
  ASSERT_TRUE(reload(Json::array({msg(1, "first")}), 1));
  EXPECT_EQ(texts(), std::vector<std::string>{"in:first"});
  server.release("ws/desktop-call");
}

TEST_F(CallFlow, ReplacingACallEndsTheOldOne) {
  sign_in();
  server.hold("ws/desktop-call");
  app->_show_incoming_call({{"id", 31}, {"staff_name", "Ravi"}});
  panel()->accept_button->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_call_window.isNull(); }, WAIT_MS));
  // A QPointer turns null when its object is destroyed, which is what the wait after the second
  // acceptance looks for.
  QPointer<InAppCallWindow> first = app->_call_window;
  EXPECT_EQ(first->parentWidget(), app.get());
  ASSERT_TRUE(wait_requests("ws/desktop-call", 1));
  EXPECT_EQ(server.requests("ws/desktop-call")[0].query,
            (std::map<std::string, std::string>{
                {"call_id", "31"}, {"role", "customer"}, {"token", "tok-123"}}));

  // The id arrives as a string this time and has to be read as a number: the acceptance checked
  // below carries 32 as an integer.
  app->_show_incoming_call({{"id", "32"}, {"staff_name", "Mona"}});
  panel()->accept_button->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, WAIT_MS));  // destroyed, not hidden
  ASSERT_FALSE(app->_call_window.isNull());
  EXPECT_EQ(call_windows().size(), 1u);
  EXPECT_EQ(respond(1), Json({{"call_id", 32}, {"action", "accept"}}));
  ASSERT_TRUE(wait_requests("end-call", 1));
  EXPECT_EQ(server.requests("end-call")[0].json(), Json({{"call_id", 31}}));
  ASSERT_TRUE(wait_requests("ws/desktop-call", 2));
  EXPECT_EQ(server.requests("ws/desktop-call")[1].query.at("call_id"), "32");
  // Replacing a call is an ordinary end for the old one, so no warning may come from it.
  EXPECT_EQ(dialogs->of_kind("warning").size(), 0u);

  app->_call_window->_hang_up();
  ASSERT_TRUE(wait_requests("end-call", 2));
  EXPECT_EQ(server.requests("end-call")[1].json(), Json({{"call_id", 32}}));
  server.release("ws/desktop-call");
}

// The session is missed only after the press on Accept. In the same signed-out state the test of
// an ended offer gets the server's own refusal, so the acceptance is sent and it is the window
// that cannot open.
TEST_F(CallFlow, AcceptWithoutSessionWarns) {
  app->_show_incoming_call({{"id", 33}});
  panel()->accept_button->click();
  ASSERT_TRUE(wait_dialogs(1));
  EXPECT_EQ(dialogs->shown[0].kind, "warning");
  EXPECT_EQ(dialogs->shown[0].title, "Incoming App Call");
  EXPECT_EQ(dialogs->shown[0].text, "Not signed in");
  EXPECT_TRUE(app->_call_window.isNull());
}

// Closing the main window right after hanging up still gets the hang-up to the server.
TEST_F(CallFlow, ClosingRightAfterHangUpSendsTheHangUp) {
  sign_in();
  server.hold("ws/desktop-call");
  app->_show_incoming_call({{"id", 34}, {"staff_name", "Ravi"}});
  panel()->accept_button->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_call_window.isNull(); }, WAIT_MS));
  app->_call_window->_hang_up();
  // The count below is read without any wait, so destroying the app must itself see the request
  // through to the server.
  app.reset();  // no waiting in between
  EXPECT_EQ(server.count("end-call"), 1u);
  server.release("ws/desktop-call");
}

// One offer is on show and a second waits behind it; signing out drops both. Neither is declined
// on the server.
TEST_F(CallFlow, SigningOutDropsARingingOffer) {
  sign_in();
  app->_show_incoming_call({{"id", 35}, {"staff_name", "Ravi"}});
  app->_show_incoming_call({{"id", 36}, {"staff_name", "Mona"}});
  ASSERT_TRUE(showing());
  app->_sign_out();
  EXPECT_FALSE(showing());
  EXPECT_FALSE(panel()->ringing());
  EXPECT_TRUE(app->_calls().waiting_offers().empty());
  drain();
  EXPECT_EQ(server.count("call-respond"), 0u);
}

// The flags after a device's name say whether it records and whether it plays: the microphone
// below is true, false and the speakers are false, true.
struct DeviceCase {
  const char* name;
  std::vector<audio_device::DeviceInfo> devices;
  const char* warning;
};

class CallDeviceCheck : public CallFlow, public ::testing::WithParamInterface<DeviceCase> {};

// Without a speaker the expert is not rung at all.
TEST_P(CallDeviceCheck, NoRequestWithoutDevices) {
  FakeAudioDevice::Script script;
  script.devices = GetParam().devices;
  audio = std::make_shared<FakeAudioDevice>(script);
  // SetUp() has already built an app on the default device, so the scripted one takes effect only
  // through another rebuild.
  rebuild();
  sign_in({{"executives", Json::array({{{"staff_user_id", 3}, {"name", "Sam"}}})}});
  // The server would accept the request, so a count of zero shows that the devices are checked
  // before anything is sent.
  server.set("request-call", 200, {{"ok", true}, {"call", {{"id", 44}}}});
  app->_refresh_exec_menu();
  choose("Sam");
  app->_call_executive();
  ASSERT_TRUE(wait_dialogs(1));
  EXPECT_EQ(dialogs->shown[0].kind, "warning");
  EXPECT_EQ(dialogs->shown[0].title, "App Call Executive");
  EXPECT_EQ(dialogs->shown[0].text, GetParam().warning);
  EXPECT_EQ(server.count("request-call"), 0u);
  EXPECT_TRUE(app->_call_window.isNull());
  // A start that was refused must also clear this mark, or later presses would be ignored as if a
  // call were still starting.
  EXPECT_FALSE(app->_calls().call_starting());
}

// A microphone alone and no device at all give the same warning, because the speaker is what
// decides.
INSTANTIATE_TEST_SUITE_P(Table, CallDeviceCheck,
                         ::testing::Values(DeviceCase{"no_speaker",
                                                      {{"Desk Mic", true, false}},
                                                      audio_device::NO_SPEAKER},
                                           DeviceCase{"nothing", {}, audio_device::NO_SPEAKER}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a microphone the expert is rung all the same: they can still be heard.
TEST_F(CallFlow, CallExecutiveWithoutAMicrophoneStillRings) {
  FakeAudioDevice::Script script;
  script.devices = {{"Speakers", false, true}};
  audio = std::make_shared<FakeAudioDevice>(script);
  rebuild();
  sign_in({{"executives", Json::array({{{"staff_user_id", 3}, {"name", "Sam"}}})}});
  server.set("request-call", 200, {{"ok", true}, {"call", {{"id", 46}}}});
  server.hold("ws/desktop-call");
  app->_refresh_exec_menu();
  choose("Sam");
  app->_call_executive();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_call_window.isNull(); }, WAIT_MS));
  EXPECT_EQ(server.count("request-call"), 1u);
  EXPECT_TRUE(dialogs->shown.empty());
  server.release("ws/desktop-call");
}

TEST_F(CallFlow, SecondPressWhileStartingIsIgnored) {
  sign_in({{"executives", Json::array({{{"staff_user_id", 3}, {"name", "Sam"}}})}});
  server.set("request-call", 200, {{"ok", true}, {"call", {{"id", 44}}}});
  // With the answer held back, the first call stays in its starting state while the other presses
  // come.
  server.hold("request-call");
  server.hold("ws/desktop-call");
  app->_refresh_exec_menu();
  choose("Sam");
  app->_call_executive();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.waiting("request-call") == 1; }, WAIT_MS));
  // The second attempt calls the method and the third goes through the button, so both ways in are
  // covered.
  app->_call_executive();
  app->app_call_exec_btn->click();
  server.release("request-call");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_call_window.isNull(); }, WAIT_MS));
  drain();
  EXPECT_EQ(server.count("request-call"), 1u);
  EXPECT_FALSE(app->_calls().call_starting());
  server.release("ws/desktop-call");
}

// A call without a usable id cannot be joined, so no window opens. An answer lacking the call and
// one with id 0 are treated alike, while ok set to false gets the text for a failed notification,
// as the server gave no reason.
TEST_F(CallFlow, CallExecutiveWithoutCallIdWarns) {
  sign_in({{"executives", Json::array({{{"staff_user_id", 3}, {"name", "Sam"}}})}});
  server.set("select-executive", 200, {{"ok", true}});
  app->_refresh_exec_menu();
  choose("Sam");
  // Queued answers are used one per request, so the three presses meet three different replies.
  server.queue("request-call", 200, {{"ok", true}});
  server.queue("request-call", 200, {{"ok", true}, {"call", {{"id", 0}}}});
  server.queue("request-call", 200, {{"ok", false}});
  for (std::size_t i = 0; i < 3; ++i) {  // one at a time: a press while one starts is ignored
    app->_call_executive();
    ASSERT_TRUE(wait_dialogs(i + 1));
  }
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

// Signing in succeeds but yields no token. The server creates the call, and the failure appears
// only when the window is to be opened, with the same text as for a missing session.
TEST_F(CallFlow, CallExecutiveWhoseWindowCannotOpenWarns) {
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

TEST_F(CallFlow, CallExecutiveOpensTheCallWindow) {
  sign_in({{"executives", Json::array({{{"staff_user_id", 3}, {"name", "Sam"}}})}});
  server.set("select-executive", 200, {{"ok", true}});
  server.set("request-call", 200, {{"ok", true}, {"call", {{"id", 44}}}});
  server.hold("ws/desktop-call");
  app->_refresh_exec_menu();
  choose("Sam");
  app->_call_executive();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_call_window.isNull(); }, WAIT_MS));
  ASSERT_TRUE(wait_requests("ws/desktop-call", 1));
  // The id from the request-call answer, 44, is the one the window takes to the relay, which ties
  // the two steps to one call.
  EXPECT_EQ(server.requests("ws/desktop-call")[0].query.at("call_id"), "44");
  EXPECT_TRUE(dialogs->shown.empty());
  server.release("ws/desktop-call");
}

}  // namespace
