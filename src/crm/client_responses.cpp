/*
 * Turns the status code and body of an exchange into an Outcome: a result, a set of pending
 * session changes and possibly an error. A body passes through decode_object, then usually a check
 * of `ok`, before a handler picks fields out of it. The handlers share no state and do not touch
 * the session; SessionUpdate::apply_to makes the changes later. Session fields follow one of two
 * rules: a replaced field is cleared or reset when the answer lacks it, while a kept field changes
 * only when the answer carries a new value. Most handlers judge by the body alone and ignore the
 * status.
 */
#include "crm/client_internal.h"

#include <cstdio>
#include <exception>

namespace crm::responses {
namespace {

using json_util::find;
using json_util::get_set;
using json_util::get_string;
using json_util::get_text;
using json_util::is_set;

// Deeper documents than this are refused before parsing: copying or printing a JSON value recurses
// once per level, and a hostile body could otherwise exhaust the stack.
constexpr int MAX_DEPTH = 256;

// More messages in one answer than a conversation shows: a server that sends this many is broken
// or hostile, and drawing them would hold the window and its memory for no one's benefit.
constexpr std::size_t MAX_MESSAGES_PER_ANSWER = 250'000;

// Counts open brackets in one pass without recursion, so the check itself cannot run out of stack.
// 256 nested arrays pass; the 257th opening bracket returns true. Mismatched brackets are not
// diagnosed here: the parser stops at a stray closer, so a count that is too low after it does no
// harm.
bool too_deep(const std::string& body) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : body) {
    if (in_string) {
      // Only the character right after a backslash is skipped, so an escaped quote does not end
      // the string and brackets in the text that follows stay uncounted.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_DEPTH) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// The field for a "replace" rule: missing or null makes the session field absent.
std::optional<Json> field_or_absent(const Json& resp, const char* key) {
  const Json* v = find(resp, key);
  if (!v || v->is_null()) return std::nullopt;
  return *v;
}

// A list field when set; anything else (missing, null, another type) is the empty list.
Json list_or_empty(const Json& resp, const char* key) {
  const Json* v = find(resp, key);
  if (v && v->is_array()) return *v;
  return Json::array();
}

std::string error_or(const Json& resp, const std::string& fallback) {
  return get_text(resp, "error", fallback);
}

// The result stays null and the update empty, so a failure built here leaves the session as it
// was.
Outcome failure(std::string text) {
  Outcome o;
  o.error = std::move(text);
  return o;
}

// The common shape: decode, fail unless ok is set, else return the response.
std::optional<Json> decode_ok(const std::string& body, const std::string& fallback, Outcome& out) {
  std::string err;
  std::optional<Json> resp = decode_object(body, err);
  if (!resp) {
    out.error = err;
    return std::nullopt;
  }
  // The status plays no part: a 500 whose body has `ok` set counts as success, and a 200 without
  // it fails.
  if (!is_set(*resp, "ok")) {
    out.error = error_or(*resp, fallback);
    return std::nullopt;
  }
  return resp;
}

// For operations that leave the session alone: the caller gets the whole response and the update
// stays empty.
Outcome simple(const std::string& body, const std::string& fallback) {
  Outcome o;
  if (auto resp = decode_ok(body, fallback, o)) o.result = std::move(*resp);
  return o;
}

// Refuses control characters, among them the CR, LF and NUL that http::perform rejects in a header
// line. The bytes are read as unsigned because a signed char would make those from 0x80 up
// negative and so below 0x20. An empty token passes.
bool usable_token(const std::string& token) {
  for (unsigned char c : token) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// The ticket follows the server: any answer that carries one (the server may open it with the
// first message or a hand-off) replaces the session's; one without keeps it.
void take_ticket(const Json& resp, SessionUpdate& u) {
  if (auto ticket = get_set(resp, "ticket")) u.ticket = std::move(*ticket);
}

// Send and upload share their success update.
void apply_reply_fields(const Json& resp, SessionUpdate& u) {
  take_ticket(resp, u);
  if (auto usage = get_set(resp, "usage")) u.usage = std::move(*usage);
  if (auto mode = get_string(resp, "chat_mode")) u.chat_mode = std::move(*mode);
  if (auto profile = get_set(resp, "contact_profile")) u.contact_profile = std::move(*profile);
}

}  // namespace

// The outer optional says whether to touch a field, the inner one what to store. An outer value
// holding an empty inner one therefore clears the session field, while an empty outer one keeps
// it. Executives and chat_mode have no inner layer, so they can be replaced but not made absent.
void SessionUpdate::apply_to(Session& s) const {
  if (token) s.token = *token;
  if (customer) s.customer = *customer;
  if (usage) s.usage = *usage;
  if (executives) s.executives = *executives;
  if (chat_mode) s.chat_mode = *chat_mode;
  if (ticket) s.ticket = *ticket;
  if (contact_profile) s.contact_profile = *contact_profile;
}

std::optional<Json> decode_object(const std::string& body, std::string& error) {
  // Must come before the parse, since the parsed value is what later gets copied and destroyed
  // level by level.
  if (too_deep(body)) {
    error = "The server's response is nested too deeply to read";
    return std::nullopt;
  }
  Json value;
  try {
    value = Json::parse(body);
  } catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
  }
  // Valid JSON such as [1] or null ends here, so the handlers can look up keys without checking
  // the type again.
  if (!value.is_object()) {
    error = "The server's response is not a JSON object";
    return std::nullopt;
  }
  return value;
}

// The limit counts characters, not bytes, so the result can reach 640 bytes when each character
// takes four.
std::string body_snippet(const std::string& body) {
  std::string out;
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < body.size() && chars < 160) {
    const auto c = static_cast<unsigned char>(body[i]);
    std::size_t len = 0;
    if (c < 0x80) len = 1;
    else if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) len = 3;
    else if (c >= 0xF0 && c <= 0xF4) len = 4;
    // The length test comes first, so a sequence cut off by the end of the body is never read past
    // it. Lead bytes that match no range above keep len 0 and are invalid too.
    bool valid = len > 0 && i + len <= body.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
      valid = (static_cast<unsigned char>(body[i + k]) & 0xC0) == 0x80;
    }
    if (valid && len >= 3) {
      const auto c1 = static_cast<unsigned char>(body[i + 1]);
      // Overlong forms, UTF-16 surrogates and code points past U+10FFFF.
      if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) ||
          (c == 0xF4 && c1 > 0x8F)) {
        valid = false;
      }
    }
    if (!valid) {
      out += "\xEF\xBF\xBD";
      // Only the bad byte is skipped, so the next one gets its own chance: 0xC3 followed by 'A'
      // gives U+FFFD and then 'A'.
      i += 1;
    } else if (c == '\n') {
      out += ' ';
      i += 1;
    } else {
      out.append(body, i, len);
      i += len;
    }
    ++chars;
  }
  return out;
}

