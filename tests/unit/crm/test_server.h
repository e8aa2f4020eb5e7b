#pragma once
// A scripted HTTP(S) server on 127.0.0.1 for the CRM tests: each path answers with the status and
// body set for it, and every request is recorded.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace crm_test {

struct Recorded {
  std::string method;
  std::string path;
  std::string target;  // path and query as sent
  std::string body;
  httplib::Headers headers;

  bool has_header(const std::string& name) const { return headers.find(name) != headers.end(); }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct Reply {
  int status = 200;
  std::string body = R"({"ok":true})";
  std::string content_type = "application/json";
  // The answer is held this long before it goes out.
  std::chrono::milliseconds delay{0};
  // When set, the body goes out in chunks of drip_bytes every drip_every (padding the body with
  // blanks, which JSON ignores), until drip_for has passed; then the body itself ends the answer.
  std::size_t drip_bytes = 0;
  std::chrono::milliseconds drip_every{0};
  std::chrono::milliseconds drip_for{0};
};

class TestServer {
 public:
  // With cert/key files: HTTPS.
  explicit TestServer(const std::string& cert_file = {}, const std::string& key_file = {}) {
    if (cert_file.empty()) {
      server_ = std::make_unique<httplib::Server>();
    } else {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
      server_ = std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str());
#else
      // The Windows build's cpp-httplib has no TLS; its test run leaves the HTTPS cases out.
      (void)key_file;
      throw std::runtime_error("this build's test server has no TLS");
#endif
    }
    server_->set_payload_max_length(64u * 1024u * 1024u);
    // Idle keep-alive connections (the client's pool keeps them) hold up stop() for this long.
    server_->set_keep_alive_timeout(1);
    server_->set_keep_alive_max_count(100000);
    // Headers and body go out in separate writes; without this, delayed ACKs add 40 ms to each.
    // (Applied to the listening socket, so it must come before the bind.)
    server_->set_tcp_nodelay(true);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    // Bound and listening before the thread starts, so early requests wait in the backlog.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is ignored until the accept loop runs, so wait for it (a few microseconds).
    while (!server_->is_running()) std::this_thread::yield();
  }
  ~TestServer() {
    release_held();
    server_->stop();
    thread_.join();
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  std::string base_url(const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }

  // Off by default: an idle kept-alive connection delays the server's stop by a second.
  void set_keep_alive(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    keep_alive_ = on;
  }
  void on(const std::string& path, Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[path] = std::move(reply);
  }
  void on(const std::string& path, int status, std::string body) {
    on(path, Reply{status, std::move(body), "application/json"});
  }
  // Requests to path wait (without answering) until release_held() or the server stops.
  void hold(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_paths_.push_back(path);
  }
  void release_held() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    cv_.notify_all();
  }

  std::vector<Recorded> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  std::size_t count(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (const auto& r : log_) n += r.path == path ? 1 : 0;
    return n;
  }
  // Waits until path has been requested n times (false after the time-out).
  bool wait_for_count(const std::string& path, std::size_t n,
                      std::chrono::seconds timeout = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
      std::size_t k = 0;
      for (const auto& r : log_) k += r.path == path ? 1 : 0;
      return k >= n;
    });
  }
  Recorded last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_.empty() ? Recorded{} : log_.back();
  }
  void clear_log() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
  }

 private:
  void handle(const httplib::Request& req, httplib::Response& res) {
    Reply reply;  // an unscripted path answers {"ok":true}
    bool held = false;
    bool keep_alive = false;
    {
      keep_alive = keep_alive_;
      std::lock_guard<std::mutex> lock(mutex_);
      log_.push_back(Recorded{req.method, req.path, req.target, req.body, req.headers});
      auto it = replies_.find(req.path);
      if (it != replies_.end()) reply = it->second;
      for (const auto& p : held_paths_) held = held || p == req.path;
    }
    cv_.notify_all();
    if (held) {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return released_; });
    }
    if (reply.delay.count() > 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait_for(lock, reply.delay, [this] { return released_; });
    }
    if (!keep_alive) res.set_header("Connection", "close");
    res.status = reply.status;
    if (reply.drip_bytes > 0) {
      drip(res, reply);
      return;
    }
    res.set_content(reply.body, reply.content_type.c_str());
  }

  // Bounded in time, and cut short when the server stops, so a client that never gives up only
  // makes its test fail, not hang.
  void drip(httplib::Response& res, const Reply& reply) {
    const auto until = std::chrono::steady_clock::now() + reply.drip_for;
    res.set_chunked_content_provider(
        reply.content_type, [this, reply, until](std::size_t, httplib::DataSink& sink) {
          const std::string chunk(reply.drip_bytes, ' ');
          while (std::chrono::steady_clock::now() < until) {
            {
              std::unique_lock<std::mutex> lock(mutex_);
              if (cv_.wait_for(lock, reply.drip_every, [this] { return released_; })) return false;
            }
            if (!sink.write(chunk.data(), chunk.size())) return false;
          }
          sink.write(reply.body.data(), reply.body.size());
          sink.done();
          return true;
        });
  }

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = -1;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, Reply> replies_;
  std::vector<std::string> held_paths_;
  bool released_ = false;
  bool keep_alive_ = false;
  std::vector<Recorded> log_;
};

}  // namespace crm_test
