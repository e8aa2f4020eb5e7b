// The fault matrix: the real window against the stand-in while the server fails in every way the
// customer can meet. Each row names the fault, what the client must do, and what must not be lost.
#include <filesystem>
#include <fstream>
#include <functional>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTcpSocket>
#include <QTest>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <httplib.h>

#include "ui/calls/incoming_call_panel.h"
#include "ui/chat/chat_ui.h"
#include "ui/chat/delivery_mark.h"
#include "ui/calls/call_window.h"
#include "e2e/e2e_fixture.h"
#include "session/outbox.h"
#include "session/session_renewal.h"
#include "core/session_store.h"
#include "core/text_util.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char* const GREETING_START = "Hello! I'm Oria from Norvane Velto support.";
const char* const VAT_ANSWER = "UAE VAT is charged at the standard rate of 5%";

// A text the customer can read: not empty, and it opens with words, not with a server's page (a
// snippet of the raw answer may follow the explanation, for IT).
::testing::AssertionResult is_clear_text(const std::string& text) {
  if (text.empty()) return ::testing::AssertionFailure() << "empty text";
  const auto first = text.find_first_not_of(" \t\r\n");
  // The JSON decoder's own description ("[json.exception.parse_error.101] …") is what a body that
  // is not JSON gives; a raw page or object is not.
  if (first == std::string::npos || text[first] == '<' || text[first] == '{' ||
      (text[first] == '[' && text.rfind("[json.exception", first) != first)) {
    return ::testing::AssertionFailure() << "raw answer shown to the customer: " << text;
  }
  return ::testing::AssertionSuccess();
}

class FaultE2e : public E2eTest {
 protected:
  void choose_expert(const QString& name) {
    // Entries show the expert's title beside the name; the entry's data is the name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->exec_menu->findData(name) >= 0; }, WAIT_MS));
    app->exec_menu->setCurrentIndex(app->exec_menu->findData(name));
    emit app->exec_menu->textActivated(app->exec_menu->currentText());
  }
  void connect_expert(const QString& name) {
    choose_expert(name);
    QTest::mouseClick(app->connect_expert_btn, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->mode_label->text() == "Expert · " + QString::fromStdString(text_util::isolate(name.toStdString())); }, WAIT_MS))
        << app->mode_label->text().toStdString();
  }
  // A question and its answer go through: the session is intact.
  void expect_round_trip(const std::string& question = "What is the UAE VAT rate?") {
    const int answers = count_rows(VAT_ANSWER);
    type_and_send(question);
    EXPECT_TRUE(QTest::qWaitFor([&] { return count_rows(VAT_ANSWER) > answers; }, WAIT_MS))
        << "no answer after the fault was cleared";
    EXPECT_TRUE(wait_idle());
  }
  int undelivered_rows() const {
    int n = 0;
    for (QWidget* row : app->messages_box->rows()) n += chat_ui::row_not_delivered(row) ? 1 : 0;
    return n;
  }
  std::string small_png() {
    const fs::path p = appdata->user_dir().parent_path() / "shot.png";
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::red);
    img.save(QString::fromStdString(p.string()));
    return p.string();
  }
};

// ---- bad answers on every endpoint the window calls

struct BadAnswer {
  const char* name;
  int status;
  const char* content_type;
  std::string body;
  bool server_text;  // the body carries {"error": "Database unavailable"}, which must be shown
  bool may_succeed;  // a 200 whose fields have odd types may still be usable
};

const std::vector<BadAnswer>& bad_answers() {
  static const std::vector<BadAnswer> rows = {
      {"Status500WithError", 500, "application/json", R"({"ok":false,"error":"Database unavailable"})", true, false},
      {"Status502Html", 502, "text/html", "<html><h1>502 Bad Gateway</h1></html>", false, false},
      {"EmptyBody", 200, "application/json", "", false, false},
      {"JsonNotAnObject", 200, "application/json", "[1,2,3]", false, false},
      {"WrongTypedFields", 200, "application/json",
       R"({"ok":"yes","token":5,"customer":"x","usage":[1],"messages":"none","message_id":"abc",)"
       R"("chat_mode":7,"calls":{"a":1},"call":"x","executives":3,"ticket":[],"contact_profile":9,)"
       R"("error":{"x":1}})",
       false, true},
  };
  return rows;
}

// How the customer meets an endpoint, and where its failure shows.
struct Endpoint {
  const char* endpoint;
  // Drives the window into the request; returns the text the customer was shown ("" for none).
  std::function<std::string(FaultE2e&)> trigger;
  bool silent;  // a background refresh: no text, the loop goes on
};

