// Message sync and rendering: the render step's rules, the sync's coalescing, the full reload, the
// greeting, and the ordering between a reload and a sync or a send.
#include <chrono>

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "ui/flows_fixture.h"
#include "ui/window_test_util.h"

namespace {

// Fixture for tests that drive the app window against a scripted server. `serve` sets what a fetch
// of "messages" is answered with, `wait_rows` lets the event loop run until the drawn list has the
// wanted length, and `rows` and `last_id` read the result back.
class SyncTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    app->_set_dock_notifier(nullptr);
  }
  std::vector<DrawnRow> rows() { return drawn_rows(app->messages_box); }
  // The answer stays in place until the next call, so one `serve` can cover several fetches, such
  // as the two reloads in FullReloadWhileDockedCountsEveryReply.
  void serve(const std::vector<Json>& messages, const std::string& mode = "ai") {
    Json list = Json::array();
    for (const Json& m : messages) list.push_back(m);
    server.set("messages", 200, {{"ok", true}, {"chat_mode", mode}, {"messages", list}});
  }
  // Events are processed while waiting, which lets results posted to the UI thread be drawn. It
  // returns at once when the count is already `n`, so it proves a change only if the list had
  // another length before.
  bool wait_rows(std::size_t n) {
    return QTest::qWaitFor([&] { return app->messages_box->rows().size() == n; }, WAIT_MS);
  }
  std::int64_t last_id() {
    // Taken for the read only: the returned id is a snapshot, which a running sync or reload may
    // already have moved on from.
    std::lock_guard<std::mutex> lock(app->_msg_lock());
    return app->_last_message_id();
  }
};

// `id` is a Json value so that cases can pass numbers, strings, null and fractions. An empty
// `created` leaves the "created_at" key out altogether instead of sending an empty string.
Json msg(Json id, const std::string& sender, const std::string& body, const std::string& created = "") {
  Json m = {{"id", id}, {"sender", sender}, {"body", body}};
  if (!created.empty()) m["created_at"] = created;
  return m;
}

// One batch for `_render_messages` on a fresh window: the state before it, the batch, and what
// must be drawn and recorded afterwards.
struct RenderCase {
  const char* name;
  // The customer's text already echoed and still waiting for its server copy; nullopt when nothing
  // is waiting.
  std::optional<std::string> pending;
  std::vector<Json> batch;
  std::vector<DrawnRow> drawn;
  // Stays 0 when no message in the batch carries a usable id.
  std::int64_t last_id;
  bool pending_after;
  int dock;  // unread count while docked
};


