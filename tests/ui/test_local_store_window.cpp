// The window with a real local store (SQLite in a temporary user-data folder) against a real
// server on 127.0.0.1: the stored conversation before the sign-in answers, reconciling it with the
// server's copy, retries while the server is away, one customer's data kept from another, drafts
// and a send under way that survive a killed process, local answers, and signing out.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStackedWidget>

#include "core/session_store.h"
#include "core/tax_filter.h"
#include "core/text_util.h"
#include "session/local_store.h"
#include "session/network_watch.h"
#include "ui/flows_fixture.h"
#include "ui/language.h"
#include "ui/window_test_util.h"

namespace fs = std::filesystem;

namespace {

// The creation time is the same for each message built here, so the tests tell messages apart by
// id and body, and their order comes from the list they stand in.
Json msg(std::int64_t id, const std::string& sender, const std::string& body) {
  return Json{
      {"id", id}, {"sender", sender}, {"body", body}, {"created_at", "2027-01-01T20:00:00"}};
}

// The sign-in answer for one customer. The token is a fixed string because the reload test
// searches the files under the user-data folder for these same characters; change it in one place
// alone and that search would pass without checking anything.
Json auth_for(std::int64_t id, const std::string& name) {
  return Json{{"ok", true},
              {"token", "tok-secret-777"},
              {"customer", {{"id", id}, {"name", name}}},
              {"usage", {{"package_name", "Gold"}, {"ai_remaining", 10}, {"human_remaining", 2}}}};
}

// Holds what a client needs to start: a user-data folder, a server, a client for it and a store.
// The window is not opened in SetUp, so a test can first fill the store, save a sign-in and script
// or hold the server's answers, and can close the window and open another on the same store to
// play a restart.
class LocalStoreWindowTest : public ::testing::Test {
 protected:
  // An upper limit, not a delay: qWaitFor returns as soon as its condition holds, so a passing
  // test seldom spends the ten seconds.
  static constexpr int WAIT_MS = 10000;

  void SetUp() override {
    // With the zone fixed, a stored 2027-01-01T21:24:00 reads as 9:24 pm on any machine, which the
    // status line's expected text depends on.
    set_tz("UTC");
    http::global_init();
    use_server(server.base_url());
    // An empty conversation is the default answer, so a test that does not care about messages can
    // leave it; the others replace it before they open the window.
    server.set("messages", 200, {{"ok", true}, {"messages", Json::array()}});
    // The members are constructed before SetUp runs, so the temporary folder of appdata is in
    // place by the time the default path is worked out.
    store = std::make_shared<LocalStore>(local_store::default_file());
  }
  void TearDown() override {
    // The window goes before the store it was opened with, and both go while the server and the
    // temporary folder still exist.
    window.reset();
    store.reset();
    // The settings are shared by the whole process; without this the next test would start out
    // pointed at this test's server.
    config::set_settings(config::Settings{});
  }

  // Points the settings and the client at one address. Call it before open_window, which hands
  // over the client that stands at that moment; the store is not touched, so a test can change
  // servers and keep its stored conversation.
  void use_server(const std::string& url) {
    config::Settings settings;
    settings.CRM_BASE_URL = url;
    // A short timeout keeps a held or absent server from stalling a test, and a poll interval of
    // an hour is far beyond WAIT_MS, so reloads come from the sign-in or from a direct call and
    // not from the timer.
    settings.CRM_TIMEOUT = 2;
    settings.CRM_POLL_SECONDS = 3600;
    config::set_settings(settings);
    client = std::make_shared<crm::CustomerCrmClient>(url, settings.CRM_TIMEOUT);
  }

  // Writes the session file that a restoring window starts from. The name is fixed to Dana, which
  // is what the header shows until the sign-in has answered, whatever user_id is passed.
  void save_sign_in(std::int64_t user_id) {
    fs::create_directories(appdata.user_dir());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is whole before a window reads it.
    std::ofstream(appdata.user_dir() / "customer_session.json")
        << Json{{"identifier", ""}, {"user_id", user_id}, {"name", "Dana"}}.dump();
  }

  // With restore the window starts from the saved sign-in; without it the test signs in by hand.
  // Reset an earlier window first: the assignment below builds the new one before it destroys the
  // old, and two clients would then share the store for a moment.
  void open_window(bool restore = true) {
    AppServices services{client, dialogs, opener, restore};
    // Successive windows in a test get the same store object, which is how a second one finds what
    // the first one saved.
    services.store = store;
    window = std::make_unique<CustomerChatApp>(services);
    window->show();
  }

  // isHidden tells whether the frame itself was hidden, whatever its parents do, so the answer
  // does not depend on the window being mapped on a screen. Without a window it is false.
  bool chat_shown() const {
    return window && !window->chat_frame->isHidden() && window->login_frame->isHidden();
  }
  std::vector<DrawnRow> rows() const { return drawn_rows(window->messages_box); }