class BadAnswerMatrix : public FaultE2e,
                        public ::testing::WithParamInterface<std::tuple<std::size_t, std::size_t>> {
 public:
  // The window's requests, each with its trigger. They run as members so they can use the fixture.
  std::string via_sign_in() { return failed_sign_in(); }
  // What a trigger returns for a send the server's fault left waiting in the outbox.
  static constexpr const char* QUEUED = "(queued)";
  // A 5xx that stored nothing is the link's fault, not a refusal: the message or file waits.
  bool queued_once_done() {
    (void)QTest::qWaitFor([&] { return !app->_send_in_progress(); }, 2 * WAIT_MS);
    return app->_outbox()->has_queued();
  }
  std::string via_send() {
    type_and_send("Please check invoice 42");
    if (queued_once_done()) {
      EXPECT_TRUE(app->msg_entry->text().isEmpty());
      EXPECT_EQ(app->_outbox()->queued().front().text, "Please check invoice 42") << "the text was lost";
      return QUEUED;
    }
    if (!wait_dialog("error", "Send failed")) return {};
    EXPECT_EQ(app->msg_entry->text().toStdString(), "Please check invoice 42") << "the text was lost";
    return dialogs->of_kind("error").back().text;
  }
  std::string via_upload() {
    dialogs->file_answers = {small_png()};
    app->_attach_image();
    app->_send_text();  // the file waits in the tray until sent
    (void)QTest::qWaitFor([&] { return !app->_send_in_progress(); }, WAIT_MS);
    QCoreApplication::processEvents();
    if (app->_outbox()->has_queued()) return QUEUED;
    return count_dialogs("error", "Upload failed") ? dialogs->of_kind("error").back().text : std::string();
  }
  std::string via_connect() {
    choose_expert("Sara Ahmed");
    QTest::mouseClick(connect_expert_btn(), Qt::LeftButton);
    // A bad answer is no quota refusal: it is titled by what was tried.
    if (!QTest::qWaitFor([&] { return count_dialogs("error", "Connect with Expert") > 0 || app->_expert_panel_shown; },
                         WAIT_MS))
      return {};
    return count_dialogs("error", "Connect with Expert") ? dialogs->of_kind("error").back().text : std::string();
  }
  std::string via_select() {
    choose_expert("Sara Ahmed");
    (void)QTest::qWaitFor([&] { return server().count("select-executive") > 0 && !dialogs->shown.empty(); }, 3000);
    settle(1);
    return count_dialogs("error", "Executive") ? dialogs->of_kind("error").back().text : std::string();
  }
  std::string via_save_contact() {
    app->contact_name_entry->setText("Amira");
    app->contact_phone_entry->setText("+971501234567");
    app->_save_contact_profile();
    (void)QTest::qWaitFor([&] { return server().count("contact-profile") > 0; }, WAIT_MS);
    (void)QTest::qWaitFor([&] { return count_dialogs("error", "Save failed") > 0; }, 3000);
    return count_dialogs("error", "Save failed") ? dialogs->of_kind("error").back().text : std::string();
  }
  std::string via_version_check() {
    app->_version_check->check();
    (void)QTest::qWaitFor([&] { return server().count("app-version") > 0; }, WAIT_MS);
    return via_poll();
  }
  std::string via_call_info() {
    const std::size_t before = server().count("call-info");
    app->_load_call_info();
    (void)QTest::qWaitFor([&] { return server().count("call-info") > before; }, WAIT_MS);
    settle(1);
    // The support call still dials: the configured number stands in for a bad answer.
    app->_call_support();
    EXPECT_FALSE(opener->opened.empty());
    if (!opener->opened.empty()) {
      EXPECT_EQ(opener->opened.back().rfind("tel:", 0), 0u) << opener->opened.back();
    }
    return dialogs->shown.empty() ? std::string() : dialogs->shown.back().text;
  }
  std::string via_call_respond() {
    EXPECT_EQ(server().post("/_standin/offer-call", {{"staff_user_id", 8}}).status, 200);
    (void)QTest::qWaitFor([&] { return app->_incoming_panel->offering(); }, WAIT_MS);
    app->_incoming_panel->accept_button->click();
    (void)QTest::qWaitFor([&] { return server().count("call-respond") > 0; }, WAIT_MS);
    (void)QTest::qWaitFor([&] { return count_dialogs("warning", "Incoming App Call") > 0 || app->_call_window; },
                          WAIT_MS);
    if (app->_call_window) app->_call_window->_close_window();
    return count_dialogs("warning", "Incoming App Call") ? dialogs->of_kind("warning").back().text
                                                          : std::string();
  }
  std::string via_app_call() {
    connect_expert("Sara Ahmed");
    QTest::mouseClick(app->app_call_exec_btn, Qt::LeftButton);
    (void)QTest::qWaitFor([&] { return count_dialogs("warning", "App Call Executive") > 0 || app->_call_window; }, WAIT_MS);
    return count_dialogs("warning", "App Call Executive") ? dialogs->of_kind("warning").back().text
                                                          : std::string();
  }
  std::string via_poll() {
    settle(3);
    return dialogs->shown.empty() ? std::string() : dialogs->shown.back().text;
  }
  QPushButton* connect_expert_btn() { return app->connect_expert_btn; }

  static const std::vector<Endpoint>& endpoints() {
    static const std::vector<Endpoint> rows = {
        {"auth", [](FaultE2e& t) { return static_cast<BadAnswerMatrix&>(t).via_sign_in(); }, false},
        {"send", [](FaultE2e& t) { return static_cast<BadAnswerMatrix&>(t).via_send(); }, false},
        {"upload", [](FaultE2e& t) { return static_cast<BadAnswerMatrix&>(t).via_upload(); }, false},
        {"select-executive", [](FaultE2e& t) { return static_cast<BadAnswerMatrix&>(t).via_select(); }, false},
        {"request-human", [](FaultE2e& t) { return static_cast<BadAnswerMatrix&>(t).via_connect(); }, false},
        {"contact-profile", [](FaultE2e& t) { return static_cast<BadAnswerMatrix&>(t).via_save_contact(); }, false},
        {"request-call", [](FaultE2e& t) { return static_cast<BadAnswerMatrix&>(t).via_app_call(); }, false},
        {"messages", [](FaultE2e& t) { return static_cast<BadAnswerMatrix&>(t).via_poll(); }, true},
        {"incoming-calls", [](FaultE2e& t) { return static_cast<BadAnswerMatrix&>(t).via_poll(); }, true},
        {"call-info", [](FaultE2e& t) { return static_cast<BadAnswerMatrix&>(t).via_call_info(); }, true},
        {"app-version", [](FaultE2e& t) { return static_cast<BadAnswerMatrix&>(t).via_version_check(); }, true},
        {"call-respond", [](FaultE2e& t) { return static_cast<BadAnswerMatrix&>(t).via_call_respond(); }, false},
    };
    return rows;
  }
};

