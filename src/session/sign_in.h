#pragma once
// SignIn: one sign-in attempt, from the identifier (or the account id picked) to a signed-in
// client, and the record of who signed in that the customer's SupportSession is made from. The
// window runs an attempt on a worker and shows its outcome; the saved sign-in, the account picker
// and signing out stay the window's flow.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_util.h"
#include "crm/client.h"
#include "session/failure.h"

struct SessionRecord;

namespace sign_in {

// What an attempt came to.
struct Outcome {
  enum class Kind { SignedIn, SeveralAccounts, Failed };
  Kind kind = Kind::Failed;
  // SeveralAccounts: the accounts the identifier matches, in the server's order.
  std::vector<Json> customers;
  // SignedIn: the account id the session signs in again with (the one picked, else the one the
  // server answered with), and the identifier typed (empty when an account id was given).
  std::optional<std::int64_t> user_id;
  std::string identifier;
  // SignedIn, but the sign-in could not be saved for the next start: why.
  std::optional<std::string> not_saved;
  // Failed.
  FailureText failure;
};

// Signs in on client (blocking: call it on a worker), with the account id when one is given, and
// saves the sign-in for the next start.
Outcome attempt(crm::CustomerCrmClient& client, const std::string& identifier,
                std::optional<std::int64_t> user_id);

// Who the client is signed in as: the account id given (when not 0), else the customer's own id.
SessionRecord record_of(const crm::CustomerCrmClient& client, std::optional<std::int64_t> user_id,
                        const std::string& identifier);

}  // namespace sign_in
