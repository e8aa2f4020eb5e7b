// CustomerCrmClient against a scripted cpp-httplib server on 127.0.0.1: requests byte for byte,
// outcome rules, fallback texts and the session update table.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "crm/client.h"
#include "crm/client_internal.h"
#include "crm/http.h"
#include "unit/crm/test_server.h"
#include "unit/crm/test_tls.h"

using crm::CrmError;
using crm::CustomerCrmClient;
using crm_test::Reply;
using crm_test::TestServer;

namespace {

// Prefix of each path scripted on the server in these tests; the expected targets are built from
// it too.
const std::string API = "/api/customer-desktop/";

Json J(const char* text) { return Json::parse(text); }

// Runs fn and returns the CrmError text, or "<no error>".
std::string error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const CrmError& e) {
    return e.what();
  } catch (const std::exception& e) {
    // The marker makes an exception of the wrong type fail an exact comparison even when its
    // message is the expected one.
    return std::string("<other exception> ") + e.what();
  }
  return "<no error>";
}

// Fills each session field with a recognisable value. The mode is "human" because a session
// without one starts as "ai", so a test can tell a kept mode from a reset one.
const char* SIGNED_IN = R"({"ok":true,"token":"tok-1","customer":{"id":5,"name":"Asha"},
  "usage":{"package_name":"Gold","ai_remaining":9},"executives":[{"staff_user_id":7,"name":"Ravi"}],
  "chat_mode":"human","ticket":{"ticket_number":"T-1","status":"Open"},
  "contact_profile":{"name":"Asha","phone":"0501","role":"owner"}})";

// Gives each test its own server and a client pointed at it. Calls to paths with no scripted reply
// still succeed, which is why many tests script only the path they are about.
class CrmClientTest : public ::testing::Test {
 protected:
  void sign_in(const char* response = SIGNED_IN) {
    server.on(API + "auth", 200, response);
    client.auth("AB-123");
    // Drops the sign-in request, so tests can count and index only the requests they make
    // afterwards. The scripted auth reply stays in place for later sign-ins.
    server.clear_log();
  }
  TestServer server;
  // Declared after the server because its initializer needs the server's address; members are also
  // destroyed in reverse, so the client goes first.
  CustomerCrmClient client{server.base_url(), 5};
};

TEST_F(CrmClientTest, HeadersBeforeAndAfterSignIn) {
  client.refresh_usage();
  auto before = server.last();
  EXPECT_EQ(before.header("Content-Type"), "application/json");
  EXPECT_FALSE(before.has_header("Authorization"));

  sign_in();
  client.refresh_usage();
  client.fetch_messages();
  client.auth("again");  // sign-in never sends the bearer token
  // Three entries and not four, because sign_in cleared the log after its own request: usage,
  // messages, then the second sign-in.
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(log[1].header("Authorization"), "Bearer tok-1");
  EXPECT_FALSE(log[2].has_header("Authorization"));
  EXPECT_EQ(log[2].header("Content-Type"), "application/json");
}

TEST_F(CrmClientTest, RequestsAreByteExact) {
  struct Row {
    const char* name;
    std::function<void(CustomerCrmClient&)> call;
    const char* method;
    std::string target;
    std::string body;
  };
  // Bodies are compared as text, so key order counts. Sign-in and profile values are trimmed, but
  // a chat message goes out with its spaces and line break intact. A user id replaces the
  // identifier, a missing expert gives "{}" while switch-ai sends no body at all, and call ids
  // given as text become numbers.
  const std::vector<Row> rows = {
      {"auth trims", [](auto& c) { c.auth("  AB-123 \t"); }, "POST", API + "auth",
       R"({"identifier":"AB-123","device_label":"Windows Desktop"})"},
      {"auth by id", [](auto& c) { c.auth("ignored", 42); }, "POST", API + "auth",
       R"({"user_id":42,"device_label":"Windows Desktop"})"},
      {"contact profile", [](auto& c) { c.save_contact_profile(" Asha ", " 050 1 ", "owner\n", ""); },
       "POST", API + "contact-profile", R"({"name":"Asha","phone":"050 1","role":"owner","details":""})"},
      {"contact profile defaults", [](auto& c) { c.save_contact_profile(); }, "POST",
       API + "contact-profile", R"({"name":"","phone":"","role":"","details":""})"},
      {"usage", [](auto& c) { c.refresh_usage(); }, "GET", API + "usage", ""},
      {"executives", [](auto& c) { c.list_executives(); }, "GET", API + "executives", ""},
      {"select", [](auto& c) { c.select_executive(7); }, "POST", API + "select-executive",
       R"({"staff_user_id":7})"},
      {"human with expert", [](auto& c) { c.request_human(7); }, "POST", API + "request-human",
       R"({"staff_user_id":7})"},
      {"human without", [](auto& c) { c.request_human(); }, "POST", API + "request-human", "{}"},
      {"switch ai", [](auto& c) { c.switch_ai(); }, "POST", API + "switch-ai", ""},
      {"call info", [](auto& c) { c.fetch_call_info(); }, "GET", API + "call-info", ""},
      {"messages", [](auto& c) { c.fetch_messages(); }, "GET", API + "messages?since_id=0", ""},
      {"messages since", [](auto& c) { c.fetch_messages(1234567890123); }, "GET",
       API + "messages?since_id=1234567890123", ""},
      {"send", [](auto& c) { c.send_message(" hi \"there\"\n"); }, "POST", API + "send",
       R"({"message":" hi \"there\"\n","message_type":"text"})"},
      {"send unicode", [](auto& c) { c.send_message("VAT \xE2\x82\xB9"); }, "POST", API + "send",
       "{\"message\":\"VAT \xE2\x82\xB9\",\"message_type\":\"text\"}"},
      {"request call", [](auto& c) { c.request_call(); }, "POST", API + "request-call", "{}"},
      {"request call expert", [](auto& c) { c.request_call(7); }, "POST", API + "request-call",
       R"({"staff_user_id":7})"},
      {"incoming", [](auto& c) { c.fetch_incoming_calls(); }, "GET", API + "incoming-calls?since_id=0", ""},
      {"incoming since", [](auto& c) { c.fetch_incoming_calls(31); }, "GET",
       API + "incoming-calls?since_id=31", ""},
      {"respond text id", [](auto& c) { c.respond_call(Json("12"), "accept"); }, "POST",
       API + "call-respond", R"({"call_id":12,"action":"accept"})"},
      {"respond int id", [](auto& c) { c.respond_call(Json(12), "decline"); }, "POST",
       API + "call-respond", R"({"call_id":12,"action":"decline"})"},
      {"end", [](auto& c) { c.end_call(Json("12")); }, "POST", API + "end-call", R"({"call_id":12})"},
  };
  // Sign-in is scripted because an ok answer without a token key is refused, which would make the
  // auth rows throw.
  server.on(API + "auth", 200, R"({"ok":true,"token":"t"})");
  for (const Row& row : rows) {
    // Cleared for each row, so the size check proves that one call makes exactly one request, with
    // no hidden retry or follow-up.
    server.clear_log();
    row.call(client);
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 1u) << row.name;
    EXPECT_EQ(log[0].method, row.method) << row.name;
    EXPECT_EQ(log[0].target, row.target) << row.name;
    EXPECT_EQ(log[0].body, row.body) << row.name;
  }
}

