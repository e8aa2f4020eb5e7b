// The composer's send and upload flows against a real server.
#include <functional>

#include <QApplication>
#include <QLabel>
#include <QFile>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTemporaryDir>

#include "ui/chat/delivery_mark.h"
#include "session/outbox.h"
#include "core/session_store.h"
#include "ui/flows_fixture.h"
#include "ui/window_test_util.h"

namespace {

// Scripted dialogs that also let a test look at the window at the moment an info dialog opens.
class WatchingDialogs : public ScriptedDialogs {
 public:
  std::function<void(const std::string& title)> on_info;
  void info(QWidget* parent, const std::string& title, const std::string& text) override {
    ScriptedDialogs::info(parent, title, text);
    if (on_info) on_info(title);
  }
};

class ComposerTest : public FlowTest {
 protected:
  void SetUp() override {
    dialogs = watching;
    FlowTest::SetUp();
    sign_in();
    ASSERT_TRUE(dir.isValid());
  }

  std::size_t rows() const { return app->messages_box->rows().size(); }

  // The rows' texts, and any small label a row carries (the status line under a bubble).
  bool any_label_contains(const QString& text) const {
    for (const DrawnRow& r : drawn_rows(app->messages_box))
      if (QString::fromStdString(r.text).contains(text)) return true;
    for (QWidget* row : app->messages_box->rows())
      for (const QLabel* label : row->findChildren<QLabel*>())
        if (label->isVisibleTo(row) && label->text().contains(text)) return true;
    return false;
  }

  std::string write_file(const QString& name, int bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(bytes, 'x'));
    return f.fileName().toStdString();
  }

  void type_and_send(const QString& text) {
    app->msg_entry->setText(text);
    app->_send_text();
  }

  std::size_t full_reloads() const {
    std::size_t n = 0;
    for (const auto& r : server.requests("messages"))
      if (r.query.count("since_id") && r.query.at("since_id") == "0") ++n;
    return n;
  }

  std::shared_ptr<WatchingDialogs> watching = std::make_shared<WatchingDialogs>();
  QTemporaryDir dir;
};

TEST_F(ComposerTest, AcceptedSendShowsTheTextOnce) {
  server.set("send", 200, {{"ok", true}, {"message_id", 57}});
  server.set("messages", 200,
             {{"ok", true},
              {"messages",
               Json::array({{{"id", 57}, {"sender", "customer"}, {"body", "hello"}},
                            {{"id", 58}, {"sender", "ai"}, {"body", "Hi, how can I help?"}}})}});
  type_and_send("  hello ");
  EXPECT_TRUE(app->_send_in_progress());
  EXPECT_FALSE(app->send_btn->isEnabled());
  EXPECT_TRUE(app->msg_entry->text().isEmpty());
  EXPECT_EQ(app->_pending_customer_text(), std::optional<std::string>("hello"));
  EXPECT_EQ(rows(), 1u);  // the echo, before the request has an answer

  ASSERT_TRUE(wait_idle());
  EXPECT_TRUE(app->send_btn->isEnabled());
  EXPECT_EQ(server.requests("send").at(0).json(),
            Json({{"message", "hello"}, {"message_type", "text"}}))
      << server.requests("send").at(0).body;
  ASSERT_TRUE(QTest::qWaitFor([&] { return any_label_contains("how can I help"); }, WAIT_MS));
  {
    std::lock_guard<std::mutex> lock(app->_msg_lock());
    EXPECT_TRUE(app->_rendered_message_ids().count(MessageKey{std::int64_t{57}}));
  }
  EXPECT_EQ(rows(), 2u);  // echo + reply; the server's copy of the text is not drawn again
  EXPECT_FALSE(app->_pending_customer_text().has_value());
  EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(ComposerTest, BlankEntryAndBusyComposerDoNothing) {
  type_and_send("   ");
  EXPECT_FALSE(app->_send_in_progress());
  server.set("send", 200, {{"ok", true}, {"message_id", 70}});
  server.hold("send");
  type_and_send("first");
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.waiting("send") == 1; }, WAIT_MS));
  type_and_send("second");
  EXPECT_EQ(app->msg_entry->text(), "second");  // Enter while sending keeps the text
  const std::string png = write_file("shot.png", 100);
  app->_on_paste_image(png);
  dialogs->file_answers = {png};
  app->_attach_image();  // the dialog opens; both files wait in the tray
  EXPECT_EQ(dialogs->of_kind("open_file").size(), 1u);
  EXPECT_EQ(app->_tray->count(), 2);
  server.release("send");
  ASSERT_TRUE(wait_idle());
  drain();
  EXPECT_EQ(server.count("send"), 1u);
  EXPECT_EQ(server.count("upload"), 0u);
}

