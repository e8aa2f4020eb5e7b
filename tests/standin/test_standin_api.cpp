// The stand-in's REST contract over plain HTTP: sign-in, tokens, quotas, messages, uploads,
// experts, call signalling, forced answers, the request log and bad input.
#include "standin/standin_process.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <regex>

namespace standin_test {
namespace {

const std::string API = "/api/customer-desktop/";

// One server process serves the whole suite, and each test starts from a reset. Tests may
// therefore count messages, quotas and log entries from a known state, but must not keep a token
// or an id from an earlier test.
class StandinApiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<StandinProcess>(); }
  // Destroying the object here runs its check that the server was still alive at the end of the
  // suite.
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    // A fatal failure in SetUp() keeps the test body from running, so a dead server is named once
    // per test instead of through a row of failed requests.
    ASSERT_TRUE(server_->running());
    server_->reset();
  }
  const StandinProcess& server() { return *server_; }

  // Returns the messages with an id above since_id; 0 gives the whole conversation. A wrong status
  // is recorded as a failure but does not stop the test, and an answer object without a list
  // counts as an empty one.
  json messages(const std::string& token, long long since_id) {
    const HttpResult r = server().get(API + "messages?since_id=" + std::to_string(since_id), token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.data.value("messages", json::array());
  }

  static std::unique_ptr<StandinProcess> server_;
};
// A static data member that is not inline needs this one definition outside the class.
std::unique_ptr<StandinProcess> StandinApiTest::server_;

// Bodies are sent as raw text because several rows are broken JSON, which a json value could not
// hold. A request of the wrong shape gets 400, a well-formed one that matches no account gets 404.
TEST_F(StandinApiTest, SignInPaths) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    long long customer_id;  // 0: no single account
  };
  const std::vector<Case> cases = {
      {"serial with blanks", R"({"identifier":"  VS-1001 ","device_label":"Windows Desktop"})", 200, 1},
      {"e-mail in another case", R"({"identifier":"AMIRA@example.com","device_label":"Windows Desktop"})", 200, 1},
      {"phone of one account, local form", R"({"identifier":"050 123 4567","device_label":"Windows Desktop"})", 200, 1},
      {"by user_id", R"({"user_id":3,"device_label":"Windows Desktop"})", 200, 3},
      {"unknown identifier", R"({"identifier":"VS-9999","device_label":"Windows Desktop"})", 404, 0},
      {"unknown user_id", R"({"user_id":999,"device_label":"Windows Desktop"})", 404, 0},
      {"no identifier at all", R"({"device_label":"Windows Desktop"})", 400, 0},
      {"user_id as text", R"({"user_id":"3","device_label":"Windows Desktop"})", 400, 0},
      {"identifier as number", R"({"identifier":1001})", 400, 0},
      {"not JSON", R"({"identifier": )", 400, 0},
      {"a JSON list", R"(["VS-1001"])", 400, 0},
      {"empty body", "", 400, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpResult r = server().post_raw(API + "auth", c.body);
    // Fatal, because the checks below index into the body and make sense only with the expected
    // status and a JSON object.
    ASSERT_EQ(r.status, c.status) << r.body;
    ASSERT_TRUE(r.data.is_object()) << r.body;
    if (c.customer_id) {
      EXPECT_EQ(r.data["ok"], true);
      EXPECT_EQ(r.data["customer"]["id"], c.customer_id);
      EXPECT_GE(r.data["token"].get<std::string>().size(), 32u);
      EXPECT_EQ(r.data["chat_mode"], "ai");
      EXPECT_EQ(r.data["executives"].size(), 3u);
      EXPECT_TRUE(r.data["usage"].contains("ai_remaining"));
    } else {
      // The default of false lets a body without "ok" pass; what must not happen is a refusal that
      // says ok is true.
      EXPECT_NE(r.data.value("ok", false), true);
      EXPECT_FALSE(r.data.value("error", "").empty());
    }
  }
  // Tokens are random: two sign-ins to one account give different tokens.
  EXPECT_NE(server().sign_in("VS-1001"), server().sign_in("VS-1001"));
}

// A number that belongs to two accounts is not an error to give up on: the 409 lists both, and a
// second request with the chosen user_id completes the sign-in.
TEST_F(StandinApiTest, SharedPhoneListsBothAccountsAndUserIdPicksOne) {
  const HttpResult r = server().post(API + "auth", {{"identifier", "+971 50 987 6543"}, {"device_label", "Windows Desktop"}});
  ASSERT_EQ(r.status, 409) << r.body;
  EXPECT_EQ(r.data["multiple"], true);
  // No token may be handed out before the account is settled.
  EXPECT_FALSE(r.data.contains("token"));
  ASSERT_EQ(r.data["customers"].size(), 2u);
  // Collected in a set, so the order in which the server lists the accounts does not matter.
  std::set<long long> ids;
  for (const auto& c : r.data["customers"]) {
    ids.insert(c["id"].get<long long>());
    EXPECT_FALSE(c.value("name", "").empty());
    EXPECT_FALSE(c.value("email", "").empty());
  }
  EXPECT_EQ(ids, (std::set<long long>{2, 3}));
  const HttpResult picked = server().post(API + "auth", {{"user_id", 2}, {"device_label", "Windows Desktop"}});
  ASSERT_EQ(picked.status, 200);
  EXPECT_EQ(picked.data["customer"]["name"], "Omar Khalil");
  EXPECT_EQ(picked.data["contact_profile"]["role"], "owner");
}