TEST_F(CrmClientTest, RefusalsUseTheServerTextOrTheFallback) {
  struct Row {
    const char* path;
    std::function<void(CustomerCrmClient&)> call;
    const char* fallback;
  };
  // Sign-in is absent because its outcome also depends on the status, and upload because it needs
  // a file; both have tests of their own.
  const std::vector<Row> rows = {
      {"contact-profile", [](auto& c) { c.save_contact_profile("a"); }, "Could not save your details"},
      {"usage", [](auto& c) { c.refresh_usage(); }, "Could not load usage"},
      {"executives", [](auto& c) { c.list_executives(); }, "Could not load executives"},
      {"select-executive", [](auto& c) { c.select_executive(1); }, "Could not select executive"},
      {"request-human", [](auto& c) { c.request_human(1); }, "Could not connect to executive"},
      {"switch-ai", [](auto& c) { c.switch_ai(); }, "Could not switch to AI"},
      {"call-info", [](auto& c) { c.fetch_call_info(); }, "Could not load call info"},
      {"messages", [](auto& c) { c.fetch_messages(); }, "Could not load messages"},
      {"send", [](auto& c) { c.send_message("x"); }, "Send failed"},
      {"request-call", [](auto& c) { c.request_call(1); }, "Could not notify executive"},
      {"call-respond", [](auto& c) { c.respond_call(Json(3), "accept"); }, "Could not respond to call"},
      {"end-call", [](auto& c) { c.end_call(Json(3)); }, "Could not end call"},
  };
  sign_in();
  // Copied before the refusals, so the comparison at the end shows that none of them changed a
  // field, whichever call was refused.
  const crm::Session before = client.session();
  for (const Row& row : rows) {
    // ok false, missing, or not set; any status: ok alone decides.
    server.on(API + row.path, 200, R"({"ok":false})");
    // With ok false and no error text, the caller sees the fallback belonging to the operation.
    EXPECT_EQ(error_of([&] { row.call(client); }), row.fallback) << row.path;
    server.on(API + row.path, 500, R"({"error":""})");
    // An empty error text counts as none, and a missing ok counts as false, so this too ends in
    // the fallback.
    EXPECT_EQ(error_of([&] { row.call(client); }), row.fallback) << row.path;
    server.on(API + row.path, 200, R"({"ok":0,"error":"Server says no"})");
    // The number 0 is as good as false for ok, and the server's own text wins over the fallback
    // even on a 200.
    EXPECT_EQ(error_of([&] { row.call(client); }), "Server says no") << row.path;
    // A non-JSON body fails with the decoder's text (send has its own, tested below).
    if (std::string(row.path) != "send") {
      server.on(API + row.path, 200, "<html>oops</html>");
      EXPECT_NE(error_of([&] { row.call(client); }).find("parse error"), std::string::npos) << row.path;
      server.on(API + row.path, 200, "[1,2]");
      // This body is valid JSON, so the decoder has nothing to report; the array is turned down by
      // a separate check with its own text.
      EXPECT_EQ(error_of([&] { row.call(client); }), "The server's response is not a JSON object")
          << row.path;
    }
  }
  const crm::Session after = client.session();
  EXPECT_EQ(after.token, before.token);
  EXPECT_EQ(after.usage, before.usage);
  EXPECT_EQ(after.contact_profile, before.contact_profile);
  EXPECT_EQ(after.chat_mode, before.chat_mode);
  EXPECT_EQ(after.executives, before.executives);
  EXPECT_EQ(after.ticket, before.ticket);
}

TEST(CrmTransport, FailureLeavesTheSessionAndCarriesCurlsText) {
  // Held by pointer so that the server can be destroyed in mid-test while the client and its
  // session live on.
  auto gone = std::make_unique<TestServer>();
  gone->on(API + "auth", 200, SIGNED_IN);
  CustomerCrmClient c(gone->base_url(), 2);
  c.auth("x");
  const crm::Session before = c.session();
  gone.reset();  // the port is now closed
  // The incoming-call check belongs here too: it turns refusals into an empty list, but a
  // connection that fails must still reach the caller.
  const std::vector<std::function<void()>> calls = {
      [&] { c.auth("x"); },           [&] { c.refresh_usage(); },   [&] { c.list_executives(); },
      [&] { c.fetch_messages(); },    [&] { c.send_message("x"); }, [&] { c.request_human(); },
      [&] { c.switch_ai(); },         [&] { c.fetch_incoming_calls(); },
      [&] { c.end_call(Json(1)); },
  };
  for (const auto& call : calls) {
    const std::string text = error_of(call);
    // This is libcurl's own wording for a refused connection, passed through in the error text.
    EXPECT_NE(text.find("Couldn't connect to server"), std::string::npos) << text;
  }
  const crm::Session after = c.session();
  EXPECT_EQ(after.token, before.token);
  EXPECT_EQ(after.usage, before.usage);
  EXPECT_EQ(after.chat_mode, before.chat_mode);
  EXPECT_EQ(after.executives, before.executives);

  // Addresses that can never be requested must fail as a CrmError like any other failure, not as
  // some other exception type that callers do not catch.
  for (const char* bad : {"", "not a url", "http://"}) {
    CustomerCrmClient b(bad, 2);
    const std::string text = error_of([&] { b.refresh_usage(); });
    EXPECT_NE(text, "<no error>") << bad;
    EXPECT_EQ(text.find("<other exception>"), std::string::npos) << text;
  }
}