  // Turns the store's callback into a plain return value by running the event loop until the
  // callback has come. A timeout is recorded as a failure and an empty conversation is returned,
  // because ASSERT cannot be used in a function that returns a value.
  local_store::StoredConversation stored(std::int64_t customer) {
    std::optional<local_store::StoredConversation> out;
    QObject context;
    store->load_conversation(customer, 1000, &context,
                             [&](local_store::StoredConversation c) { out = std::move(c); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, WAIT_MS));
    return out.value_or(local_store::StoredConversation{});
  }
  std::optional<local_store::Draft> stored_draft(std::int64_t customer) {
    // Two levels of optional: the outer one says the callback has run, the inner one whether there
    // is a draft. An outer value holding nullopt means the store answered that there is none, and
    // ends the wait.
    std::optional<std::optional<local_store::Draft>> out;
    QObject context;
    store->load_draft(customer, &context,
                      [&](std::optional<local_store::Draft> d) { out = std::move(d); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, WAIT_MS));
    // After a timeout this also reads as no draft, but the expectation above has already failed
    // the test by then.
    return out.value_or(std::nullopt);
  }

  // The client in a process of its own (draft_driver), on this test's user-data folder and server.
  QProcessEnvironment driver_env() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The parent folder is passed, not user_dir itself, since the client's own folder lies below
    // APPDATA.
    env.insert("APPDATA", QString::fromStdString(appdata.user_dir().parent_path().string()));
    env.insert("CRM_BASE_URL", QString::fromStdString(server.base_url()));
    env.insert("CRM_POLL_SECONDS", "3600");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
  }
  // Signs in by hand, without the saved session. Which customer is signed in follows from the auth
  // answer the test has set, not from the identifier typed here; false means the sign-in did not
  // come within WAIT_MS.
  bool sign_in_here() {
    open_window(false);
    window->ensure_chat_screen();
    window->login_entry->setText("AB-1");
    window->_do_login();
    return QTest::qWaitFor([&] { return window->_session->signed_in(); }, WAIT_MS);
  }

  // Members are destroyed in the reverse of this order, so the folder declared first outlives the
  // server, the store and the window, even when a test stops early.
  TempAppData appdata;
  FlowServer server;
  std::shared_ptr<crm::CustomerCrmClient> client;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
  std::shared_ptr<LocalStore> store;
  std::unique_ptr<CustomerChatApp> window;
};

// Notes are saved as their English sources and drawn in the window's language; a note an earlier
// version saved already translated loads and reads as it was saved.
TEST_F(LocalStoreWindowTest, StoredNotesOldAndNewReadInTheWindowsLanguage) {
  ASSERT_TRUE(language::apply(language::Choice::Arabic));
  store->replace_messages(41, {msg(1, "ai", "Open Taxes.")}, "2027-01-01T21:24:00");
  // All three notes follow message 1: an English source, an English source with a name and a
  // duration inside it, and one saved as Arabic text. The first two are translated when drawn; the
  // third must come out unchanged.
  store->save_notes(41, {{1, "Your message was delivered.", "2027-01-01T20:30:00"},
                         {1, "📞 Call with \u2068Ravi\u2069 · 3:12 · The expert ended the call",
                          "2027-01-01T20:31:00"},
                         {1, "مكالمة فائتة من \u2068Ravi\u2069", "2027-01-01T20:32:00"}});
  save_sign_in(41);
  // With the sign-in held no reload can start, so the four rows, one message and three notes, can
  // come from the store alone.
  server.hold("auth");
  open_window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 4; }, WAIT_MS));
  // The rows are copied while the window is still Arabic, and the language, which is set for the
  // whole process, goes back to English before the comparison so that a mismatch does not leave
  // later tests in Arabic.
  const std::vector<DrawnRow> drawn = rows();
  language::apply(language::Choice::English);
  EXPECT_EQ(drawn, (std::vector<DrawnRow>{
                       {"in", "Oria", "Open Taxes."},
                       {"system", "", "تم تسليم رسالتك."},
                       {"system", "", "📞 مكالمة مع \u2068Ravi\u2069 · 3:12 · أنهى الخبير المكالمة"},
                       {"system", "", "مكالمة فائتة من \u2068Ravi\u2069"}}));
  server.release("auth");
}