Outcome auth(long status, const std::string& body) {
  std::string err;
  std::optional<Json> resp = decode_object(body, err);
  if (!resp) return failure(err);
  // An error status fails even when `ok` is set, unless the answer has `multiple`. Such an answer
  // comes back as the result without an error, as does a lower status without `ok`; in both cases
  // the caller has to inspect the response.
  if (status >= 400 && !is_set(*resp, "multiple")) {
    return failure(error_or(*resp, "Sign-in failed (" + std::to_string(status) + ")"));
  }
  Outcome o;
  if (is_set(*resp, "ok")) {
    SessionUpdate& u = o.update;
    const Json* token = find(*resp, "token");
    if (!token) return failure("Sign-in failed: the server sent no token");
    if (token->is_null()) {
      // The empty inner optional clears the session's token. Assigning std::nullopt would empty
      // the outer one and keep the old token.
      u.token = std::optional<std::string>();
    } else if (token->is_string() && usable_token(token->get_ref<const std::string&>())) {
      u.token = token->get<std::string>();
    } else {
      return failure("Sign-in failed: the server sent an unusable token");
    }
    // Sign-in replaces every session field in the update, so nothing from an earlier customer
    // survives: missing fields become absent, the executives an empty list and the mode "ai".
    u.customer = field_or_absent(*resp, "customer");
    u.usage = field_or_absent(*resp, "usage");
    u.executives = list_or_empty(*resp, "executives");
    u.chat_mode = get_string(*resp, "chat_mode").value_or("ai");
    u.ticket = field_or_absent(*resp, "ticket");
    u.contact_profile = field_or_absent(*resp, "contact_profile");
  }
  // Moved last, because the lookups above and the token pointer refer into this object.
  o.result = std::move(*resp);
  return o;
}

Outcome save_contact_profile(long, const std::string& body) {
  Outcome o;
  if (auto resp = decode_ok(body, "Could not save your details", o)) {
    o.update.contact_profile = field_or_absent(*resp, "contact_profile");
    o.result = std::move(*resp);
  }
  return o;
}

Outcome refresh_usage(long, const std::string& body) {
  Outcome o;
  if (auto resp = decode_ok(body, "Could not load usage", o)) {
    // A missing usage clears the session's quotas, whereas the mode and ticket below are kept when
    // the answer lacks them.
    o.update.usage = field_or_absent(*resp, "usage");
    if (auto mode = get_string(*resp, "chat_mode")) o.update.chat_mode = std::move(*mode);
    take_ticket(*resp, o.update);
    o.result = std::move(*resp);
  }
  return o;
}

Outcome list_executives(long, const std::string& body) {
  Outcome o;
  if (auto resp = decode_ok(body, "Could not load executives", o)) {
    o.update.executives = list_or_empty(*resp, "executives");
    // Copied, not moved: the update still needs the list for the session.
    o.result = *o.update.executives;
  }
  return o;
}

Outcome select_executive(long, const std::string& body) {
  Outcome o;
  if (auto resp = decode_ok(body, "Could not select executive", o)) {
    if (auto ticket = get_set(*resp, "ticket")) o.update.ticket = std::move(*ticket);
    o.result = std::move(*resp);
  }
  return o;
}