TEST_F(StandinApiTest, EveryAccountEndpointWantsAValidToken) {
  const std::vector<std::pair<std::string, std::string>> endpoints = {
      {"GET", "usage"},          {"GET", "executives"},      {"POST", "select-executive"},
      {"POST", "request-human"}, {"POST", "switch-ai"},      {"POST", "contact-profile"},
      {"GET", "call-info"},      {"GET", "messages?since_id=0"}, {"POST", "send"},
      {"POST", "upload"},        {"POST", "request-call"},   {"GET", "incoming-calls?since_id=0"},
      {"POST", "call-respond"},  {"POST", "end-call"}};
  // Fourteen endpoints with two tokens each make 28 requests, and SCOPED_TRACE names the one that
  // fails.
  for (const std::string token : {"", "forged-token"}) {
    for (const auto& [method, path] : endpoints) {
      SCOPED_TRACE(method + " " + path + " token=" + token);
      // The empty object lacks fields that some endpoints require. A 401 rather than a 400 shows
      // that the token is checked before the body.
      const HttpResult r = method == "GET" ? server().get(API + path, token) : server().post(API + path, json::object(), token);
      EXPECT_EQ(r.status, 401) << r.body;
      EXPECT_FALSE(r.data.value("error", "").empty());
    }
  }
  // The version check needs no token.
  EXPECT_EQ(server().get(API + "app-version?app=customer&version=1.2.7").status, 200);
}

TEST_F(StandinApiTest, QuotasCountDownAndAnswer402WithUsage) {
  const std::string token = server().sign_in("VS-1001");
  HttpResult r = server().post(API + "send", {{"message", "Hello"}, {"message_type", "text"}}, token);
  ASSERT_EQ(r.status, 200);
  // One message has been charged, so a fresh account starts with 50.
  EXPECT_EQ(r.data["usage"]["ai_remaining"], 49);

  // Sets the counters directly, which saves sending 49 more messages: the next send uses up the
  // last one and the one after it must be refused.
  ASSERT_EQ(server().post("/_standin/usage", {{"customer_id", 1}, {"ai_remaining", 1}, {"human_remaining", 0}}).status, 200);
  ASSERT_EQ(server().post(API + "send", {{"message", "One more"}, {"message_type", "text"}}, token).status, 200);
  // Counted after the last message that was allowed and before the refused one, so the two counts
  // can be compared below.
  const size_t stored = messages(token, 0).size();
  r = server().post(API + "send", {{"message", "Over the limit"}, {"message_type", "text"}}, token);
  ASSERT_EQ(r.status, 402) << r.body;
  EXPECT_EQ(r.data["usage"]["ai_remaining"], 0);
  EXPECT_FALSE(r.data.value("error", "").empty());
  EXPECT_FALSE(r.data["usage"].value("upgrade_message", "").empty());
  EXPECT_EQ(messages(token, 0).size(), stored) << "a refused message is not stored";

  // The hand-off has a counter of its own, set to 0 above, and is refused even though a valid
  // expert is named.
  r = server().post(API + "request-human", {{"staff_user_id", 7}}, token);
  ASSERT_EQ(r.status, 402) << r.body;
  EXPECT_EQ(r.data["usage"]["human_remaining"], 0);

  // The seeded Starter account starts used up.
  const std::string ravi = server().sign_in("ravi@example.com");
  // Both ways of adding a message, text and upload, are refused for this account without any setup
  // by the test.
  EXPECT_EQ(server().post(API + "send", {{"message", "Hi"}, {"message_type", "text"}}, ravi).status, 402);
  EXPECT_EQ(server().post(API + "upload", {{"filename", "a.png"}, {"mimetype", "image/png"}, {"data_base64", "AAAA"}, {"caption", ""}}, ravi).status, 402);
}

TEST_F(StandinApiTest, MessageRoundTripWithSinceId) {
  const std::string token = server().sign_in("VS-1001");
  EXPECT_TRUE(messages(token, 0).empty());
  const HttpResult sent = server().post(API + "send", {{"message", "How do I file my VAT return?"}, {"message_type", "text"}}, token);
  ASSERT_EQ(sent.status, 200) << sent.body;
  const long long id = sent.data["message_id"];
  ASSERT_GT(id, 0);

  const json all = messages(token, 0);
  // The customer's message and the assistant's answer; both are stored by the time the send has
  // returned.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["id"], id);
  EXPECT_EQ(all[0]["sender"], "customer");
  EXPECT_EQ(all[0]["body"], "How do I file my VAT return?");
  EXPECT_EQ(all[1]["sender"], "ai");
  EXPECT_GT(all[1]["id"].get<long long>(), id);
  EXPECT_NE(all[1]["body"].get<std::string>().find("5%"), std::string::npos) << all[1]["body"];
  // regex_match has to cover the whole string, so the offset is required:
  // "2026-12-14T09:00:00+04:00" passes, while a time ending in Z or carrying fractions of a second
  // does not.
  const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
  for (const auto& m : all) EXPECT_TRUE(std::regex_match(m["created_at"].get<std::string>(), iso)) << m["created_at"];

  // since_id is exclusive: asking from the customer's own message leaves only the answer, and
  // asking from the answer leaves nothing. A polling client can therefore pass the last id it has
  // seen.
  const json newer = messages(token, id);
  ASSERT_EQ(newer.size(), 1u);
  EXPECT_EQ(newer[0]["sender"], "ai");
  EXPECT_TRUE(messages(token, newer[0]["id"]).empty());

  // Another customer sees none of it.
  EXPECT_TRUE(messages(server().sign_in("VS-1003"), 0).empty());
}