TEST_F(LocalStoreWindowTest, TheStoredConversationShowsAtOnceAndTheReloadBringsItUpToDateInPlace) {
  store->replace_messages(41,
                          {msg(1, "customer", "How do I file VAT?"), msg(2, "ai", "Open Taxes."),
                           msg(3, "ai", "Anything else?")},
                          "2027-01-01T21:24:00");
  // The note is tied to message 2, which the server's copy below no longer has. It has to outlive
  // that message: the order 1, 2, note, 3 becomes 1, note, 3, 4 after the reload.
  store->save_notes(41, {{2, "Missed call", "2027-01-01T20:30:00"}});
  save_sign_in(41);
  // The server holds the sign-in: what shows comes from the store alone.
  server.hold("auth");
  server.set("auth", 200, auth_for(41, "Dana"));
  // The list differs from the stored one both ways, without message 2 and with a new message 4, so
  // one reload has to remove a row and add a row.
  server.set("messages", 200,
             {{"ok", true},
              {"messages",
               {msg(1, "customer", "How do I file VAT?"), msg(3, "ai", "Anything else?"),
                msg(4, "ai", "A new answer.")}}});
  open_window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return chat_shown(); }, WAIT_MS));
  EXPECT_EQ(rows(), (std::vector<DrawnRow>{{"out", "", "How do I file VAT?"},
                                           {"in", "Oria", "Open Taxes."},
                                           {"system", "", "Missed call"},
                                           {"in", "Oria", "Anything else?"}}));
  // The time is that of the stored copy, 21:24, and not the time of this start; it tells the
  // customer how old the conversation on screen is.
  EXPECT_EQ(window->usage_label->text().toStdString(), "Last updated 9:24 pm · Connecting…");
  EXPECT_EQ(window->header_title->text().toStdString(),
            "Velto Support — " + text_util::isolate("Dana"));
  QTest::keyClicks(window->msg_entry, "typed before the network");
  EXPECT_EQ(window->msg_entry->text().toStdString(), "typed before the network");
  // Enter before the sign-in has answered sends nothing: the text waits in the entry.
  window->_send_text();
  QCoreApplication::processEvents();
  EXPECT_EQ(server.count("send"), 0u);
  EXPECT_EQ(window->msg_entry->text().toStdString(), "typed before the network");
  // A QPointer becomes null when its widget is deleted, so the comparison after the reload cannot
  // be fooled by a new widget placed at the old address.
  const QPointer<QWidget> first = window->messages_box->rows().front();

  server.release("auth");
  const std::vector<DrawnRow> reconciled{{"out", "", "How do I file VAT?"},
                                         {"system", "", "Missed call"},
                                         {"in", "Oria", "Anything else?"},
                                         {"in", "Oria", "A new answer."}};
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == reconciled; }, WAIT_MS))
      << ::testing::PrintToString(rows());
  EXPECT_EQ(window->messages_box->rows().front(), first.data())
      << "the unchanged row is the same widget";
  EXPECT_EQ(window->msg_entry->text().toStdString(), "typed before the network");
  EXPECT_TRUE(window->usage_label->text().contains("Support messages left"))
      << window->usage_label->text().toStdString();

  // The store now holds the server's copy, without the message it no longer has.
  ASSERT_TRUE(QTest::qWaitFor([&] { return stored(41).messages.size() == 3; }, WAIT_MS));
  std::vector<std::int64_t> ids;
  for (const Json& m : stored(41).messages) ids.push_back(m.at("id").get<std::int64_t>());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 3, 4}));
  // The token never reaches the store's files.
  store->flush();
  // The whole folder is walked instead of one named file, so the session file and any side files
  // SQLite keeps next to its database are searched as well.
  for (const auto& e : fs::recursive_directory_iterator(appdata.user_dir())) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    // Read as raw bytes, because a database is not text and the token could lie anywhere in it.
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.find("tok-secret-777"), std::string::npos) << e.path();
  }
}

