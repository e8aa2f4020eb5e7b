// One session's poll loop against a real server on 127.0.0.1: a tick's answer reaches only the
// session that asked, the offered calls it lists reach the call desk, a 401 on that check is no
// offers and no sign-in, and the connection state the mode line shows.
#include <string>
#include <vector>

#include <QSignalSpy>

#include "session/call_desk.h"
#include "session/poll_loop.h"
#include "session/session_fixture.h"
#include "session/session_renewal.h"

namespace {

using namespace session_test;

// The callers of the offers handed to the call desk: the one shown, then those waiting.
std::vector<std::string> offered(const CallDesk& desk) {
  std::vector<std::string> out;
  if (desk.current_offer()) out.push_back(json_util::get_text(*desk.current_offer(), "staff_name"));
  for (const Json& call : desk.waiting_offers())
    out.push_back(json_util::get_text(call, "staff_name"));
  return out;
}

bool wait_tick(const PollLoop& loop) {
  return QTest::qWaitFor([&] { return !loop.tick_running(); }, WAIT_MS);
}

const Json ANN_AND_BOB = {{"ok", true},
                          {"calls", Json::array({{{"id", 5}, {"staff_name", "Ann"}},
                                                 {{"id", 7}, {"staff_name", "Bob"}}})}};

using PollLoopTest = SessionTest;

// The offered-call check's answer, let through after the customer has signed out (and another
// has signed in), changes nothing anywhere; while still signed in, its offers reach the desk.
TEST_F(PollLoopTest, ATicksAnswerReachesOnlyTheSessionThatAsked) {
  enum class Then { StaySignedIn, SignOut, SignOutAndAnotherSignsIn };
  struct Row {
    const char* name;
    Then then;
  };
  const std::vector<Row> rows = {
      {"still signed in", Then::StaySignedIn},
      {"signed out", Then::SignOut},
      {"signed out, another customer signed in", Then::SignOutAndAnotherSignsIn},
  };
  server.set("incoming-calls", 200, ANN_AND_BOB);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HeldResults held;
    QPointer<SupportSession> amira = start_session(1);
    amira->poll_loop()->start();
    ASSERT_TRUE(held.wait(1));

    QPointer<SupportSession> omar;
    if (row.then != Then::StaySignedIn) amira->end();
    if (row.then == Then::SignOutAndAnotherSignsIn) omar = start_session(2);
    held.release(0);
    drain();

    if (row.then == Then::StaySignedIn) {
      ASSERT_FALSE(amira.isNull());
      EXPECT_EQ(offered(*amira->calls()), (std::vector<std::string>{"Ann", "Bob"}));
      EXPECT_EQ(amira->calls()->last_call_id(), 7);
      EXPECT_FALSE(amira->poll_loop()->tick_running());
      EXPECT_TRUE(amira->poll_loop()->armed());
      amira->end();
    } else {
      EXPECT_TRUE(amira.isNull());
    }
    if (omar) {
      EXPECT_TRUE(offered(*omar->calls()).empty());
      EXPECT_EQ(omar->calls()->last_call_id(), 0);
      EXPECT_FALSE(omar->poll_loop()->polling());
      omar->end();
    }
    drain();
  }
}

// A 401 on the offered-call check, tick after tick: no offers, no failed tick, and not a single
// re-sign-in (the message and send calls are the ones that renew the token).
TEST_F(PollLoopTest, IncomingCalls401IsNoOffersQuietly) {
  QPointer<SupportSession> s = start_session(1);
  PollLoop& loop = *s->poll_loop();
  int renewed = 0;
  s->renewal()->on_renewed = [&] { ++renewed; };
  QSignalSpy changed(&loop, &PollLoop::connectionChanged);
  server.set("incoming-calls", 401, {{"ok", false}, {"error", "Token expired"}});
  const std::size_t auths = server.count("auth");
  loop.start();
  ASSERT_TRUE(wait_tick(loop));
  for (int tick = 1; tick < 10; ++tick) {
    loop.tick();
    ASSERT_TRUE(wait_tick(loop));
  }
  drain();
  EXPECT_EQ(server.count("incoming-calls"), 10u);
  EXPECT_EQ(server.count("auth"), auths);
  EXPECT_EQ(renewed, 0);
  EXPECT_FALSE(s->renewal()->running());
  EXPECT_EQ(loop.failed_ticks(), 0);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_TRUE(offered(*s->calls()).empty());
}

// Two failed checks in a row are "reconnecting"; an answer, or another request that got through,
// ends it. Each change is signalled once, and so is each answer.
TEST_F(PollLoopTest, ReconnectingFollowsTheChecksAnswers) {
  enum class Step { Fails, Answers, OtherRequestGotThrough };
  struct Row {
    Step step;
    bool reconnecting;
    int changes;  // connectionChanged so far
  };
  const std::vector<Row> steps = {
      {Step::Fails, false, 0},   {Step::Fails, true, 1}, {Step::OtherRequestGotThrough, false, 2},
      {Step::Fails, false, 2},   {Step::Fails, true, 3}, {Step::Fails, true, 3},
      {Step::Answers, false, 4},
  };
  QPointer<SupportSession> s = start_session(1);
  PollLoop& loop = *s->poll_loop();
  QSignalSpy changed(&loop, &PollLoop::connectionChanged);
  QSignalSpy answered(&loop, &PollLoop::answered);
  loop.start();
  ASSERT_TRUE(wait_tick(loop));  // the first tick: no offers
  int answers = 1;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const Row& row = steps[i];
    if (row.step == Step::OtherRequestGotThrough) {
      loop.note_reached();
    } else {
      // A body that is not JSON is a failed check; an answer with no offers is not.
      if (row.step == Step::Fails) server.queue_raw("incoming-calls", 500, "<html>down</html>");
      loop.tick();
      ASSERT_TRUE(wait_tick(loop));
      if (row.step == Step::Answers) ++answers;
    }
    EXPECT_EQ(loop.reconnecting(), row.reconnecting);
    EXPECT_EQ(changed.count(), row.changes);
    EXPECT_EQ(answered.count(), answers);
  }
}

