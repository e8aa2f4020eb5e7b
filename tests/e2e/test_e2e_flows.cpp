// The customer's main roads, end to end: the real window against the stand-in CRM server.
#include <algorithm>
#include <iostream>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ui/chat/chat_ui.h"
#include "ui/calls/incoming_call_panel.h"
#include "ui/calls/call_window.h"
#include "e2e/e2e_fixture.h"
#include "core/tax_filter.h"
#include "core/text_util.h"

namespace e2e {
namespace {

// Only the start of the greeting is matched. Most tests wait for this row before acting, so that
// the first load of the conversation is already drawn and cannot mix with what they check.
const char* const GREETING_START = "Hello! I'm Oria from Norvane Velto support.";

class FlowsE2e : public E2eTest {
 protected:
  // Picks an expert in the menu as the customer would and presses "Connect with Expert".
  void connect_expert(const QString& name) {
    // Entries show the expert's title beside the name; the entry's data is the name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->exec_menu->findData(name) >= 0; }, WAIT_MS));
    const int i = app->exec_menu->findData(name);
    app->exec_menu->setCurrentIndex(i);
    emit app->exec_menu->textActivated(app->exec_menu->itemText(i));
    QTest::mouseClick(app->connect_expert_btn, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->mode_label->text() == "Expert · " + QString::fromStdString(text_util::isolate(name.toStdString())); }, WAIT_MS))
        << app->mode_label->text().toStdString();
  }
};

TEST_F(FlowsE2e, SignInShowsGreetingThenAnInjectedMessageArrivesWithTheNextPoll) {
  ASSERT_TRUE(sign_in("amira@example.com"));
  EXPECT_EQ(app->header_title->text().toStdString(), "Velto Support — " + text_util::isolate("Amira Haddad"));
  ASSERT_TRUE(wait_row(GREETING_START));
  EXPECT_EQ(app->mode_label->text().toStdString(), "Oria · Online");
  EXPECT_NE(app->usage_label->text().toStdString().find("Velto Care Plus"), std::string::npos);

  ASSERT_TRUE(QTest::qWaitFor([&] { return server().count("messages") >= 2; }, WAIT_MS));
  const std::size_t polls_before = server().count("messages");
  ASSERT_EQ(server().post("/_standin/inject-message", {{"sender", "expert"}, {"body", "Hello from Sara"}}).status, 200);
  ASSERT_TRUE(wait_row("Hello from Sara"));
  // It came with the first tick after the injection (one poll interval), not a later one.
  EXPECT_LE(server().count("messages"), polls_before + 2);
  settle();
  EXPECT_EQ(count_rows("Hello from Sara"), 1);
  EXPECT_EQ(count_rows(GREETING_START), 1);
  EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(FlowsE2e, QuestionGetsOriasAnswerOnce) {
  ASSERT_TRUE(sign_in());
  type_and_send("What is the UAE VAT rate?");
  ASSERT_TRUE(wait_row("UAE VAT is charged at the standard rate of 5%"));
  ASSERT_TRUE(wait_idle());
  settle();
  const auto drawn = rows();
  int question = 0;
  // The checks inside the loop say nothing if no row matches; the two counts after it make sure
  // that the question and the answer are each there exactly once.
  for (const DrawnRow& r : drawn) {
    if (r.text == "What is the UAE VAT rate?") {
      ++question;
      EXPECT_EQ(r.kind, "out");
    }
    if (r.text.find("UAE VAT is charged") != std::string::npos) {
      EXPECT_EQ(r.kind, "in");
      EXPECT_EQ(r.label, "Oria");
    }
  }
  EXPECT_EQ(question, 1);
  EXPECT_EQ(count_rows("UAE VAT is charged"), 1);
  EXPECT_TRUE(app->msg_entry->text().isEmpty());
  EXPECT_EQ(server().count("send"), 1u);
  EXPECT_TRUE(dialogs->of_kind("error").empty());
}

TEST_F(FlowsE2e, PastedScreenshotShowsAsPreviewInTheConversation) {
  ASSERT_TRUE(sign_in());
  ASSERT_TRUE(wait_row(GREETING_START));
  // A new QImage has undefined pixels, so it is filled before anything is painted on it.
  QImage shot(320, 200, QImage::Format_ARGB32);
  shot.fill(QColor(30, 120, 200));
  {
    // The inner block ends the painter before the image is handed to the clipboard; an image
    // should not be passed on while a painter is still active on it.
    QPainter p(&shot);
    p.fillRect(20, 20, 100, 60, Qt::white);
  }
  QGuiApplication::clipboard()->setImage(shot);
  app->msg_entry->setFocus();
  QTest::keyClick(app->msg_entry, Qt::Key_V, Qt::ControlModifier);
  // Pasting must only put the picture in the tray. The upload count is still 0 at this point, and
  // it is the Return key below that sends it.
  ASSERT_EQ(app->_tray->count(), 1);  // checked in the tray first
  EXPECT_EQ(server().count("upload"), 0u);
  QTest::keyClick(app->msg_entry, Qt::Key_Return);

  ASSERT_TRUE(QTest::qWaitFor([&] { return server().count("upload") >= 1; }, WAIT_MS));
  // The preview label is found by its object name. Waiting until it exists is what makes the
  // pointer fetched next usable without a null check.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return app->messages_box->content()->findChild<QLabel*>(QStringLiteral("chat_image")) != nullptr; },
      WAIT_MS));
  const QLabel* preview = app->messages_box->content()->findChild<QLabel*>(QStringLiteral("chat_image"));
  // The width sets the scale: 240 / 320 = 0.75, and 200 × 0.75 = 150.
  const QPixmap pix = preview->pixmap(Qt::ReturnByValue);
  // 320 × 200 shrinks into the 240 px box with its proportions kept.
  EXPECT_EQ(pix.size(), QSize(240, 150));
  const Json uploaded = server().requests(api("upload")).front();
  EXPECT_NE(uploaded.value("body", std::string()).find("velto_paste_"), std::string::npos);
  EXPECT_TRUE(dialogs->of_kind("error").empty());
}