// The tax filter's local answer lives only on this machine: it comes back after a restart, from
// the store before the sign-in answers and in place after it, and goes with the customer's data.
TEST_F(LocalStoreWindowTest, ALocalAnswerComesBackAfterARestartAndGoesAtSignOut) {
  server.set("auth", 200, auth_for(41, "Dana"));
  server.set("messages", 200, {{"ok", true}, {"messages", {msg(1, "ai", "Hello Dana.")}}});
  open_window(false);
  window->ensure_chat_screen();
  window->login_entry->setText("AB-1");
  window->_do_login();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 1; }, WAIT_MS));
  window->msg_entry->setText("Where is the GST portal?");
  window->_send_text();
  // Question and answer are on screen as soon as _send_text returns, with no turn of the event
  // loop in between, so the answer cannot have come from the server.
  ASSERT_EQ(rows().size(), 3u);
  // The pair is saved as two notes, not as messages, both tied to message 1. That anchor is what
  // puts them back in their place once the server's list has grown.
  ASSERT_TRUE(QTest::qWaitFor([&] { return stored(41).notes.size() == 2; }, WAIT_MS));
  EXPECT_EQ(stored(41).notes[0].sender, "customer");
  EXPECT_EQ(stored(41).notes[1].sender, "support");
  EXPECT_EQ(stored(41).notes[0].after_id, 1);
  window.reset();

  // The first line of the refusal is enough to know the answer by; the drawn text is checked to
  // begin with it, not to equal the full message.
  const std::string answer =
      QString::fromUtf8(tax_filter::INDIAN_GST_REFUSAL_MESSAGE).split('\n').front().toStdString();
  // What the chat shows: the reply before it, the question and its answer, then what came later.
  const auto shows = [&](std::size_t later) {
    // With later at 0 there must be three rows: greeting, question, answer. With later at 1 there
    // must be four, the last one "Welcome back.", which also proves that the local pair stayed
    // before message 2 and did not move to the end.
    const std::vector<DrawnRow> drawn = rows();
    if (drawn.size() != 3 + later) return false;
    if (later == 1 && !(drawn[3] == DrawnRow{"in", "Oria", "Welcome back."})) return false;
    return drawn[0] == DrawnRow{"in", "Oria", "Hello Dana."} &&
           drawn[1] == DrawnRow{"out", "", "Where is the GST portal?"} && drawn[2].kind == "in" &&
           drawn[2].label == "Oria" && drawn[2].text.rfind(answer, 0) == 0;
  };
  save_sign_in(41);
  server.hold("auth");
  // The server knows nothing of the question and its answer. Its list has just messages 1 and 2,
  // so a reload that simply took over this list would lose the pair.
  server.set(
      "messages", 200,
      {{"ok", true}, {"messages", {msg(1, "ai", "Hello Dana."), msg(2, "ai", "Welcome back.")}}});
  open_window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return chat_shown() && shows(0); }, WAIT_MS))
      << "from the store: " << ::testing::PrintToString(rows());
  server.release("auth");
  ASSERT_TRUE(QTest::qWaitFor([&] { return shows(1); }, WAIT_MS))
      << "after the reload: " << ::testing::PrintToString(rows());
  // The count covers both windows: the question did not reach the server when it was asked, nor
  // when it was loaded again.
  EXPECT_EQ(server.count("send"), 0u);

  QAction* sign_out = window->findChild<QAction*>("sign_out_action");
  ASSERT_TRUE(sign_out);
  sign_out->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->_session->signed_in(); }, WAIT_MS));
  EXPECT_TRUE(stored(41).notes.empty());
}

TEST_F(LocalStoreWindowTest, PreviewsComeFromTheStoreWhenTheServerDoesNotAnswer) {
  // The picture is made and encoded in memory, so the server hands out a real PNG that the client
  // has to decode.
  QImage picture(64, 32, QImage::Format_RGB888);
  picture.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
  server.set_raw("shot.png", 200, png.toStdString());
  Json shot = msg(1, "customer", "[Image]");
  // The address lies on this test's own server, where the number of fetches can be counted and the
  // answer held.
  shot["attachment_url"] = server.base_url() + "/api/customer-desktop/shot.png";
  shot["message_type"] = "image";
  server.set("auth", 200, auth_for(41, "Dana"));
  server.set("messages", 200, {{"ok", true}, {"messages", {shot}}});
  const auto shown_preview = [&] {
    // A label that has no picture yet has a null pixmap, so the label's mere presence does not
    // count as a preview.
    for (QLabel* l : window->messages_box->findChildren<QLabel*>("chat_image"))
      if (!l->pixmap().isNull()) return true;
    return false;
  };
  open_window(false);
  window->ensure_chat_screen();
  window->login_entry->setText("AB-1");
  window->_do_login();
  ASSERT_TRUE(QTest::qWaitFor(shown_preview, WAIT_MS));
  EXPECT_EQ(server.count("shot.png"), 1u);
  window.reset();

  // The next start, with the server holding every answer: the picture still shows.
  save_sign_in(41);
  // Both holds are set before the window opens; neither the sign-in nor the picture can be
  // answered, which leaves the local copy as the source of the preview.
  server.hold("auth");
  server.hold("shot.png");
  open_window();
  ASSERT_TRUE(QTest::qWaitFor(shown_preview, WAIT_MS));
  EXPECT_EQ(server.count("shot.png"), 1u) << "not fetched again";
  server.release_all();
}