// A check unanswered for two intervals shows as overdue at once; its answer ends that.
TEST_F(PollLoopTest, AnUnansweredCheckIsOverdueUntilItsAnswer) {
  settings_.CRM_POLL_SECONDS = 0.05;
  config::set_settings(settings_);
  QPointer<SupportSession> s = start_session(1);
  PollLoop& loop = *s->poll_loop();
  QSignalSpy changed(&loop, &PollLoop::connectionChanged);
  server.set("incoming-calls", 200, {{"ok", true}, {"calls", Json::array()}});
  server.hold("incoming-calls");
  loop.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return loop.overdue(); }, WAIT_MS));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(loop.tick_running());
  server.release("incoming-calls");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !loop.overdue(); }, WAIT_MS));
  EXPECT_EQ(changed.count(), 2);
  EXPECT_FALSE(loop.reconnecting());
  loop.stop();
}

// Every 40th tick of the window's sessions re-checks the version; a notice on its way when the
// customer signs out still comes (it is shown once per run).
TEST_F(PollLoopTest, VersionCheckOnEveryFortiethTickOutlivesTheSession) {
  server.set("incoming-calls", 200, {{"ok", true}, {"calls", Json::array()}});
  server.set("app-version", 200,
             {{"ok", true}, {"min_version", "9.0"}, {"message", "Please update now."}});
  VersionCheck version;
  std::vector<std::string> notices;
  QObject::connect(&version, &VersionCheck::updateAvailable,
                   [&](const std::string& title, const std::string& text) {
                     notices.push_back(title + ": " + text);
                   });
  version.set_ticks(38);
  SessionRecord record;
  record.user_id = 1;
  auto client = std::make_shared<crm::CustomerCrmClient>(server.base_url(), 5);
  client->auth("", 1);
  QPointer<SupportSession> s(new SupportSession(client, record, nullptr, &version));
  sessions.push_back(s);
  PollLoop& loop = *s->poll_loop();
  loop.start();  // tick 39
  ASSERT_TRUE(wait_tick(loop));
  EXPECT_EQ(server.count("app-version"), 0u);
  server.hold("app-version");
  loop.tick();  // tick 40
  ASSERT_TRUE(wait_tick(loop));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.waiting("app-version") == 1; }, WAIT_MS));
  s->end();
  drain();
  server.release("app-version");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.empty(); }, WAIT_MS));
  EXPECT_EQ(notices,
            (std::vector<std::string>{"Velto Support — Update available: Please update now."}));
  EXPECT_EQ(version.ticks(), 40);
  EXPECT_EQ(server.requests("app-version")[0].query.at("app"), "customer");
}

TEST(PollInterval, IsTruncatedToMilliseconds) {
  config::Settings settings;
  for (auto [seconds, ms] :
       std::vector<std::pair<double, int>>{{3, 3000}, {2.5, 2500}, {0.0015, 1}}) {
    settings.CRM_POLL_SECONDS = seconds;
    config::set_settings(settings);
    EXPECT_EQ(PollLoop::interval_ms(), ms) << seconds;
  }
  config::set_settings(config::Settings{});
}

struct OfferCase {
  const char* name;
  Json calls;
  std::vector<std::string> shown;
  std::int64_t last_call_id;
};

class OfferList : public SessionTest, public ::testing::WithParamInterface<OfferCase> {};

// What one tick's list hands to the call desk, with offer 4 shown before.
TEST_P(OfferList, ShownAndRecorded) {
  const OfferCase& c = GetParam();
  server.set("incoming-calls", 200, {{"ok", true}, {"calls", c.calls}});
  QPointer<SupportSession> s = start_session(1);
  s->calls()->set_seen(0, {4});
  s->poll_loop()->start();
  ASSERT_TRUE(wait_tick(*s->poll_loop()));
  EXPECT_EQ(offered(*s->calls()), c.shown);
  EXPECT_EQ(s->calls()->last_call_id(), c.last_call_id);
  EXPECT_TRUE(s->poll_loop()->armed());  // re-armed
}

INSTANTIATE_TEST_SUITE_P(
    Table, OfferList,
    ::testing::Values(
        OfferCase{"reverse_order",
                  Json::array({{{"id", 7}, {"staff_name", "B"}}, {{"id", 5}, {"staff_name", "A"}}}),
                  {"B", "A"},
                  7},
        OfferCase{"no_id",
                  Json::array({{{"staff_name", "A"}}, {{"id", nullptr}, {"staff_name", "B"}}}),
                  {},
                  0},
        OfferCase{"shown_before", Json::array({{{"id", 4}, {"staff_name", "A"}}}), {}, 4},
        OfferCase{"id_as_text", Json::array({{{"id", "6"}, {"staff_name", "A"}}}), {"A"}, 6},
        // A broken id ends the duty; the rest comes back with the next fetch.
        OfferCase{
            "broken_id",
            Json::array({{{"id", "x"}, {"staff_name", "A"}}, {{"id", 8}, {"staff_name", "B"}}}),
            {},
            0},
        OfferCase{"calls_null", nullptr, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