// A send repeated with the same Idempotency-Key gets the first answer and stores nothing; the
// same text under another key, or none, is a new message. Every send answer carries the ticket.
TEST_F(StandinApiTest, SendsWithTheSameIdempotencyKeyAreStoredOnce) {
  const std::string token = server().sign_in("VS-1001");
  const json body = {{"message", "Is my VAT return due?"}, {"message_type", "text"}};
  const HttpResult first = server().post(API + "send", body, token, {{"Idempotency-Key", "k-1"}});
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_TRUE(first.data["ticket"].value("ticket_number", "").rfind("VT-", 0) == 0) << first.body;
  const HttpResult repeat = server().post(API + "send", body, token, {{"Idempotency-Key", "k-1"}});
  // Compares the whole answer, so the message id and the usage figures must be those of the first
  // send, not freshly worked out.
  EXPECT_EQ(repeat.data, first.data);
  const HttpResult other = server().post(API + "send", body, token, {{"Idempotency-Key", "k-2"}});
  const HttpResult none = server().post(API + "send", body, token);
  // Ids are compared in pairs, which shows that a new key and a missing key each lead to a message
  // of their own.
  EXPECT_NE(other.data["message_id"], first.data["message_id"]);
  EXPECT_NE(none.data["message_id"], other.data["message_id"]);
  // Another customer's key of the same name is their own.
  const std::string omar = server().sign_in("VS-1002");
  const HttpResult theirs = server().post(API + "send", body, omar, {{"Idempotency-Key", "k-1"}});
  EXPECT_NE(theirs.data["message_id"], first.data["message_id"]);

  // Reads the stored conversation by customer id, without a token, so the count does not depend on
  // what the client endpoint chooses to return.
  const HttpResult convo = server().get("/_standin/conversation?customer_id=1");
  int copies = 0;
  for (const json& m : convo.data["messages"]) copies += m.value("body", "") == "Is my VAT return due?" ? 1 : 0;
  // Four sends were made for this customer: k-1, its repeat, k-2 and one without a key. The repeat
  // stored nothing, which leaves three; the other customer's copy belongs to another conversation.
  EXPECT_EQ(copies, 3);
  // 50 less three stored messages; the repeat was not charged either.
  EXPECT_EQ(convo.data["usage"]["ai_remaining"], 47);
  EXPECT_TRUE(server().get(API + "usage", token).data["ticket"].is_object());
}

TEST_F(StandinApiTest, OmarHasYesterdaysExchangeAndInjectedMessagesCanBeOlder) {
  const json history = messages(server().sign_in("VS-1002"), 0);
  // This account has a question and its answer right after a reset, before the test has sent
  // anything.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]["sender"], "customer");
  EXPECT_EQ(history[1]["sender"], "ai");
  EXPECT_NE(history[1]["body"].get<std::string>().find("1. Open **Settings"), std::string::npos);
  const QDateTime asked = QDateTime::fromString(QString::fromStdString(history[0]["created_at"]), Qt::ISODate);
  ASSERT_TRUE(asked.isValid());
  // One day is 86400 seconds, and the 120 seconds either way allow for the time since the history
  // was created. secsTo() compares instants, so the offset in the text and the UTC clock do not
  // clash.
  EXPECT_NEAR(asked.secsTo(QDateTime::currentDateTimeUtc()), 86400, 120);

  const std::string token = server().sign_in("VS-1001");
  HttpResult r = server().post("/_standin/inject-message",
                               {{"customer_id", 1}, {"sender", "ai"}, {"body", "**Older**"},
                                {"created_at", "2026-12-14T09:00:00+04:00"}});
  ASSERT_EQ(r.status, 200) << r.body;
  // The time comes back character for character, with its +04:00 offset, and is not converted to
  // another zone.
  EXPECT_EQ(messages(token, 0).back()["created_at"], "2026-12-14T09:00:00+04:00");
  // A time of the wrong type is refused like any other field.
  EXPECT_EQ(server().post("/_standin/inject-message", {{"sender", "ai"}, {"created_at", 5}}).status, 400);
}