TEST_F(LocalStoreWindowTest, ASignInThatNamesAnotherCustomerNeverShowsTheFirstOnesConversation) {
  store->replace_messages(41, {msg(1, "ai", "Dana's private answer")}, "2027-01-01T21:24:00");
  save_sign_in(41);
  server.hold("auth");
  // The saved session names customer 41, while the server will answer that the account is customer
  // 99.
  server.set("auth", 200, auth_for(99, "Omar"));
  server.set("messages", 200, {{"ok", true}, {"messages", {msg(7, "ai", "Omar's answer")}}});
  open_window();
  // Waits until Dana's row is really drawn; otherwise the empty list checked further down would
  // prove nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !rows().empty(); }, WAIT_MS));
  // The reload is held before the sign-in is let go. In the other order Omar's messages could
  // arrive first and hide the moment in which the old rows must already be gone.
  server.hold("messages");
  server.release("auth");
  // Between the sign-in's answer and the reload's, nothing of Dana's is on screen.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->_session->signed_in(); }, WAIT_MS));
  EXPECT_TRUE(rows().empty()) << ::testing::PrintToString(rows());
  server.release("messages");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return rows() == std::vector<DrawnRow>{{"in", "Oria", "Omar's answer"}};
      },
      WAIT_MS));
  EXPECT_EQ(stored(41).messages.size(), 1u) << "Dana's store is left as it was";
  // Omar's conversation is stored under 99, next to Dana's and not over it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return stored(99).messages.size() == 1; }, WAIT_MS));
}

TEST_F(LocalStoreWindowTest, WhileTheServerIsAwayTheSavedSignInIsTriedAgainAndARefusalEndsIt) {
  store->replace_messages(41, {msg(1, "ai", "Yesterday's answer")}, "2027-01-01T21:24:00");
  save_sign_in(41);
  // A port nothing listens on yet.
  int port = 0;
  {
    FlowServer probe;
    port = std::stoi(probe.base_url().substr(probe.base_url().rfind(':') + 1));
  }
  use_server("http://127.0.0.1:" + std::to_string(port));
  open_window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return chat_shown(); }, WAIT_MS));
  // An unreachable server is no refusal: the client stays on the chat screen and counts down to
  // its next try, first 2 s, then 4 s.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return window->usage_label->text().contains(
            "Can't reach Velto Support, trying again in 2 s");
      },
      WAIT_MS))
      << window->usage_label->text().toStdString();
  EXPECT_TRUE(chat_shown()) << "not signed out: the stored conversation stays";
  EXPECT_EQ(rows(), (std::vector<DrawnRow>{{"in", "Oria", "Yesterday's answer"}}));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->usage_label->text().contains("trying again in 4 s"); }, WAIT_MS))
      << "the wait doubles";

  // The server comes back on that port: the next try signs in.
  FlowServer back(port);
  back.set("messages", 200, {{"ok", true}, {"messages", {msg(1, "ai", "Yesterday's answer")}}});
  back.set("auth", 200, auth_for(41, "Dana"));
  // The limit is tripled because the waits double: if the 4 s try falls just before the server is
  // up, the next one is 8 s away.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->_session->signed_in(); }, 3 * WAIT_MS));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return window->usage_label->text().contains("Support messages left"); }, WAIT_MS));

  // Another start, whose saved account the server now refuses: back to the sign-in screen.
  window.reset();
  // The refusal is an ordinary answer with ok false, unlike the lack of any answer earlier. It
  // ends the saved sign-in, brings back the sign-in screen with the server's own text and clears
  // the stored rows from view.
  back.set("auth", 200, {{"ok", false}, {"error", "Account suspended"}});
  open_window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->login_status->text() == "Account suspended"; },
                              WAIT_MS));
  EXPECT_FALSE(window->login_frame->isHidden());
  EXPECT_TRUE(window->chat_frame->isHidden());
  EXPECT_TRUE(rows().empty());
}

// The network's return cuts the saved sign-in's wait short, once however often it is told, and
// sends what the outbox holds without waiting either.
TEST_F(LocalStoreWindowTest, TheNetworksReturnRetriesAtOnceNotInABurst) {
  store->replace_messages(41, {msg(1, "ai", "Yesterday's answer")}, "2027-01-01T21:24:00");
  save_sign_in(41);
  int port = 0;
  {
    FlowServer probe;
    port = std::stoi(probe.base_url().substr(probe.base_url().rfind(':') + 1));
  }
  use_server("http://127.0.0.1:" + std::to_string(port));
  open_window();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->usage_label->text().contains("trying again in 2 s"); }, WAIT_MS))
      << window->usage_label->text().toStdString();
  auto* watch = window->findChild<NetworkWatch*>("network_watch");
  ASSERT_TRUE(watch) << "watching once the sign-in waits for the server";

  FlowServer back(port);
  // Both answers are in place before the signal is sent, since the try it starts goes out at once.
  back.set("messages", 200, {{"ok", true}, {"messages", {msg(1, "ai", "Yesterday's answer")}}});
  back.set("auth", 200, auth_for(41, "Dana"));
  for (int i = 0; i < 3; ++i) emit watch->network_back();
  // Under way before the event loop has run: not at the end of the wait.
  EXPECT_TRUE(window->usage_label->text().contains("Connecting…"))
      << window->usage_label->text().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->_session->signed_in(); }, WAIT_MS));
  // Three signals, one request. The earlier tries went to a port where nothing listened, so this
  // server's count begins with the try the signal started.
  EXPECT_EQ(back.count("auth"), 1u);

  // A send the server could not take waits out its own backoff; the network's return sends it.
  window->_outbox()->set_retry_waits(60000, 60000);
  back.set("send", 503, {{"ok", false}, {"error", "Unavailable"}});
  window->msg_entry->setText("Is my VAT return due?");
  window->_send_text();
  // Queued and not in flight together mean that the 503 has been handled and the message is
  // waiting; either condition alone would also hold at some other stage.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->_outbox()->has_queued() && !window->_outbox()->in_flight(); }, WAIT_MS));
  back.set("send", 200, {{"ok", true}, {"message_id", 2}});
  // Any answer of the server also sends the queue (a poll's, say): what the return starts is
  // counted where it starts.
  QSignalSpy sending(window->_outbox(), &Outbox::item_sending);
  for (int i = 0; i < 3; ++i) emit watch->network_back();
  EXPECT_EQ(sending.count(), 1);
  EXPECT_TRUE(window->_outbox()->in_flight());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->_outbox()->has_queued(); }, WAIT_MS));
  // The client is signed in by now, so the second round of signals must move the outbox without
  // signing in again.
  EXPECT_EQ(back.count("auth"), 1u);
}