TEST_F(ComposerTest, IndianGstQuestionIsAnsweredLocally) {
  type_and_send("How do I file GSTR-3B for my GSTIN?");
  EXPECT_TRUE(app->msg_entry->text().isEmpty());
  EXPECT_EQ(rows(), 2u);
  EXPECT_TRUE(any_label_contains("Indian GST (GSTR) is outside UAE support scope."));
  EXPECT_FALSE(app->_send_in_progress());
  EXPECT_TRUE(app->send_btn->isEnabled());
  drain();
  EXPECT_EQ(server.count("send"), 0u);
}

TEST_F(ComposerTest, PartialAnswerShowsErrorAndReloads) {
  server.set(
      "send", 503,
      {{"ok", false}, {"error", "Assistant busy"}, {"detail", "try later"}, {"message_id", 60}});
  server.set(
      "messages", 200,
      {{"ok", true},
       {"messages", Json::array({{{"id", 60}, {"sender", "customer"}, {"body", "hello"}}})}});
  type_and_send("hello");
  ASSERT_TRUE(wait_idle());
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "error");
  EXPECT_EQ(dialogs->shown[0].title, "Send failed");
  EXPECT_EQ(dialogs->shown[0].text, "Assistant busy\n\ntry later");
  EXPECT_TRUE(app->msg_entry->text().isEmpty());  // stored: the text does not come back
  ASSERT_TRUE(QTest::qWaitFor([&] { return full_reloads() >= 1; }, WAIT_MS));
  // After the reload the message shows once, as the server's copy.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return rows() == 1u && app->_last_message_id() == 60; }, WAIT_MS));
}

TEST_F(ComposerTest, FailedSendPutsTheTextBackInFrontOfWhatWasTypedSince) {
  const struct {
    const char* typed_meanwhile;
    const char* entry_after;
  } rows_[] = {{"", "hello"}, {"   ", "hello"}, {"and the invoice", "hello and the invoice"}};
  // A refusal: a fault of the link would wait queued instead.
  server.set("send", 422, {{"ok", false}, {"error", "Database down"}});
  for (const auto& row : rows_) {
    SCOPED_TRACE(row.typed_meanwhile);
    dialogs->shown.clear();
    server.hold("send");
    const auto sends = server.count("send");
    type_and_send("hello");
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.waiting("send") == 1; }, WAIT_MS));
    ASSERT_EQ(server.count("send"), sends + 1);
    app->msg_entry->setText(row.typed_meanwhile);
    app->usage_label->setText("old");
    const auto reloads = full_reloads();
    server.release("send");
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, "error");
    EXPECT_EQ(dialogs->shown[0].title, "Send failed");
    EXPECT_EQ(dialogs->shown[0].text, "Database down");
    EXPECT_EQ(app->msg_entry->text().toStdString(), row.entry_after);
    EXPECT_FALSE(app->_pending_customer_text().has_value());
    EXPECT_EQ(app->usage_label->text().toStdString(), app->_format_usage());
    ASSERT_TRUE(QTest::qWaitFor([&] { return full_reloads() > reloads; }, WAIT_MS));
    // The reload removes the echo: the server never stored it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !any_label_contains("hello"); }, WAIT_MS));
  }
}

TEST_F(ComposerTest, AcceptedSendWithAnUnreadableIdIsNotAFailure) {
  server.set("send", 200, {{"ok", true}, {"message_id", "not-a-number"}});
  type_and_send("hello");
  ASSERT_TRUE(wait_idle());
  drain();
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_TRUE(app->msg_entry->text().isEmpty());
  EXPECT_EQ(rows(), 1u);
  EXPECT_FALSE(chat_ui::row_not_delivered(app->messages_box->rows().at(0)));
}

