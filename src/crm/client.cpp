#include "crm/client.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/config.h"
#include "crm/client_internal.h"
#include "crm/http.h"
#include "core/platform.h"
#include "core/text_util.h"

namespace crm {
namespace {

constexpr const char* API = "/api/customer-desktop/";
constexpr std::uintmax_t MAX_UPLOAD_BYTES = 12u * 1024u * 1024u;
constexpr int MIN_UPLOAD_TIMEOUT = 60;

using text_util::trim;

// Invalid UTF-8 in a caller's text (a file name, say) must not make the body unsendable.
std::string encode_body(const Json& body) {
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Packs three bytes into 24 bits and emits them as four 6-bit characters. One or two left-over
// bytes are padded with '=': the single byte "M" (77) gives indexes 19 and 16, hence "TQ==".
std::string base64(const std::string& bytes) {
  static constexpr char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // The cast matters where char is signed: a byte from 0x80 up would otherwise be sign-extended
  // and spoil the neighbouring bits of n.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out.push_back(ALPHABET[(n >> 18) & 63]);
    out.push_back(ALPHABET[(n >> 12) & 63]);
    out.push_back(ALPHABET[(n >> 6) & 63]);
    out.push_back(ALPHABET[n & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t n = byte(i) << 16;
    if (rest == 2) n |= byte(i + 1) << 8;
    out.push_back(ALPHABET[(n >> 18) & 63]);
    out.push_back(ALPHABET[(n >> 12) & 63]);
    out.push_back(rest == 2 ? ALPHABET[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string read_whole_file(const std::string& file_path) {
  namespace fs = std::filesystem;
  const fs::path path = platform::path_from_utf8(file_path);
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec) throw CrmError("Could not read " + file_path + ": " + ec.message());
  if (fs::is_directory(st)) {
    throw CrmError("Could not read " + file_path + ": " +
                   std::make_error_code(std::errc::is_a_directory).message());
  }
  // The size is checked before reading so that a huge file is never loaded.
  const std::uintmax_t size = fs::file_size(path, ec);
  // If the size cannot be had, the returned number means nothing, so the test is skipped and the
  // same limit in the read loop decides. That loop also catches a file that grows meanwhile.
  // Exactly 12582912 bytes still passes.
  if (!ec && size > MAX_UPLOAD_BYTES) throw CrmError("File too large (max 12 MB)");

  std::ifstream in(path, std::ios::binary);
  if (!in) throw CrmError("Could not read " + file_path + ": " + std::strerror(errno));
  std::string data;
  char buf[64 * 1024];
  while (in) {
    in.read(buf, sizeof buf);
    // The last read usually comes up short and puts the stream in a failed state, yet gcount still
    // tells what arrived, so the bytes are appended before the loop tests the stream again.
    data.append(buf, static_cast<std::size_t>(in.gcount()));
    if (data.size() > MAX_UPLOAD_BYTES) throw CrmError("File too large (max 12 MB)");
  }
  if (in.bad()) throw CrmError("Could not read " + file_path + ": " + std::strerror(errno));
  return data;
}

std::int64_t call_id_of(const Json& call_id) {
  if (auto id = json_util::to_id(call_id)) return *id;
  throw CrmError("Invalid call id: " + call_id.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

struct CustomerCrmClient::Impl {
  mutable std::mutex mutex;  // the session mutex: never held across a network exchange
  Session session;
  std::uint64_t epoch = 0;  // under the mutex, as is the listener
  std::function<void(std::uint64_t)> unauthorized_listener;
  std::atomic<std::uint64_t> accepted{0};
  int timeout_seconds = config::DEFAULT_CRM_TIMEOUT;

  using Handler = responses::Outcome (*)(long, const std::string&);

  // The headers of _headers(), and the epoch of the token they carry, read in one step.
  std::vector<std::string> headers(std::uint64_t& epoch_out) const {
    std::vector<std::string> out{"Content-Type: application/json"};
    // Token and epoch must come from the same locked section. If a sign-in slipped in between, a
    // request with the old token would carry the new epoch, and its 401 would look like a
    // rejection of the new token.
    std::lock_guard<std::mutex> lock(mutex);
    const auto& token = session.token;
    if (token && !token->empty()) out.push_back("Authorization: Bearer " + *token);
    epoch_out = epoch;
    return out;
  }

  http::Response exchange(const CustomerCrmClient& self, const std::string& method,
                          const std::string& path_and_query, std::optional<std::string> body,
                          std::vector<std::string> headers, long timeout,
                          std::function<void(std::int64_t, std::int64_t)> progress = {}) const {
    http::Request req;
    req.method = method;
    req.url = self._url(path_and_query);
    req.headers = std::move(headers);
    req.body = std::move(body);
    req.timeout_seconds = timeout;
    req.on_upload_progress = std::move(progress);
    try {
      return http::perform(req);
    } catch (const http::TransportError& e) {
      throw CrmError(e.what(), CrmError::Kind::Transport);
    }
  }

  // Applies the response's session changes in one step, then fails or returns the result.
  Json finish(responses::Outcome outcome, long status) {
    // The update is applied before the error check, so a refusal can still change the session. The
    // lock ends with this block and is not held during the throw.
    if (!outcome.update.empty()) {
      std::lock_guard<std::mutex> lock(mutex);
      outcome.update.apply_to(session);
      // Tested twice: first whether the update touches the token, then whether it sets one.
      // Clearing the token leaves the epoch as it is.
      if (outcome.update.token && *outcome.update.token) ++epoch;
    }
    if (outcome.error) throw CrmError(*outcome.error, CrmError::Kind::Refused, status);
    return std::move(outcome.result);
  }

  // A signed-in call's answer. 401 means the token is no longer accepted, whatever the body says:
  // nothing from it is applied, the listener hears of it, and the error says which kind it is.
  Json finish_signed_in(responses::Outcome outcome, long status, const std::string& body,
                        std::uint64_t sent_epoch) {
    if (status == 401) {
      std::function<void(std::uint64_t)> listener;
      {
        // Copied under the lock but called outside it: the mutex is not recursive, so a listener
        // that calls session_epoch() would otherwise deadlock.
        std::lock_guard<std::mutex> lock(mutex);
        listener = unauthorized_listener;
      }
      // Passes the epoch the request was sent with, not the current one. If the request left at
      // epoch 1 and a new sign-in has since made it 2, the listener can tell that this 401
      // concerns the old token.
      if (listener) listener(sent_epoch);
      std::string ignored;
      // The body is decoded here just for its error text; one that does not decode to an object
      // gives the fixed wording.
      const std::optional<Json> resp = responses::decode_object(body, ignored);
      throw CrmError(resp ? json_util::get_text(*resp, "error", "Not signed in (401)")
                          : std::string("Not signed in (401)"),
                     CrmError::Kind::Unauthorized, 401);
    }
    // Counted before finish, which may throw, so a 500 counts too. A transport failure has already
    // thrown in exchange and does not get here.
    accepted.fetch_add(1);
    return finish(std::move(outcome), status);
  }

  // Runs one signed-in request with the client's normal time limit. The handler sees the status
  // and body alone and runs before the 401 test; on a 401 its outcome is dropped.
  Json call(const CustomerCrmClient& self, Handler handler, const std::string& method,
            const std::string& path, std::optional<std::string> body,
            const std::vector<std::string>& extra_headers = {}) {
    std::uint64_t sent_epoch = 0;
    std::vector<std::string> h = headers(sent_epoch);
    h.insert(h.end(), extra_headers.begin(), extra_headers.end());
    const http::Response r =
        exchange(self, method, path, std::move(body), std::move(h), timeout_seconds);
    return finish_signed_in(handler(r.status, r.body), r.status, r.body, sent_epoch);
  }
};

namespace {
std::vector<Json> to_list(Json array) {
  std::vector<Json> out;
  if (!array.is_array()) return out;
  out.reserve(array.size());
  for (auto& v : array) out.push_back(std::move(v));
  return out;
}

std::string strip_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}
}  // namespace

// Takes the settings as they are at construction, so create the client after load_settings; later
// changes do not reach it.
CustomerCrmClient::CustomerCrmClient()
    : CustomerCrmClient(config::settings().CRM_BASE_URL, config::settings().CRM_TIMEOUT) {}

CustomerCrmClient::CustomerCrmClient(std::string base_url, int timeout_seconds)
    : d_(std::make_unique<Impl>()) {
  // Request paths begin with '/', so a slash left at the end would be doubled. Done here too
  // because a caller may pass a URL that did not come from the settings.
  d_->session.base_url = strip_trailing_slashes(std::move(base_url));
  // Zero or less becomes 30, so CRM_TIMEOUT=0 does not switch the limit off.
  d_->timeout_seconds = timeout_seconds > 0 ? timeout_seconds : config::DEFAULT_CRM_TIMEOUT;
}

CustomerCrmClient::~CustomerCrmClient() = default;

std::shared_ptr<CustomerCrmClient> CustomerCrmClient::blank_copy() const {
  return std::make_shared<CustomerCrmClient>(d_->session.base_url, d_->timeout_seconds);
}

Session CustomerCrmClient::session() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  return d_->session;
}

std::string CustomerCrmClient::chat_mode() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  return d_->session.chat_mode;
}

void CustomerCrmClient::set_chat_mode(const std::string& mode) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->session.chat_mode = mode;
}

std::string CustomerCrmClient::_url(const std::string& path) const {
  // base_url never changes after construction, so it is read without the lock.
  return d_->session.base_url + path;
}

std::vector<std::string> CustomerCrmClient::_headers() const {
  std::uint64_t unused = 0;
  return d_->headers(unused);
}

std::uint64_t CustomerCrmClient::session_epoch() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  return d_->epoch;
}

std::uint64_t CustomerCrmClient::accepted_calls() const { return d_->accepted.load(); }

void CustomerCrmClient::set_unauthorized_listener(std::function<void(std::uint64_t)> listener) {
  // A request that has already copied the old listener may still call it after this returns, so
  // whatever that listener captures must outlive requests in progress.
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->unauthorized_listener = std::move(listener);
}

// user_id takes precedence: when it is given, identifier is not sent.
Json CustomerCrmClient::auth(const std::string& identifier, std::optional<std::int64_t> user_id) {
  Json body = Json::object();
  if (user_id) {
    body["user_id"] = *user_id;
  } else {
    body["identifier"] = trim(identifier);
  }
  body["device_label"] = "Windows Desktop";
  // Sign-in carries no credentials: only the content type of its body.
  const http::Response r = d_->exchange(*this, "POST", std::string(API) + "auth",
                                        encode_body(body), {"Content-Type: application/json"},
                                        d_->timeout_seconds);
  // Uses finish, not finish_signed_in: a 401 here means the sign-in itself was refused. It is
  // reported as Refused, without calling the listener, and sign-ins do not add to accepted_calls.
  return d_->finish(responses::auth(r.status, r.body), r.status);
}

Json CustomerCrmClient::save_contact_profile(const std::string& name, const std::string& phone,
                                             const std::string& role, const std::string& details) {
  Json body = Json::object();
  body["name"] = trim(name);
  body["phone"] = trim(phone);
  body["role"] = trim(role);
  body["details"] = trim(details);
  return d_->call(*this, responses::save_contact_profile, "POST",
                  std::string(API) + "contact-profile", encode_body(body));
}

Json CustomerCrmClient::refresh_usage() {
  return d_->call(*this, responses::refresh_usage, "GET", std::string(API) + "usage", std::nullopt);
}

std::vector<Json> CustomerCrmClient::list_executives() {
  return to_list(d_->call(*this, responses::list_executives, "GET",
                          std::string(API) + "executives", std::nullopt));
}

Json CustomerCrmClient::select_executive(std::int64_t staff_user_id) {
  Json body = Json::object();
  body["staff_user_id"] = staff_user_id;
  return d_->call(*this, responses::select_executive, "POST",
                  std::string(API) + "select-executive", encode_body(body));
}

Json CustomerCrmClient::request_human(std::optional<std::int64_t> staff_user_id) {
  Json body = Json::object();
  // Without an id the field is left out rather than sent as null, so the body is {}.
  if (staff_user_id) body["staff_user_id"] = *staff_user_id;
  return d_->call(*this, responses::request_human, "POST", std::string(API) + "request-human",
                  encode_body(body));
}

void CustomerCrmClient::switch_ai() {
  d_->call(*this, responses::switch_ai, "POST", std::string(API) + "switch-ai", std::nullopt);
}

Json CustomerCrmClient::fetch_call_info() {
  return d_->call(*this, responses::fetch_call_info, "GET", std::string(API) + "call-info",
                  std::nullopt);
}

std::vector<Json> CustomerCrmClient::fetch_messages(std::int64_t since_id) {
  return to_list(d_->call(*this, responses::fetch_messages, "GET",
                          std::string(API) + "messages?since_id=" + std::to_string(since_id),
                          std::nullopt));
}

Json CustomerCrmClient::send_message(const std::string& message,
                                     const std::string& idempotency_key) {
  Json body = Json::object();
  body["message"] = message;
  body["message_type"] = "text";
  std::vector<std::string> extra;
  if (!idempotency_key.empty()) extra.push_back("Idempotency-Key: " + idempotency_key);
  return d_->call(*this, responses::send_message, "POST", std::string(API) + "send",
                  encode_body(body), extra);
}

Json CustomerCrmClient::upload_file(const std::string& file_path, const std::string& mimetype,
                                    const std::string& caption,
                                    std::function<void(std::int64_t, std::int64_t)> on_progress) {
  // Read first, so an unreadable or oversized file fails before anything is sent. The whole body
  // is held in memory: a file at the limit becomes 16777216 base64 characters.
  const std::string data = read_whole_file(file_path);
  Json body = Json::object();
  const std::u8string name = platform::path_from_utf8(file_path).filename().u8string();
  // Just the last path component goes out, as UTF-8; the directories stay local.
  body["filename"] = std::string(name.begin(), name.end());
  body["mimetype"] = mimetype;
  body["data_base64"] = base64(data);
  body["caption"] = caption;
  // Raises short limits and keeps longer ones: 30 becomes 60, 90 stays 90.
  const long timeout = std::max(d_->timeout_seconds, MIN_UPLOAD_TIMEOUT);
  std::uint64_t sent_epoch = 0;
  std::vector<std::string> headers = d_->headers(sent_epoch);
  const http::Response r =
      d_->exchange(*this, "POST", std::string(API) + "upload", encode_body(body),
                   std::move(headers), timeout, std::move(on_progress));
  return d_->finish_signed_in(responses::upload_file(r.status, r.body), r.status, r.body,
                              sent_epoch);
}

Json CustomerCrmClient::request_call(std::optional<std::int64_t> staff_user_id) {
  Json body = Json::object();
  if (staff_user_id) body["staff_user_id"] = *staff_user_id;
  return d_->call(*this, responses::request_call, "POST", std::string(API) + "request-call",
                  encode_body(body));
}

std::vector<Json> CustomerCrmClient::fetch_incoming_calls(std::int64_t since_id) {
  return to_list(d_->call(*this, responses::fetch_incoming_calls, "GET",
                          std::string(API) + "incoming-calls?since_id=" + std::to_string(since_id),
                          std::nullopt));
}

Json CustomerCrmClient::respond_call(const Json& call_id, const std::string& action) {
  Json body = Json::object();
  // Converted before sending, so the text "17" goes out as the number 17 and an unusable id throws
  // without a request.
  body["call_id"] = call_id_of(call_id);
  body["action"] = action;
  return d_->call(*this, responses::respond_call, "POST", std::string(API) + "call-respond",
                  encode_body(body));
}

Json CustomerCrmClient::end_call(const Json& call_id) {
  Json body = Json::object();
  body["call_id"] = call_id_of(call_id);
  return d_->call(*this, responses::end_call, "POST", std::string(API) + "end-call",
                  encode_body(body));
}

std::string CustomerCrmClient::build_call_ws_url(const Json& call_id, const std::string& role) const {
  std::string base;
  std::string token;
  {
    // Base and token are copied together, and the rest works without the lock. Sign-in is checked
    // before the id, so a signed-out caller gets that error first.
    std::lock_guard<std::mutex> lock(d_->mutex);
    if (!d_->session.token || d_->session.token->empty()) throw CrmError("Not signed in");
    base = d_->session.base_url;
    token = *d_->session.token;
  }
  const std::int64_t id = call_id_of(call_id);
  const auto replace_all = [](std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
      s.replace(pos, from.size(), to);
    }
  };
  replace_all(base, "https://", "wss://");
  replace_all(base, "http://", "ws://");
  // Values are percent-encoded so that a token can never add or change a parameter; URL-safe
  // values come out unchanged.
  return base + "/ws/desktop-call?call_id=" + std::to_string(id) + "&role=" + http::url_encode(role) +
         "&token=" + http::url_encode(token);
}

}  // namespace crm
