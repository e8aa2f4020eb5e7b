/*
 * Runs the server executable as a child process and turns its HTTP answers into plain HttpResult
 * values. The constructor asks for port 0, sends the child's output to files in a temporary
 * directory and reads the chosen port back from there. Requests then go through get() and
 * post_raw(), which open a new client each time. A child that does not start, prints no port or
 * ends early shows up as a test failure.
 */
#include "standin_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>
#include <httplib.h>

namespace standin_test {
namespace {

HttpResult to_result(const httplib::Result& res) {
  HttpResult out;
  // Without an answer the defaults stay: status 0, empty body and null data.
  if (!res) return out;
  out.status = res->status;
  out.body = res->body;
  out.content_type = res->get_header_value("Content-Type");
  // httplib keeps repeated headers apart; in this map the last value of a name wins.
  for (const auto& [name, value] : res->headers) out.headers[name] = value;
  // The false turns parse exceptions off: a body that is not JSON gives a discarded value, made
  // null below.
  out.data = json::parse(out.body, nullptr, false);
  if (out.data.is_discarded()) out.data = nullptr;
  return out;
}

httplib::Headers auth_headers(const std::string& token) {
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  return headers;
}

}  // namespace

StandinProcess::StandinProcess(const QStringList& extra_args) {
  const QString log = dir_.filePath("stdout.log");
  process_.setStandardOutputFile(log);
  process_.setStandardErrorFile(dir_.filePath("stderr.log"));
  process_.start(QStringLiteral(STANDIN_EXE), QStringList{"--port", "0"} + extra_args);
  if (!process_.waitForStarted(10000)) {
    ADD_FAILURE() << "crm-standin did not start: " << process_.errorString().toStdString();
    return;
  }
  // The first line names the port; the server flushes it as soon as it listens.
  const bool listening = QTest::qWaitFor(
      [&] {
        const std::string text = stdout_text();
        const auto eol = text.find('\n');
        // Returning false keeps the wait polling, so a half-written line is not parsed.
        if (eol == std::string::npos) return false;
        const std::string first = text.substr(0, eol);
        const std::string prefix = "listening 127.0.0.1:";
        if (first.rfind(prefix, 0) == 0) port_ = std::stoi(first.substr(prefix.size()));
        return true;
      },
      10000);
  if (!listening || port_ == 0) ADD_FAILURE() << "crm-standin printed no port: " << stdout_text();
}

StandinProcess::~StandinProcess() {
  // With port_ at 0 the constructor has already reported the failure, so it is not reported twice.
  if (port_ != 0 && process_.state() != QProcess::Running) {
    QFile err(dir_.filePath("stderr.log"));
    err.open(QIODevice::ReadOnly);
    ADD_FAILURE() << "crm-standin ended before the tests did: " << err.readAll().toStdString();
  }
  if (process_.state() != QProcess::NotRunning) {
#ifdef Q_OS_WIN
    process_.kill();  // a console program ignores terminate() there
#else
    process_.terminate();
#endif
    if (!process_.waitForFinished(3000)) {
      process_.kill();
      process_.waitForFinished(3000);
    }
  }
}

std::string StandinProcess::stdout_text() const {
  QFile file(dir_.filePath("stdout.log"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

HttpResult StandinProcess::get(const std::string& path, const std::string& token, int timeout_s) const {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(timeout_s, 0);
  return to_result(client.Get(path.c_str(), auth_headers(token)));
}

HttpResult StandinProcess::post(const std::string& path, const json& body, const std::string& token,
                                const std::map<std::string, std::string>& extra_headers) const {
  return post_raw(path, body.dump(), token, 5, extra_headers);
}

HttpResult StandinProcess::post_raw(const std::string& path, const std::string& body, const std::string& token,
                                    int timeout_s, const std::map<std::string, std::string>& extra_headers) const {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(timeout_s, 0);
  httplib::Headers headers = auth_headers(token);
  for (const auto& [name, value] : extra_headers) headers.emplace(name, value);
  return to_result(client.Post(path.c_str(), headers, body, "application/json"));
}

std::string StandinProcess::sign_in(const std::string& identifier) const {
  const HttpResult r = post("/api/customer-desktop/auth", {{"identifier", identifier}, {"device_label", "Windows Desktop"}});
  // The shape is checked before the token is read, so an error page or a list of accounts gives an
  // empty string rather than a JSON exception.
  if (r.status != 200 || !r.data.is_object() || !r.data.value("token", json()).is_string()) return {};
  return r.data["token"].get<std::string>();
}

void StandinProcess::reset() const {
  EXPECT_EQ(post("/_standin/reset", json::object()).status, 200);
  // Sent after the reset, so the short delays hold whatever the reset does to the settings.
  EXPECT_EQ(post("/_standin/settings", {{"expert_reply_ms", 50}, {"ring_ms", 100}}).status, 200);
}

}  // namespace standin_test