// After a send that got no answer, the message waits queued instead of failing: no dialog, its
// echo makes way for the waiting bubble, and it goes again with the same key, so a server that did
// store the first attempt answers as it did then; any other send gets a key of its own.
TEST_F(ComposerTest, ResendAfterNoAnswerReusesTheKeyAndTheEcho) {
  server.set("messages", 500, {{"ok", false}, {"error", "Down"}});
  server.hold("send");  // answered only after the client's time-out
  type_and_send("hello");
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->_outbox()->has_queued(); }, 3 * WAIT_MS));
  ASSERT_TRUE(wait_idle());
  server.release("send");
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_TRUE(app->msg_entry->text().isEmpty());  // not lost: it waits in the outbox
  ASSERT_EQ(app->_outbox()->queued().size(), 1u);
  EXPECT_EQ(app->_outbox()->queued().front().text, "hello");
  EXPECT_FALSE(any_label_contains("hello"));  // the echo made way for the waiting bubble
  auto* waiting = app->findChild<QLabel*>(QStringLiteral("queued_text"));
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(waiting->text(), "hello");
  EXPECT_TRUE(waiting->isVisibleTo(app->_composer));
  // While the conversation cannot be read, nothing is sent again on its own.
  QTest::qWait(300);
  EXPECT_EQ(server.count("send"), 1u);

  server.set("send", 200, {{"ok", true}, {"message_id", 9}});
  server.set("messages", 200, {{"ok", true}, {"messages", Json::array()}});
  app->_outbox()->retry_now();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_outbox()->has_queued() && !app->_outbox()->in_flight(); }, WAIT_MS));
  drain();
  EXPECT_EQ(app->findChild<QLabel*>(QStringLiteral("queued_text")), nullptr);
  type_and_send("something else");
  ASSERT_TRUE(wait_idle());
  server.set("send", 422, {{"ok", false}, {"error", "Refused"}});
  type_and_send("refused");
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(app->msg_entry->text(), "refused");  // a refusal still puts it back, with its dialog
  ASSERT_EQ(dialogs->of_kind("error").size(), 1u);
  server.set("send", 200, {{"ok", true}, {"message_id", 11}});
  app->_send_text();  // an answered refusal stored nothing: a fresh key
  ASSERT_TRUE(wait_idle());

  const auto sends = server.requests("send");
  ASSERT_EQ(sends.size(), 5u);
  std::vector<std::string> keys;
  for (const auto& r : sends) {
    keys.push_back(r.header("Idempotency-Key"));
    EXPECT_FALSE(keys.back().empty());
  }
  EXPECT_EQ(keys[0], keys[1]);
  EXPECT_NE(keys[1], keys[2]);
  EXPECT_NE(keys[3], keys[4]);
}

// A failed send that a reload shows stored after all: one bubble, the delivered pill, and the
// entry cleared only while it still holds exactly that text.
TEST_F(ComposerTest, FailedTextStoredAfterAllIsReportedDelivered) {
  const struct {
    const char* typed_meanwhile;
    const char* entry_after;
    int stored_id;
  } rows_[] = {{"", "", 40}, {"and more", "hello and more", 50}};
  for (const auto& row : rows_) {
    SCOPED_TRACE(row.typed_meanwhile);
    app->_clear_messages_ui();
    app->_local_notes().clear();  // the last row's note would be drawn again by this row's reload
    server.set("messages", 200, {{"ok", true}, {"messages", Json::array()}});
    server.set("send", 409, {{"ok", false}, {"error", "Gateway hiccup"}});
    server.hold("send");
    type_and_send("hello");
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.waiting("send") == 1; }, WAIT_MS));
    app->msg_entry->setText(row.typed_meanwhile);
    // Stored all the same, after the highest id the window knew when the send began.
    server.set("messages", 200,
               {{"ok", true},
                {"messages", Json::array({{{"id", row.stored_id}, {"sender", "customer"}, {"body", "hello"}}})}});
    server.release("send");
    ASSERT_TRUE(wait_idle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return any_label_contains("Your message was delivered."); }, WAIT_MS));
    EXPECT_EQ(app->msg_entry->text().toStdString(), row.entry_after);
    const auto drawn = drawn_rows(app->messages_box);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], (DrawnRow{"out", "", "hello"}));
    EXPECT_EQ(drawn[1], (DrawnRow{"system", "", "Your message was delivered."}));
    EXPECT_FALSE(app->_undelivered().has_value());
    EXPECT_EQ(dialogs->of_kind("error").size(), 1u);  // the failure's dialog, and no other
    dialogs->shown.clear();
    app->msg_entry->clear();
  }
}

TEST_F(ComposerTest, TicketLineFollowsEachSend) {
  app->ticket_label->setText(QString::fromStdString(app->_ticket_line()));
  EXPECT_EQ(app->ticket_label->text(), "No ticket yet");
  server.set("send", 200,
             {{"ok", true}, {"message_id", 5}, {"ticket", {{"ticket_number", "VT-7"}, {"status", "Open"}}}});
  type_and_send("hello");
  ASSERT_TRUE(wait_idle());
  drain();
  EXPECT_EQ(app->ticket_label->text(), "Support ticket: \u2068VT-7\u2069 (\u2068Open\u2069)");
}

