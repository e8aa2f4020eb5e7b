// One session's call desk against a real server on 127.0.0.1: offers the server stops listing are
// missed, an answer to an offer reaches only the session it was for, the call info falls back to
// the configured numbers, and a hang-up keeps its session's token.
#include <string>
#include <vector>

#include <QSignalSpy>

#include "session/call_desk.h"
#include "session/poll_loop.h"
#include "session/session_fixture.h"

namespace {

using namespace session_test;

Json offer(std::int64_t id, const std::string& caller) {
  return {{"id", id}, {"staff_name", caller}};
}

Json listing(const std::vector<Json>& calls) { return {{"ok", true}, {"calls", calls}}; }

std::string shown(const CallDesk& desk) {
  return desk.current_offer() ? json_util::get_text(*desk.current_offer(), "staff_name")
                              : std::string();
}

// What the desk told the window, in order.
struct Heard {
  std::vector<std::string> missed;
  std::vector<std::string> ready;     // "peer #id (failure title)"
  std::vector<std::string> warnings;  // "title: text"
  explicit Heard(CallDesk& desk) {
    QObject::connect(&desk, &CallDesk::callMissed,
                     [this](const std::string& c) { missed.push_back(c); });
    QObject::connect(&desk, &CallDesk::callReady,
                     [this](const std::string& peer, const Json& id, const std::string& title) {
                       ready.push_back(peer + " #" + id.dump() + " (" + title + ")");
                     });
    QObject::connect(&desk, &CallDesk::warning,
                     [this](const std::string& title, const std::string& text) {
                       warnings.push_back(title + ": " + text);
                     });
  }
};

using CallDeskTest = SessionTest;

// Two offers are listed; on the next tick the server lists only some of them. Those it dropped
// stopped ringing: missed (the waiting ones first, then the one shown), and nothing is sent.
TEST_F(CallDeskTest, OffersTheServerStopsListingAreMissed) {
  struct Row {
    const char* name;
    std::vector<Json> still_listed;
    std::vector<std::string> missed;
    std::string shown_after;
    std::size_t waiting_after;
  };
  const std::vector<Row> rows = {
      {"both still listed", {offer(5, "Ann"), offer(7, "Bob")}, {}, "Ann", 1},
      {"the one shown gone", {offer(7, "Bob")}, {"Ann"}, "Bob", 0},
      {"a waiting one gone", {offer(5, "Ann")}, {"Bob"}, "Ann", 0},
      {"both gone", {}, {"Bob", "Ann"}, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QPointer<SupportSession> s = start_session(1);
    CallDesk& desk = *s->calls();
    PollLoop& loop = *s->poll_loop();
    Heard heard(desk);
    server.queue("incoming-calls", 200, listing({offer(5, "Ann"), offer(7, "Bob")}));
    server.queue("incoming-calls", 200, listing(row.still_listed));
    loop.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loop.tick_running(); }, WAIT_MS));
    ASSERT_EQ(shown(desk), "Ann");
    loop.tick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loop.tick_running(); }, WAIT_MS));
    EXPECT_EQ(heard.missed, row.missed);
    EXPECT_EQ(shown(desk), row.shown_after);
    EXPECT_EQ(desk.waiting_offers().size(), row.waiting_after);
    // The second check asked from just below the offer that was ringing.
    EXPECT_EQ(server.requests("incoming-calls").back().query.at("since_id"), "4");
    EXPECT_EQ(server.count("call-respond"), 0u);
    s->end();
    drain();
  }
}

// The customer answers the offer shown; the server's answer to an acceptance is let through
// while still signed in, or after signing out (then it changes nothing).
TEST_F(CallDeskTest, AnAnswerReachesOnlyTheSessionItWasFor) {
  struct Row {
    const char* name;
    bool accept;
    int status;  // of call-respond
    bool end_first;
    std::vector<std::string> ready, missed, warnings;
  };
  const std::vector<Row> rows = {
      {"accepted", true, 200, false, {"Ann #5 (Incoming App Call)"}, {}, {}},
      {"accepted, signed out before the answer", true, 200, true, {}, {}, {}},
      {"acceptance refused: the offer ended",
       true,
       409,
       false,
       {},
       {"Ann"},
       {"Incoming App Call: Call ended"}},
      {"refused, signed out before the answer", true, 409, true, {}, {}, {}},
      {"declined", false, 200, false, {}, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.set(
        "call-respond", row.status,
        row.status == 200 ? Json{{"ok", true}} : Json{{"ok", false}, {"error", "Call ended"}});
    const std::size_t responds = server.count("call-respond");
    HeldResults held;
    QPointer<SupportSession> s = start_session(1);
    CallDesk& desk = *s->calls();
    Heard heard(desk);
    desk.offer(offer(5, "Ann"));
    desk.offer(offer(7, "Bob"));
    desk.answer(row.accept);
    if (row.accept) {
      ASSERT_TRUE(held.wait(1));
      EXPECT_EQ(shown(desk), "Ann");  // until the server has answered
      if (row.end_first) s->end();
      held.release(0);
    }
    drain();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.count("call-respond") == responds + 1; }, WAIT_MS));
    const Json sent = server.requests("call-respond").back().json();
    EXPECT_EQ(sent, Json({{"call_id", 5}, {"action", row.accept ? "accept" : "decline"}}));
    if (row.end_first) {
      EXPECT_TRUE(s.isNull());
    } else {
      ASSERT_FALSE(s.isNull());
      EXPECT_EQ(shown(desk), "Bob");
      s->end();
    }
    EXPECT_EQ(heard.ready, row.ready);
    EXPECT_EQ(heard.missed, row.missed);
    EXPECT_EQ(heard.warnings, row.warnings);
    drain();
  }
}