TEST_P(BadAnswerMatrix, ClearTextNoCrashSessionIntact) {
  const Endpoint& ep = endpoints()[std::get<0>(GetParam())];
  const BadAnswer& bad = bad_answers()[std::get<1>(GetParam())];
  const std::string endpoint = ep.endpoint;
  const bool at_sign_in = endpoint == "auth";
  if (!at_sign_in) {
    ASSERT_TRUE(sign_in());
    ASSERT_TRUE(wait_row(GREETING_START));
  }
  Json rule = {{"path", api(endpoint)}, {"status", bad.status}, {"content_type", bad.content_type},
               {"body", bad.body}, {"count", -1}};
  server().force(rule);

  const std::string shown = ep.trigger(*this);
  ASSERT_FALSE(HasFatalFailure());

  // Fault → behaviour: a refusal the customer caused is explained; a background refresh is silent.
  const bool queued = shown == BadAnswerMatrix::QUEUED;
  if (ep.silent) {
    EXPECT_EQ(shown, "") << "a background refresh showed a dialog";
    EXPECT_TRUE(on_chat_screen());
  } else if (queued) {
    // No refusal: it waits for a sound server, and the customer is not interrupted.
    EXPECT_GE(bad.status, 500);
    EXPECT_TRUE(dialogs->of_kind("error").empty());
  } else if (bad.server_text) {
    EXPECT_EQ(shown, "Database unavailable");
  } else if (!bad.may_succeed) {
    EXPECT_TRUE(is_clear_text(shown));
  } else if (!shown.empty()) {
    EXPECT_TRUE(is_clear_text(shown));
  }

  // What must not be lost: the session (token, customer, the chat screen and its conversation),
  // and the next request works once the server is sound again.
  EXPECT_EQ(server().post("/_standin/force-clear", Json::object()).status, 200);
  if (queued) {
    // What waited goes by itself once the server is sound, stored once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app->_outbox()->has_queued(); }, 2 * WAIT_MS));
    if (endpoint == "send") {
      EXPECT_TRUE(wait_row("Please check invoice 42"));
    }
  }
  if (at_sign_in) {
    EXPECT_FALSE(on_chat_screen());
    EXPECT_EQ(app->login_entry->text().toStdString(), "VS-1001");
    ASSERT_TRUE(sign_in());
  } else {
    EXPECT_TRUE(on_chat_screen());
    EXPECT_TRUE(client->session().token.has_value());
    EXPECT_EQ(app->header_title->text().toStdString(), "Velto Support — " + text_util::isolate("Amira Haddad"));
  }
  if (app->crm->chat_mode() == "ai") {
    expect_round_trip();
  } else {
    ASSERT_EQ(server().post("/_standin/inject-message", {{"sender", "expert"}, {"body", "Still here"}}).status, 200);
    EXPECT_TRUE(wait_row("Still here"));
  }
  EXPECT_LE(count_rows(GREETING_START), 1);
}

INSTANTIATE_TEST_SUITE_P(
    EveryEndpoint, BadAnswerMatrix,
    ::testing::Combine(::testing::Range<std::size_t>(0, BadAnswerMatrix::endpoints().size()),
                       ::testing::Range<std::size_t>(0, bad_answers().size())),
    [](const ::testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& info) {
      std::string name = BadAnswerMatrix::endpoints()[std::get<0>(info.param)].endpoint;
      for (char& c : name)
        if (c == '-') c = '_';
      return name + "_" + bad_answers()[std::get<1>(info.param)].name;
    });

// ---- the server goes away, or stops answering

TEST_F(FaultE2e, ServerDownAtStartThenBack) {
  // Fault: nothing listens. Behaviour: the transport's text in the status line. Kept: the entry.
  const int port = server().port();
  server().stop();
  const std::string status = failed_sign_in("VS-1001");
  EXPECT_TRUE(is_clear_text(status));
  EXPECT_NE(status, "Signing in…");
  EXPECT_EQ(app->login_entry->text().toStdString(), "VS-1001");
  EXPECT_FALSE(on_chat_screen());
  EXPECT_FALSE(session_store::load_saved_login().has_value());

  // The server comes back: a new attempt works and saves the sign-in.
  ASSERT_TRUE(server().start(port));
  server().reset();
  ASSERT_TRUE(sign_in("VS-1001"));
  ASSERT_TRUE(session_store::load_saved_login().has_value());

  // Next start with the server down: the saved sign-in fails once, nothing is forgotten.
  server().stop();
  make_app(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return app->login_status->text() != "Restoring your session…" &&
                                           !app->login_status->text().isEmpty() &&
                                           app->login_status->text() != "Signing in…"; },
                              WAIT_MS));
  EXPECT_FALSE(on_chat_screen());
  EXPECT_TRUE(session_store::load_saved_login().has_value()) << "a failed restore dropped the saved sign-in";

  // And once it is back, the saved sign-in restores.
  ASSERT_TRUE(server().start(port));
  server().reset();
  make_app(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return on_chat_screen(); }, WAIT_MS));
  EXPECT_EQ(app->header_title->text().toStdString(), "Velto Support — " + text_util::isolate("Amira Haddad"));
}

