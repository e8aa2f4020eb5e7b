// Feeds arbitrary (status, body) pairs to the response step of every CustomerCrmClient operation
// and of the version check, the same functions the real requests use. Input: two bytes of status
// (big-endian, taken modulo 600), then the body. Any escaping exception, crash or broken rule
// aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crm/app_update.h"
#include "crm/client_internal.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken rule: %s\n", what);
    std::abort();
  }
}

bool is_quota_op(const std::string& name) {
  return name == "request_human" || name == "send_message" || name == "upload_file";
}

bool is_list_op(const std::string& name) {
  return name == "list_executives" || name == "fetch_messages" || name == "fetch_incoming_calls";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const long status = ((static_cast<long>(data[0]) << 8) | data[1]) % 600;
  const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);

  for (const auto& op : crm::responses::ALL_HANDLERS) {
    const std::string name = op.name;
    const crm::responses::Outcome out = op.handler(status, body);
    crm::Session session;
    session.usage = Json::object();
    out.update.apply_to(session);
    check(session.executives.is_array(), "executives stay a list");
    if (out.error) {
      check(!out.error->empty(), "an error has a text");
      // A failure changes nothing, except the quotas a 402 carries.
      const bool only_usage = !out.update.token && !out.update.customer && !out.update.executives &&
                              !out.update.chat_mode && !out.update.ticket && !out.update.contact_profile;
      check(out.update.empty() || (status == 402 && is_quota_op(name) && only_usage),
            "failure leaves the session");
      continue;
    }
    if (is_list_op(name)) check(out.result.is_array(), "lists are arrays");
    else if (name == "switch_ai") check(out.result.is_null(), "switch_ai returns nothing");
    else check(out.result.is_object(), "responses are objects");
    if (out.update.token && *out.update.token) {
      for (char c : **out.update.token) check(c != '\r' && c != '\n', "no line break in a token");
    }
    // What callers do next with the records: field reads that never throw.
    if (out.result.is_array()) {
      for (const Json& item : out.result) {
        (void)json_util::get_id(item, "id");
        (void)json_util::get_text(item, "body");
        (void)json_util::get_text(item, "staff_name");
      }
    } else if (out.result.is_object()) {
      (void)json_util::get_text(out.result, "error");
      (void)json_util::get_id(out.result, "message_id");
      if (const Json* call = json_util::find(out.result, "call")) (void)json_util::get_id(*call, "id");
    }
  }

  (void)crm::responses::body_snippet(body);

  if (auto info = app_update::_read_version_answer(status, body)) {
    check(info->is_object(), "version answers are objects");
    const std::string required = app_update::_required_version(*info);
    (void)app_update::version_lt("1.2.7", required);
    (void)app_update::_build_update_message("Velto Support", required, *info);
  }
  return 0;
}