TEST_F(SyncTest, RenderStepRules) {
  // Without a sender the message is still drawn as an incoming one with an empty label, and counts
  // as unread.
  const Json no_sender = {{"id", 5}, {"body", "From staff"}};
  // Starts with digits on purpose. If it were read as 12, "skipped" would be drawn and the real
  // message 12 at the end of the same batch would be dropped as already known.
  const Json bad_id = {{"id", "12abc"}, {"sender", "ai"}, {"body", "skipped"}};
  const Json fraction_id = {{"id", 3.5}, {"sender", "ai"}, {"body", "skipped too"}};
  // The unread count rises for each recorded message that is not the customer's, whether or not it
  // shows a bubble: the bare "Oria:" gives 1, and two system pills plus a customer line give 2.
  // Ids of 0, null and "" all mean no id, so such messages are told apart by content. Of the four
  // "x" messages only the second repeats a triple, so three are drawn and the last id stays 0. The
  // blank in " x" counts for the key although it is not drawn.
  const std::vector<RenderCase> cases = {
      {"pending echo with blanks is taken, a second copy is drawn",
       "Hello",
       {msg(57, "customer", "  Hello "), msg(58, "customer", "Hello")},
       {{"out", "", "Hello"}},
       58,
       false,
       0},
      {"pending echo without id", "Hi", {msg(nullptr, "customer", "Hi")}, {}, 0, false, 0},
      {"pending text does not match other senders", "Hello", {msg(9, "ai", "Hello")}, {{"in", "Oria", "Hello"}}, 9, true, 1},
      {"same id twice is drawn once", std::nullopt, {msg(4, "ai", "A"), msg(4, "ai", "A again")}, {{"in", "Oria", "A"}}, 4, false, 1},
      {"content keys: same triple once, other time twice, blanks differ",
       std::nullopt,
       {msg(0, "ai", "x", "2025-01-01T10:00:00"), msg(nullptr, "ai", "x", "2025-01-01T10:00:00"),
        msg("", "ai", "x", "2025-01-01T10:01:00"), msg(0, "ai", " x", "2025-01-01T10:00:00")},
       {{"in", "Oria", "x"}, {"in", "Oria", "x"}, {"in", "Oria", "x"}},
       0,
       false,
       3},
      {"Oria prefixes are removed", std::nullopt,
       {msg(1, "support", "ORIA: oria:   Hi there"), msg(2, "ai", "Say Oria: hi")},
       {{"in", "Oria", "Hi there"}, {"in", "Oria", "Say Oria: hi"}}, 2, false, 2},
      {"a body of Oria: alone is recorded but shows nothing", std::nullopt, {msg(3, "ai", "Oria:")}, {}, 3, false, 1},
      {"system pills", std::nullopt,
       {msg(1, "expert", "Connected With Support"), msg(2, "ai", "You are now connected with an expert"),
        msg(3, "customer", "am I connected with someone?")},
       {{"system", "", "Connected With Support"}, {"system", "", "You are now connected with an expert"},
        {"out", "", "am I connected with someone?"}},
       3, false, 2},
      {"expert label, other staff without label, missing sender", std::nullopt,
       {msg(1, "expert", "Sam here"), msg(2, "billing", "Invoice"), no_sender},
       {{"in", "Expert", "Sam here"}, {"in", "", "Invoice"}, {"in", "", "From staff"}}, 5, false, 3},
      {"ids that are not whole numbers are skipped, the batch goes on", std::nullopt,
       {bad_id, msg("11", "ai", "eleven"), fraction_id, msg(12, "customer", "twelve")},
       {{"in", "Oria", "eleven"}, {"out", "", "twelve"}}, 12, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case, since the rendered set, the last id and the unread count would
    // otherwise carry over and make repeated ids such as 1 and 3 look known.
    CustomerChatApp window(AppServices{client, dialogs, opener, false});
    window._set_dock_notifier(nullptr);
    // Unread messages are counted only while docked; without this each `dock` value would have to
    // be 0.
    window._is_docked = true;
    // Only the pending text is set and no bubble is appended, so a copy taken for the echo leaves
    // no row at all. That is why the first case draws one "Hello" from two messages.
    window._pending_customer_text() = c.pending;
    // Called directly, with no fetch involved, so the results can be checked straight away.
    window._render_messages(c.batch);
    EXPECT_EQ(drawn_rows(window.messages_box), c.drawn);
    EXPECT_EQ(window._last_message_id(), c.last_id);
    EXPECT_EQ(window._pending_customer_text().has_value(), c.pending_after);
    EXPECT_EQ(window._dock->unread(), c.dock);
  }
}

TEST_F(SyncTest, KnownIdsDrawNothingAndTheSetRemembersThem) {
  app->_render_messages({msg(1, "ai", "one"), msg(2, "customer", "two")});
  EXPECT_EQ(rows().size(), 2u);
  EXPECT_EQ(app->_rendered_message_ids().count(MessageKey{std::int64_t{1}}), 1u);
  app->_render_messages({msg(1, "ai", "one"), msg(2, "customer", "two")});
  EXPECT_EQ(rows().size(), 2u);
}

// The same kind of message would count as 1 in a docked window.
TEST_F(SyncTest, NotDockedTellsTheDockNothing) {
  app->_render_messages({msg(1, "ai", "one")});
  EXPECT_EQ(app->_dock->unread(), 0);
}

TEST_F(SyncTest, SyncFetchesNewerMessagesAndDrawsThem) {
  serve({msg(1, "ai", "one"), msg(2, "expert", "two")});
  app->_sync_new_messages();
  ASSERT_TRUE(wait_rows(2));
  // Nothing has been recorded yet, so the first sync asks from 0. Once ids 1 and 2 are drawn, the
  // second one asks from 2.
  EXPECT_EQ(server.requests("messages").at(0).query.at("since_id"), "0");
  EXPECT_EQ(last_id(), 2);
  // The rows can be on screen while the sync still counts as in flight. A request made then would
  // only be queued behind it, so the flag has to clear before the next one starts.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_msg_sync_inflight().load(); }, WAIT_MS));
  serve({msg(3, "ai", "three")});
  app->_sync_new_messages();
  ASSERT_TRUE(wait_rows(3)) << server.count("messages") << " requests, " << rows().size() << " rows, last id "
                            << last_id() << ", inflight " << app->_msg_sync_inflight().load();
  EXPECT_EQ(server.requests("messages").at(1).query.at("since_id"), "2");
}

TEST_F(SyncTest, FiveRequestsWhileInFlightFoldIntoOneRerun) {
  serve({});
  server.hold("messages");
  app->_sync_new_messages();
  // The request must have reached the held server before the calls below, so that all five surely
  // fall inside the running sync.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.waiting("messages") == 1; }, WAIT_MS));
  for (int i = 0; i < 5; ++i) app->_sync_new_messages();
  // Five calls leave a single flag set, not a queue, and send nothing themselves.
  EXPECT_TRUE(app->_msg_sync_pending().load());
  EXPECT_EQ(server.count("messages"), 1u);

  QElapsedTimer since_release;
  // Started before the release, so the time measured cannot come out shorter than the pause
  // between the first answer and the rerun.
  since_release.start();
  server.release("messages");
  ASSERT_TRUE(wait_requests("messages", 2));
  EXPECT_GE(since_release.elapsed(), 100);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_msg_sync_inflight().load(); }, WAIT_MS));
  // Nothing else is queued: a third request never comes.
  EXPECT_FALSE(app->_msg_sync_pending().load());
  // Three times the 100 ms pause checked above, so a further rerun would have had time to show up.
  QTest::qWait(300);
  EXPECT_EQ(server.count("messages"), 2u);
}