// The fault tests bring the stand-in down and back on the same address; meanwhile the freed port
// must not go to another program on the machine (a test server beside this one, an outgoing
// connection's local port), or the stand-in could not come back there.
TEST_F(FaultE2e, StoppedStandinKeepsItsAddressUntilItIsBack) {
  const int port = server().port();
  server().stop();
  EXPECT_EQ(server().get("/_standin/help").status, 0) << "something answers on the stopped stand-in's port";
  httplib::Server other;  // binds as this machine's other test servers do
  EXPECT_FALSE(other.bind_to_port("127.0.0.1", port)) << "another server took the stopped stand-in's port";
  EXPECT_FALSE(QTcpSocket().bind(QHostAddress::LocalHost, quint16(port), QAbstractSocket::DontShareAddress))
      << "a socket could bind the stopped stand-in's port";
  ASSERT_TRUE(server().start(port));
  EXPECT_EQ(server().port(), port);
  EXPECT_EQ(server().get("/_standin/help").status, 200);
  ASSERT_TRUE(sign_in());
}

TEST_F(FaultE2e, ServerStopsAnsweringMidConversation) {
  ASSERT_TRUE(sign_in());
  ASSERT_TRUE(wait_row(GREETING_START));
  expect_round_trip();

  // Fault: every request is accepted and never answered.
  for (const char* ep : {"send", "messages", "incoming-calls", "usage", "call-info", "app-version"}) {
    server().force({{"path", api(ep)}, {"hang", true}, {"count", -1}});
  }
  const std::string text = "Is my VAT return ready?";
  type_and_send(text);
  // Behaviour: after the time-out the message waits under the conversation, with no dialog; the
  // entry is free for the next one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->_outbox()->has_queued() && !app->_send_in_progress(); }, 3 * WAIT_MS));
  EXPECT_TRUE(dialogs->of_kind("error").empty());
  EXPECT_EQ(app->_outbox()->queued().front().text, text);
  EXPECT_TRUE(app->msg_entry->text().isEmpty());
  EXPECT_TRUE(app->send_btn->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->_reloads_outstanding == 0; }, WAIT_MS));
  // The mode line stops claiming "Online": it says the client is offline, and what happens next.
  EXPECT_TRUE(QTest::qWaitFor([&] { return app->mode_label->text() == "Oria · Offline"; }, WAIT_MS))
      << app->mode_label->text().toStdString();

  // The server answers again: the poll resumes by itself.
  ASSERT_EQ(server().post("/_standin/force-clear", Json::object()).status, 200);
  ASSERT_EQ(server().post("/_standin/inject-message", {{"sender", "ai"}, {"body", "Back online"}}).status, 200);
  ASSERT_TRUE(wait_row("Back online"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return app->mode_label->text() == "Oria · Online"; }, WAIT_MS))
      << app->mode_label->text().toStdString();

  // The waiting message goes by itself, with its answer; no bubble appears twice.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_outbox()->has_queued(); }, 2 * WAIT_MS));
  ASSERT_TRUE(QTest::qWaitFor([&] { return count_rows(VAT_ANSWER) >= 2; }, WAIT_MS));
  ASSERT_TRUE(wait_idle());
  settle();
  EXPECT_EQ(count_rows(text), 1) << "the failed send's echo and the resend both show";
  EXPECT_EQ(count_rows("Back online"), 1);
  EXPECT_EQ(count_rows(VAT_ANSWER), 2);
  EXPECT_EQ(count_rows("What is the UAE VAT rate?"), 1);
}

// ---- quotas and partial sends

TEST_F(FaultE2e, QuotaRefusalsRedrawTheQuotasAndChangeNothingElse) {
  ASSERT_TRUE(sign_in());
  ASSERT_TRUE(wait_row(GREETING_START));
  ASSERT_EQ(server().post("/_standin/usage", {{"ai_remaining", 0}, {"human_remaining", 0}}).status, 200);
  const std::size_t rows_before = rows().size();

  struct Row {
    const char* name;
    std::function<void()> act;
    const char* kind;
    const char* title;
  };
  const std::string png = small_png();
  const std::vector<Row> table = {
      {"send", [&] { type_and_send("What is the UAE VAT rate?"); }, "error", "Send failed"},
      {"upload", [&] { dialogs->file_answers = {png}; app->_attach_image(); app->_send_text(); }, "error",
       "Upload failed"},
      {"connect", [&] { choose_expert("Sara Ahmed"); QTest::mouseClick(app->connect_expert_btn, Qt::LeftButton); },
       "error", "Support limit"},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    app->usage_label->setText("stale");
    const std::size_t shown = count_dialogs(row.kind, row.title);
    row.act();
    ASSERT_TRUE(wait_dialog(row.kind, row.title, shown + 1));
    ASSERT_TRUE(wait_idle());
    // Behaviour: the server's refusal text, and the quota line redrawn from the 402's figures.
    EXPECT_TRUE(is_clear_text(dialogs->shown.back().text));
    EXPECT_TRUE(QTest::qWaitFor([&] { return app->usage_label->text() != "stale"; }, WAIT_MS));
    const std::string usage = app->usage_label->text().toStdString();
    EXPECT_NE(usage.find("Support messages left: 0"), std::string::npos) << usage;
    EXPECT_NE(usage.find("Expert chats left: 0"), std::string::npos) << usage;
    // Kept: mode, session, conversation.
    EXPECT_EQ(app->mode_label->text().toStdString(), "Oria · Online");
    EXPECT_EQ(client->chat_mode(), "ai");
    EXPECT_TRUE(client->session().token.has_value());
  }
  settle();
  EXPECT_EQ(rows().size(), rows_before) << "a refused message stayed in the conversation";
  EXPECT_EQ(app->msg_entry->text().toStdString(), "What is the UAE VAT rate?");
  const Json convo = server().conversation();
  EXPECT_TRUE(convo.value("messages", Json::array()).empty());
}