// The session's token turned down: the window signs in again from the saved sign-in, quietly,
// and the send goes out once more with the same key.
class SessionRenewalTest : public ComposerTest {
 protected:
  void SetUp() override {
    ComposerTest::SetUp();
    session_store::save_login("", 1, Json{{"id", 1}, {"name", "Dana"}});
    server.set("usage", 200, {{"ok", true}, {"usage", {{"package_name", "Gold"}}}});
  }
  int count_rows_with(const std::string& text) const {
    int n = 0;
    for (const auto& r : drawn_rows(app->messages_box)) n += r.text == text ? 1 : 0;
    return n;
  }
  bool on_sign_in_screen() const { return app->_screens->currentWidget() == app->login_frame; }
  TempAppData appdata;
};

TEST_F(SessionRenewalTest, SendThatMeetsA401IsRetriedOnceAfterSigningInAgain) {
  server.queue("send", 401, {{"ok", false}, {"error", "Token expired"}});
  server.set("send", 200, {{"ok", true}, {"message_id", 12}});
  server.set("messages", 200,
             {{"ok", true}, {"messages", Json::array({{{"id", 12}, {"sender", "customer"}, {"body", "hello"}}})}});
  const auto auths = server.count("auth");
  type_and_send("hello");
  ASSERT_TRUE(wait_idle());
  drain();
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_TRUE(app->msg_entry->text().isEmpty());
  ASSERT_EQ(server.count("auth"), auths + 1);
  EXPECT_EQ(server.requests("auth").back().json(), Json({{"user_id", 1}, {"device_label", "Windows Desktop"}}));
  const auto sends = server.requests("send");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0].header("Idempotency-Key"), sends[1].header("Idempotency-Key"));
  EXPECT_NE(app->login_status->text(), "Your session has ended. Please sign in again.");
  EXPECT_EQ(count_rows_with("hello"), 1);
}

// A server that signs the customer in but turns the new token down at once: one re-sign-in,
// then the session ends, rather than signing in again on every call.
TEST_F(SessionRenewalTest, ANewTokenTurnedDownAtOnceEndsTheSessionInsteadOfLooping) {
  app->_show_chat();
  server.set("messages", 401, {{"ok", false}, {"error", "Token revoked"}});
  const auto auths = server.count("auth");
  app->_sync_new_messages();
  ASSERT_TRUE(QTest::qWaitFor([&] { return on_sign_in_screen(); }, WAIT_MS));
  drain();
  EXPECT_EQ(server.count("auth"), auths + 1);
  EXPECT_EQ(app->login_status->text(), "Your session has ended. Please sign in again.");
  EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(SessionRenewalTest, A401ThatSigningInCannotFixEndsTheSessionAndKeepsTheText) {
  app->_show_chat();
  server.set("send", 401, {{"ok", false}, {"error", "Token revoked"}});
  server.set("messages", 401, {{"ok", false}, {"error", "Token revoked"}});
  server.set("auth", 403, {{"ok", false}, {"error", "Account disabled"}});
  const auto auths = server.count("auth");
  // Several calls meet the 401 at once; one re-sign-in answers them all.
  app->_load_all_messages();
  app->_sync_new_messages();
  type_and_send("please call me");
  ASSERT_TRUE(wait_idle());
  ASSERT_TRUE(QTest::qWaitFor([&] { return on_sign_in_screen(); }, WAIT_MS));
  drain();
  EXPECT_EQ(app->login_status->text(), "Your session has ended. Please sign in again.");
  EXPECT_EQ(app->msg_entry->text(), "please call me");
  EXPECT_FALSE(app->_poll().polling());
  EXPECT_TRUE(dialogs->shown.empty());
  // Never retried with a token that cannot be renewed. The send may not even have gone out: the
  // session can end (from the reload's 401) before its worker reaches the server.
  EXPECT_LE(server.count("send"), 1u);
  EXPECT_EQ(server.count("auth"), auths + 1);
  // Late 401s of the ended session start nothing more.
  app->_sync_new_messages();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_msg_sync_inflight().load(); }, WAIT_MS));
  drain();
  EXPECT_EQ(server.count("auth"), auths + 1);
}