TEST_F(SyncTest, FailedSyncIsSilentAndStillRunsTheQueuedRerun) {
  server.set_raw("messages", 500, R"({"ok":false,"error":"down"})");
  server.hold("messages");
  app->_sync_new_messages();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.waiting("messages") == 1; }, WAIT_MS));
  // Queued behind the held request, which is about to fail; the failure must not swallow this
  // rerun.
  app->_sync_new_messages();
  server.release("messages");
  ASSERT_TRUE(wait_requests("messages", 2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_msg_sync_inflight().load(); }, WAIT_MS));
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(SyncTest, FullReloadRedrawsAndSetsTheHighestIdEvenLower) {
  app->_render_messages({msg(500, "ai", "old")});
  ASSERT_EQ(last_id(), 500);
  // "7" as a string counts as id 7 and "x" is skipped, which leaves two rows. The last id then
  // falls from 500 to 7, where a sync would only ever raise it.
  serve({msg(3, "ai", "three"), msg("7", "customer", "seven"), msg("x", "ai", "bad id")});
  app->_load_all_messages();
  ASSERT_TRUE(QTest::qWaitFor([&] { return last_id() == 7; }, WAIT_MS));
  ASSERT_TRUE(wait_rows(2));
  EXPECT_EQ(rows()[0].text, "three");
  EXPECT_EQ(rows()[1].text, "seven");
  // The reload rebuilds the rendered set from the new list, so ids from before it are forgotten.
  EXPECT_EQ(app->_rendered_message_ids().count(MessageKey{std::int64_t{500}}), 0u);
}

TEST_F(SyncTest, FailedFullReloadChangesNothing) {
  app->_render_messages({msg(5, "ai", "kept")});
  server.set_raw("messages", 503, "{}");
  app->_load_all_messages();
  // A failed reload has to give its count back too: while the count is above zero, `_apply_synced`
  // draws nothing and puts its messages off.
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->_reloads_outstanding == 0; }, WAIT_MS));
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_EQ(last_id(), 5);
}