TEST_F(FaultE2e, PartialSendShowsTheMessageExactlyOnceAfterTheReload) {
  ASSERT_TRUE(sign_in());
  ASSERT_TRUE(wait_row(GREETING_START));
  server().force({{"path", api("send")}, {"status", 503}, {"run_handler", true},
                  {"body", {{"ok", false}, {"error", "Assistant busy"}, {"detail", "upstream timeout"}}}});
  const std::string text = "Please check my corporate tax return";
  type_and_send(text);
  ASSERT_TRUE(wait_dialog("error", "Send failed"));
  EXPECT_EQ(dialogs->of_kind("error").back().text, "Assistant busy\n\nupstream timeout");
  ASSERT_TRUE(wait_idle());
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->_reloads_outstanding == 0; }, WAIT_MS));
  settle();
  EXPECT_EQ(count_rows(text), 1);
  // The stored message is the server's; the entry does not offer it for a second send.
  EXPECT_TRUE(app->msg_entry->text().isEmpty());
  expect_round_trip();
  settle();
  EXPECT_EQ(count_rows(text), 1);
}

// ---- delivery and the session

// How many of the customer's messages with this text the server holds.
int stored_copies(const Json& convo, const std::string& text) {
  int n = 0;
  for (const Json& m : convo.value("messages", Json::array())) {
    if (m.value("sender", "") == "customer" && m.value("body", "") == text) ++n;
  }
  return n;
}

TEST_F(FaultE2e, SendHeldPastTheTimeOutThenStoredIsNeverDoubled) {
  ASSERT_TRUE(sign_in());
  ASSERT_TRUE(wait_row(GREETING_START));
  const auto ai_left = [&] { return json_util::get_id(server().conversation().value("usage", Json::object()), "ai_remaining"); };
  const std::int64_t quota = ai_left();

  // Fault: the server stores the message at once but answers only after the client has given up.
  const auto hold_send = [&] {
    server().force({{"path", api("send")}, {"run_handler", true}, {"delay_ms", 12000}});
  };
  const std::string first = "Is my VAT return due this month?";
  hold_send();
  type_and_send(first);
  // Behaviour: no dialog, and no second send: either the poll met the stored copy while the answer
  // was on its way (the echo stands for it), or the message waits and the check before its resend
  // finds it stored. It shows once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_send_in_progress(); }, 3 * WAIT_MS));
  EXPECT_TRUE(app->msg_entry->text().isEmpty());
  EXPECT_TRUE(dialogs->of_kind("error").empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_outbox()->has_queued(); }, 2 * WAIT_MS));
  ASSERT_TRUE(wait_row(first));
  settle();
  EXPECT_EQ(count_rows(first), 1);

  // Again, but the conversation cannot be read either: the message keeps waiting (nothing is sent
  // blind) until it can be, and is then found stored.
  const std::string second = "And the corporate tax deadline?";
  hold_send();
  server().force({{"path", api("messages")}, {"status", 500}, {"body", {{"ok", false}}}, {"count", -1}});
  type_and_send(second);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->_outbox()->has_queued() && !app->_send_in_progress(); }, 3 * WAIT_MS));
  settle(2);
  EXPECT_TRUE(app->_outbox()->has_queued());
  EXPECT_TRUE(app->msg_entry->text().isEmpty());
  EXPECT_EQ(undelivered_rows(), 0);
  ASSERT_EQ(server().post("/_standin/force-clear", Json::object()).status, 200);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_outbox()->has_queued(); }, 2 * WAIT_MS));
  ASSERT_TRUE(wait_row(second));
  settle();
  EXPECT_EQ(count_dialogs("error", "Send failed"), 0u);
  EXPECT_EQ(count_rows(second), 1);
  EXPECT_EQ(undelivered_rows(), 0);

  const Json convo = server().conversation();
  EXPECT_EQ(stored_copies(convo, first), 1);
  EXPECT_EQ(stored_copies(convo, second), 1);
  EXPECT_EQ(ai_left(), quota - 2) << "a repeat was counted against the quota";
  // Each went once; a resend, when one is needed, carries the first key (test_outbox shows it).
  const auto sends = server().requests(api("send"));
  ASSERT_EQ(sends.size(), 2u);
  const auto key = [](const Json& r) { return r["headers"].value("Idempotency-Key", ""); };
  EXPECT_FALSE(key(sends[0]).empty());
  EXPECT_FALSE(key(sends[1]).empty());
  EXPECT_NE(key(sends[0]), key(sends[1]));
}