// The wait for a POST's answer ends at the time-out, as a GET's does, however much body went out
// before it: the body is large enough that the transfer's average rate stays up for seconds after
// it has been sent. The answer comes well after the time-out but before such a late give-up.
TEST(CrmTransport, AHeldAnswerToAPostTimesOutAtTheTimeOut) {
  TestServer server;
  Reply held;
  // Four seconds lies well past the client's limit of 1, so an answer that is received at all
  // means the limit was not applied.
  held.delay = std::chrono::seconds(4);
  server.on(API + "send", held);
  CustomerCrmClient client(server.base_url(), 1);
  try {
    client.send_message(std::string(256 * 1024, 'x'));
    // Reached only when nothing was thrown; without it the test would pass silently in that case.
    ADD_FAILURE() << "the held answer was waited for";
  } catch (const CrmError& e) {
    // A time-out counts as a transport failure, because the request may have been handled although
    // no answer came.
    EXPECT_TRUE(e.transport());
    EXPECT_NE(std::string(e.what()).find("Timeout"), std::string::npos) << e.what();
  }
}

TEST_F(CrmClientTest, SignInOutcomes) {
  struct Row {
    const char* name;
    int status;
    const char* body;
    const char* error;  // nullptr: returned
    bool session_changes;
  };
  // Unlike other calls, sign-in needs a good status as well as ok: true with a 500 is still a
  // failure. The 409 and the 200 with ok false are handed back for the caller to read, so it can
  // offer the listed customers. A token must be text without line breaks, since it is sent in a
  // header.
  const Row rows[] = {
      {"401 with error", 401, R"({"error":"No such customer"})", "No such customer", false},
      {"500 empty object", 500, "{}", "Sign-in failed (500)", false},
      {"500 ok but error status", 500, R"({"ok":true,"token":"t"})", "Sign-in failed (500)", false},
      {"409 multiple", 409, R"({"multiple":true,"customers":[{"id":1},{"id":2}]})", nullptr, false},
      {"200 ok false", 200, R"({"ok":false,"error":"nope"})", nullptr, false},
      {"ok without token key", 200, R"({"ok":true,"customer":{"id":9}})",
       "Sign-in failed: the server sent no token", false},
      {"token with line break", 200, R"({"ok":true,"token":"a\r\nX-Evil: 1"})",
       "Sign-in failed: the server sent an unusable token", false},
      {"token not text", 200, R"({"ok":true,"token":{"v":1}})",
       "Sign-in failed: the server sent an unusable token", false},
      {"ok", 200, R"({"ok":true,"token":"tok-2"})", nullptr, true},
  };
  for (const Row& row : rows) {
    // A new client per row, signed in first, so there is a session to lose. The seed token is
    // tok-1 and the successful row brings tok-2, which makes the change visible.
    CustomerCrmClient c(server.base_url(), 5);
    server.on(API + "auth", 200, SIGNED_IN);
    c.auth("seed");
    const crm::Session before = c.session();
    server.on(API + "auth", row.status, row.body);
    if (row.error) {
      EXPECT_EQ(error_of([&] { c.auth("x"); }), row.error) << row.name;
    } else {
      // An outcome that is not an error returns the server's object whole, including the fields
      // the session does not take up.
      const Json resp = c.auth("x");
      EXPECT_EQ(resp, J(row.body)) << row.name;
    }
    const crm::Session after = c.session();
    EXPECT_EQ(after.token != before.token, row.session_changes) << row.name;
    if (!row.session_changes) {
      EXPECT_EQ(after.customer, before.customer) << row.name;
      EXPECT_EQ(after.ticket, before.ticket) << row.name;
    }
  }
  server.on(API + "auth", 500, "Internal Server Error");
  const std::string text = error_of([&] { client.auth("x"); });
  // The body is decoded before the status is judged, so a page that is not JSON reports the
  // decoder's text and not the status fallback.
  EXPECT_NE(text.find("parse error"), std::string::npos) << text;
  EXPECT_EQ(text.find("Sign-in failed (500)"), std::string::npos);
}

TEST_F(CrmClientTest, SignInReplacesTheWholeSession) {
  sign_in();
  crm::Session s = client.session();
  EXPECT_EQ(s.token, "tok-1");
  EXPECT_EQ(s.customer, J(R"({"id":5,"name":"Asha"})"));
  EXPECT_EQ(s.chat_mode, "human");
  EXPECT_EQ(s.executives.size(), 1u);
  ASSERT_TRUE(s.ticket);

  // A second sign-in without ticket, executives, chat mode: absent, empty, "ai".
  server.on(API + "auth", 200, R"({"ok":true,"token":null,"customer":{"id":6},"usage":null})");
  client.auth("other");
  s = client.session();
  // A token key holding null is accepted and clears the old token, whereas an ok answer with no
  // token key at all is refused and leaves the session alone.
  EXPECT_FALSE(s.token);
  EXPECT_EQ(s.customer, J(R"({"id":6})"));
  EXPECT_FALSE(s.usage);
  // An absent list becomes an empty array and not null, so code that loops over the executives
  // needs no special case.
  EXPECT_EQ(s.executives, Json::array());
  EXPECT_EQ(s.chat_mode, "ai");
  EXPECT_FALSE(s.ticket);
  EXPECT_FALSE(s.contact_profile);
  client.refresh_usage();
  // The old token is really gone from what is sent, not just from the copy of the session.
  EXPECT_FALSE(server.last().has_header("Authorization"));
}