TEST_F(SyncTest, FailedFullReloadIsRetriedByTheNextSync) {
  // The failed reload was meant to drop a failed send's echo; the next sync must redraw instead
  // of adding to a list that still holds it.
  app->_render_messages({msg(5, "ai", "kept")});
  // Drawn on screen only; it has no server id, so no later message can replace it by id.
  app->_append_bubble("customer", "unsent echo");
  server.set_raw("messages", 503, "{}");
  app->_load_all_messages();
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->_reloads_outstanding == 0; }, WAIT_MS));
  ASSERT_EQ(rows().size(), 2u);

  serve({msg(5, "ai", "kept"), msg(6, "ai", "new")});
  app->_sync_new_messages();
  ASSERT_TRUE(QTest::qWaitFor([&] { return last_id() == 6 && app->_reloads_outstanding == 0; }, WAIT_MS));
  // Asking from 0 instead of 5 shows that the sync was turned into the full reload still owed.
  EXPECT_EQ(server.requests("messages").back().query.at("since_id"), "0");
  // Adding to the old list would have given three rows: "kept", "unsent echo" and "new".
  ASSERT_EQ(rows().size(), 2u);
  EXPECT_EQ(rows()[0].text, "kept");
  EXPECT_EQ(rows()[1].text, "new");

  // Owed only once: the sync after that asks for newer messages again.
  app->_sync_new_messages();
  // The three requests are the failed reload, its retry and this ordinary sync.
  ASSERT_TRUE(wait_requests("messages", 3));
  EXPECT_EQ(server.requests("messages").back().query.at("since_id"), "6");
}

TEST_F(SyncTest, GreetingOnlyForAnEmptyConversationInAssistantMode) {
  serve({}, "ai");
  app->_load_all_messages();
  ASSERT_TRUE(wait_rows(1));
  const DrawnRow greeting = rows().at(0);
  EXPECT_EQ(greeting.kind, "in");
  EXPECT_EQ(greeting.label, "Oria");
  EXPECT_EQ(greeting.text,
            "Hello! I'm Oria from Norvane Velto support. May I know your name, mobile number, and role "
            "(owner/accountant)? Ask me anything about Veltora UAE — VAT, e-invoicing, or daily usage.");
  // Not recorded, so a conversation that then arrives is drawn beside it.
  EXPECT_TRUE(app->_rendered_message_ids().empty());

  serve({}, "human");
  app->_load_all_messages();
  // The greeting from the first reload is still drawn, so this waits for the second reload to
  // clear it and add none.
  ASSERT_TRUE(wait_rows(0));
}

TEST_F(SyncTest, FullReloadWhileDockedCountsEveryReply) {
  app->_is_docked = true;
  serve({msg(1, "ai", "a"), msg(2, "customer", "b"), msg(3, "expert", "c")});
  app->_load_all_messages();
  ASSERT_TRUE(wait_rows(3));
  app->_load_all_messages();
  // Two replies, ids 1 and 3, counted once by each of the two reloads; the customer's own message
  // adds nothing. Ids seen in the first reload do not lower the count of the second.
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->_dock->unread() == 4; }, WAIT_MS));
}

TEST_F(SyncTest, SyncApplyDuringAReloadIsFetchedAgainAfterIt) {
  // The reload's list was fetched before message 3 existed; the sync's apply step, which has it,
  // lands before the reload's show step.
  app->_reloads_outstanding = 1;
  // The reload is acted out by hand: one outstanding and a new generation number, as if its fetch
  // were still running. This fixes the order of the two steps, which real threads would leave to
  // chance.
  const std::uint64_t gen = ++app->_reload_started_gen;
  app->_apply_synced({msg(3, "ai", "newest")});
  EXPECT_TRUE(rows().empty());
  // The synced messages are not kept for later. The flag only notes that a new sync is due once
  // the reload has been shown.
  EXPECT_TRUE(app->_sync_after_reload);

  serve({msg(3, "ai", "newest")});
  app->_show_reloaded(gen, {msg(1, "customer", "q"), msg(2, "ai", "a")});
  // Checked before the event loop runs again, so message 3 cannot have been drawn yet. The
  // follow-up sync then asks from 2 and brings it in.
  EXPECT_EQ(last_id(), 2);
  ASSERT_TRUE(wait_rows(3));
  EXPECT_EQ(rows().back().text, "newest");
  EXPECT_EQ(server.requests("messages").back().query.at("since_id"), "2");
}