TEST_F(StandinApiTest, ChatPicksUpContactDetailsAndSuggestsAnExpert) {
  const std::string token = server().sign_in("VS-1001");
  // One sentence carries name, phone number and role, and the answer to that same send must
  // already hold all three.
  HttpResult r = server().post(
      API + "send",
      {{"message", "My name is Amira Haddad, my mobile is +971 50 123 4567 and I am the accountant"}, {"message_type", "text"}},
      token);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.data["contact_profile"]["name"], "Amira Haddad");
  EXPECT_EQ(r.data["contact_profile"]["phone"], "+971 50 123 4567");
  EXPECT_EQ(r.data["contact_profile"]["role"], "accountant");
  // Giving contact details is not a request for a person, so no expert is suggested yet.
  EXPECT_EQ(r.data["suggest_executive"], false);

  r = server().post(API + "send", {{"message", "Can I talk to a human expert please?"}, {"message_type", "text"}}, token);
  EXPECT_EQ(r.data["suggest_executive"], true);
  // A suggestion alone changes nothing: the chat stays with the assistant until a hand-off takes
  // place.
  EXPECT_EQ(r.data["chat_mode"], "ai");

  // Asked for urgently, the desk hands over by itself.
  r = server().post(API + "send", {{"message", "I need an expert urgently"}, {"message_type", "text"}}, token);
  EXPECT_EQ(r.data["auto_connected"], true);
  EXPECT_EQ(r.data["chat_mode"], "human");
  // The automatic hand-off is charged like a requested one; ExpertHandOffTicketAndSimulatedReplies
  // also finds 4 left after its first.
  EXPECT_EQ(r.data["usage"]["human_remaining"], 4);
  // The hand-off leaves a system message as the last entry, so the customer sees it in the
  // conversation too.
  EXPECT_EQ(messages(token, 0).back()["sender"], "system");

  r = server().post(API + "contact-profile", {{"name", " Amira "}, {"phone", "0501234567"}, {"role", "owner"}, {"details", ""}}, token);
  ASSERT_EQ(r.status, 200);
  // Sent as " Amira " with a blank on each side, stored without them.
  EXPECT_EQ(r.data["contact_profile"]["name"], "Amira");
  EXPECT_EQ(server().post(API + "contact-profile", {{"name", 5}}, token).status, 400);
}

TEST_F(StandinApiTest, UploadIsServedBackAsTheAttachment) {
  const std::string token = server().sign_in("VS-1001");
  std::string png = "\x89PNG\r\n\x1a\n";
  // Cycles through the byte values 0 to 250, so the file holds zero bytes and bytes above 127.
  // Handling that treats it as text would show up when the download is compared with it.
  for (int i = 0; i < 3000; ++i) png.push_back(static_cast<char>(i % 251));
  const std::string b64 = QByteArray::fromStdString(png).toBase64().toStdString();
  HttpResult r = server().post(API + "upload",
                               {{"filename", "shot.png"}, {"mimetype", "image/png"}, {"data_base64", b64}, {"caption", ""}}, token);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_FALSE(r.data.value("vision_note", "").empty());

  const json all = messages(token, 0);
  ASSERT_FALSE(all.empty());
  // A reference into `all`, which stays unchanged while it is used. The customer's message comes
  // first, ahead of any reply.
  const json& m = all[0];
  EXPECT_EQ(m["sender"], "customer");
  EXPECT_EQ(m["message_type"], "image");
  const std::string url = m["attachment_url"];
  // rfind() with position 0 tests for a prefix. The URL must be absolute and point at this server,
  // since the base is cut off below to get the path that get() expects.
  ASSERT_EQ(url.rfind(server().base_url() + "/", 0), 0u) << url;
  // "/shot.png" is nine characters long; the size is checked first because substr() would throw on
  // a shorter string.
  EXPECT_TRUE(url.size() > 9 && url.substr(url.size() - 9) == "/shot.png") << url;
  const HttpResult file = server().get(url.substr(server().base_url().size()));  // no token: a plain GET
  ASSERT_EQ(file.status, 200);
  EXPECT_EQ(file.content_type, "image/png");
  // Byte-for-byte equality covers the Base64 decoding, the storage and the download in one check.
  EXPECT_EQ(file.body, png);

  // A caption gets an answer as well; a voice note is not an image.
  r = server().post(API + "upload",
                    {{"filename", "note.ogg"}, {"mimetype", "audio/ogg"}, {"data_base64", "T2dnUw=="}, {"caption", "corporate tax"}}, token);
  ASSERT_EQ(r.status, 200);
  EXPECT_FALSE(r.data.value("ai_reply", "").empty());
  EXPECT_EQ(r.data["message_type"], "audio");
  // The assistant answers a voice note with one of its own, a WAV the client can play.
  const json reply = messages(token, 0).back();
  EXPECT_EQ(reply["sender"], "ai");
  EXPECT_EQ(reply["message_type"], "audio");
  const std::string reply_url = reply["attachment_url"];
  const HttpResult voice = server().get(reply_url.substr(server().base_url().size()));
  EXPECT_EQ(voice.content_type, "audio/wav");
  // A WAV file begins with the letters RIFF, so this checks the content itself and not only the
  // declared type.
  EXPECT_EQ(voice.body.rfind("RIFF", 0), 0u);

  // A page uploaded by someone is handed out as a download, never rendered on this origin.
  r = server().post(API + "upload",
                    {{"filename", "x.html"}, {"mimetype", "text/html"}, {"data_base64", "PHNjcmlwdD4="}, {"caption", ""}}, token);
  ASSERT_EQ(r.status, 200);
  const std::string html_url = r.data["attachment_url"];
  const HttpResult html = server().get(html_url.substr(server().base_url().size()));
  // The upload declared text/html; the answer must replace that type while the body below stays as
  // it was sent.
  EXPECT_EQ(html.content_type, "application/octet-stream");
  EXPECT_EQ(html.body, "<script>");

  // The customer's MIME type never reaches the response headers raw.
  r = server().post(API + "upload",
                    {{"filename", "t.txt"}, {"mimetype", "text/plain\r\nX-Injected: 1"}, {"data_base64", "aGk="}, {"caption", ""}}, token);
  ASSERT_EQ(r.status, 200);
  const std::string text_url = r.data["attachment_url"];
  const HttpResult text = server().get(text_url.substr(server().base_url().size()));
  EXPECT_EQ(text.status, 200);
  // Copied as it stands, the line break in the MIME type would end the Content-Type line and turn
  // the rest into a header of its own. The file must still be served, without that header.
  EXPECT_EQ(text.headers.count("X-Injected"), 0u);
  EXPECT_EQ(text.body, "hi");
}