TEST_F(LocalStoreWindowTest, TheDraftComesBackWithItsFileAndASentMessageClearsIt) {
  server.set("auth", 200, auth_for(41, "Dana"));
  server.set("send", 200, {{"ok", true}, {"message_id", 5}});
  // The file stands beside the client's folder, not in it, so removing it later cannot touch the
  // store's own copy.
  const fs::path original = appdata.user_dir().parent_path() / "invoice.pdf";
  std::ofstream(original, std::ios::binary) << "%PDF-1.4 invoice";
  open_window(false);
  window->ensure_chat_screen();
  window->login_entry->setText("AB-1");
  window->_do_login();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->_session->signed_in(); }, WAIT_MS));
  QTest::keyClicks(window->msg_entry, "Please check this invoice");
  window->_add_to_tray(original.string(), composer_tray::Source::Drop);
  // Saving the draft runs behind the typing. Both the text and the file have to be in the store
  // before the window is closed, or the restart would test a half-saved draft.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        auto d = stored_draft(41);
        return d && d->text == "Please check this invoice" && d->files.size() == 1;
      },
      WAIT_MS));
  window.reset();
  fs::remove(original);  // the original goes; the store's copy stays

  open_window(false);
  window->ensure_chat_screen();
  window->login_entry->setText("AB-1");
  window->_do_login();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->msg_entry->text() == "Please check this invoice"; }, WAIT_MS));
  ASSERT_EQ(window->_tray->items().size(), 1u);
  EXPECT_EQ(window->_tray->items()[0].name.toStdString(), "invoice.pdf");
  // The original was removed above, so a path that exists must lead to the copy the store made.
  EXPECT_TRUE(fs::exists(window->_tray->items()[0].path.toStdString()));

  // Sent: the entry is cleared by the send, and the draft goes with it at once.
  window->_tray->clear();
  window->msg_entry->setText("Please check this invoice");
  window->_send_text();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.count("send") == 1; }, WAIT_MS));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !stored_draft(41); }, WAIT_MS));
}

TEST_F(LocalStoreWindowTest, AKilledClientKeepsWhatWasBeingTyped) {
  server.set("auth", 200, auth_for(41, "Dana"));
  const QProcessEnvironment env = driver_env();
  store.reset();  // the driver's own store opens the file

  QProcess typist;
  typist.setProcessEnvironment(env);
  typist.start(VELTO_DRAFT_DRIVER, {"type"});
  ASSERT_TRUE(typist.waitForStarted());
  ASSERT_TRUE(QTest::qWaitFor([&] { return typist.readAllStandardOutput().contains("typed"); },
                              3 * WAIT_MS))
      << typist.readAllStandardError().toStdString();
  // The kill then lands while keys are still coming in, not in a quiet moment after the last save.
  QTest::qWait(120);  // a few more keys typed
  // A killed process runs no destructors and no closing code, so whatever the reader finds was
  // written while the typing went on.
  typist.kill();
  ASSERT_TRUE(typist.waitForFinished(WAIT_MS));
  EXPECT_EQ(typist.exitStatus(), QProcess::CrashExit);

  QProcess reader;
  reader.setProcessEnvironment(env);
  reader.start(VELTO_DRAFT_DRIVER, {"read"});
  ASSERT_TRUE(reader.waitForFinished(3 * WAIT_MS));
  const std::string text = reader.readAllStandardOutput().trimmed().toStdString();
  // Just the beginning is compared: how many of the later keys were saved before the kill differs
  // from run to run.
  EXPECT_EQ(text.rfind("half a sentence typed", 0), 0u)
      << text << "\n"
      << reader.readAllStandardError().toStdString();
}