TEST_F(FlowsE2e, IndianGstQuestionIsAnsweredLocallyAndNothingIsSent) {
  ASSERT_TRUE(sign_in());
  ASSERT_TRUE(wait_row(GREETING_START));
  type_and_send("How do I file GSTR-3B for GST in India?");
  // The expected text is the filter's own constant, so a change of its wording does not break this
  // test.
  ASSERT_TRUE(wait_row(tax_filter::INDIAN_GST_REFUSAL_MESSAGE));
  // A request that should not happen can only be ruled out after some time has passed, so the zero
  // counts come after this pause.
  settle();
  EXPECT_EQ(count_rows("How do I file GSTR-3B for GST in India?"), 1);
  EXPECT_EQ(server().count("send"), 0u);
  EXPECT_EQ(server().count("upload"), 0u);
}

TEST_F(FlowsE2e, ExpertHandOffThenBadgeCountsTheExpertsRepliesWhileDocked) {
  ASSERT_TRUE(sign_in());
  ASSERT_TRUE(wait_row(GREETING_START));
  connect_expert("Sara Ahmed");
  ASSERT_TRUE(wait_row("You are now connected with Sara Ahmed."));
  // The label is checked as well as the text: an incoming row must carry the connected expert's
  // name, not Oria's.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const DrawnRow& r : rows())
          if (r.kind == "in" && r.label == "Sara Ahmed") return true;  // the connected expert's name
        return false;
      },
      WAIT_MS));
  EXPECT_EQ(server().count("request-human"), 1u);
  settle();

  // The expert answers after a while; the customer minimises the window in between. (A send in
  // expert mode reloads the conversation, and a reload while docked counts every message again,
  // so the window is docked once that reload is over.)
  ASSERT_EQ(server().post("/_standin/settings", {{"expert_reply_ms", 1500}}).status, 200);
  app->msg_entry->setText("Can you check my VAT return?");
  app->_send_text();
  ASSERT_TRUE(wait_idle());
  // The reload must be over before docking, or the old messages it brings would be added to the
  // unread count.
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->_reloads_outstanding == 0; }, WAIT_MS));
  // This guards the test's own timing. A reply drawn before docking would not count as unread, and
  // the wait for the badge below would then fail for a misleading reason.
  ASSERT_EQ(count_rows("Sara here."), 0) << "the reply came before the window was docked";
  // The base for the final row count: the expert's reply and the injected message must add exactly
  // two rows, even though the window is docked when they arrive.
  const std::size_t before = rows().size();
  app->_minimize_to_dock();
  ASSERT_TRUE(app->_is_docked);
  ASSERT_TRUE(app->_dock);
  EXPECT_EQ(app->_dock->unread(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->_dock->unread() >= 1; }, WAIT_MS));
  EXPECT_TRUE(wait_row("Sara here."));
  ASSERT_EQ(server().post("/_standin/inject-message", {{"sender", "expert"}, {"body", "One more thing"}}).status, 200);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->_dock->unread() >= 2; }, WAIT_MS));
  // The wait above ends at two or more; after the pause the badge must be exactly 2, so a message
  // counted twice is caught here.
  settle();
  EXPECT_EQ(app->_dock->unread(), 2);
  EXPECT_EQ(app->_dock->badge_text().toStdString(), "2");
  EXPECT_EQ(rows().size(), before + 2);
  app->_restore_from_dock();
  EXPECT_FALSE(app->_is_docked);
}