TEST_F(CrmClientTest, SessionUpdateTable) {
  // These three repeat values from SIGNED_IN and must be changed along with it, because the rows
  // use them to prove that a field was kept.
  const Json old_usage = J(R"({"package_name":"Gold","ai_remaining":9})");
  const Json old_profile = J(R"({"name":"Asha","phone":"0501","role":"owner"})");
  const Json old_ticket = J(R"({"ticket_number":"T-1","status":"Open"})");
  struct Row {
    const char* name;
    const char* path;
    int status;
    const char* body;
    std::function<void(CustomerCrmClient&)> call;
    std::function<void(const crm::Session&)> check;
  };
  // Some calls replace a field even when the answer lacks it, and others only when it carries a
  // value. A usage refresh clears missing usage but keeps a missing ticket. A hand-off sets
  // "human" by itself: that row starts from "ai" and its answer also says "ai", yet the mode ends
  // as "human".
  const std::vector<Row> rows = {
      {"usage replaced even when missing", "usage", 200, R"({"ok":true})",
       [](auto& c) { c.refresh_usage(); },
       [&](const crm::Session& s) {
         // The answer has neither field: usage is cleared by its absence, while the mode is kept.
         EXPECT_FALSE(s.usage);
         EXPECT_EQ(s.chat_mode, "human");
       }},
      {"usage and mode", "usage", 200, R"({"ok":true,"usage":{"ai_remaining":1},"chat_mode":"ai"})",
       [](auto& c) { c.refresh_usage(); },
       [&](const crm::Session& s) {
         EXPECT_EQ(s.usage, J(R"({"ai_remaining":1})"));
         EXPECT_EQ(s.chat_mode, "ai");
       }},
      {"profile replaced even when missing", "contact-profile", 200, R"({"ok":true})",
       [](auto& c) { c.save_contact_profile("a", "b"); },
       [&](const crm::Session& s) { EXPECT_FALSE(s.contact_profile); }},
      {"executives null", "executives", 200, R"({"ok":true,"executives":null})",
       [](auto& c) { EXPECT_TRUE(c.list_executives().empty()); },
       [&](const crm::Session& s) { EXPECT_EQ(s.executives, Json::array()); }},
      {"executives replaced", "executives", 200, R"({"ok":true,"executives":[{"staff_user_id":8},{"staff_user_id":9}]})",
       [](auto& c) { EXPECT_EQ(c.list_executives().size(), 2u); },
       [&](const crm::Session& s) { EXPECT_EQ(s.executives.size(), 2u); }},
      {"select keeps ticket", "select-executive", 200, R"({"ok":true})",
       [](auto& c) { c.select_executive(7); },
       [&](const crm::Session& s) { EXPECT_EQ(s.ticket, old_ticket); }},
      {"select replaces ticket", "select-executive", 200, R"({"ok":true,"ticket":{"ticket_number":2}})",
       [](auto& c) { c.select_executive(7); },
       [&](const crm::Session& s) { EXPECT_EQ(s.ticket, J(R"({"ticket_number":2})")); }},
      {"human success", "request-human", 200, R"({"ok":true,"chat_mode":"ai"})",
       [](auto& c) { c.set_chat_mode("ai"); c.request_human(7); },
       [&](const crm::Session& s) { EXPECT_EQ(s.chat_mode, "human"); }},
      {"switch ai", "switch-ai", 200, R"({"ok":true})", [](auto& c) { c.switch_ai(); },
       [&](const crm::Session& s) { EXPECT_EQ(s.chat_mode, "ai"); }},
      {"messages keep mode", "messages", 200, R"({"ok":true,"messages":null})",
       [](auto& c) { EXPECT_TRUE(c.fetch_messages().empty()); },
       [&](const crm::Session& s) { EXPECT_EQ(s.chat_mode, "human"); }},
      {"messages set mode", "messages", 200, R"({"ok":true,"chat_mode":"ai","messages":[{"id":1}]})",
       [](auto& c) { EXPECT_EQ(c.fetch_messages().size(), 1u); },
       [&](const crm::Session& s) { EXPECT_EQ(s.chat_mode, "ai"); }},
      {"send keeps unset", "send", 200, R"({"ok":true,"message_id":3,"contact_profile":null,"usage":{}})",
       [](auto& c) { c.send_message("x"); },
       [&](const crm::Session& s) {
         // After a send, an empty usage object and a null profile count as not set, so the values
         // from sign-in remain.
         EXPECT_EQ(s.usage, old_usage);
         EXPECT_EQ(s.contact_profile, old_profile);
         EXPECT_EQ(s.chat_mode, "human");
       }},
      {"send sets", "send", 200,
       R"({"ok":true,"usage":{"ai_remaining":2},"chat_mode":"ai","contact_profile":{"name":"B"}})",
       [](auto& c) { c.send_message("x"); },
       [&](const crm::Session& s) {
         // The same call with filled fields replaces all three, which together with the row before
         // it marks the line between set and not set.
         EXPECT_EQ(s.usage, J(R"({"ai_remaining":2})"));
         EXPECT_EQ(s.chat_mode, "ai");
         EXPECT_EQ(s.contact_profile, J(R"({"name":"B"})"));
       }},
      {"send brings the ticket the server opened", "send", 200,
       R"({"ok":true,"message_id":4,"ticket":{"ticket_number":"T-2","status":"Open"}})",
       [](auto& c) { c.send_message("x"); },
       [&](const crm::Session& s) { EXPECT_EQ(s.ticket, J(R"({"ticket_number":"T-2","status":"Open"})")); }},
      {"usage brings the ticket, keeps it when missing", "usage", 200,
       R"({"ok":true,"usage":{"ai_remaining":1},"ticket":null})", [](auto& c) { c.refresh_usage(); },
       [&](const crm::Session& s) { EXPECT_EQ(s.ticket, old_ticket); }},
      {"hand-off brings the ticket", "request-human", 200, R"({"ok":true,"ticket":{"ticket_number":3}})",
       [](auto& c) { c.request_human(7); },
       [&](const crm::Session& s) { EXPECT_EQ(s.ticket, J(R"({"ticket_number":3})")); }},
      {"call signalling changes nothing", "request-call", 200,
       R"({"ok":true,"call":{"id":4},"usage":null,"chat_mode":"ai","ticket":null})",
       [](auto& c) { c.request_call(7); }, [&](const crm::Session& s) {
         // The answer carries a null usage, another mode and a null ticket; a call request must
         // ignore all of them, since it only signals.
         EXPECT_EQ(s.usage, old_usage);
         EXPECT_EQ(s.chat_mode, "human");
         EXPECT_EQ(s.ticket, old_ticket);
       }},
  };
  for (const Row& row : rows) {
    // A fresh sign-in for each row keeps changes made by one row from reaching the next.
    CustomerCrmClient c(server.base_url(), 5);
    server.on(API + "auth", 200, SIGNED_IN);
    c.auth("x");
    server.on(API + row.path, row.status, row.body);
    // The checks inside the row functions do not name their row, so the trace adds it to any
    // failure they report.
    SCOPED_TRACE(row.name);
    row.call(c);
    row.check(c.session());
  }
}