TEST_F(StandinApiTest, BadUploadsAreRefusedAndStoreNothing) {
  const std::string token = server().sign_in("VS-1001");
  // The limit counts decoded bytes. 12 MiB is 12,582,912 bytes, which Base64 turns into 16,777,216
  // characters, so a server measuring the encoded text against 12 MiB would refuse the file that
  // just fits.
  const std::string too_big = QByteArray(12 * 1024 * 1024 + 1, 'a').toBase64().toStdString();
  const std::string just_fits = QByteArray(12 * 1024 * 1024, 'a').toBase64().toStdString();
  struct Case {
    const char* name;
    json body;
    int status;
  };
  const std::vector<Case> cases = {
      {"not Base64", {{"filename", "a.png"}, {"mimetype", "image/png"}, {"data_base64", "@@@"}, {"caption", ""}}, 400},
      {"no filename", {{"mimetype", "image/png"}, {"data_base64", "AAAA"}, {"caption", ""}}, 400},
      {"no data", {{"filename", "a.png"}, {"mimetype", "image/png"}, {"caption", ""}}, 400},
      {"data as number", {{"filename", "a.png"}, {"mimetype", "image/png"}, {"data_base64", 12}}, 400},
      {"12 MiB and one byte", {{"filename", "a.bin"}, {"mimetype", "application/pdf"}, {"data_base64", too_big}}, 413},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpResult r = server().post(API + "upload", c.body, token);
    // Only the first 200 characters of the body are printed, which keeps a failure readable.
    EXPECT_EQ(r.status, c.status) << r.body.substr(0, 200);
    EXPECT_FALSE(r.data.value("error", "").empty());
  }
  // Has to come before the two uploads below, which are accepted and do store messages.
  EXPECT_TRUE(messages(token, 0).empty());
  // Exactly at the limit is still allowed; one byte more was the 413 in the table.
  EXPECT_EQ(server().post(API + "upload", {{"filename", "a.bin"}, {"mimetype", "application/pdf"}, {"data_base64", just_fits}, {"caption", ""}}, token).status, 200);
  EXPECT_EQ(server().post(API + "upload", {{"filename", "empty.txt"}, {"mimetype", "text/plain"}, {"data_base64", ""}, {"caption", ""}}, token).status, 200);
}

TEST_F(StandinApiTest, ExpertHandOffTicketAndSimulatedReplies) {
  const std::string token = server().sign_in("VS-1001");
  HttpResult r = server().post(API + "select-executive", {{"staff_user_id", 8}}, token);
  ASSERT_EQ(r.status, 200) << r.body;
  // A copy, because r is assigned again before the ticket number is compared with the page.
  const json ticket = r.data["ticket"];
  EXPECT_FALSE(ticket.value("ticket_number", "").empty());
  EXPECT_EQ(ticket["status"], "Open");
  const std::string url = ticket["url"];
  ASSERT_EQ(url.rfind(server().base_url() + "/", 0), 0u) << url;
  // Fetched without a token: the ticket page opens from its URL alone and shows the ticket's
  // number.
  const HttpResult page = server().get(url.substr(server().base_url().size()));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.content_type.find("text/html"), std::string::npos);
  EXPECT_NE(page.body.find(ticket["ticket_number"].get<std::string>()), std::string::npos);

  // An expert who does not exist gives 404; an id of the wrong type or no id at all gives 400.
  EXPECT_EQ(server().post(API + "select-executive", {{"staff_user_id", 99}}, token).status, 404);
  EXPECT_EQ(server().post(API + "select-executive", {{"staff_user_id", "8"}}, token).status, 400);
  EXPECT_EQ(server().post(API + "select-executive", json::object(), token).status, 400);

  r = server().post(API + "request-human", json::object(), token);  // the expert chosen before
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.data["chat_mode"], "human");
  EXPECT_EQ(r.data["usage"]["human_remaining"], 4);
  json all = messages(token, 0);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back()["sender"], "system");
  // The expert chosen as number 8. The three refused selections in between have not replaced that
  // choice.
  EXPECT_NE(all.back()["body"].get<std::string>().find("connected with Daniel Brooks"), std::string::npos);

  // From here on only messages after the hand-off are read, which keeps the counts below free of
  // the system message.
  const long long last = all.back()["id"];
  ASSERT_EQ(server().post(API + "send", {{"message", "Is e-invoicing mandatory?"}, {"message_type", "text"}}, token).status, 200);
  // The expert greets and then answers, each after the (shortened) reply delay.
  ASSERT_TRUE(QTest::qWaitFor([&] { return messages(token, last).size() >= 3; }, 5000));
  all = messages(token, last);
  int expert_lines = 0;
  for (const auto& m : all) {
    EXPECT_NE(m["sender"], "ai") << "no assistant answer while an expert has the chat";
    if (m["sender"] == "expert") ++expert_lines;
  }
  // The greeting and the answer; the customer's own question is the third message and is not
  // counted.
  EXPECT_EQ(expert_lines, 2);
  EXPECT_EQ(server().get(API + "messages?since_id=0", token).data["chat_mode"], "human");

  r = server().post_raw(API + "switch-ai", "", token);
  ASSERT_EQ(r.status, 200) << r.body;
  // Read back through another endpoint, which shows that the switch was stored and not merely
  // acknowledged.
  EXPECT_EQ(server().get(API + "usage", token).data["chat_mode"], "ai");
}