TEST_F(FlowsE2e, OfferedCallIsOfferedInThePanelAndADeclineIsSent) {
  ASSERT_TRUE(sign_in());
  ASSERT_TRUE(wait_row(GREETING_START));
  ASSERT_EQ(server().post("/_standin/offer-call", {{"staff_user_id", 8}}).status, 200);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->_incoming_panel->offering(); }, WAIT_MS));
  EXPECT_EQ(app->_incoming_panel->caller_label->text().toStdString(), "Daniel Brooks");
  settle();
  EXPECT_TRUE(app->_incoming_panel->offering());  // still ringing after more ticks
  app->_incoming_panel->decline_button->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server().count("call-respond") >= 1; }, WAIT_MS));
  settle();
  // Offered once, answered once, whatever the number of ticks since.
  EXPECT_FALSE(app->_incoming_panel->offering());
  EXPECT_TRUE(dialogs->shown.empty());
  const auto responds = server().requests(api("call-respond"));
  // An ASSERT, because the next check reads element 0 of this list.
  ASSERT_EQ(responds.size(), 1u);
  EXPECT_NE(responds[0].value("body", std::string()).find("decline"), std::string::npos);
  EXPECT_FALSE(app->_call_window);
}

// The expert gives up before the customer answers: the panel goes, the chat records the missed call.
TEST_F(FlowsE2e, OfferCancelledByTheExpertBecomesAMissedCall) {
  ASSERT_TRUE(sign_in());
  ASSERT_TRUE(wait_row(GREETING_START));
  ASSERT_EQ(server().post("/_standin/offer-call", {{"staff_user_id", 8}, {"cancel_after_ms", 1500}}).status, 200);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->_incoming_panel->offering(); }, WAIT_MS));
  ASSERT_TRUE(wait_row("Missed call from " + text_util::isolate("Daniel Brooks")));
  EXPECT_FALSE(app->_incoming_panel->offering());
  EXPECT_EQ(server().count("call-respond"), 0u);
  EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(FlowsE2e, AppCallExecutiveConnectsAndEndCallSendsEndCallOnce) {
  ASSERT_TRUE(server().post("/_standin/settings", {{"ring_ms", 600}, {"call_audio", "silence"}}).status == 200);
  ASSERT_TRUE(sign_in());
  ASSERT_TRUE(wait_row(GREETING_START));
  connect_expert("Sara Ahmed");
  ASSERT_TRUE(app->app_call_exec_btn->isVisible());

  // Every status text the window shows, in order (sampled on the UI thread each pass).
  std::vector<std::string> seen;
  // The sampler is declared after the vector it fills, so it is destroyed first, and its callback
  // cannot run on a vector that is gone, even when an ASSERT leaves the test early.
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    // The callback also runs before the call window is there, so both the window and its label are
    // checked on each pass.
    if (!app->_call_window || !app->_call_window->status_label) return;
    const std::string text = app->_call_window->status_label->text().toStdString();
    if (seen.empty() || seen.back() != text) seen.push_back(text);
  });
  // An interval of 0 fires on each pass of the event loop. It starts before the click so that the
  // window's first text can be caught too.
  sampler.start(0);
  QTest::mouseClick(app->app_call_exec_btn, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bool(app->_call_window); }, WAIT_MS))
      << "no call window; dialogs: " << (dialogs->shown.empty() ? "" : dialogs->shown.back().text);
  // Without a sound card the audio fails to open once connected and says so; the call stays up.
  const auto no_audio = [](const std::string& s) { return s.rfind("Microphone/speaker error:", 0) == 0; };
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !seen.empty() && (seen.back() == "Connected — speak now" || no_audio(seen.back())); }, WAIT_MS))
      << (seen.empty() ? "" : seen.back());
  // The error text stands for a connected call and is replaced so that it fits the list below. If
  // "Connected — speak now" was sampled before it, that text is now there twice, which the order
  // check accepts.
  if (no_audio(seen.back())) {
    std::cerr << "note: no audio device here (" << seen.back() << ")\n";
    seen.back() = "Connected — speak now";
  }
  sampler.stop();
  ASSERT_GE(seen.size(), 2u);
  // The window's own first text, then the session's; a pass may show two at once, never backwards.
  const std::vector<std::string> order = {"Starting…", "Connecting…", "Waiting for other party…", "Ringing…",
                                          "Connected — speak now"};
  // Statuses may be skipped or repeated but not go back. Positions 0, 1, 3, 4 pass; 0, 3, 2 fails
  // at the last, since 2 is below 3.
  std::size_t rank = 0;
  for (const std::string& text : seen) {
    const auto at = std::find(order.begin(), order.end(), text);
    ASSERT_NE(at, order.end()) << "unexpected status " << text;
    EXPECT_GE(std::size_t(at - order.begin()), rank) << text << " came after a later status";
    rank = std::size_t(at - order.begin());
  }
  EXPECT_TRUE(std::find(seen.begin(), seen.end(), "Waiting for other party…") != seen.end() ||
              std::find(seen.begin(), seen.end(), "Ringing…") != seen.end());

  // The relay told the customer's side exactly this, in this order.
  const Json calls = server().get("/_standin/calls").data;
  ASSERT_TRUE(calls.contains("calls") && !calls["calls"].empty()) << calls.dump();
  const Json customer = calls["calls"].back().value("customer", Json::object());
  EXPECT_EQ(customer.value("control_sent", Json::array()), Json::array({"joined", "waiting_for_peer", "peer_ready"}))
      << customer.dump();

  // A QPointer turns null when the window is destroyed, so it can be tested after the first click
  // and shows below that the window has really gone.
  QPointer<InAppCallWindow> window = app->_call_window;
  QTest::mouseClick(window->end_button, Qt::LeftButton);
  // A second, impatient press if the window is still there: the count of end-call requests must
  // stay at one.
  if (window) QTest::mouseClick(window->end_button, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server().count("end-call") >= 1; }, WAIT_MS));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window; }, WAIT_MS));
  settle();
  EXPECT_EQ(server().count("end-call"), 1u);
  EXPECT_TRUE(dialogs->of_kind("warning").empty());
}

}  // namespace
}  // namespace e2e