TEST_F(ComposerTest, QuotaRefusalRedrawsUsage) {
  server.set("send", 402,
             {{"ok", false}, {"usage", {{"package_name", "Bronze"}, {"ai_remaining", 0}}}});
  type_and_send("hello");
  ASSERT_TRUE(wait_idle());
  ASSERT_TRUE(wait_dialogs(1));
  EXPECT_EQ(dialogs->shown[0].title, "Send failed");
  EXPECT_EQ(dialogs->shown[0].text, "Message limit reached");
  EXPECT_TRUE(app->usage_label->text().contains("Bronze"));
  EXPECT_EQ(app->msg_entry->text(), "hello");
}

// A used-up package is said before a send fails: a banner over the composer with the server's
// upgrade text and the phone, while the entry stays usable; it goes when the figures or the mode
// say otherwise.
TEST_F(ComposerTest, UsedUpPackageShowsTheBannerAndKeepsTheEntry) {
  auto* banner = app->findChild<QFrame*>(QStringLiteral("quota_banner"));
  ASSERT_NE(banner, nullptr);
  EXPECT_TRUE(banner->isHidden());
  sign_in({{"usage",
            {{"package_name", "Bronze"}, {"ai_remaining", 0}, {"upgrade_message", "Upgrade to Gold for more."}}}});
  app->_update_mode_ui();  // what each poll tick does
  ASSERT_FALSE(banner->isHidden());
  EXPECT_EQ(app->findChild<QLabel*>(QStringLiteral("quota_banner_text"))->text(),
            "Your support package has no messages left. Upgrade to Gold for more.");
  EXPECT_TRUE(app->msg_entry->isEnabled());
  EXPECT_TRUE(app->send_btn->isEnabled());
  app->findChild<QPushButton*>(QStringLiteral("quota_banner_call"))->click();
  EXPECT_EQ(opener->opened, std::vector<std::string>{"tel:+80083586"});

  client->set_chat_mode("human");  // an expert's chat does not use these messages
  app->_update_mode_ui();
  EXPECT_TRUE(banner->isHidden());
  client->set_chat_mode("ai");
  app->_update_mode_ui();
  EXPECT_FALSE(banner->isHidden());

  server.set("send", 200, {{"ok", true}, {"message_id", 62}, {"usage", {{"ai_remaining", 3}}}});
  type_and_send("hello");
  ASSERT_TRUE(wait_idle());
  EXPECT_TRUE(banner->isHidden());
}

TEST_F(ComposerTest, AutoConnectedHandsOverWithoutChatMode) {
  server.set("send", 200, {{"ok", true}, {"message_id", 61}, {"auto_connected", true}});
  const auto reloads = full_reloads();
  type_and_send("I need a person");
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(client->chat_mode(), "human");
  EXPECT_FALSE(app->app_call_exec_btn->isHidden());
  EXPECT_EQ(app->mode_label->text(), "Expert");
  ASSERT_TRUE(QTest::qWaitFor([&] { return full_reloads() > reloads; }, WAIT_MS));
}

TEST_F(ComposerTest, SuggestedExpertPromptsAfterUsageAndContact) {
  server.set("send", 200,
             {{"ok", true},
              {"message_id", 62},
              {"suggest_executive", true},
              {"usage", {{"package_name", "Silver"}}},
              {"contact_profile", {{"name", "Dana"}, {"phone", "0501"}}}});
  QString contact_at_prompt, usage_at_prompt;
  watching->on_info = [&](const std::string& title) {
    if (title != "Connect with Expert") return;
    contact_at_prompt = app->contact_saved_label->text();
    usage_at_prompt = app->usage_label->text();
  };
  type_and_send("which plan?");
  ASSERT_TRUE(wait_dialogs(1));
  EXPECT_EQ(dialogs->shown[0].title, "Connect with Expert");
  EXPECT_EQ(contact_at_prompt, "Saved: \u2068Dana\u2069 · \u20680501\u2069");
  EXPECT_TRUE(usage_at_prompt.contains("Silver"));
}