// A 401 to a signed-in call is told apart from other refusals (the window signs in again), and
// so is a request that got no answer (the server may have acted on it); a sign-in's own 401 is a
// plain refusal.
TEST_F(CrmClientTest, FailureKindsAndTheUnauthorizedListener) {
  std::vector<std::uint64_t> heard;
  client.set_unauthorized_listener([&](std::uint64_t epoch) { heard.push_back(epoch); });
  // The epoch starts at 0 and goes up with a successful sign-in, so a listener can tell which
  // session a 401 belongs to.
  EXPECT_EQ(client.session_epoch(), 0u);
  sign_in();
  EXPECT_EQ(client.session_epoch(), 1u);

  // Returns a copy of the error so that its kind, status and text can be examined together. Other
  // exception types pass through and fail the test.
  const auto kind_of = [](const std::function<void()>& fn) -> std::optional<CrmError> {
    try {
      fn();
    } catch (const CrmError& e) {
      return e;
    }
    return std::nullopt;
  };
  // The body says ok and even brings a message, yet the 401 decides: the status is looked at
  // before ok for a signed-in call.
  server.on(API + "messages", 401, R"({"ok":true,"error":"Token expired","messages":[{"id":1}]})");
  auto e = kind_of([&] { client.fetch_messages(0); });
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->unauthorized());
  EXPECT_EQ(e->status(), 401);
  EXPECT_STREQ(e->what(), "Token expired");
  // An incoming-call check swallows refusals, but not this one.
  server.on(API + "incoming-calls", 401, R"({"ok":false})");
  e = kind_of([&] { client.fetch_incoming_calls(0); });
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->unauthorized());
  // The bearer token must not turn up in an error text, which may end up on screen or in a log.
  EXPECT_EQ(std::string(e->what()).find("tok-1"), std::string::npos);
  // One entry per rejected call, both carrying epoch 1 because no new sign-in took place between
  // them.
  EXPECT_EQ(heard, (std::vector<std::uint64_t>{1, 1}));

  server.on(API + "send", 500, R"({"ok":false,"error":"Down"})");
  e = kind_of([&] { client.send_message("x"); });
  ASSERT_TRUE(e);
  // A status of 500 with a readable answer is a refusal and not a transport failure: the server
  // did reply.
  EXPECT_EQ(e->kind(), CrmError::Kind::Refused);
  EXPECT_EQ(e->status(), 500);

  server.on(API + "auth", 401, R"({"error":"No such customer"})");
  e = kind_of([&] { client.auth("nobody"); });
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->unauthorized());
  // Still the two earlier entries: a failed sign-in does not notify the listener, which would
  // otherwise answer it with yet another sign-in.
  EXPECT_EQ(heard.size(), 2u);

  CustomerCrmClient nowhere("http://127.0.0.1:1", 2);
  e = kind_of([&] { nowhere.send_message("x"); });
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->transport());
  // No answer means no HTTP status, which is reported as 0.
  EXPECT_EQ(e->status(), 0);
}

TEST_F(CrmClientTest, SendCarriesTheIdempotencyKeyWhenGiven) {
  sign_in();
  server.on(API + "send", 200, R"({"ok":true,"message_id":1})");
  // The same text is sent twice, once with a key and once without, to show that the key belongs to
  // one call and is not kept for the next.
  client.send_message("hello", "k-123");
  client.send_message("hello");
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].header("Idempotency-Key"), "k-123");
  EXPECT_FALSE(log[1].has_header("Idempotency-Key"));
  // A key cannot smuggle in a header of its own.
  EXPECT_NE(error_of([&] { client.send_message("hello", "k\r\nX-Evil: 1"); }), "<no error>");
}

TEST_F(CrmClientTest, QuotaRefusals) {
  struct Row {
    const char* name;
    const char* path;
    const char* body;
    std::function<void(CustomerCrmClient&)> call;
    const char* error;
    bool usage_replaced;
  };
  // A 402 is a refusal even when the body says ok, and each operation has its own fallback text.
  // Usage in the body is taken over despite the refusal, so the remaining counts shown can be
  // brought up to date. The upload rows have no function here because they need the file created
  // below.
  const std::vector<Row> rows = {
      {"human 402 no usage", "request-human", R"({"ok":false})", [](auto& c) { c.request_human(7); },
       "Support limit reached", false},
      {"human 402 even when ok", "request-human", R"({"ok":true,"usage":{"human_remaining":0}})",
       [](auto& c) { c.request_human(7); }, "Support limit reached", true},
      {"send 402", "send", R"({"ok":false})", [](auto& c) { c.send_message("x"); },
       "Message limit reached", false},
      {"send 402 usage", "send", R"({"usage":{"human_remaining":0},"error":"Out of messages"})",
       [](auto& c) { c.send_message("x"); }, "Out of messages", true},
      {"upload 402", "upload", R"({"error":"Upload quota used","usage":{"human_remaining":0}})",
       nullptr, "Upload quota used", true},
      {"upload 402 fallback", "upload", R"({})", nullptr, "Upload limit reached", false},
  };
  const auto file = std::filesystem::temp_directory_path() / "velto_quota_test.png";
  // The unnamed stream is destroyed at the end of this statement, so the bytes are written and the
  // file is closed before the first upload reads it.
  std::ofstream(file, std::ios::binary) << "png";
  for (const Row& row : rows) {
    CustomerCrmClient c(server.base_url(), 5);
    server.on(API + "auth", 200, SIGNED_IN);
    c.auth("x");
    server.on(API + row.path, 402, row.body);
    // Rows without a function are upload rows; the substitute refers to the file, which therefore
    // has to stay in place until the loop is done.
    auto call = row.call ? row.call : [&](CustomerCrmClient& cc) { cc.upload_file(file.string(), "image/png"); };
    EXPECT_EQ(error_of([&] { call(c); }), row.error) << row.name;
    const crm::Session s = c.session();
    if (row.usage_replaced) {
      EXPECT_EQ(s.usage, J(R"({"human_remaining":0})")) << row.name;
    } else {
      EXPECT_EQ(s.usage, J(R"({"package_name":"Gold","ai_remaining":9})")) << row.name;
    }
    // A used-up quota for human support does not switch the conversation to "ai"; the mode changes
    // only when the server or the user says so.
    EXPECT_EQ(s.chat_mode, "human") << row.name;
  }
  std::filesystem::remove(file);
}