// The client is killed while the server holds its send. The next start finds the message in the
// store and it goes once: resent under the first attempt's Idempotency-Key when the server did not
// store it, taken as delivered when the conversation shows that the first attempt was stored.
struct KillMidSend {
  // Used as the suffix of the test's name, where GoogleTest accepts letters, digits and
  // underscores but no spaces.
  const char* name;
  // Decides whether the server's conversation shows the message at the restart, and with it
  // whether one send or two are expected in total.
  bool stored_before_the_kill;
};

class KilledMidSend : public LocalStoreWindowTest,
                      public ::testing::WithParamInterface<KillMidSend> {};

TEST_P(KilledMidSend, TheMessageIsFoundAfterTheRestartAndStoredOnce) {
  const std::string text = "Is my VAT return due?";
  server.set("auth", 200, auth_for(41, "Dana"));
  server.set("messages", 200, {{"ok", true}, {"messages", {msg(1, "ai", "Hello Dana.")}}});
  server.set("send", 200, {{"ok", true}, {"message_id", 2}});
  // The request arrives and is recorded but gets no answer, so the client dies without knowing
  // whether its message was stored.
  server.hold("send");
  store.reset();  // the driver's own store opens the file

  QProcess client;
  client.setProcessEnvironment(driver_env());
  client.start(VELTO_DRAFT_DRIVER, {"send"});
  ASSERT_TRUE(client.waitForStarted());
  // Waits until the server has the request in hand; a kill before that would test a message that
  // had not left the client.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.waiting("send") == 1; }, 3 * WAIT_MS))
      << client.readAllStandardError().toStdString();
  client.kill();
  ASSERT_TRUE(client.waitForFinished(WAIT_MS));
  EXPECT_EQ(client.exitStatus(), QProcess::CrashExit);
  // The key of the first attempt is the reference that the sends of both processes are compared
  // with at the end.
  const std::string key = server.requests("send").front().header("Idempotency-Key");
  ASSERT_FALSE(key.empty());
  // Plays a server that did store the message: its conversation now lists the same text as message
  // 2, from which the client has to see that no resend is needed.
  if (GetParam().stored_before_the_kill)
    server.set(
        "messages", 200,
        {{"ok", true}, {"messages", {msg(1, "ai", "Hello Dana."), msg(2, "customer", text)}}});
  server.release("send");  // its answer goes to a process that is gone

  // Opened again once the killed process has ended, so the test reads the file just as that
  // process left it.
  store = std::make_shared<LocalStore>(local_store::default_file());
  ASSERT_TRUE(sign_in_here());
  const std::size_t sends = GetParam().stored_before_the_kill ? 1 : 2;
  // In the stored case the count is already 1 from the first process, so there it is the empty
  // outbox that shows the message was settled; otherwise the second send has to arrive as well.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return server.count("send") == sends && !window->_outbox()->has_queued() &&
               !window->_outbox()->in_flight();
      },
      WAIT_MS))
      << server.count("send") << " sends";
  // The server holds it now either way; the chat shows it once.
  server.set("messages", 200,
             {{"ok", true}, {"messages", {msg(1, "ai", "Hello Dana."), msg(2, "customer", text)}}});
  // Counts the rows with exactly this text, so a local row left beside the server's copy would
  // give 2.
  const auto shown = [&] {
    std::size_t n = 0;
    for (const DrawnRow& r : rows()) n += r.text == text;
    return n;
  };
  // The conversation is brought in both ways, first the fetch of new messages and then the full
  // reload, as either could draw the message a second time.
  window->_sync_new_messages();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown() > 0; }, WAIT_MS))
      << ::testing::PrintToString(rows());
  window->_load_all_messages();
  // A fixed wait, because a resend that must not happen gives no event to wait for.
  QTest::qWait(300);  // nothing more goes
  EXPECT_EQ(shown(), 1u) << ::testing::PrintToString(rows());
  ASSERT_EQ(server.count("send"), sends);
  for (const auto& r : server.requests("send")) EXPECT_EQ(r.header("Idempotency-Key"), key);
  // An empty list is the expected result, so the optional is needed to tell it from a callback
  // that has not come yet.
  std::optional<std::vector<local_store::OutboxItem>> queued;
  QObject context;
  store->load_outbox(
      41, &context, [&](std::vector<local_store::OutboxItem> items) { queued = std::move(items); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return queued.has_value(); }, WAIT_MS));
  EXPECT_TRUE(queued->empty()) << "delivered: it left the store";
}