TEST_F(ComposerTest, UploadsSendCaptionOrLabelAndTheirMimeType) {
  server.set("upload", 200, {{"ok", true}, {"ai_reply", "Got it"}});
  const std::string png = write_file("shot.png", 64);
  const std::string wav = write_file("note.wav", 64);

  app->msg_entry->setText("  see attached ");
  dialogs->file_answers = {png};
  app->_attach_image();
  app->_send_text();
  EXPECT_TRUE(app->msg_entry->text().isEmpty());
  ASSERT_TRUE(wait_idle());

  dialogs->file_answers = {wav};
  app->_attach_voice();
  app->_send_text();
  ASSERT_TRUE(wait_idle());

  app->_on_paste_image(png);
  app->_send_text();
  ASSERT_TRUE(wait_idle());

  dialogs->file_answers = {std::nullopt};
  app->_attach_voice();  // cancelled: nothing sent
  app->_send_text();
  ASSERT_TRUE(wait_idle());

  const auto uploads = server.requests("upload");
  ASSERT_EQ(uploads.size(), 3u);
  const Json first = uploads[0].json();
  EXPECT_EQ(first["filename"], "shot.png");
  EXPECT_EQ(first["mimetype"], "image/jpeg");
  EXPECT_EQ(first["caption"], "see attached");
  EXPECT_EQ(uploads[1].json()["mimetype"], "audio/mpeg");
  EXPECT_EQ(uploads[1].json()["caption"], "[Voice message]");
  EXPECT_EQ(uploads[2].json()["mimetype"], "image/png");
  EXPECT_EQ(uploads[2].json()["caption"], "[Pasted image]");

  const auto files = dialogs->of_kind("open_file");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].title, "Send image");
  EXPECT_EQ(files[0].text, "Images|*.png *.jpg *.jpeg *.gif *.webp;All files|*.*");
  EXPECT_EQ(files[1].title, "Send voice note");
  EXPECT_EQ(files[1].text, "Audio|*.mp3 *.wav *.ogg *.m4a *.webm;All files|*.*");
  // No reply dialog for a non-blank ai_reply; no echo for uploads.
  EXPECT_TRUE(dialogs->of_kind("info").empty());
}

TEST_F(ComposerTest, VisionNoteWithoutReplyShowsScreenshotDialog) {
  server.set("upload", 200,
             {{"ok", true}, {"vision_note", "Looks like an invoice"}, {"ai_reply", "  "}});
  const auto reloads = full_reloads();
  app->_on_paste_image(write_file("shot.png", 64));
  app->_send_text();
  ASSERT_TRUE(wait_dialogs(1));
  EXPECT_EQ(dialogs->shown[0].kind, "info");
  EXPECT_EQ(dialogs->shown[0].title, "Screenshot");
  EXPECT_EQ(dialogs->shown[0].text, "Looks like an invoice");
  ASSERT_TRUE(QTest::qWaitFor([&] { return full_reloads() > reloads; }, WAIT_MS));
}

TEST_F(ComposerTest, FailedUploadShowsErrorAndGivesTheCaptionBack) {
  server.set(
      "upload", 402,
      {{"ok", false}, {"error", "Upload quota used"}, {"usage", {{"package_name", "Bronze"}}}});
  app->msg_entry->setText("caption");
  app->usage_label->setText("old");
  const auto reloads = full_reloads();
  app->_on_paste_image(write_file("shot.png", 64));
  app->_send_text();
  EXPECT_TRUE(app->msg_entry->text().isEmpty());  // taken as the caption
  ASSERT_TRUE(wait_idle());
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "error");
  EXPECT_EQ(dialogs->shown[0].title, "Upload failed");
  EXPECT_EQ(dialogs->shown[0].text, "Upload quota used");
  EXPECT_EQ(server.requests("upload").at(0).json()["caption"], "caption");
  // The customer's typed text is not lost, and the refusal's quotas show.
  EXPECT_EQ(app->msg_entry->text(), "caption");
  EXPECT_TRUE(app->usage_label->text().contains("Bronze"));
  drain();
  EXPECT_EQ(full_reloads(), reloads);
  EXPECT_TRUE(app->send_btn->isEnabled());
}

TEST_F(ComposerTest, ProgressBarFollowsTheUploadAndGoesAway) {
  server.set("upload", 200, {{"ok", true}});
  server.hold("upload");  // answered only once the whole body has arrived
  app->_on_paste_image(write_file("big.png", 3 * 1024 * 1024));
  app->_send_text();
  ASSERT_NE(app->_upload_progress, nullptr);
  EXPECT_FALSE(app->_upload_progress->isHidden());
  EXPECT_EQ(app->_upload_progress->parentWidget(), app->_composer);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.waiting("upload") == 1; }, WAIT_MS));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return app->_upload_progress->value() == app->_upload_progress->maximum(); }, WAIT_MS));
  EXPECT_FALSE(app->_upload_progress->isHidden());
  server.release("upload");
  ASSERT_TRUE(wait_idle());
  EXPECT_TRUE(app->_upload_progress->isHidden());
}

}  // namespace