TEST_F(CrmClientTest, SendPartialAnswersAndInvalidResponses) {
  const char* busy = R"({"ok":false,"message_id":57,"error":"Assistant busy","detail":"upstream timeout"})";
  server.on(API + "send", 503, busy);
  // A 503 with a message id means the message was stored but the assistant failed. The answer is
  // returned and not thrown, so the caller learns the id 57 and need not send again; error and
  // detail are joined by a blank line.
  const Json partial = client.send_message("x");
  EXPECT_EQ(partial["error"], "Assistant busy\n\nupstream timeout");
  EXPECT_EQ(partial["message_id"], 57);

  server.on(API + "send", 500, busy);
  // The same body with a 500 is an ordinary refusal: the message id alone does not make it a
  // partial answer.
  EXPECT_EQ(error_of([&] { client.send_message("x"); }), "Assistant busy\n\nupstream timeout");
  server.on(API + "send", 503, R"({"ok":false,"error":"Assistant busy"})");
  // The other half of the rule: a 503 without a message id is thrown as well.
  EXPECT_EQ(error_of([&] { client.send_message("x"); }), "Assistant busy");

  const std::string invalid =
      "CRM server returned an invalid response (HTTP 502). Ask IT to restart CRM or run "
      "migrate-customer-desktop.";
  // The carriage return near the start is there on purpose, as the snippet must turn line feeds
  // into spaces but leave carriage returns alone.
  std::string page = "<html>\r\n<body>";
  while (page.size() < 500) page += "line\nmore ";
  server.on(API + "send", Reply{502, page, "text/html"});
  // The expected snippet is built here by hand: the first 160 characters, which for this plain
  // ASCII page are also 160 bytes, cut before the line feeds are replaced.
  std::string snippet = page.substr(0, 160);
  for (char& ch : snippet) ch = ch == '\n' ? ' ' : ch;
  EXPECT_EQ(error_of([&] { client.send_message("x"); }), invalid + "\n\n" + snippet);
  // Guards the test itself: it shows that a carriage return lies within the 160 characters, so the
  // comparison above does cover that case.
  EXPECT_NE(snippet.find('\r'), std::string::npos);

  server.on(API + "send", Reply{502, "", "text/html"});
  // An empty body adds nothing, not even the blank line that would introduce a snippet.
  EXPECT_EQ(error_of([&] { client.send_message("x"); }), invalid);

  // Characters, not bytes: 170 two-byte characters give 160 of them.
  std::string wide;
  for (int i = 0; i < 170; ++i) wide += "\xC3\xA9";
  server.on(API + "send", Reply{502, wide, "text/plain"});
  // Of the 340 bytes, 320 are expected, that is 160 characters of two bytes each. Cutting at 160
  // bytes would show only 80 of them, and an odd limit would split one.
  EXPECT_EQ(error_of([&] { client.send_message("x"); }), invalid + "\n\n" + wide.substr(0, 320));

  server.on(API + "send", Reply{402, "Payment Required", "text/plain"});
  const std::string t402 = error_of([&] { client.send_message("x"); });
  // Without a JSON object there is no quota answer to read, so a 402 gives the invalid-response
  // text and not the message-limit fallback. Finding the text at position 0 means that the error
  // starts with it.
  EXPECT_EQ(t402.rfind("CRM server returned an invalid response (HTTP 402).", 0), 0u) << t402;
  server.on(API + "send", Reply{200, "[1]", "application/json"});
  // Valid JSON that is not an object is treated the same way by send, where other calls report
  // that the response is not a JSON object.
  EXPECT_EQ(error_of([&] { client.send_message("x"); }).rfind("CRM server returned an invalid response (HTTP 200).", 0), 0u);
}

// Adds a folder of test files to the client fixture; it is created on first use by make_file and
// removed after the test.
class UploadTest : public CrmClientTest {
 protected:
  std::filesystem::path make_file(const std::string& name, const std::string& bytes) {
    const auto p = dir / name;
    std::filesystem::create_directories(p.parent_path());
    // The unnamed stream closes at the end of the statement, so the file is complete when its path
    // is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // Does no harm when a test made no file, because removing a folder that does not exist counts as
  // removing nothing.
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Built while the fixture is constructed, when GoogleTest already knows the running test; its
  // name in the path keeps the tests of this class in separate folders.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("velto_upload_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                               "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(UploadTest, BodyHasFilenameBase64AndCaptionInOrder) {
  // One leftover byte gives two padding signs, two give one and three give none, so lengths 0 to 4
  // cover each case. The last row exercises both non-alphanumeric signs: 00 FF FE splits into 0,
  // 15, 63 and 62, which are "AP/+". Its length is given explicitly because the text starts with a
  // zero byte.
  const struct {
    std::string bytes;
    std::string b64;
  } rows[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
              {std::string("\x00\xFF\xFE", 3), "AP/+"}};
  server.on(API + "upload", 200, R"({"ok":true,"ai_reply":"Nice"})");
  for (const auto& row : rows) {
    const auto p = make_file("Pictures/shot.png", row.bytes);
    const Json resp = client.upload_file(p.string(), "image/png", " as is ");
    EXPECT_EQ(resp["ai_reply"], "Nice");
    // Only the last part of the path is sent as the file name, without the folder, and the caption
    // keeps its outer spaces.
    EXPECT_EQ(server.last().body, R"({"filename":"shot.png","mimetype":"image/png","data_base64":")" +
                                      row.b64 + R"(","caption":" as is "})");
  }
}

