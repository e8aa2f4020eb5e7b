#pragma once
// CustomerCrmClient: the program's only way to the CRM server's customer-desktop REST API, and the
// holder of the customer's session. Every operation blocks; call it from a worker thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/json_util.h"

namespace crm {

// A failed operation; what() is the text for the user. status() is the HTTP status of a refusal
// (0 when none was received). kind() tells the failures a caller treats differently apart: the
// request never got an answer (a transport failure: no connection, a time-out, TLS; the server may
// or may not have acted on it), or the server no longer accepts the session's token (401 to a
// signed-in call).
class CrmError : public std::runtime_error {
 public:
  enum class Kind { Refused, Transport, Unauthorized };
  explicit CrmError(const std::string& text, long status = 0, bool transport = false)
      : CrmError(text, transport ? Kind::Transport : Kind::Refused, status) {}
  explicit CrmError(const char* text) : CrmError(std::string(text)) {}
  CrmError(const std::string& text, Kind kind, long status = 0)
      : std::runtime_error(text), kind_(kind), status_(status) {}
  Kind kind() const { return kind_; }
  long status() const { return status_; }
  bool transport() const { return kind_ == Kind::Transport; }
  bool unauthorized() const { return kind_ == Kind::Unauthorized; }

 private:
  Kind kind_ = Kind::Refused;
  long status_ = 0;
};

// A copy of the session, taken under the session mutex.
struct Session {
  std::string base_url;
  std::optional<std::string> token;
  std::optional<Json> customer;
  std::optional<Json> usage;
  Json executives = Json::array();
  std::string chat_mode = "ai";
  std::optional<Json> ticket;
  std::optional<Json> contact_profile;
};

class CustomerCrmClient {
 public:
  // base_url and timeout default to the loaded settings (CRM_BASE_URL, CRM_TIMEOUT).
  CustomerCrmClient();
  CustomerCrmClient(std::string base_url, int timeout_seconds);
  ~CustomerCrmClient();
  CustomerCrmClient(const CustomerCrmClient&) = delete;
  CustomerCrmClient& operator=(const CustomerCrmClient&) = delete;

  // A client for the same server and time-out with no session of its own: a new sign-in's, so
  // that a signed-in client's token never changes under the workers still using it. Connections
  // and TLS sessions are the process's (crm/http), so a copy costs nothing to reach the server.
  std::shared_ptr<CustomerCrmClient> blank_copy() const;

  Session session() const;
  std::string chat_mode() const;
  void set_chat_mode(const std::string& mode);

  // Account operations.
  Json auth(const std::string& identifier, std::optional<std::int64_t> user_id = std::nullopt);
  Json save_contact_profile(const std::string& name = {}, const std::string& phone = {},
                            const std::string& role = {}, const std::string& details = {});
  Json refresh_usage();
  std::vector<Json> list_executives();
  Json select_executive(std::int64_t staff_user_id);
  Json request_human(std::optional<std::int64_t> staff_user_id = std::nullopt);
  void switch_ai();
  Json fetch_call_info();

  // Messages and uploads.
  std::vector<Json> fetch_messages(std::int64_t since_id = 0);
  // idempotency_key, when not empty, goes out as the "Idempotency-Key" header: a server that has
  // already stored a message under that key answers as it did the first time.
  Json send_message(const std::string& message, const std::string& idempotency_key = {});
  // on_progress, when given, is called on the calling thread with (bytes sent, total).
  Json upload_file(const std::string& file_path, const std::string& mimetype,
                   const std::string& caption = {},
                   std::function<void(std::int64_t sent, std::int64_t total)> on_progress = {});

  // Call signalling. call_id: an integer, or a text holding a decimal integer.
  Json request_call(std::optional<std::int64_t> staff_user_id = std::nullopt);
  std::vector<Json> fetch_incoming_calls(std::int64_t since_id = 0);
  Json respond_call(const Json& call_id, const std::string& action);
  Json end_call(const Json& call_id);
  std::string build_call_ws_url(const Json& call_id, const std::string& role) const;

  // Counts successful sign-ins that stored a token. A request remembers the count it was sent
  // with, so a 401 can be told apart from one that an earlier re-sign-in already answered.
  std::uint64_t session_epoch() const;
  // Called on the requesting thread, with the epoch the request was sent with, whenever a call
  // other than auth is answered with 401. It must not block; it runs outside the session mutex.
  void set_unauthorized_listener(std::function<void(std::uint64_t epoch)> listener);
  // Signed-in calls that the server answered with anything but 401, since the client was made.
  std::uint64_t accepted_calls() const;

  std::string _url(const std::string& path) const;
  // Header lines ("Name: value") for a request; auth uses only the content type.
  std::vector<std::string> _headers() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace crm