// The names take the place of the index, as in
// Cases/KilledMidSend.TheMessageIsFoundAfterTheRestartAndStoredOnce/StoredBeforeTheKill, so a
// failure says which case it was.
INSTANTIATE_TEST_SUITE_P(Cases, KilledMidSend,
                         ::testing::Values(KillMidSend{"NotStoredByTheServer", false},
                                           KillMidSend{"StoredBeforeTheKill", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalStoreWindowTest, SignOutAsksAboutQueuedMessagesAndThenRemovesTheCustomersData) {
  server.set("auth", 200, auth_for(41, "Dana"));
  open_window(false);
  window->ensure_chat_screen();
  window->login_entry->setText("AB-1");
  window->_do_login();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->_session->signed_in(); }, WAIT_MS));
  // The first reload (the greeting of an empty conversation) has written its copy first.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !window->_conversation()->entries().empty(); }, WAIT_MS));
  // Written after the first reload on purpose: the server's list is empty, and a reload that
  // replaced the stored copy later would take this message away again.
  store->save_messages(41, {msg(1, "ai", "hello")});
  // The two items go straight into the store and not through _send_text, so nothing sends them in
  // the meantime and the question must still count them.
  for (const char* id : {"a", "b"}) {
    local_store::OutboxItem item;
    item.local_id = id;
    item.customer_id = 41;
    item.text = std::string("message ") + id;
    item.idempotency_key = std::string("k-") + id;
    store->save_outbox_item(41, item);
  }
  // A second customer in the same database, to show that signing out removes by customer and does
  // not empty the tables.
  store->save_messages(52, {msg(1, "ai", "someone else")});
  QAction* sign_out = window->findChild<QAction*>("sign_out_action");
  ASSERT_TRUE(sign_out);

  dialogs->yes_no_answers = {false};
  sign_out->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs->of_kind("yes_no").size() == 1; }, WAIT_MS));
  EXPECT_EQ(dialogs->of_kind("yes_no")[0].text,
            "2 messages have not been sent yet. Sign out and discard them?");
  // Gives a sign-out that went ahead in spite of the No a chance to run before the state is
  // checked.
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->_session->signed_in()) << "No: still signed in";
  EXPECT_EQ(stored(41).messages.size(), 1u);

  dialogs->yes_no_answers = {true};
  sign_out->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->_session->signed_in(); }, WAIT_MS));
  EXPECT_TRUE(stored(41).messages.empty());
  EXPECT_FALSE(stored_draft(41));
  std::optional<std::vector<local_store::OutboxItem>> queued;
  QObject context;
  store->load_outbox(
      41, &context, [&](std::vector<local_store::OutboxItem> items) { queued = std::move(items); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return queued.has_value(); }, WAIT_MS));
  EXPECT_TRUE(queued->empty());
  EXPECT_EQ(stored(52).messages.size(), 1u) << "another customer's data stays";
}

// A message the server could not take waits in the database: the next start of the client sends
// it by itself, once, under the Idempotency-Key of its first attempt.
TEST_F(LocalStoreWindowTest, AMessageWaitingForTheLinkGoesOnceAfterARestart) {
  server.set("auth", 200, auth_for(41, "Dana"));
  server.set("send", 500, {{"ok", false}, {"error", "Internal error"}});
  const auto sign_in = [&] {
    open_window(false);
    window->ensure_chat_screen();
    window->login_entry->setText("AB-1");
    window->_do_login();
    return QTest::qWaitFor([&] { return window->_session->signed_in(); }, WAIT_MS);
  };
  ASSERT_TRUE(sign_in());
  window->msg_entry->setText("Is my VAT return due?");
  window->_send_text();
  // At least one send, not exactly one, as the outbox may already have retried by the time this is
  // looked at. What matters is that the message is queued with no attempt under way when the
  // window closes.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return server.count("send") >= 1 && window->_outbox()->has_queued() &&
               !window->_outbox()->in_flight();
      },
      WAIT_MS));
  window.reset();
  store->flush();

  // The server takes the message from now on. The test does not send again by hand, so the request
  // that follows has to come from the stored queue.
  server.set("send", 200, {{"ok", true}, {"message_id", 9}});
  ASSERT_TRUE(sign_in());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return server.count("send") >= 2 && !window->_outbox()->has_queued(); }, WAIT_MS));
  // Leaves time for a further, unwanted request to show up before the list of sends is copied.
  QTest::qWait(300);
  const auto sends = server.requests("send");
  for (const auto& r : sends) {
    // Each attempt must carry the first one's key, by which a server can tell a repeat from a new
    // message. The check for an empty key belongs with it: a header missing from all requests
    // would also compare equal.
    EXPECT_EQ(r.header("Idempotency-Key"), sends.front().header("Idempotency-Key"));
    EXPECT_FALSE(r.header("Idempotency-Key").empty());
  }
  std::optional<std::vector<local_store::OutboxItem>> queued;
  QObject context;
  store->load_outbox(
      41, &context, [&](std::vector<local_store::OutboxItem> items) { queued = std::move(items); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return queued.has_value(); }, WAIT_MS));
  EXPECT_TRUE(queued->empty()) << "delivered: it left the store";
}

}  // namespace
