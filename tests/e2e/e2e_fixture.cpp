#include "e2e/e2e_fixture.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ui/chat/chat_ui.h"
#include "ui/dock/notifier.h"
#include "crm/http.h"

namespace e2e {

Standin* E2eTest::server_ = nullptr;

namespace {

// A failed connection returns a default Reply. Parsing runs with exceptions off, so a body that is
// not JSON, such as an HTML error page, stays in body while data becomes null.
Reply to_reply(const httplib::Result& res) {
  Reply out;
  if (!res) return out;
  out.status = res->status;
  out.body = res->body;
  out.data = Json::parse(out.body, nullptr, false);
  if (out.data.is_discarded()) out.data = nullptr;
  return out;
}

std::string read_file(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

}  // namespace

Standin::~Standin() {
  stop();
  release_port();
}

bool Standin::start(int port, const QStringList& extra_args) {
  stop();
  if (port == 0 || port != port_) release_port();
  if (launch(port, extra_args)) return true;
  // A kernel that does not let the stand-in listen beside the kept socket: without it, then.
  if (reserved_ < 0) return false;
  release_port();
  return launch(port, extra_args);
}

bool Standin::launch(int port, const QStringList& extra_args) {
  dir_ = std::make_unique<QTemporaryDir>();
  process_ = std::make_unique<QProcess>();
  // A file, not a pipe: the server logs a line per request, and an unread pipe would fill up.
  process_->setStandardOutputFile(dir_->filePath("stdout.log"));
  process_->setStandardErrorFile(dir_->filePath("stderr.log"));
  process_->start(QStringLiteral(STANDIN_EXE),
                  QStringList{"--port", QString::number(port), "--hang-timeout-ms", "0"} + extra_args);
  if (!process_->waitForStarted(10000)) return false;
  const std::string prefix = "listening 127.0.0.1:";
  int found = 0;
  const bool listening = QTest::qWaitFor(
      [&] {
        if (process_->state() != QProcess::Running) return true;
        const std::string text = read_file(dir_->filePath("stdout.log"));
        const auto eol = text.find('\n');
        if (eol == std::string::npos) return false;
        if (text.rfind(prefix, 0) == 0) found = std::stoi(text.substr(prefix.size(), eol - prefix.size()));
        return true;
      },
      10000);
  if (!listening || found == 0) {
    const std::string err = read_file(dir_->filePath("stderr.log"));
    stop();
    if (reserved_ < 0) ADD_FAILURE() << "crm-standin did not start: " << err;
    return false;
  }
  port_ = found;
  // Proof that this stand-in is the one answering on the address, before any test relies on it.
  if (!QTest::qWaitFor([&] { return answers() || process_->state() != QProcess::Running; }, 10000) ||
      !answers()) {
    ADD_FAILURE() << "crm-standin does not answer on port " << port_ << ": "
                  << read_file(dir_->filePath("stderr.log"));
    stop();
    return false;
  }
  release_port();
  return true;
}

void Standin::stop() {
  if (!process_) return;
  if (process_->state() != QProcess::NotRunning) {
    process_->kill();  // as abrupt as a crashed server: connections drop without goodbye
    process_->waitForFinished(5000);
  }
  process_.reset();
  if (port_ != 0) reserve_port();
}

bool Standin::answers() const {
  const Reply r = get("/_standin/help");
  return r.status == 200 && json_util::find(r.data, "controls") != nullptr;
}

void Standin::reserve_port() {
  if (reserved_ >= 0) return;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return;
  // SO_REUSEADDR on both this socket and the stand-in's lets the stand-in bind and listen beside
  // it, so the address is never free between the two; the kernel hands the port to no port-0 bind
  // or outgoing connection meanwhile, and refuses it to a bind without that option.
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);  // taken in the instant since the kill: start() says so if it cannot come back
    return;
  }
  reserved_ = fd;
}

void Standin::release_port() {
  if (reserved_ < 0) return;
  ::close(reserved_);
  reserved_ = -1;
}

Reply Standin::get(const std::string& path) const {
  httplib::Client c("127.0.0.1", port_);
  c.set_read_timeout(5, 0);
  c.set_connection_timeout(2, 0);
  return to_reply(c.Get(path.c_str()));
}

Reply Standin::post(const std::string& path, const Json& body) const {
  httplib::Client c("127.0.0.1", port_);
  c.set_read_timeout(5, 0);
  c.set_connection_timeout(2, 0);
  return to_reply(c.Post(path.c_str(), body.dump(), "application/json"));
}

void Standin::reset() const {
  EXPECT_EQ(post("/_standin/reset", Json::object()).status, 200);
  // Sent after the reset, so these delays hold for the test whatever the reset does to the
  // settings.
  EXPECT_EQ(post("/_standin/settings", {{"expert_reply_ms", 100}, {"ring_ms", 300}}).status, 200);
}

void Standin::force(const Json& rule) const {
  const Reply r = post("/_standin/force", rule);
  EXPECT_EQ(r.status, 200) << r.body;
}

// A failed request or a reply without a list gives an empty vector, the same result as no recorded
// requests.
std::vector<Json> Standin::requests(const std::string& path) const {
  std::string query = "/_standin/requests";
  if (!path.empty()) query += "?path=" + path;
  const Reply r = get(query);
  std::vector<Json> out;
  if (const Json* list = json_util::find(r.data, "requests"); list && list->is_array()) {
    for (const Json& e : *list) out.push_back(e);
  }
  return out;
}