TEST_F(FaultE2e, StandinRestartedWhileSignedInSignsInAgainByItself) {
  ASSERT_TRUE(sign_in());
  ASSERT_TRUE(wait_row(GREETING_START));
  expect_round_trip();
  app->msg_entry->setText("draft about my invoice");

  // Fault: the server restarts and forgets every token (and, being the stand-in, the conversation).
  const int port = server().port();
  server().stop();
  ASSERT_TRUE(server().start(port));
  // Behaviour: the next poll meets 401, the client signs in again from the saved sign-in.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server().requests(api("auth")).empty(); }, WAIT_MS));
  const Json auth = Json::parse(server().requests(api("auth")).front().value("body", "{}"));
  EXPECT_EQ(auth, Json({{"user_id", 1}, {"device_label", "Windows Desktop"}}));
  ASSERT_EQ(server().post("/_standin/inject-message", {{"customer_id", 1}, {"sender", "ai"}, {"body", "We are back"}}).status,
            200);
  ASSERT_TRUE(wait_row("We are back"));
  EXPECT_TRUE(on_chat_screen());
  EXPECT_EQ(app->msg_entry->text().toStdString(), "draft about my invoice");
  EXPECT_TRUE(dialogs->shown.empty());
  settle();
  EXPECT_EQ(server().requests(api("auth")).size(), 1u) << "more than one re-sign-in";
  // The session works: a question and its answer go through, and the ticket line follows the
  // ticket the restarted server opened for it.
  app->msg_entry->clear();
  expect_round_trip();
  const std::string ticket = server().conversation()["ticket"].value("ticket_number", "");
  ASSERT_FALSE(ticket.empty());
  EXPECT_EQ(app->ticket_label->text().toStdString(), "Support ticket: " + text_util::isolate(ticket) + " (" + text_util::isolate("Open") + ")");
}

TEST_F(FaultE2e, UnauthorizedThatSigningInCannotFixEndsTheSessionAndKeepsTheText) {
  ASSERT_TRUE(sign_in());
  ASSERT_TRUE(wait_row(GREETING_START));
  // Fault: the token is turned down, and so is the re-sign-in.
  server().force({{"path", api("send")}, {"status", 401}, {"body", {{"ok", false}, {"error", "Token revoked"}}}});
  server().force({{"path", api("auth")}, {"status", 403}, {"body", {{"ok", false}, {"error", "Account locked"}}}});
  const std::string text = "Please call me back about my VAT refund";
  type_and_send(text);
  // Behaviour: the sign-in screen says why, with no dialog; the text is kept for after sign-in.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !on_chat_screen(); }, WAIT_MS));
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(app->login_status->text().toStdString(), "Your session has ended. Please sign in again.");
  EXPECT_EQ(app->msg_entry->text().toStdString(), text);
  EXPECT_TRUE(dialogs->shown.empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_session_renewal() || !app->_session_renewal()->running(); }, WAIT_MS));
  QCoreApplication::processEvents();
  EXPECT_EQ(server().count("send"), 1u);
  EXPECT_EQ(server().count("auth"), 2u);  // the customer's, and one re-sign-in
  EXPECT_FALSE(app->_poll().polling());
  // Signing in again brings the chat back with the text still in the entry.
  ASSERT_TRUE(sign_in());
  EXPECT_EQ(app->msg_entry->text().toStdString(), text);
  QTest::mouseClick(app->send_btn, Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  settle();
  EXPECT_EQ(stored_copies(server().conversation(), text), 1);
}

// ---- the call relay

class RelayFaults : public FaultE2e {
 protected:
  // Signs in, hands over to Sara and presses "📞 App Call Executive"; returns the call window.
  QPointer<InAppCallWindow> start_call() {
    EXPECT_TRUE(sign_in());
    EXPECT_TRUE(wait_row(GREETING_START));
    connect_expert("Sara Ahmed");
    QTest::mouseClick(app->app_call_exec_btn, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(app->_call_window); }, WAIT_MS));
    return app->_call_window;
  }
  static std::string status_of(const QPointer<InAppCallWindow>& w) {
    return w && w->status_label ? w->status_label->text().toStdString() : std::string();
  }
  // Connected: the peer is ready. Without a sound card (a bare test machine) the audio then fails
  // to open and says so, and the call stays up.
  static bool is_connected(const std::string& status) {
    return status == "Connected — speak now" || status.rfind("Microphone/speaker error:", 0) == 0;
  }
  bool wait_connected(const QPointer<InAppCallWindow>& w) {
    return QTest::qWaitFor([&] { return is_connected(status_of(w)); }, WAIT_MS);
  }
  Json customer_side(std::int64_t* call_id = nullptr) {
    const Json calls = server().get("/_standin/calls").data;
    const Json* list = json_util::find(calls, "calls");
    if (!list || !list->is_array() || list->empty()) return Json();
    const Json& last = list->back();
    if (call_id) *call_id = json_util::get_id(last, "call_id");
    const Json* side = json_util::find(last, "customer");
    return side ? *side : Json();
  }
};