TEST_F(StandinApiTest, CallSignalling) {
  const std::string token = server().sign_in("VS-1001");
  HttpResult r = server().post(API + "request-call", json::object(), token);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_GT(r.data["call"]["id"].get<long long>(), 0);

  // No customer is named in the offer, and it reaches the account signed in here. The id is kept
  // because the later requests refer to it.
  const long long offered = server().post("/_standin/offer-call", {{"staff_user_id", 9}}).data["call"]["id"];
  r = server().get(API + "incoming-calls?since_id=0", token);
  ASSERT_EQ(r.status, 200);
  // Just the offered call: the one the customer requested above does not appear among the incoming
  // calls.
  ASSERT_EQ(r.data["calls"].size(), 1u) << r.body;
  EXPECT_EQ(r.data["calls"][0]["id"], offered);
  EXPECT_EQ(r.data["calls"][0]["staff_name"], "Fatima Noor");
  // As with messages, since_id is exclusive, so a client that passes the last call it saw is not
  // shown it again.
  EXPECT_TRUE(server().get(API + "incoming-calls?since_id=" + std::to_string(offered), token).data["calls"].empty());
  EXPECT_TRUE(server().get(API + "incoming-calls?since_id=0", server().sign_in("VS-1003")).data["calls"].empty());

  struct Case {
    const char* name;
    json body;
    int status;
  };
  // offered + 50 stands for a call that was never offered: well formed but unknown, hence 404,
  // while a missing or mistyped field gives 400.
  const std::vector<Case> bad = {
      {"unknown call", {{"call_id", offered + 50}, {"action", "accept"}}, 404},
      {"call id as text", {{"call_id", "abc"}, {"action", "accept"}}, 400},
      {"no call id", {{"action", "accept"}}, 400},
      {"unknown action", {{"call_id", offered}, {"action", "maybe"}}, 400},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    r = server().post(API + "call-respond", c.body, token);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_FALSE(r.data.value("error", "").empty());
  }
  // Still succeeds after the four refused answers, so none of them settled the call.
  r = server().post(API + "call-respond", {{"call_id", offered}, {"action", "decline"}}, token);
  ASSERT_EQ(r.status, 200) << r.body;
  // A declined call leaves the list even for a client that asks from the beginning again.
  EXPECT_TRUE(server().get(API + "incoming-calls?since_id=0", token).data["calls"].empty());
  EXPECT_EQ(server().post(API + "end-call", {{"call_id", offered + 50}}, token).status, 404);

  r = server().get(API + "call-info", token);
  EXPECT_FALSE(r.data.value("support_phone", "").empty());
  EXPECT_FALSE(r.data.value("sales_phone", "").empty());
}

TEST_F(StandinApiTest, ForcedAnswersReplaceTheNextAnswerOnly) {
  const std::string token = server().sign_in("VS-1001");
  ASSERT_EQ(server().post("/_standin/force", {{"path", API + "send"},
                                              {"status", 503},
                                              {"body", {{"ok", false}, {"error", "Assistant busy"}, {"detail", "upstream timeout"}}},
                                              {"run_handler", true}}).status, 200);
  // The forced answer is bound to the path and is used up by this one request. With run_handler
  // the real handler runs as well, and its result is mixed into the forced body.
  HttpResult r = server().post(API + "send", {{"message", "VAT?"}, {"message_type", "text"}}, token);
  ASSERT_EQ(r.status, 503);
  EXPECT_EQ(r.data["error"], "Assistant busy");
  EXPECT_EQ(r.data["ok"], false);
  EXPECT_GT(r.data.value("message_id", 0), 0) << "run_handler keeps the real answer's message_id";
  // The message and the assistant's answer are stored although the client was told 503. This is
  // the case in which a client that simply sends again would create a duplicate.
  EXPECT_EQ(messages(token, 0).size(), 2u) << "the real handler stored the message";
  // The same request now succeeds, so the forced answer was not kept.
  EXPECT_EQ(server().post(API + "send", {{"message", "again"}, {"message_type", "text"}}, token).status, 200);

  const std::string page(500, 'x');
  ASSERT_EQ(server().post("/_standin/force", {{"path", API + "send"}, {"status", 502}, {"body", "<html>" + page + "</html>"},
                                              {"content_type", "text/html"}}).status, 200);
  // A forced body given as a string goes out as it is and not as a quoted JSON string, which
  // imitates the error page of a proxy.
  r = server().post(API + "send", {{"message", "x"}, {"message_type", "text"}}, token);
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.content_type, "text/html");
  EXPECT_EQ(r.body, "<html>" + page + "</html>");

  // A hang accepts the request and never answers, until a reset lets it go.
  ASSERT_EQ(server().post("/_standin/force", {{"path", API + "usage"}, {"hang", true}}).status, 200);
  // The read time-out is cut to one second, as the test has to sit it out; to_result() reports a
  // missing answer as status 0.
  r = server().get(API + "usage", token, 1);
  EXPECT_EQ(r.status, 0) << "expected no answer, got " << r.body;
  ASSERT_EQ(server().post("/_standin/force", {{"path", API + "messages"}, {"status", 200}, {"body", ""}, {"count", 2}}).status, 200);
  EXPECT_EQ(server().get(API + "messages?since_id=0", token).body, "");
  EXPECT_EQ(server().get(API + "messages?since_id=0", token).body, "");
  // count was 2, so the two requests above took the forced answers and the third reaches the real
  // handler. The forced path was given without a query, yet matches requests that carry one.
  EXPECT_EQ(server().get(API + "messages?since_id=0", token).data["ok"], true);

  EXPECT_EQ(server().post("/_standin/force", {{"path", "no-slash"}}).status, 400);
  EXPECT_EQ(server().post("/_standin/force", {{"path", API + "send"}, {"status", "503"}}).status, 400);
}