namespace {

// Status 402: the package's limit is reached. The quotas the answer carries are applied, then the
// operation fails, whatever `ok` says.
Outcome quota_refusal(const Json& resp, const char* fallback) {
  Outcome o;
  if (auto usage = get_set(resp, "usage")) o.update.usage = std::move(*usage);
  o.error = error_or(resp, fallback);
  return o;
}

}  // namespace

Outcome request_human(long status, const std::string& body) {
  std::string err;
  std::optional<Json> resp = decode_object(body, err);
  if (!resp) return failure(err);
  if (status == 402) return quota_refusal(*resp, "Support limit reached");
  Outcome o;
  if (!is_set(*resp, "ok")) return failure(error_or(*resp, "Could not connect to executive"));
  // Set from the success itself; a chat_mode in the answer is not consulted.
  o.update.chat_mode = "human";
  take_ticket(*resp, o.update);
  o.result = std::move(*resp);
  return o;
}

Outcome switch_ai(long, const std::string& body) {
  Outcome o;
  // The response is dropped once `ok` is confirmed, so the result stays null on success too.
  if (decode_ok(body, "Could not switch to AI", o)) o.update.chat_mode = "ai";
  return o;
}

Outcome fetch_call_info(long, const std::string& body) {
  return simple(body, "Could not load call info");
}

Outcome fetch_messages(long, const std::string& body) {
  Outcome o;
  if (auto resp = decode_ok(body, "Could not load messages", o)) {
    // Exactly 250,000 messages pass and 250,001 are refused. The check precedes the chat_mode
    // update, so a refused answer changes nothing in the session.
    if (const Json* list = find(*resp, "messages"); list && list->is_array() && list->size() > MAX_MESSAGES_PER_ANSWER) {
      o.error = "Could not load messages: the server sent " + std::to_string(list->size()) +
                " messages in one answer (MAX_MESSAGES_PER_ANSWER is " + std::to_string(MAX_MESSAGES_PER_ANSWER) + ")";
      // The sync that asked swallows the error; this line says why nothing new appears.
      std::fprintf(stderr, "%s\n", o.error->c_str());
      return o;
    }
    if (auto mode = get_string(*resp, "chat_mode")) o.update.chat_mode = std::move(*mode);
    o.result = list_or_empty(*resp, "messages");
  }
  return o;
}

Outcome send_message(long status, const std::string& body) {
  std::string ignored;
  std::optional<Json> resp = decode_object(body, ignored);
  if (!resp) {
    // The decoder's message is replaced by the status and the start of the body, which tell more
    // when, say, a proxy answers 502 with an HTML page.
    std::string text = "CRM server returned an invalid response (HTTP " + std::to_string(status) +
                       "). Ask IT to restart CRM or run migrate-customer-desktop.";
    const std::string snippet = body_snippet(body);
    if (!snippet.empty()) text += "\n\n" + snippet;
    return failure(std::move(text));
  }
  if (status == 402) return quota_refusal(*resp, "Message limit reached");
  Outcome o;
  if (!is_set(*resp, "ok")) {
    std::string text = error_or(*resp, "Send failed");
    const std::string detail = get_text(*resp, "detail");
    if (!detail.empty()) text += "\n\n" + detail;
    // This case returns no error and no session update, so the caller must notice the missing `ok`
    // in the result. The combined text, detail included, overwrites `error` there.
    if (status == 503 && is_set(*resp, "message_id")) {
      // Stored but not fully handled: the caller shows the text and reloads the conversation.
      (*resp)["error"] = text;
      o.result = std::move(*resp);
      return o;
    }
    return failure(std::move(text));
  }
  apply_reply_fields(*resp, o.update);
  o.result = std::move(*resp);
  return o;
}

Outcome upload_file(long status, const std::string& body) {
  std::string err;
  std::optional<Json> resp = decode_object(body, err);
  if (!resp) return failure(err);
  // Tested before `ok`, so a 402 is refused even if the body claims success.
  if (status == 402) return quota_refusal(*resp, "Upload limit reached");
  Outcome o;
  if (!is_set(*resp, "ok")) return failure(error_or(*resp, "Upload failed"));
  apply_reply_fields(*resp, o.update);
  o.result = std::move(*resp);
  return o;
}

Outcome request_call(long, const std::string& body) {
  return simple(body, "Could not notify executive");
}

Outcome fetch_incoming_calls(long status, const std::string& body) {
  Outcome o;
  o.result = Json::array();
  // Tested before decoding, so a 404 with a body that is not JSON still means an empty list.
  if (status == 404) return o;
  std::string err;
  std::optional<Json> resp = decode_object(body, err);
  if (!resp) return failure(err);
  // A missing `ok` also gives the empty list, not an error. Only an undecodable body fails, and
  // then the result is null instead of an array.
  if (!is_set(*resp, "ok")) return o;
  o.result = list_or_empty(*resp, "calls");
  return o;
}

Outcome respond_call(long, const std::string& body) {
  return simple(body, "Could not respond to call");
}

Outcome end_call(long, const std::string& body) { return simple(body, "Could not end call"); }

}  // namespace crm::responses
