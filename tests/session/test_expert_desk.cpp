// One session's expert desk against a real server on 127.0.0.1: connecting to an expert refreshes
// the usage figures and names the expert, its answer reaches only the session that asked, the
// mode line, and the checks on the contact details.
#include <string>
#include <vector>

#include <QSignalSpy>

#include "session/expert_desk.h"
#include "session/session_fixture.h"

namespace {

using namespace session_test;

Json signed_in_with_sam() {
  Json answer = auth_answer(1, "Amira Haddad");
  answer["executives"] = Json::array({{{"staff_user_id", 3}, {"name", "Sam"}}});
  answer["usage"] = {{"package_name", "Gold"}, {"human_remaining", 2}};
  return answer;
}

// What the desk told the window, in order.
struct Heard {
  std::vector<std::string> said;
  explicit Heard(ExpertDesk& desk) {
    QObject::connect(&desk, &ExpertDesk::modeChanged, [this] { said.push_back("mode"); });
    QObject::connect(&desk, &ExpertDesk::reloadDue, [this] { said.push_back("reload"); });
    QObject::connect(&desk, &ExpertDesk::usageChanged, [this] { said.push_back("usage"); });
    QObject::connect(&desk, &ExpertDesk::ticketChanged, [this] { said.push_back("ticket"); });
    QObject::connect(&desk, &ExpertDesk::failed,
                     [this](const std::string& title, const FailureText& f) {
                       said.push_back(title + ": " + f.text);
                     });
  }
};

using ExpertDeskTest = SessionTest;

// "Connect with Expert": the hand-off, then fresh usage figures (the answer carries none), then
// the expert is named and the conversation reloaded. A refusal for quota is a support limit and
// brings its figures; any other refusal is a failed connect. Let through after signing out, the
// answer changes nothing, though the server has been asked.
TEST_F(ExpertDeskTest, ConnectRefreshesUsageAndReachesOnlyItsSession) {
  struct Row {
    const char* name;
    int status;  // of request-human
    bool end_first;
    std::vector<std::string> said;
    bool usage_asked;
    std::int64_t experts_left;  // the figure the usage line shows afterwards
  };
  const std::vector<Row> rows = {
      {"connected", 200, false, {"mode", "reload"}, true, 1},
      {"connected, signed out before the answer", 200, true, {}, true, 1},
      {"quota used up", 402, false, {"Support limit: Expert chats used up", "usage"}, false, 0},
      {"expert offline", 409, false, {"Connect with Expert: Expert is offline", "usage"}, false, 2},
      {"refused, signed out before the answer", 402, true, {}, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.status == 200) {
      server.set("request-human", 200, {{"ok", true}, {"chat_mode", "human"}});
    } else {
      server.set("request-human", row.status,
                 {{"ok", false},
                  {"error", row.status == 402 ? "Expert chats used up" : "Expert is offline"},
                  {"usage", {{"package_name", "Gold"}, {"human_remaining", 0}}}});
    }
    server.set("usage", 200,
               {{"ok", true}, {"usage", {{"package_name", "Gold"}, {"human_remaining", 1}}}});
    HeldResults held;
    QPointer<SupportSession> s = start_session(1, signed_in_with_sam());
    ExpertDesk& desk = *s->experts();
    Heard heard(desk);
    desk.refresh_experts();
    ASSERT_EQ(desk.staff_id_of("Sam"), std::optional<std::int64_t>(3));
    const std::size_t usages = server.count("usage");
    desk.connect_expert(3, "Sam");
    ASSERT_TRUE(held.wait(1));
    EXPECT_EQ(server.requests("request-human").back().json(), Json({{"staff_user_id", 3}}));
    EXPECT_EQ(server.count("usage") - usages, row.usage_asked ? 1u : 0u);
    if (row.end_first) s->end();
    held.release(0);
    drain();
    EXPECT_EQ(heard.said, row.said);
    if (row.end_first) {
      EXPECT_TRUE(s.isNull());
      continue;
    }
    // The figures the line shows: the usage refresh's after a hand-off, a quota refusal's own.
    const Json usage = s->client()->session().usage.value_or(Json::object());
    EXPECT_EQ(json_util::get_id(usage, "human_remaining"), row.experts_left);
    EXPECT_EQ(desk.connected_expert(),
              row.status == 200 ? std::optional<std::string>("Sam") : std::nullopt);
    EXPECT_EQ(desk.sender_label(), row.status == 200 ? "Sam" : "Expert");
    s->end();
    drain();
  }
}

// The mode line follows the session's chat mode and the poll's connection state; going back to
// the assistant forgets the expert who was connected.
TEST_F(ExpertDeskTest, ModeLine) {
  using Link = ExpertDesk::Link;
  struct Row {
    const char* mode;
    bool reconnecting, connecting;
    bool human;
    std::optional<std::string> expert;
    Link link;
  };
  const std::vector<Row> rows = {
      {"human", false, false, true, "Sam", Link::Online},
      {"human", false, true, true, "Sam", Link::Connecting},
      {"human", true, true, true, "Sam", Link::Reconnecting},
      {"ai", true, false, false, std::nullopt, Link::Reconnecting},
      {"human", false, false, true, std::nullopt, Link::Online},  // Sam is connected no longer
      {"ai", false, true, false, std::nullopt, Link::Connecting},
      {"", false, false, false, std::nullopt, Link::Online},
  };
  QPointer<SupportSession> s = start_session(1);
  ExpertDesk& desk = *s->experts();
  desk.set_connected_expert("Sam");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const Row& row = rows[i];
    s->client()->set_chat_mode(row.mode);
    const ExpertDesk::ModeLine line = desk.mode_line(row.reconnecting, row.connecting);
    EXPECT_EQ(line.human, row.human);
    EXPECT_EQ(line.expert, row.expert);
    EXPECT_EQ(line.link, row.link);
  }
  EXPECT_EQ(desk.sender_label(), "Expert");
}