TEST_F(StandinApiTest, RequestLogRecordsRequestsWithTheTokenRedacted) {
  const std::string token = server().sign_in("VS-1001");
  ASSERT_EQ(server().post(API + "send", {{"message", "log me"}, {"message_type", "text"}}, token).status, 200);
  ASSERT_EQ(server().get(API + "messages?since_id=0", token).status, 200);
  // Sent without a token on purpose, so that the log also holds a refused request.
  ASSERT_EQ(server().get(API + "usage").status, 401);

  const HttpResult log = server().get("/_standin/requests");
  ASSERT_EQ(log.status, 200);
  const json entries = log.data["requests"];
  // The sign-in and the three requests above. The settings request that follows the reset in
  // SetUp() is not counted, so control requests stay out of this log.
  ASSERT_EQ(entries.size(), 4u) << log.body;
  EXPECT_EQ(entries[0]["path"], API + "auth");
  EXPECT_EQ(entries[0]["auth"], "none");
  const json& send = entries[1];
  EXPECT_EQ(send["method"], "POST");
  EXPECT_EQ(send["path"], API + "send");
  // The body is logged exactly as sent: dump() writes no blanks and nlohmann::json sorts the keys,
  // so "message" comes before "message_type".
  EXPECT_EQ(send["body"], R"({"message":"log me","message_type":"text"})");
  EXPECT_EQ(send["headers"]["Authorization"], "Bearer [redacted]");
  EXPECT_EQ(send["auth"], "valid");
  // The log holds the status as text, not as a number.
  EXPECT_EQ(send["status"], "200");
  // The query is kept apart from the path, which is why the path filter below can match an
  // endpoint whatever its parameters.
  EXPECT_EQ(entries[2]["query"], "since_id=0");
  EXPECT_EQ(entries[3]["status"], "401");
  // Searches the raw text of the whole log, so the token would be found in whichever field it
  // turned up.
  EXPECT_EQ(log.body.find(token), std::string::npos) << "the token must not appear in the log";

  const HttpResult only_send = server().get("/_standin/requests?path=" + API + "send");
  EXPECT_EQ(only_send.data["requests"].size(), 1u);

  // The relay URL carries the token in its query; neither log may show it.
  EXPECT_EQ(server().get("/ws/desktop-call?call_id=1&role=customer&token=" + token).status, 400);
  // The refused request is still logged, with only the value of the token replaced, so a reader
  // can tell that one was sent.
  EXPECT_NE(server().get("/_standin/requests").body.find("token=[redacted]"), std::string::npos);
  // Reads the file that the child's standard output is redirected to, which is a separate log from
  // the one served over HTTP.
  EXPECT_EQ(server().stdout_text().find(token), std::string::npos) << "stdout must not show the token";
  EXPECT_NE(server().stdout_text().find("POST /api/customer-desktop/send -> 200"), std::string::npos);
}

TEST_F(StandinApiTest, AppVersionIsSettable) {
  HttpResult r = server().get(API + "app-version?app=customer&version=1.2.7");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.data["ok"], true);
  EXPECT_EQ(r.data["latest_version"], "1.2.7");
  EXPECT_FALSE(r.data.value("download_url", "").empty());

  ASSERT_EQ(server().post("/_standin/app-version", {{"min_version", "1.2.8"}, {"message", "Please update now."}}).status, 200);
  // The client still claims 1.2.7, below the new minimum. The server answers 200 and reports the
  // minimum, which leaves the decision to the client.
  r = server().get(API + "app-version?app=customer&version=1.2.7");
  EXPECT_EQ(r.data["min_version"], "1.2.8");
  EXPECT_EQ(r.data["message"], "Please update now.");
  EXPECT_EQ(server().get(API + "app-version?app=other&version=1").status, 404);
}