TEST_F(SyncTest, AnOlderReloadAnsweringLastDoesNotDrawOverANewerOne) {
  app->_reloads_outstanding = 2;
  const std::uint64_t first = ++app->_reload_started_gen;
  const std::uint64_t second = ++app->_reload_started_gen;
  app->_show_reloaded(second, {msg(1, "ai", "a"), msg(2, "ai", "b")});
  // This one carries the lower generation and is ignored, so the list does not shrink to one row.
  // It must still lower the outstanding count, which ends at 0 after both calls.
  app->_show_reloaded(first, {msg(1, "ai", "a")});
  EXPECT_EQ(rows().size(), 2u);
  EXPECT_EQ(last_id(), 2);
  EXPECT_EQ(app->_reloads_outstanding, 0);
}

TEST_F(SyncTest, ReloadDuringASendKeepsTheEchoInView) {
  // The server's copy is in the list: it is drawn (the echo went with the cleared list).
  app->_pending_customer_text() = "Is VAT due?";
  app->_append_bubble("customer", "Is VAT due?", std::nullopt, std::nullopt, std::nullopt, false);
  const std::uint64_t g1 = ++app->_reload_started_gen;
  app->_reloads_outstanding = 1;
  app->_show_reloaded(g1, {msg(1, "ai", "hello"), msg(2, "customer", "Is VAT due?")});
  EXPECT_EQ(rows(), (std::vector<DrawnRow>{{"in", "Oria", "hello"}, {"out", "", "Is VAT due?"}}));
  EXPECT_FALSE(app->_pending_customer_text().has_value());

  // Not in the list yet: the echo is drawn again at the end and stays pending.
  app->_pending_customer_text() = "And corporate tax?";
  // A further generation is needed here, because `_show_reloaded` passes over a reload older than
  // one already shown.
  const std::uint64_t g2 = ++app->_reload_started_gen;
  app->_reloads_outstanding = 1;
  app->_show_reloaded(g2, {msg(1, "ai", "hello")});
  EXPECT_EQ(rows(), (std::vector<DrawnRow>{{"in", "Oria", "hello"}, {"out", "", "And corporate tax?"}}));
  ASSERT_TRUE(app->_pending_customer_text().has_value());
  // Its server copy then arrives by sync and is not drawn twice.
  app->_render_messages({msg(3, "customer", "And corporate tax?")});
  // The copy adds no row, yet its id is recorded, so the next sync asks from 3.
  EXPECT_EQ(rows().size(), 2u);
  EXPECT_EQ(last_id(), 3);
}

// The same question asked again while a reload runs: the stored earlier copy is an old message,
// not the new one's server copy, so the new echo stays and stays pending.
TEST_F(SyncTest, PendingEchoMatchesOnlyMessagesNewerThanTheSendsStart) {
  app->_pending_customer_text() = "Is VAT due?";
  // The 2 equals the newest id in the list below. Message 1 has the same text but is not above 2,
  // so it cannot be the copy of this send; message 3 is, and can.
  app->_sending() = CustomerChatApp::OutgoingText{"Is VAT due?", "key", 2, false, {}, {}};
  const std::uint64_t g = ++app->_reload_started_gen;
  app->_reloads_outstanding = 1;
  app->_show_reloaded(g, {msg(1, "customer", "Is VAT due?"), msg(2, "ai", "Yes, quarterly.")});
  EXPECT_EQ(rows(), (std::vector<DrawnRow>{{"out", "", "Is VAT due?"},
                                           {"in", "Oria", "Yes, quarterly."},
                                           {"out", "", "Is VAT due?"}}));
  ASSERT_TRUE(app->_pending_customer_text().has_value());
  // The new copy, when it comes, is taken for the echo.
  app->_render_messages({msg(3, "customer", "Is VAT due?")});
  // The count stays at three because the echo already on screen stands for message 3.
  EXPECT_EQ(rows().size(), 3u);
  EXPECT_FALSE(app->_pending_customer_text().has_value());
  EXPECT_EQ(last_id(), 3);
}

TEST_F(SyncTest, ClearingEmptiesTheListButKeepsTheRenderedSet) {
  app->_render_messages({msg(1, "ai", "a")});
  app->_clear_messages_ui();
  EXPECT_TRUE(app->messages_box->rows().empty());
  // Rendering message 1 again after this call alone would draw nothing, since its id is still
  // known. Code that wants a redraw has to reset the set as well.
  EXPECT_EQ(app->_rendered_message_ids().size(), 1u);
}

}  // namespace
