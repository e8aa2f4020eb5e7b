// A huge answer is taken in steps: the render step applies and draws it in slices from the event
// loop, and the ordering rules hold across the slices (a sync, a note, a newer reload, a session
// that ends). Order of events only; the time it takes is the benchmarks' business.
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include "ui/chat/render_job.h"
#include "ui/flows_fixture.h"
#include "ui/window_test_util.h"

namespace {

// Large enough that no machine applies and draws it inside one slice. (Not HUGE: a macro of
// the Windows C runtime's math.h.)
constexpr int HUGE_ANSWER = 60'000;

Json msg(std::int64_t id, const std::string& sender, const std::string& body) {
  return {{"id", id}, {"sender", sender}, {"body", body}, {"created_at", "2024-03-05T14:07:00Z"}};
}

std::vector<Json> huge_answer(int n = HUGE_ANSWER) {
  std::vector<Json> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) out.push_back(msg(i, i % 2 ? "ai" : "customer", "Message " + std::to_string(i)));
  return out;
}

class RenderSlicesTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    app->_set_dock_notifier(nullptr);
    sign_in();
    if (!app->chat_screen_built()) app->_build_chat();
  }
  // Starts a full reload's show step, as the reload worker's post-back does.
  void show(const std::vector<Json>& messages) {
    app->_reloads_outstanding += 1;
    app->_show_reloaded(++app->_reload_started_gen, messages);
  }
  bool wait_drawn() { return QTest::qWaitFor([&] { return !app->_render_job; }, WAIT_MS); }
  const std::vector<conversation_data::Entry>& entries() { return app->_conversation()->entries(); }
};

TEST_F(RenderSlicesTest, AHugeAnswerIsTakenInStepsWithTheEventLoopRunningBetween) {
  std::vector<std::string> events;
  QTimer tick;
  tick.setInterval(0);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (app->_render_job) events.push_back(app->_render_job->drawing ? "tick while drawing" : "tick while applying");
  });
  tick.start();
  show(huge_answer());
  events.push_back("show step returned");
  // The show step returns with the batch only begun: no row is drawn yet, not all entries are in.
  ASSERT_TRUE(app->_render_job);
  EXPECT_LT(entries().size(), static_cast<std::size_t>(HUGE_ANSWER));
  ASSERT_TRUE(wait_drawn());
  events.push_back("drawn");
  tick.stop();

  // Timers ran between the slices of both parts, in order: applying, then drawing, then done.
  const auto first = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
  const auto applying = first("tick while applying"), drawing = first("tick while drawing");
  ASSERT_LT(applying, static_cast<long>(events.size())) << "no timer ran while the batch was applied";
  ASSERT_LT(drawing, static_cast<long>(events.size())) << "no timer ran while the entries were drawn";
  EXPECT_EQ(events.front(), "show step returned");
  EXPECT_LT(applying, drawing);
  EXPECT_EQ(events.back(), "drawn");

  // Everything arrived, in order, and the list holds the newest rows.
  ASSERT_EQ(entries().size(), static_cast<std::size_t>(HUGE_ANSWER));
  EXPECT_EQ(entries().front().body, "Message 1");
  EXPECT_EQ(entries().back().body, "Message " + std::to_string(HUGE_ANSWER));
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->messages_box->rows_waiting() == 0; }, WAIT_MS));
  const auto rows = drawn_rows(app->messages_box);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(app->messages_box->window_rows()));
  EXPECT_EQ(rows.back().text, "Message " + std::to_string(HUGE_ANSWER));
  EXPECT_TRUE(app->_conversation()->entries().size() == static_cast<std::size_t>(HUGE_ANSWER));
  std::lock_guard<std::mutex> lock(app->_msg_lock());
  EXPECT_EQ(app->_last_message_id(), HUGE_ANSWER);
  EXPECT_EQ(app->_rendered_message_ids().size(), static_cast<std::size_t>(HUGE_ANSWER));
}