std::size_t Standin::count(const std::string& endpoint) const { return requests(api(endpoint)).size(); }

Json Standin::conversation() const { return get("/_standin/conversation").data; }

void E2eTest::SetUpTestSuite() {
  http::global_init();
  server_ = new Standin;
  ASSERT_TRUE(server_->start());
}

void E2eTest::TearDownTestSuite() {
  delete server_;
  server_ = nullptr;
}

config::Settings E2eTest::test_settings() const {
  config::Settings s;
  s.CRM_BASE_URL = server().base_url();
  s.CRM_TIMEOUT = 2;  // small, so that a hanging server fails a send quickly
  s.CRM_POLL_SECONDS = 0.25;
  return s;
}

void E2eTest::SetUp() {
  ASSERT_NE(server_, nullptr);
  // An earlier test may have stopped the shared server; it comes back on the same port.
  if (!server().running()) {
    ASSERT_TRUE(server().start(server().port()));
  }
  server().reset();
  appdata = std::make_unique<TempAppData>();
  // Must come before make_app, which reads the CRM address and timeout from these settings.
  config::set_settings(test_settings());
  make_app();
}

void E2eTest::TearDown() {
  // The window goes first, while the settings and app data it was built with are still in place.
  app.reset();
  // Workers still blocked on a forced hang end with the reset: nothing waits for them.
  if (server().running()) server().post("/_standin/reset", Json::object());
  config::set_settings(config::Settings{});
  appdata.reset();
}

void E2eTest::make_app(bool restore_saved_login) {
  // The old window is gone before a new one exists. App data and settings stay, so a second call
  // acts as a restart and can pick up a saved sign-in.
  app.reset();
  dialogs = std::make_shared<ScriptedDialogs>();
  opener = std::make_shared<RecordingUrlOpener>();
  const config::Settings& s = config::settings();
  client = std::make_shared<crm::CustomerCrmClient>(s.CRM_BASE_URL, s.CRM_TIMEOUT);
  AppServices services;
  services.crm = client;
  services.dialogs = dialogs;
  services.opener = opener;
  services.restore_saved_login = restore_saved_login;
  audio = std::make_shared<FakeAudioDevice>();
  services.call_options.audio_factory = FakeAudioDevice::factory_for(audio);
  app = std::make_unique<CustomerChatApp>(services);
  app->_set_dock_notifier(nullptr);
  // The call tests count the fake device's streams; the reply chime would open one of its own.
  app->_notifier->sound_action->setChecked(false);
  app->show();
}

bool E2eTest::on_chat_screen() const { return app && app->_screens->currentWidget() == app->chat_frame; }

bool E2eTest::sign_in(const std::string& identifier) {
  app->login_entry->setText(QString::fromStdString(identifier));
  QTest::mouseClick(app->_start_btn, Qt::LeftButton);
  return QTest::qWaitFor([&] { return on_chat_screen(); }, WAIT_MS);
}

std::string E2eTest::failed_sign_in(const std::string& identifier) {
  app->login_entry->setText(QString::fromStdString(identifier));
  QTest::mouseClick(app->_start_btn, Qt::LeftButton);
  // Relies on the click itself setting "Signing in…"; an older text still showing would end the
  // wait at once.
  const bool settled = QTest::qWaitFor([&] { return app->login_status->text() != "Signing in…" || on_chat_screen(); }, WAIT_MS);
  EXPECT_TRUE(settled) << "the sign-in never ended";
  EXPECT_FALSE(on_chat_screen());
  return app->login_status->text().toStdString();
}

std::vector<DrawnRow> E2eTest::rows() const { return drawn_rows(app->messages_box); }

// Counts rows, not occurrences: a row holding the part twice adds one.
int E2eTest::count_rows(const std::string& part) const {
  int n = 0;
  for (const DrawnRow& r : rows()) {
    if (r.text.find(part) != std::string::npos) ++n;
  }
  return n;
}

bool E2eTest::wait_row(const std::string& part, int wait_ms) {
  return QTest::qWaitFor([&] { return count_rows(part) > 0; }, wait_ms);
}

std::size_t E2eTest::count_dialogs(const std::string& kind, const std::string& title) const {
  std::size_t n = 0;
  for (const ShownDialog& d : dialogs->shown) {
    if (d.kind == kind && d.title == title) ++n;
  }
  return n;
}

// n is the total since make_app, not a number of further dialogs: to wait for a second one, pass
// 2.
bool E2eTest::wait_dialog(const std::string& kind, const std::string& title, std::size_t n) {
  return QTest::qWaitFor([&] { return count_dialogs(kind, title) >= n; }, WAIT_MS);
}

bool E2eTest::wait_idle() {
  return QTest::qWaitFor([&] { return !app->_send_in_progress(); }, WAIT_MS);
}

void E2eTest::settle(int ticks) {
  // Poll ticks are the client's own clock: wait for `ticks` more message requests to be answered.
  const std::size_t target = server().count("messages") + std::size_t(ticks);
  const bool ticked =
      QTest::qWaitFor([&] { return server().count("messages") >= target && !app->_poll().tick_running(); }, WAIT_MS);
  EXPECT_TRUE(ticked) << "the poll loop did not tick " << ticks << " more times";
  QCoreApplication::processEvents();
}

// Returns without waiting for the send; follow it with wait_row or wait_idle.
void E2eTest::type_and_send(const std::string& text) {
  app->msg_entry->setText(QString::fromStdString(text));
  QTest::mouseClick(app->send_btn, Qt::LeftButton);
}

}  // namespace e2e