TEST_F(UploadTest, TwelveMebibyteBoundaryAndUnreadableFiles) {
  server.on(API + "upload", 200, R"({"ok":true})");
  // This is 12 times 1024 times 1024, the largest size allowed. It divides by 3, so its Base64
  // form has no padding and is exactly 16777216 characters long.
  const std::size_t limit = 12582912;
  const auto at = make_file("at.bin", std::string(limit, 'a'));
  std::int64_t last_sent = 0, total = 0;
  client.upload_file(at.string(), "application/octet-stream", "",
                     [&](std::int64_t s, std::int64_t t) { last_sent = s; total = t; });
  ASSERT_EQ(server.count(API + "upload"), 1u);
  // Progress counts the bytes of the whole JSON body, which is over a third larger than the file,
  // and not the bytes of the file.
  EXPECT_EQ(total, static_cast<std::int64_t>(server.last().body.size()));
  // The last report must reach the total, otherwise a progress bar would stop short of the end.
  EXPECT_EQ(last_sent, total);
  const Json sent = Json::parse(server.last().body);
  // Takes the text by reference, which avoids copying 16 MiB just to measure it.
  EXPECT_EQ(sent["data_base64"].get_ref<const std::string&>().size(), limit / 3 * 4);

  const auto over = make_file("over.bin", std::string(limit + 1, 'a'));
  // One byte more is refused. The request count at the end shows that this happens before anything
  // is sent.
  EXPECT_EQ(error_of([&] { client.upload_file(over.string(), "application/octet-stream"); }),
            "File too large (max 12 MB)");
  const std::string missing = error_of([&] { client.upload_file((dir / "nope.png").string(), "image/png"); });
  EXPECT_NE(missing.find("No such file"), std::string::npos) << missing;
  const std::string folder = error_of([&] { client.upload_file(dir.string(), "image/png"); });
  // A folder can be named but not read as a file, so it gets its own error and does not go out as
  // an empty upload.
  EXPECT_NE(folder.find("directory"), std::string::npos) << folder;
  EXPECT_EQ(server.count(API + "upload"), 1u);
}

TEST_F(UploadTest, UploadSuccessUpdatesWhenSetAndNonJsonFails) {
  sign_in();
  const auto p = make_file("v.ogg", "OggS");
  server.on(API + "upload", 200, R"({"ok":true,"chat_mode":"ai","usage":null})");
  client.upload_file(p.string(), "audio/ogg");
  EXPECT_EQ(client.session().chat_mode, "ai");
  // The null usage in the answer is not taken over: after an upload, as after a send, only values
  // that are set replace the old ones.
  EXPECT_TRUE(client.session().usage);
  EXPECT_EQ(server.last().header("Authorization"), "Bearer tok-1");
  server.on(API + "upload", Reply{500, "<html>", "text/html"});
  // A page that is not JSON gives the decoder's text here; the longer invalid-response text with a
  // snippet belongs to send alone.
  EXPECT_NE(error_of([&] { client.upload_file(p.string(), "audio/ogg"); }).find("parse error"),
            std::string::npos);
}

