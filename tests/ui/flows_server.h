#pragma once
// A CRM stand-in for the window's flow tests: a real cpp-httplib server on 127.0.0.1 with scripted
// answers per endpoint and a log of every request it received.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "core/json_util.h"

class FlowServer {
 public:
  struct Request {
    std::string method;
    std::string endpoint;  // the path after "/api/customer-desktop/", or "ws/desktop-call"
    std::map<std::string, std::string> query;
    httplib::Headers headers;
    std::string body;
    std::string header(const std::string& name) const {
      auto it = headers.find(name);
      return it == headers.end() ? std::string() : it->second;
    }
    Json json() const { return body.empty() ? Json() : Json::parse(body, nullptr, false); }
  };
  struct Reply {
    int status = 200;
    std::string body;
  };

  // port 0: any free port.
  explicit FlowServer(int port = 0) {
    // One request per connection, so that stopping never waits for an idle keep-alive.
    server_.set_keep_alive_max_count(1);
    server_.Get(R"(/api/customer-desktop/(.*))",
                [this](const httplib::Request& q, httplib::Response& r) { handle(q, r); });
    server_.Post(R"(/api/customer-desktop/(.*))",
                 [this](const httplib::Request& q, httplib::Response& r) { handle(q, r); });
    // The call relay's address; hold it to keep a call window's connection waiting.
    server_.Get(R"(/(ws/desktop-call))",
                [this](const httplib::Request& q, httplib::Response& r) { handle(q, r); });
    if (port == 0) {
      port_ = server_.bind_to_any_port("127.0.0.1");
    } else if (server_.bind_to_port("127.0.0.1", port)) {
      port_ = port;
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the accept loop runs would be lost, and the loop would then never end.
    while (port_ > 0 && !server_.is_running()) std::this_thread::yield();
  }
  ~FlowServer() {
    release_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  FlowServer(const FlowServer&) = delete;
  FlowServer& operator=(const FlowServer&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The answer an endpoint gives from now on (after any queued ones).
  void set(const std::string& endpoint, int status, const Json& body) {
    set_raw(endpoint, status, body.dump());
  }
  void set_raw(const std::string& endpoint, int status, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    defaults_[endpoint] = Reply{status, body};
  }
  // A one-time answer, used before the standing one.
  void queue(const std::string& endpoint, int status, const Json& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_[endpoint].push_back(Reply{status, body.dump()});
  }
  void queue_raw(const std::string& endpoint, int status, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_[endpoint].push_back(Reply{status, body});
  }
  // While held, requests to the endpoint wait (unanswered) until release().
  void hold(const std::string& endpoint) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_[endpoint] = true;
  }
  void release(const std::string& endpoint) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_[endpoint] = false;
    }
    cv_.notify_all();
  }
  void release_all() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_.clear();
      stopping_ = true;
    }
    cv_.notify_all();
  }

  std::vector<Request> requests(const std::string& endpoint = {}) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (endpoint.empty()) return log_;
    std::vector<Request> out;
    for (const auto& r : log_)
      if (r.endpoint == endpoint) out.push_back(r);
    return out;
  }
  std::size_t count(const std::string& endpoint) const { return requests(endpoint).size(); }
  // Requests that have reached a held endpoint and wait there.
  int waiting(const std::string& endpoint) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = waiting_.find(endpoint);
    return it == waiting_.end() ? 0 : it->second;
  }

 private:
  void handle(const httplib::Request& q, httplib::Response& r) {
    Request rec;
    rec.method = q.method;
    rec.endpoint = q.matches[1];
    for (const auto& [k, v] : q.params) rec.query[k] = v;
    rec.body = q.body;
    rec.headers = q.headers;
    Reply reply{404, R"({"ok":false,"error":"Not found"})"};
    {
      std::unique_lock<std::mutex> lock(mutex_);
      log_.push_back(rec);
      ++waiting_[rec.endpoint];
      cv_.wait(lock, [&] { return stopping_ || !held_[rec.endpoint]; });
      --waiting_[rec.endpoint];
      auto& q_ = queued_[rec.endpoint];
      if (!q_.empty()) {
        reply = q_.front();
        q_.pop_front();
      } else if (auto it = defaults_.find(rec.endpoint); it != defaults_.end()) {
        reply = it->second;
      }
    }
    r.status = reply.status;
    r.set_content(reply.body, "application/json");
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, Reply> defaults_;
  std::map<std::string, std::deque<Reply>> queued_;
  std::map<std::string, bool> held_;
  std::map<std::string, int> waiting_;
  bool stopping_ = false;
  std::vector<Request> log_;
};