TEST_F(RenderSlicesTest, ARedrawInSlicesTakesBackTheRowsOfUnchangedMessages) {
  const std::vector<Json> answer = huge_answer();
  show(answer);
  ASSERT_TRUE(wait_drawn());
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->messages_box->rows_waiting() == 0; }, WAIT_MS));
  const auto before = app->messages_box->rows();
  ASSERT_FALSE(before.empty());
  const QPointer<QWidget> newest(before.back()), oldest(before.front());

  show(answer);
  ASSERT_TRUE(app->_render_job);
  ASSERT_TRUE(wait_drawn());
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->messages_box->rows_waiting() == 0; }, WAIT_MS));
  // The event loop ran between the slices, and the rows the clear left waited for them.
  const auto after = app->messages_box->rows();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_FALSE(newest.isNull());
  EXPECT_EQ(after.back(), newest.data());
  EXPECT_EQ(after.front(), oldest.data());
}

TEST_F(RenderSlicesTest, ASyncAnsweringMeanwhileIsFetchedAgainAfterTheLastRow) {
  show(huge_answer());
  ASSERT_TRUE(app->_render_job);
  const std::size_t before = server.count("messages");
  server.set("messages", 200, {{"ok", true}, {"messages", {msg(HUGE_ANSWER + 1, "ai", "newest")}}});
  app->_apply_synced({msg(HUGE_ANSWER + 1, "ai", "newest")});
  // Not drawn into the middle of the reload: asked for again once the reload is drawn.
  EXPECT_EQ(entries().size() < static_cast<std::size_t>(HUGE_ANSWER), true);
  EXPECT_EQ(server.count("messages"), before);
  ASSERT_TRUE(wait_drawn());
  ASSERT_TRUE(QTest::qWaitFor([&] { return entries().size() == static_cast<std::size_t>(HUGE_ANSWER) + 1; }, WAIT_MS));
  EXPECT_EQ(server.requests("messages").back().query.at("since_id"), std::to_string(HUGE_ANSWER));
  EXPECT_EQ(entries().back().body, "newest");
  EXPECT_EQ(entries()[HUGE_ANSWER - 1].body, "Message " + std::to_string(HUGE_ANSWER));
}

TEST_F(RenderSlicesTest, ANoteOrAnEchoMeanwhileComesAfterTheReloadsRows) {
  show(huge_answer());
  ASSERT_TRUE(app->_render_job);
  app->_append_system_note("Your message was delivered.");
  // The rest of the reload was taken first, at once.
  EXPECT_FALSE(app->_render_job);
  ASSERT_EQ(entries().size(), static_cast<std::size_t>(HUGE_ANSWER) + 1);
  EXPECT_EQ(entries().back().body, "Your message was delivered.");
  EXPECT_EQ(entries()[HUGE_ANSWER - 1].body, "Message " + std::to_string(HUGE_ANSWER));

  show(huge_answer());
  ASSERT_TRUE(app->_render_job);
  app->_append_bubble("customer", "One more question", std::nullopt, std::nullopt, std::nullopt, false);
  EXPECT_FALSE(app->_render_job);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->messages_box->rows_waiting() == 0; }, WAIT_MS));
  const auto rows = drawn_rows(app->messages_box);
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows.back().text, "One more question");
  // The note is kept through the reload, after the message it followed.
  EXPECT_EQ(rows[rows.size() - 2].text, "Your message was delivered.");
}

TEST_F(RenderSlicesTest, ANewerReloadMeanwhileWinsAndTheOlderDrawsNothingMore) {
  show(huge_answer());
  ASSERT_TRUE(app->_render_job);
  show({msg(1, "ai", "only this"), msg(2, "customer", "and this")});
  ASSERT_TRUE(wait_drawn());
  QTest::qWait(50);  // any slice the older one had queued has had its turn
  ASSERT_EQ(entries().size(), 2u);
  EXPECT_EQ(entries()[0].body, "only this");
  const auto rows = drawn_rows(app->messages_box);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].text, "and this");
}

TEST_F(RenderSlicesTest, AnEndedSessionsRestIsDropped) {
  show(huge_answer());
  ASSERT_TRUE(app->_render_job);
  app->_close_session();
  QTest::qWait(50);
  EXPECT_FALSE(app->_render_job);
  EXPECT_TRUE(entries().empty());
  EXPECT_TRUE(drawn_rows(app->messages_box).empty());
  // The next session's answers are not held back by the old one's work.
  sign_in();
  server.set("messages", 200, {{"ok", true}, {"messages", {msg(7, "ai", "fresh session")}}});
  app->_apply_synced({msg(7, "ai", "fresh session")});
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].body, "fresh session");
}

}  // namespace