// An answer with more messages than any conversation shows is refused whole, and the session's
// mode is left as it was; one at the limit is taken.
TEST_F(CrmClientTest, AMessagesAnswerOverTheLimitIsRefused) {
  // Builds an answer with ids 1 to n. It also asks for mode "ai", so the mode shows afterwards
  // whether any part of the answer was applied.
  const auto answer = [](std::size_t n) {
    std::string body = R"({"ok":true,"chat_mode":"ai","messages":[)";
    for (std::size_t i = 1; i <= n; ++i) body += (i > 1 ? ",{\"id\":" : "{\"id\":") + std::to_string(i) + "}";
    return body + "]}";
  };
  sign_in();  // chat mode "human"
  server.on(API + "messages", 200, answer(250'001));
  const std::string error = error_of([&] { client.fetch_messages(); });
  // Both the number received and the limit appear in the text, so the cause can be read from the
  // error.
  EXPECT_NE(error.find("250001 messages"), std::string::npos) << error;
  EXPECT_NE(error.find("MAX_MESSAGES_PER_ANSWER is 250000"), std::string::npos) << error;
  // Still the mode from sign-in, so the count is checked before the session is updated.
  EXPECT_EQ(client.chat_mode(), "human");
  server.on(API + "messages", 200, answer(250'000));
  EXPECT_EQ(client.fetch_messages().size(), 250'000u);
  EXPECT_EQ(client.chat_mode(), "ai");
}

TEST_F(CrmClientTest, IncomingCalls) {
  struct Row {
    const char* name;
    Reply reply;
    std::size_t calls;  // or error when failing
    bool fails;
  };
  // A 404 gives an empty list even though its body is HTML, while a 500 with plain text fails in
  // the decoder. The status 404 must therefore be handled before the body is decoded. Refusals and
  // a null list are empty results too, so a regular check does not raise errors.
  const Row rows[] = {
      {"404 html", {404, "<html>Not Found</html>", "text/html"}, 0, false},
      {"ok false", {200, R"({"ok":false})", "application/json"}, 0, false},
      {"ok calls null", {200, R"({"ok":true,"calls":null})", "application/json"}, 0, false},
      {"ok two calls", {200, R"({"ok":true,"calls":[{"id":3,"staff_name":"Ravi"},{"id":4}]})", "application/json"}, 2, false},
      {"500 not json", {500, "Internal Server Error", "text/plain"}, 0, true},
  };
  for (const Row& row : rows) {
    server.on(API + "incoming-calls", row.reply);
    if (row.fails) {
      EXPECT_NE(error_of([&] { client.fetch_incoming_calls(); }).find("parse error"), std::string::npos)
          << row.name;
    } else {
      EXPECT_EQ(client.fetch_incoming_calls(5).size(), row.calls) << row.name;
    }
  }
}

TEST_F(CrmClientTest, CallIdsAndRelayUrl) {
  EXPECT_EQ(error_of([&] { client.build_call_ws_url(Json(12), "customer"); }), "Not signed in");
  // Text that is no number, a fraction, null, an object and a boolean: none of them may be rounded
  // or converted into an id that belongs to some other call.
  for (const Json& bad : {Json("abc"), Json(1.5), Json(nullptr), Json::object(), Json(true)}) {
    const std::string text = error_of([&] { client.respond_call(bad, "accept"); });
    EXPECT_EQ(text.rfind("Invalid call id", 0), 0u) << text;
    EXPECT_EQ(error_of([&] { client.end_call(bad); }).rfind("Invalid call id", 0), 0u);
  }
  // Bad ids are turned down before any request is made, and building the address needs no request
  // either.
  EXPECT_TRUE(server.requests().empty());

}

TEST(CrmRelayUrl, SchemeSwapPrefixAndEncodedValues) {
  crm_test::TestPki pki;
  // The setting is not tied to one client, so it has to be in place before the https sign-in below
  // and is cleared at the end for the tests that follow.
  http::set_ca_file_for_tests(pki.ca_file);
  TestServer plain;
  TestServer tls(pki.cert_file, pki.key_file);
  struct Row {
    TestServer* server;
    std::string scheme;
    std::string prefix;
    std::string token;
    Json call_id;
    std::string expected;  // after "{ws scheme}://127.0.0.1:{port}"
  };
  // https becomes wss and http becomes ws, and a path prefix is kept. Letters, digits and the
  // signs - . _ ~ stay as they are in a token and the rest is percent-encoded: "a&role=expert&x=1"
  // becomes "a%26role%3Dexpert%26x%3D1", so a token cannot add query parameters of its own. The id
  // " 4 " is trimmed to 4.
  const Row rows[] = {
      {&tls, "https", "/support", "abc.DEF-123_~", Json("12"),
       "/support/ws/desktop-call?call_id=12&role=customer&token=abc.DEF-123_~"},
      {&plain, "http", "", "t", Json(7), "/ws/desktop-call?call_id=7&role=customer&token=t"},
      {&plain, "http", "", "a&role=expert&x=1", Json(3),
       "/ws/desktop-call?call_id=3&role=customer&token=a%26role%3Dexpert%26x%3D1"},
      {&plain, "http", "", "a b+c%", Json(" 4 "), "/ws/desktop-call?call_id=4&role=customer&token=a%20b%2Bc%25"},
  };
  for (const Row& row : rows) {
    row.server->on(row.prefix + API + "auth", 200, Json{{"ok", true}, {"token", row.token}}.dump());
    // The base address ends in a slash here, and none of the expected results has a double slash,
    // so the client must drop it.
    CustomerCrmClient c(row.server->base_url(row.scheme) + row.prefix + "/", 5);
    c.auth("x");
    const std::string ws = row.scheme == "https" ? "wss" : "ws";
    EXPECT_EQ(c.build_call_ws_url(row.call_id, "customer"),
              ws + "://127.0.0.1:" + std::to_string(row.server->port()) + row.expected);
    // Signed in this time, so the error is about the id; without a sign-in the same function
    // reports that first.
    EXPECT_EQ(error_of([&] { c.build_call_ws_url(Json("abc"), "customer"); }).rfind("Invalid call id", 0), 0u);
  }
  http::set_ca_file_for_tests("");
}

TEST_F(CrmClientTest, ManyThreadsAtOnce) {
  sign_in();
  // This reply and the one for send repeat the mode from sign-in, so the final mode is the same
  // whatever order the threads finish in.
  server.on(API + "messages", 200, R"({"ok":true,"chat_mode":"human","messages":[{"id":1}]})");
  server.on(API + "usage", 200, R"({"ok":true,"usage":{"ai_remaining":3}})");
  server.on(API + "send", 200, R"({"ok":true,"message_id":9,"chat_mode":"human"})");
  server.on(API + "incoming-calls", 200, R"({"ok":true,"calls":[]})");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 12; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        try {
          // Each thread takes ten steps in a row and so makes each of the five choices twice.
          // Adding t starts neighbouring threads at different choices, which mixes reads and
          // updates of the session.
          switch ((t + i) % 5) {
            case 0: client.fetch_messages(i); break;
            case 1: client.refresh_usage(); break;
            case 2: client.send_message("hello"); break;
            case 3: client.fetch_incoming_calls(i); break;
            default: {
              const crm::Session s = client.session();
              // A copy taken while other threads update the session must still be whole, with the
              // token from sign-in.
              if (s.token != "tok-1") ++failures;
              client.set_chat_mode("human");
            }
          }
        } catch (const std::exception&) {
          // Counted here, because an exception that leaves a thread's function ends the whole
          // process.
          ++failures;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  const crm::Session s = client.session();
  // Any usage refresh leaves this value, and no other reply carries usage, so it must be the final
  // one.
  EXPECT_EQ(s.usage, J(R"({"ai_remaining":3})"));
  EXPECT_EQ(s.chat_mode, "human");
  // Covers the 96 requests of the threads: four of the five choices send one, 24 times each.
  for (const auto& rec : server.requests()) EXPECT_EQ(rec.header("Authorization"), "Bearer tok-1");
}

}  // namespace

namespace {

// The response step of every operation, with bodies no server should send: each ends in a result
// or an error text, never an exception.
TEST(CrmResponses, HostileBodiesEndInAResultOrAnError) {
  // 100000 levels, enough to exhaust the stack of a reader that recurses without a depth limit.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The braces are never closed, so this body is broken as well as deep.
  const std::string deep_in_object = R"({"ok":true,"customer":)" + std::string(5000, '{') + "}";
  // A valid answer with 50000 messages, below the limit of 250000, so its size alone is no reason
  // to refuse it.
  const std::string wide = R"({"ok":true,"messages":[)" + [] {
    std::string s;
    for (int i = 0; i < 50000; ++i) s += i ? ",{\"id\":1}" : "{\"id\":1}";
    return s;
  }() + "]}";
  // Besides broken JSON, there is a body in which each field has the wrong type, and one whose
  // text is not valid UTF-8. Reading a field without checking its type would throw on them.
  const std::vector<std::string> bodies = {
      deep, deep_in_object, wide, "", "null", "\"text\"", "12", "{", "{\"ok\":true,}",
      R"({"ok":true,"token":"t","customer":7,"usage":"x","executives":{"a":1},"chat_mode":5,)"
      R"("ticket":[],"contact_profile":false,"messages":{"x":1},"calls":"y","error":{"e":1}})",
      std::string("{\"ok\":true,\"x\":\"\xFF\xFE\"}"),
  };
  for (const auto& op : crm::responses::ALL_HANDLERS) {
    // These statuses have rules of their own in some operations: 402 for quotas, 404 for incoming
    // calls and 503 for partial answers.
    for (const long status : {200L, 402L, 404L, 503L}) {
      for (const std::string& body : bodies) {
        crm::responses::Outcome out;
        EXPECT_NO_THROW(out = op.handler(status, body)) << op.name << " " << status;
        if (out.error) {
          // An error with no text would leave the user with an empty message, so a failure must
          // always say something.
          EXPECT_FALSE(out.error->empty()) << op.name;
        }
        crm::Session s;
        // Applied after errors too, because a refusal may carry an update, as a 402 does with
        // usage.
        EXPECT_NO_THROW(out.update.apply_to(s));
        // Holds even for the body whose executives field is an object: a value of the wrong type
        // must not replace the array that other code loops over.
        EXPECT_TRUE(s.executives.is_array());
      }
    }
  }
  std::string err;
  EXPECT_FALSE(crm::responses::decode_object(deep, err));
  // Nesting that is too deep has a text of its own, set through the second argument while the
  // result stays empty.
  EXPECT_EQ(err, "The server's response is nested too deeply to read");
}

}  // namespace