TEST_F(RelayFaults, RelayDropsMidCall) {
  // Fault: the server goes away while the call is connected. Behaviour: the window says so and
  // closes without a hang-up request. Kept: the conversation behind it.
  const QPointer<InAppCallWindow> window = start_call();
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_connected(window)) << status_of(window);
  const std::size_t rows_before = rows().size();
  std::vector<std::string> seen;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const std::string s = status_of(window);
    if (!s.empty() && (seen.empty() || seen.back() != s)) seen.push_back(s);
  });
  sampler.start(0);
  server().stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window; }, WAIT_MS)) << "the call window stayed open: " << status_of(window);
  sampler.stop();
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(is_connected(seen.front())) << seen.front();
  EXPECT_TRUE(count_dialogs("warning", "App Call Executive") == 0);
  // The conversation stays, with one line more: the call's own record.
  EXPECT_EQ(rows().size(), rows_before + 1);
  EXPECT_TRUE(on_chat_screen());
  // The microphone and speaker were open during the call and are closed now.
  EXPECT_GE(audio->capture().opened, 1);
  EXPECT_EQ(audio->capture().closed, audio->capture().opened);
  EXPECT_EQ(audio->playback().closed, audio->playback().opened);
  ASSERT_TRUE(server().start(server().port()));
}

TEST_F(RelayFaults, NoPeerEverJoins) {
  // Fault: the relay never sends "peer_ready". Behaviour: the window keeps ringing and stays open;
  // "End Call" still hangs up once.
  ASSERT_EQ(server().post("/_standin/settings", {{"simulate_call_expert", false}}).status, 200);
  const QPointer<InAppCallWindow> window = start_call();
  ASSERT_TRUE(window);
  ASSERT_TRUE(QTest::qWaitFor([&] { return status_of(window) == "Ringing…"; }, WAIT_MS)) << status_of(window);
  settle(4);
  ASSERT_TRUE(window);
  EXPECT_EQ(status_of(window), "Ringing…");
  const Json side = customer_side();
  ASSERT_TRUE(side.is_object()) << side.dump();
  EXPECT_TRUE(side.value("connected", false));
  EXPECT_EQ(side.value("frames_out", -1), 0);
  QTest::mouseClick(window->end_button, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window; }, WAIT_MS));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server().count("end-call") >= 1; }, WAIT_MS));
  settle(2);
  EXPECT_EQ(server().count("end-call"), 1u);
  EXPECT_FALSE(customer_side().value("connected", true)) << "the relay socket stayed open";
}

TEST_F(RelayFaults, GarbageAudioFramesThenARelayError) {
  // Fault: the other side sends frames of odd sizes (empty, one byte, 641 bytes, 60 KiB), then the
  // relay reports an error. Behaviour: the call stays up through the frames; the error closes the
  // window without a hang-up request.
  ASSERT_EQ(server().post("/_standin/settings", {{"simulate_call_expert", false}}).status, 200);
  const QPointer<InAppCallWindow> window = start_call();
  ASSERT_TRUE(window);
  std::int64_t call_id = 0;
  ASSERT_TRUE(QTest::qWaitFor([&] { return customer_side(&call_id).value("joined", false); }, WAIT_MS));
  const Reply staff = server().post("/_standin/staff-token", {{"staff_user_id", 7}});
  ASSERT_EQ(staff.status, 200) << staff.body;
  const std::string token = json_util::get_text(staff.data, "token");
  ASSERT_FALSE(token.empty()) << staff.body;

  QWebSocket expert;
  QSignalSpy opened(&expert, &QWebSocket::connected);
  expert.open(QUrl(QString::fromStdString("ws://127.0.0.1:" + std::to_string(server().port()) +
                                          "/ws/desktop-call?call_id=" + std::to_string(call_id) +
                                          "&role=expert&token=" + token)));
  ASSERT_TRUE(opened.wait(WAIT_MS));
  ASSERT_TRUE(wait_connected(window)) << status_of(window);

  const std::vector<QByteArray> frames = {QByteArray(), QByteArray(1, '\x7f'), QByteArray(641, '\x01'),
                                          QByteArray(60 * 1024, '\xff')};
  std::vector<std::string> seen;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const std::string st = status_of(window);
    if (!st.empty() && (seen.empty() || seen.back() != st)) seen.push_back(st);
  });
  sampler.start(0);
  const auto seen_text = [&] {
    std::string out;
    for (const std::string& st : seen) out += "[" + st + "] ";
    return out;
  };
  for (const QByteArray& f : frames) expert.sendBinaryMessage(f);
  expert.sendTextMessage(QStringLiteral("{not json"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return customer_side().value("frames_out", 0) >= int(frames.size()) - 1; }, WAIT_MS))
      << customer_side().dump();
  settle(2);
  ASSERT_TRUE(window) << "the call ended on odd frames: " << seen_text() << customer_side().dump();
  EXPECT_TRUE(is_connected(status_of(window))) << status_of(window);

  ASSERT_EQ(server().post("/_standin/call-event", {{"call_id", call_id}, {"type", "error"},
                                                   {"error", "Expert lost connection"}}).status, 200);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window; }, WAIT_MS)) << status_of(window);
  settle(2);
  EXPECT_EQ(server().count("end-call"), 0u) << "a call that ended on its own was hung up as well";
  EXPECT_FALSE(customer_side().value("connected", true)) << "the relay socket stayed open";
  EXPECT_TRUE(on_chat_screen());
  expert.close();
}

// ---- files and the clipboard