TEST_F(StandinApiTest, BadRequestsGetAnErrorAndTheServerCarriesOn) {
  const std::string token = server().sign_in("VS-1001");
  struct Case {
    const char* name;
    std::string method, path, body;
    int status;
  };
  const std::vector<Case> cases = {
      {"send without message", "POST", "send", R"({"message_type":"text"})", 400},
      {"send with blank message", "POST", "send", R"({"message":"   "})", 400},
      {"send with a number", "POST", "send", R"({"message":42})", 400},
      {"send with bad JSON", "POST", "send", R"({"message":)", 400},
      {"send with a JSON string", "POST", "send", R"("hello")", 400},
      {"messages with a bad since_id", "GET", "messages?since_id=-1", "", 400},
      {"wrong method", "GET", "send", "", 405},
      {"unknown endpoint", "GET", "nothing-here", "", 404},
      {"end-call without body", "POST", "end-call", "", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // post_raw() sends the text untouched, which the rows with broken JSON depend on.
    const HttpResult r = c.method == "GET" ? server().get(API + c.path, token) : server().post_raw(API + c.path, c.body, token);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_FALSE(r.data.value("error", "").empty()) << r.body;
  }
  // Not even HTTP.
  QTcpSocket garbage;
  // A bare socket, because an HTTP client would not send anything malformed.
  garbage.connectToHost("127.0.0.1", static_cast<quint16>(server().port()));
  ASSERT_TRUE(garbage.waitForConnected(5000));
  // The blank line at the end completes what would be a request head, so the server has to judge
  // the text instead of waiting for more.
  garbage.write("\x16\x03\x01 not http at all\r\n\r\n");
  // QTcpSocket buffers what is written, and no event loop runs here to send it, so the bytes are
  // pushed out before the connection is closed.
  garbage.waitForBytesWritten(1000);
  garbage.disconnectFromHost();

  EXPECT_TRUE(server().running());
  // A running process could still have stopped serving, so a normal request with the earlier token
  // has to succeed as well.
  EXPECT_EQ(server().get(API + "usage", token).status, 200);
}

// Large uploads from libcurl ask for "100 Continue" and wait for it before sending the body.
TEST_F(StandinApiTest, AnswersExpectContinueBeforeTheBodyIsSent) {
  const std::string token = server().sign_in("VS-1001");
  // 300,000 bytes become 400,000 Base64 characters. The request is built by hand because the test
  // has to decide when the body leaves.
  const QByteArray body = QByteArray::fromStdString(
      json{{"filename", "big.bin"}, {"mimetype", "application/pdf"}, {"data_base64", QByteArray(300000, 'z').toBase64().toStdString()}, {"caption", ""}}.dump());
  QTcpSocket socket;
  socket.connectToHost("127.0.0.1", static_cast<quint16>(server().port()));
  ASSERT_TRUE(socket.waitForConnected(5000));
  // Only the head is sent. Content-Length announces the body, but none of it follows until the
  // server has answered.
  socket.write("POST /api/customer-desktop/upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               "Authorization: Bearer " + QByteArray::fromStdString(token) + "\r\nExpect: 100-continue\r\n"
               "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
  QByteArray answer;
  // Each round waits up to 50 ms for data and adds it to what has come so far, since an answer may
  // arrive in pieces. The blank line marks the end of its head.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    socket.waitForReadyRead(50);
    answer += socket.readAll();
    return answer.contains("\r\n\r\n");
  }, 5000));
  EXPECT_TRUE(answer.startsWith("HTTP/1.1 100 Continue\r\n\r\n")) << answer.toStdString();
  // Emptied so that the blank line of the interim answer does not satisfy the second wait at once.
  answer.clear();
  socket.write(body);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    socket.waitForReadyRead(50);
    answer += socket.readAll();
    return answer.contains("\r\n\r\n");
  }, 5000));
  // The final answer must come on the same connection and begin a fresh status line after the
  // interim one.
  EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 ")) << answer.left(200).toStdString();
  // The upload and the assistant's reply, each once: the body was taken in a single time.
  EXPECT_EQ(messages(token, 0).size(), 2u);
}

TEST_F(StandinApiTest, ResetForgetsTokensAndConversations) {
  const std::string token = server().sign_in("VS-1001");
  ASSERT_EQ(server().post(API + "send", {{"message", "hello"}, {"message_type", "text"}}, token).status, 200);
  ASSERT_EQ(server().post("/_standin/inject-message", {{"sender", "expert"}, {"body", "Injected"}}).status, 200);
  // The injected message names no customer either, and it lands in the conversation of the account
  // signed in here.
  EXPECT_EQ(messages(token, 0).back()["body"], "Injected");
  server().reset();
  // The token was valid a moment ago, so the 401 comes from the reset having dropped it.
  EXPECT_EQ(server().get(API + "usage", token).status, 401);
  // A new sign-in is needed to look, and it finds neither the sent nor the injected message.
  EXPECT_TRUE(messages(server().sign_in("VS-1001"), 0).empty());
}

// A plain TEST without the fixture: it starts the executable itself with other arguments and does
// not touch the shared server.
TEST(StandinCommandLine, HelpAndBadOptions) {
  QProcess help;
  help.start(QStringLiteral(STANDIN_EXE), {"--help"});
  ASSERT_TRUE(help.waitForFinished(10000));
  EXPECT_EQ(help.exitCode(), 0);
  const QString text = QString::fromUtf8(help.readAllStandardOutput());
  EXPECT_TRUE(text.contains("--port")) << text.toStdString();
  EXPECT_TRUE(text.contains("--call-audio")) << text.toStdString();

  // Port numbers end at 65535, so 70000 has to be refused, as does an unknown kind of call audio.
  for (const QStringList& args : {QStringList{"--port", "70000"}, QStringList{"--call-audio", "music"}}) {
    QProcess bad;
    bad.start(QStringLiteral(STANDIN_EXE), args);
    // The process must end by itself. A server that ignored the bad option and began to listen
    // would run into this time-out and fail here.
    ASSERT_TRUE(bad.waitForFinished(10000));
    EXPECT_NE(bad.exitCode(), 0) << args.join(' ').toStdString();
    // The reason belongs on standard error, so an exit code without an explanation is not enough.
    EXPECT_FALSE(bad.readAllStandardError().isEmpty());
  }
}

}  // namespace
}  // namespace standin_test