// Choosing an expert tells the server; the ticket it may bring goes to the ticket line, and the
// call info is loaded again for the chosen expert.
TEST_F(ExpertDeskTest, ChoosingAnExpertBringsTheTicketLineAndCallInfo) {
  server.set("select-executive", 200, {{"ok", true}, {"ticket", {{"ticket_number", 42}}}});
  server.set("call-info", 200, {{"ok", true}, {"sales_phone", "04 555 0101"}});
  QPointer<SupportSession> s = start_session(1, signed_in_with_sam());
  ExpertDesk& desk = *s->experts();
  Heard heard(desk);
  desk.refresh_experts();
  desk.select(ExpertDesk::PLACEHOLDER);  // the menu's own entries stand for no one
  desk.select("Nobody");
  desk.select("Sam");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !heard.said.empty() && s->calls()->call_info(); }, WAIT_MS));
  EXPECT_EQ(server.count("select-executive"), 1u);
  EXPECT_EQ(server.requests("select-executive")[0].json(), Json({{"staff_user_id", 3}}));
  EXPECT_EQ(heard.said, (std::vector<std::string>{"ticket"}));
  EXPECT_EQ(
      json_util::get_id(s->client()->session().ticket.value_or(Json::object()), "ticket_number"),
      42);
  EXPECT_EQ(s->calls()->call_number(), "04 555 0101");
}

TEST(ContactCheck, NameAndADiallableMobileAreNeeded) {
  using P = ExpertDesk::ContactProblem;
  struct Row {
    const char* name;
    const char* phone;
    P problem;
  };
  const std::vector<Row> rows = {
      {"Amira", "+971 50 123 4567", P::None}, {"Amira", "", P::Missing},
      {"  ", "0501234567", P::Missing},       {"Amira", "   ", P::Missing},
      {"Amira", "12", P::PhoneNotDiallable},  {"Amira", "call me", P::PhoneNotDiallable},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ExpertDesk::check_contact(row.name, row.phone), row.problem)
        << row.name << " / " << row.phone;
  }
}

}  // namespace