TEST_F(FaultE2e, BadFilesAreRefusedWithAClearTextAndNothingIsLost) {
  ASSERT_TRUE(sign_in());
  ASSERT_TRUE(wait_row(GREETING_START));
  const fs::path dir = appdata->user_dir().parent_path();
  const fs::path big = dir / "big.png";
  {
    std::ofstream out(big, std::ios::binary);
    out.seekp(12 * 1024 * 1024);
    out.put('\0');  // 12 MiB + 1 byte
  }
  ASSERT_EQ(fs::file_size(big), 12u * 1024u * 1024u + 1u);
  struct Row {
    const char* name;
    std::string path;
  };
  const std::vector<Row> table = {
      {"OverTwelveMiB", big.string()},
      {"MissingFile", (dir / "gone.png").string()},
      {"FolderNotFile", dir.string()},
  };
  // The tray refuses each with its reason before anything is uploaded.
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    app->msg_entry->setText("caption for the file");
    dialogs->file_answers = {row.path};
    app->_attach_image();
    EXPECT_TRUE(app->_tray->empty());
    EXPECT_TRUE(is_clear_text(app->_tray->refusal().toStdString())) << app->_tray->refusal().toStdString();
    EXPECT_TRUE(app->send_btn->isEnabled());
    EXPECT_EQ(app->msg_entry->text().toStdString(), "caption for the file") << "the caption was lost";
  }
  EXPECT_EQ(server().count("upload"), 0u) << "a file that cannot be sent went to the server";
  app->msg_entry->clear();
  expect_round_trip();

  // A non-image clipboard: Ctrl+V pastes the text, nothing is uploaded.
  QGuiApplication::clipboard()->setText("INV-2024-001");
  app->msg_entry->setFocus();
  QTest::keyClick(app->msg_entry, Qt::Key_V, Qt::ControlModifier);
  settle(1);
  EXPECT_EQ(app->msg_entry->text().toStdString(), "INV-2024-001");
  EXPECT_EQ(server().count("upload"), 0u);
  EXPECT_TRUE(dialogs->of_kind("error").empty());
}

// ---- local state

TEST_F(FaultE2e, DamagedSavedSignInMeansNoneAndTheNextSignInWritesAWholeFile) {
  fs::create_directories(appdata->user_dir());
  const fs::path file = appdata->user_dir() / "customer_session.json";
  for (const std::string& damaged : {std::string("{\"identifier\": \"VS-10"), std::string("\xff\xfe garbage"),
                                    std::string("[1,2]"), std::string("{\"user_id\": {\"x\": 1}}")}) {
    SCOPED_TRACE(damaged);
    { std::ofstream(file, std::ios::binary) << damaged; }
    make_app(false);
    // The restore step itself (it runs 400 ms after start): nothing to restore, nothing sent.
    app->_try_restore_saved_login();
    QCoreApplication::processEvents();
    EXPECT_FALSE(on_chat_screen());
  }
  EXPECT_EQ(server().count("auth"), 0u);
  ASSERT_TRUE(sign_in("VS-1002"));
  const auto saved = session_store::load_saved_login();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->value("user_id", Json()).get<std::int64_t>(), 2);
}

TEST_F(FaultE2e, UnwritableUserDataFolderStillSignsInAndWarnsWithTheSystemsText) {
  // As root a read-only folder is still writable; a plain file where the folder should be is not.
  fs::remove_all(appdata->user_dir());
  { std::ofstream(appdata->user_dir()) << "not a folder"; }
  ASSERT_TRUE(sign_in("VS-1001"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return count_dialogs("warning", "Saved sign-in") > 0; }, WAIT_MS));
  const std::string text = dialogs->of_kind("warning").back().text;
  EXPECT_TRUE(is_clear_text(text));
  EXPECT_NE(text.find("will not be remembered"), std::string::npos) << text;
  fs::remove(appdata->user_dir());
}

TEST_F(FaultE2e, EnvFileWithOddLinesStillConfiguresTheClient) {
  // An installed build reads the user-data .env; odd lines around the good ones set nothing.
  const fs::path bundle = appdata->user_dir().parent_path() / "install";
  fs::create_directories(bundle);
  fs::create_directories(appdata->user_dir());
  {
    std::ofstream out(appdata->user_dir() / ".env", std::ios::binary);
    out << "# Velto Support settings\r\n"
        << "\n   \t\n"
        << "JUSTAWORD\n"
        << "=no name\n"
        << "BROKEN=a=b \"half quoted\n"
        << std::string("\xff\xfe\x00 binary noise\n", 17)
        << "export CRM_BASE_URL = \"" << server().base_url() << "\"  # the stand-in\r\n"
        << "CRM_TIMEOUT=2\n"
        << "CRM_POLL_SECONDS = '0.25'\n";
  }
  for (const char* name : {"CRM_BASE_URL", "CRM_TIMEOUT", "CRM_POLL_SECONDS", "BROKEN", "JUSTAWORD"}) qunsetenv(name);
  paths::Layout layout;
  layout.frozen = true;
  layout.bundle = bundle;
  std::string error;
  try {
    config::load_settings(layout);
  } catch (const std::exception& e) {
    error = e.what();
  }
  const config::Settings loaded = config::settings();
  for (const char* name : {"CRM_BASE_URL", "CRM_TIMEOUT", "CRM_POLL_SECONDS", "BROKEN", "JUSTAWORD"}) qunsetenv(name);
  ASSERT_EQ(error, "");
  EXPECT_EQ(loaded.CRM_BASE_URL, server().base_url());
  EXPECT_EQ(loaded.CRM_TIMEOUT, 2);
  EXPECT_DOUBLE_EQ(loaded.CRM_POLL_SECONDS, 0.25);
  // The file the customer wrote is left as it was.
  EXPECT_TRUE(fs::exists(appdata->user_dir() / ".env"));
  make_app(false);
  ASSERT_TRUE(sign_in());
  EXPECT_TRUE(wait_row(GREETING_START));
}

}  // namespace
}  // namespace e2e