// Once the server takes an acceptance it stops listing the offer, so a poll answered before the
// acceptance's own answer arrives no longer lists it. That answer decides what became of the offer:
// the poll does not make it a missed call, and the offer waiting behind it is shown next, whatever
// came back first.
TEST_F(CallDeskTest, AnAcceptanceOutrunByThePollDecidesItsOffer) {
  struct Row {
    const char* name;
    int status;  // of call-respond
    bool poll_first;
    std::vector<std::string> ready, missed;
  };
  const std::vector<Row> rows = {
      {"accepted, the poll's answer first", 200, true, {"Ann #5 (Incoming App Call)"}, {}},
      {"accepted, its own answer first", 200, false, {"Ann #5 (Incoming App Call)"}, {}},
      {"ended, the poll's answer first", 409, true, {}, {"Ann"}},
      {"ended, its own answer first", 409, false, {}, {"Ann"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.set(
        "call-respond", row.status,
        row.status == 200 ? Json{{"ok", true}} : Json{{"ok", false}, {"error", "Call ended"}});
    server.queue("incoming-calls", 200, listing({offer(5, "Ann"), offer(7, "Bob")}));
    server.set("incoming-calls", 200, listing({offer(7, "Bob")}));
    HeldResults held;
    QPointer<SupportSession> s = start_session(1);
    CallDesk& desk = *s->calls();
    PollLoop& loop = *s->poll_loop();
    Heard heard(desk);
    loop.start();
    ASSERT_TRUE(held.wait(1));
    held.release(0);
    ASSERT_EQ(shown(desk), "Ann");
    desk.answer(true);
    ASSERT_TRUE(held.wait(2));  // the acceptance's answer
    loop.tick();
    ASSERT_TRUE(held.wait(3));  // the poll's, without Ann
    held.release(row.poll_first ? 2 : 1);
    held.release(row.poll_first ? 1 : 2);
    EXPECT_EQ(heard.ready, row.ready);
    EXPECT_EQ(heard.missed, row.missed);
    EXPECT_EQ(heard.warnings.size(), row.status == 200 ? 0u : 1u);
    EXPECT_EQ(shown(desk), "Bob");
    EXPECT_TRUE(desk.waiting_offers().empty());
    s->end();
    drain();
  }
}

// The call info is the server's when it answers, the configured numbers when it fails; an answer
// for a session that has ended tells nobody.
TEST_F(CallDeskTest, CallInfoComesToItsSessionOrFallsBackToTheSettings) {
  struct Row {
    const char* name;
    bool answers;
    bool end_first;
    std::string number;  // what the call button dials then
  };
  const std::vector<Row> rows = {
      {"the server's numbers", true, false, "04 555 0101"},
      {"the server fails: the configured numbers", false, false, "800 83586"},
      {"signed out before it came", true, true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.answers) {
      server.set("call-info", 200,
                 {{"ok", true}, {"sales_phone", "04 555 0101"}, {"support_phone", "04 555 0102"}});
    } else {
      server.set_raw("call-info", 500, "<html>down</html>");
    }
    HeldResults held;
    QPointer<SupportSession> s = start_session(1);
    CallDesk& desk = *s->calls();
    QSignalSpy changed(&desk, &CallDesk::callInfoChanged);
    EXPECT_EQ(desk.call_number(), "800 83586");  // until it comes: the settings
    desk.load_call_info();
    ASSERT_TRUE(held.wait(1));
    if (row.end_first) s->end();
    held.release(0);
    drain();
    if (row.end_first) {
      EXPECT_TRUE(s.isNull());
      continue;
    }
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(desk.call_number(), row.number);
    ASSERT_TRUE(desk.call_info().has_value());
    EXPECT_EQ(json_util::get_text(*desk.call_info(), "support_phone"),
              row.answers ? "04 555 0102" : "800 83586");
    s->end();
    drain();
  }
}

// A call hung up after its session ended (and another customer signed in) is ended with that
// session's token; the window's count of requests under way sees it through.
TEST_F(CallDeskTest, AHangUpAfterTheSessionEndedKeepsItsToken) {
  server.set("end-call", 200, {{"ok", true}});
  QPointer<SupportSession> amira = start_session(1);
  const auto client = amira->client();
  amira->end();
  drain();
  QPointer<SupportSession> omar = start_session(2);
  auto pending = std::make_shared<PendingCallRequests>();
  CallDesk::send_call_request(client, pending, Json("12"), "end");
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.count("end-call") == 1; }, WAIT_MS));
  pending->wait(WAIT_MS);
  EXPECT_EQ(pending->count, 0);
  const auto request = server.requests("end-call").back();
  EXPECT_EQ(request.header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(request.json(), Json({{"call_id", 12}}));
}

}  // namespace
