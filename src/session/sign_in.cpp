#include "session/sign_in.h"

#include <filesystem>

#include "core/session_store.h"
#include "session/support_session.h"

namespace sign_in {

Outcome attempt(crm::CustomerCrmClient& client, const std::string& identifier,
                std::optional<std::int64_t> user_id) {
  Outcome out;
  try {
    const Json answer = user_id ? client.auth("", user_id) : client.auth(identifier);
    if (json_util::is_set(answer, "multiple")) {
      out.kind = Outcome::Kind::SeveralAccounts;
      if (const Json* list = json_util::find(answer, "customers"); list && list->is_array()) {
        out.customers.assign(list->begin(), list->end());
      }
      return out;
    }
    if (!json_util::is_set(answer, "ok"))
      throw crm::CrmError(json_util::get_text(answer, "error", "Sign-in failed"));

    const crm::Session session = client.session();
    if (user_id && *user_id != 0) {
      out.user_id = user_id;
    } else if (session.customer) {
      if (std::int64_t id = json_util::get_id(*session.customer, "id"); id != 0) out.user_id = id;
    }
    out.identifier = user_id ? std::string() : identifier;
    // The customer is signed in whether or not the file can be written; only remembering the
    // sign-in for the next start is lost, and the customer is told so.
    try {
      session_store::save_login(out.identifier, out.user_id, session.customer);
    } catch (const std::filesystem::filesystem_error& e) {
      out.not_saved = e.code().message();
    }
    out.kind = Outcome::Kind::SignedIn;
  } catch (const std::exception& e) {
    out.kind = Outcome::Kind::Failed;
    out.failure = failure_text(e);
  }
  return out;
}

SessionRecord record_of(const crm::CustomerCrmClient& client, std::optional<std::int64_t> user_id,
                        const std::string& identifier) {
  const crm::Session signed_in = client.session();
  SessionRecord record;
  record.identifier = identifier;
  record.customer = signed_in.customer;
  if (user_id && *user_id != 0) {
    record.user_id = user_id;
  } else if (signed_in.customer) {
    if (const std::int64_t id = json_util::get_id(*signed_in.customer, "id"); id != 0)
      record.user_id = id;
  }
  return record;
}

}  // namespace sign_in
