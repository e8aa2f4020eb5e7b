#pragma once
// A CRM server on 127.0.0.1 that keeps one customer's conversation: sends and uploads are stored
// and come back from messages?since_id=, a repeated Idempotency-Key gets the first answer and
// stores nothing. It can be taken down and brought back on the same port (connections refused
// meanwhile, the conversation kept), and a send's answer can be forced (a status, stored first or
// not, answered late).
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "core/json_util.h"

class ConversationServer {
 public:
  struct Forced {
    int status = 200;
    Json body = Json::object();
    bool store_first = false;  // the message is stored before this answer
    int delay_ms = 0;          // the answer comes this late (past the client's time-out: lost)
  };

  // The conversation starts with the assistant's greeting, as a customer's does.
  ConversationServer() : state_(std::make_shared<State>()) {
    store_locked("ai", "Hello! How can I help?", "");
    up();
  }
  ~ConversationServer() { down(); }
  ConversationServer(const ConversationServer&) = delete;
  ConversationServer& operator=(const ConversationServer&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Stops listening: requests meet a refused connection until up().
  void down() {
    if (!server_) return;
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
  }
  // Listens again, on the same port once one was picked.
  void up() {
    if (server_) return;
    server_ = std::make_unique<httplib::Server>();
    server_->set_keep_alive_max_count(1);
    const auto route = [this](const httplib::Request& q, httplib::Response& r) { handle(q, r); };
    server_->Get(R"(/api/customer-desktop/(.*))", route);
    server_->Post(R"(/api/customer-desktop/(.*))", route);
    if (port_ == 0) {
      port_ = server_->bind_to_any_port("127.0.0.1");
    } else {
      for (int i = 0; i < 50 && !server_->bind_to_port("127.0.0.1", port_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    thread_ = std::thread([s = server_.get()] { s->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::yield();
  }

  // The next send (or upload) gets this answer.
  void force_send(Forced f) {
    std::lock_guard<std::mutex> g(state_->lock);
    state_->forced.push_back(std::move(f));
  }
  // A message from someone else, as the conversation gets it.
  void add_message(const std::string& sender, const std::string& body) {
    std::lock_guard<std::mutex> g(state_->lock);
    store_locked(sender, body, "");
  }
  // The customer's messages the server holds, in the order stored.
  std::vector<std::string> customer_texts() const {
    std::lock_guard<std::mutex> g(state_->lock);
    std::vector<std::string> out;
    for (const Json& m : state_->messages)
      if (m["sender"] == "customer") out.push_back(m["body"].get<std::string>());
    return out;
  }
  // Every send and upload that reached the server: its text (caption) and Idempotency-Key.
  struct Sent {
    std::string endpoint;
    std::string text;
    std::string key;
  };
  std::vector<Sent> sends() const {
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->sends;
  }

 private:
  struct State {
    std::mutex lock;
    std::vector<Json> messages;
    std::map<std::string, Json> answers_by_key;
    std::deque<Forced> forced;
    std::vector<Sent> sends;
    std::int64_t next_id = 100;
  };

  std::int64_t store_locked(const std::string& sender, const std::string& body,
                            const std::string& url) {
    const std::int64_t id = state_->next_id++;
    Json m = {
        {"id", id}, {"sender", sender}, {"body", body}, {"created_at", "2027-01-02T09:00:00"}};
    if (!url.empty()) {
      m["attachment_url"] = url;
      m["message_type"] = "image";
    }
    state_->messages.push_back(m);
    return id;
  }

  void handle(const httplib::Request& q, httplib::Response& r) {
    const std::string endpoint = q.matches[1];
    Json answer = {{"ok", false}, {"error", "Not found"}};
    int status = 404;
    int delay_ms = 0;
    {
      std::lock_guard<std::mutex> g(state_->lock);
      if (endpoint == "auth") {
        status = 200;
        answer = {
            {"ok", true}, {"token", "tok-1"}, {"customer", {{"id", 1}, {"name", "Amira Haddad"}}}};
      } else if (endpoint == "messages") {
        const std::int64_t since =
            q.has_param("since_id") ? std::stoll(q.get_param_value("since_id")) : 0;
        Json list = Json::array();
        for (const Json& m : state_->messages)
          if (m["id"].get<std::int64_t>() > since) list.push_back(m);
        status = 200;
        answer = {{"ok", true}, {"messages", list}};
      } else if (endpoint == "incoming-calls") {
        status = 200;
        answer = {{"ok", true}, {"calls", Json::array()}};
      } else if (endpoint == "usage") {
        status = 200;
        answer = {{"ok", true}, {"usage", Json::object()}};
      } else if (endpoint == "send" || endpoint == "upload") {
        const Json body = Json::parse(q.body, nullptr, false);
        const std::string text =
            json_util::get_text(body, endpoint == "send" ? "message" : "caption");
        const std::string key = q.get_header_value("Idempotency-Key");
        state_->sends.push_back(Sent{endpoint, text, key});
        const auto store = [&] {
          return store_locked("customer", text,
                              endpoint == "upload" ? "http://127.0.0.1/files/f.png" : "");
        };
        if (!key.empty() && state_->answers_by_key.count(key)) {
          status = 200;
          answer = state_->answers_by_key[key];
        } else if (!state_->forced.empty()) {
          Forced f = state_->forced.front();
          state_->forced.pop_front();
          status = f.status;
          answer = f.body;
          delay_ms = f.delay_ms;
          if (f.store_first) {
            const std::int64_t id = store();
            if (answer.is_object() && answer.contains("message_id")) answer["message_id"] = id;
            if (!key.empty()) state_->answers_by_key[key] = {{"ok", true}, {"message_id", id}};
          }
        } else {
          status = 200;
          answer = {{"ok", true}, {"message_id", store()}};
          if (!key.empty()) state_->answers_by_key[key] = answer;
        }
      }
    }
    if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    r.status = status;
    if (answer.is_string()) {
      r.set_content(answer.get<std::string>(), "text/html");
    } else {
      r.set_content(answer.dump(), "application/json");
    }
  }

  std::shared_ptr<State> state_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};
