// Starts the crm-standin executable on a free loopback port for one test file, and talks to it
// over plain HTTP (cpp-httplib): no code of the desktop client is involved.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>

namespace standin_test {

using json = nlohmann::json;

struct HttpResult {
  int status = 0;  // 0: no answer (connection error or time-out)
  std::string body;
  std::string content_type;
  std::map<std::string, std::string> headers;
  json data;  // the body decoded, or null when it is not JSON
};

class StandinProcess {
 public:
  explicit StandinProcess(const QStringList& extra_args = {});
  ~StandinProcess();
  StandinProcess(const StandinProcess&) = delete;
  StandinProcess& operator=(const StandinProcess&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string stdout_text() const;  // everything the server printed so far
  bool running() const { return process_.state() == QProcess::Running; }

  HttpResult get(const std::string& path, const std::string& token = {}, int timeout_s = 5) const;
  HttpResult post(const std::string& path, const json& body, const std::string& token = {},
                  const std::map<std::string, std::string>& extra_headers = {}) const;
  HttpResult post_raw(const std::string& path, const std::string& body, const std::string& token = {},
                      int timeout_s = 5, const std::map<std::string, std::string>& extra_headers = {}) const;

  // Signs in with an identifier and returns the token (empty on failure).
  std::string sign_in(const std::string& identifier) const;
  // POST /_standin/reset, and the settings that make tests quick.
  void reset() const;

 private:
  QTemporaryDir dir_;
  mutable QProcess process_;
  int port_ = 0;
};

}  // namespace standin_test
