// One sign-in attempt against a real server on 127.0.0.1: what it comes to, what it saves for the
// next start, and the record the customer's session is made from.
#include <string>
#include <vector>

#include <httplib.h>

#include "core/session_store.h"
#include "session/session_fixture.h"
#include "session/sign_in.h"

namespace {

using namespace session_test;
using Kind = sign_in::Outcome::Kind;

// The rows share one server and one user-data folder, so each starts by clearing the saved login
// and building its own client. Otherwise a login saved by one row could pass for the result of the
// next.
TEST(SignInAttempt, OutcomesAndWhatIsSaved) {
  struct Row {
    const char* name;
    std::string identifier;
    std::optional<std::int64_t> picked;
    int status;
    Json answer;
    Kind kind;
    // When empty, the saved id is expected to read as 0, as in the last row, where the answer
    // carries a token but no customer.
    std::optional<std::int64_t> user_id;  // the session's, and the saved one
    std::string saved_identifier;
    std::string failure;
  };
  const Json customer7 = {
      {"ok", true}, {"token", "tok-7"}, {"customer", {{"id", 7}, {"name", "Omar"}}}};
  const std::vector<Row> rows = {
      {"by identifier", "AB-1", std::nullopt, 200, customer7, Kind::SignedIn, 7, "AB-1", ""},
      {"by the account picked",
       "AB-1",
       9,
       200,
       {{"ok", true}, {"token", "tok-9"}, {"customer", {{"id", 9}}}},
       Kind::SignedIn,
       9,
       "",
       ""},
      {"several accounts",
       "same@mail",
       std::nullopt,
       200,
       {{"multiple", true},
        {"customers", Json::array({{{"id", 2}, {"name", "B"}}, {{"id", 1}, {"name", "A"}}})}},
       Kind::SeveralAccounts,
       std::nullopt,
       "",
       ""},
      {"refused with its reason",
       "AB-1",
       std::nullopt,
       200,
       {{"ok", false}, {"error", "Account suspended"}},
       Kind::Failed,
       std::nullopt,
       "",
       "Account suspended"},
      {"refused without one",
       "AB-1",
       std::nullopt,
       200,
       {{"ok", false}},
       Kind::Failed,
       std::nullopt,
       "",
       "Sign-in failed"},
      {"signed in, but no customer id",
       "AB-1",
       std::nullopt,
       200,
       {{"ok", true}, {"token", "tok-0"}},
       Kind::SignedIn,
       std::nullopt,
       "AB-1",
       ""},
  };
  FlowServer server;
  TempUserData user_data;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    session_store::clear_saved_login();
    server.set("auth", row.status, row.answer);
    crm::CustomerCrmClient client(server.base_url(), 5);
    const sign_in::Outcome out = sign_in::attempt(client, row.identifier, row.picked);
    EXPECT_EQ(out.kind, row.kind);
    EXPECT_EQ(out.user_id, row.user_id);
    EXPECT_EQ(out.failure.text, row.failure);
    // Each row gets an answer from the server, so there is no transport text to keep. The
    // unreachable server below is the opposite case.
    EXPECT_TRUE(out.failure.details.empty());
    const Json sent = server.requests("auth").back().json();
    // The whole body is compared, so exactly one way of naming the account may be sent. The second
    // row passes both "AB-1" and 9, and only user_id 9 goes out.
    EXPECT_EQ(sent,
              row.picked
                  ? Json({{"user_id", *row.picked}, {"device_label", "Windows Desktop"}})
                  : Json({{"identifier", row.identifier}, {"device_label", "Windows Desktop"}}));
    const std::optional<Json> saved = session_store::load_saved_login();
    if (row.kind != Kind::SignedIn) {
      // No saved login and an empty one both count as nothing saved. The message can dereference
      // saved because it is built only when the check fails, and then saved holds a value.
      EXPECT_TRUE(!saved || saved->empty()) << saved->dump();
      if (row.kind == Kind::SeveralAccounts) {
        ASSERT_EQ(out.customers.size(), 2u);
        // The list keeps the server's order: id 2 comes before id 1, unsorted.
        EXPECT_EQ(json_util::get_id(out.customers[0], "id"), 2);
      }
      continue;
    }
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(json_util::get_text(*saved, "identifier"), row.saved_identifier);
    EXPECT_EQ(json_util::get_id(*saved, "user_id"), row.user_id.value_or(0));
    EXPECT_EQ(out.identifier, row.saved_identifier);
    // The session made from it signs in again as the same account.
    EXPECT_EQ(sign_in::record_of(client, out.user_id, out.identifier).user_id, row.user_id);
  }
}

// A server that cannot be reached: the customer is told so in plain words, the transport's own
// text kept as the details, and nothing is saved.
TEST(SignInAttempt, UnreachableServer) {
  int port = 0;
  {
    // The probe only makes the system pick a free port. It never serves a request, so the sign-in
    // below gets no answer there.
    httplib::Server probe;
    port = probe.bind_to_any_port("127.0.0.1");
  }
  TempUserData user_data;
  // Clearing first makes the last check prove that this attempt saved nothing.
  session_store::clear_saved_login();
  crm::CustomerCrmClient client("http://127.0.0.1:" + std::to_string(port), 2);
  const sign_in::Outcome out = sign_in::attempt(client, "AB-1", std::nullopt);
  EXPECT_EQ(out.kind, Kind::Failed);
  EXPECT_EQ(out.failure.text, CANT_REACH_TEXT);
  EXPECT_FALSE(out.failure.details.empty());
  const std::optional<Json> saved = session_store::load_saved_login();
  EXPECT_TRUE(!saved || saved->empty());
}

}  // namespace
