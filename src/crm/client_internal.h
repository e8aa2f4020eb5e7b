#pragma once
// The response-handling step of each CustomerCrmClient operation, as a function of the status code
// and the raw body. The client calls these after every exchange; the fuzzer calls them directly.
// None of them throws: a failure comes back as Outcome::error.
#include <optional>
#include <string>

#include "crm/client.h"

namespace crm::responses {

// The session fields one response changes; an empty member leaves its field as it was.
struct SessionUpdate {
  std::optional<std::optional<std::string>> token;
  std::optional<std::optional<Json>> customer;
  std::optional<std::optional<Json>> usage;
  std::optional<Json> executives;
  std::optional<std::string> chat_mode;
  std::optional<std::optional<Json>> ticket;
  std::optional<std::optional<Json>> contact_profile;

  bool empty() const {
    return !token && !customer && !usage && !executives && !chat_mode && !ticket && !contact_profile;
  }
  void apply_to(Session& s) const;
};

struct Outcome {
  // What the operation returns: the response object, a list as a JSON array, or null (switch_ai).
  Json result;
  // Applied before the error is raised, so a 402 still records the quotas it carries.
  SessionUpdate update;
  std::optional<std::string> error;
};

// Decodes a body that must be a JSON object; on failure returns nullopt and sets error to the
// decoder's description (or a plain text for deep nesting and non-objects).
std::optional<Json> decode_object(const std::string& body, std::string& error);

// The first 160 characters of a raw body, line feeds turned into spaces (carriage returns kept);
// invalid UTF-8 bytes count as one character each and read as U+FFFD.
std::string body_snippet(const std::string& body);

Outcome auth(long status, const std::string& body);
Outcome save_contact_profile(long status, const std::string& body);
Outcome refresh_usage(long status, const std::string& body);
Outcome list_executives(long status, const std::string& body);
Outcome select_executive(long status, const std::string& body);
Outcome request_human(long status, const std::string& body);
Outcome switch_ai(long status, const std::string& body);
Outcome fetch_call_info(long status, const std::string& body);
Outcome fetch_messages(long status, const std::string& body);
Outcome send_message(long status, const std::string& body);
Outcome upload_file(long status, const std::string& body);
Outcome request_call(long status, const std::string& body);
Outcome fetch_incoming_calls(long status, const std::string& body);
Outcome respond_call(long status, const std::string& body);
Outcome end_call(long status, const std::string& body);

// Every handler above, by operation name, for the fuzzer and table tests.
using Handler = Outcome (*)(long status, const std::string& body);
struct NamedHandler {
  const char* name;
  Handler handler;
};
inline constexpr NamedHandler ALL_HANDLERS[] = {
    {"auth", auth},
    {"save_contact_profile", save_contact_profile},
    {"refresh_usage", refresh_usage},
    {"list_executives", list_executives},
    {"select_executive", select_executive},
    {"request_human", request_human},
    {"switch_ai", switch_ai},
    {"fetch_call_info", fetch_call_info},
    {"fetch_messages", fetch_messages},
    {"send_message", send_message},
    {"upload_file", upload_file},
    {"request_call", request_call},
    {"fetch_incoming_calls", fetch_incoming_calls},
    {"respond_call", respond_call},
    {"end_call", end_call},
};

}  // namespace crm::responses
