// The conversation as data: which fetched messages are new, what a full reload keeps, how a send's
// echo meets the server's copy, where the chat's own notes go, and what an expert reply is called.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "session/conversation.h"
#include "session/conversation_model.h"

namespace {

using conversation_data::Applied;
using conversation_data::Entry;
using conversation_data::Kind;
using conversation_data::Sends;

// Builds one message as the server sends it. A null id leaves the key out altogether rather than
// storing a null, and that is how the cases without ids are made. The id is a Json and not a
// number so that a row can also pass text, such as "7" or "x1".
Json msg(Json id, const std::string& sender, const std::string& body,
         const std::string& at = "2026-12-31T10:00:00") {
  Json m = {{"sender", sender}, {"body", body}, {"created_at", at}};
  if (!id.is_null()) m["id"] = id;
  return m;
}

// Applied holds positions in entries(), not the entries themselves, so they must be looked up
// before the conversation changes again. Both at() calls throw on a bad index, which fails the
// test instead of reading past the end.
const Entry& drawn(const Conversation& c, const Applied& a, std::size_t i) {
  return c.entries().at(a.drawn.at(i).entry);
}

std::vector<std::string> bodies(const Conversation& c, const Applied& a) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < a.drawn.size(); ++i) out.push_back(drawn(c, a, i).body);
  return out;
}

// Copies the highest id out under the state's own lock. The guard is declared after the state, so
// it unlocks before the local handle goes.
std::int64_t last_id(const Conversation& c) {
  auto state = c.sync_state();
  std::lock_guard<std::mutex> lock(state->lock);
  return state->last_message_id;
}

// Runs the two steps of a full reload in their order. The sends come by value: what apply clears
// in them, such as undelivered_text, is lost to the caller, while pending_text is a pointer and
// still reaches the caller's own optional.
Applied reload(Conversation& c, const std::vector<Json>& list, Sends sends = {},
               const std::string& expert = "Expert") {
  c.begin_reload(list);
  return c.apply(list, true, sends, expert);
}

// A sync after a first full reload of `shown`: what it draws, and what it leaves.
struct SyncCase {
  // Also becomes the test's name in gtest, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  std::vector<Json> shown;
  std::vector<Json> batch;
  std::optional<std::string> pending;  // the send under way
  // The id the send was made after. A customer message with the same text is its copy only if its
  // id is higher: with 1, message 2 is the copy; with 5, message 3 is an earlier question and is
  // drawn.
  std::int64_t pending_since = 0;
  std::optional<std::pair<std::string, std::int64_t>> awaited;  // an accepted send without id
  std::vector<std::string> drawn;
  // Messages that are taken as a copy and not drawn still count here; it stays 0 if no message had
  // a usable id.
  std::int64_t last_id;
  // False as well for the rows that had no send under way to begin with.
  bool pending_left;
};

class SyncRules : public ::testing::TestWithParam<SyncCase> {};

TEST_P(SyncRules, DrawsOnlyWhatIsNew) {
  const SyncCase& row = GetParam();
  Conversation c;
  reload(c, row.shown);
  // Has to come after the reload, because a reload ends the wait for a copy.
  if (row.awaited) c.await_copy(row.awaited->first, row.awaited->second);
  // The row is const, and apply clears the text through the pointer, so it works on a copy.
  std::optional<std::string> pending = row.pending;
  Sends sends;
  sends.pending_text = &pending;
  sends.pending_since = row.pending_since;
  const Applied a = c.apply(row.batch, false, sends, "Expert");
  EXPECT_EQ(bodies(c, a), row.drawn);
  EXPECT_EQ(last_id(c), row.last_id);
  EXPECT_EQ(pending.has_value(), row.pending_left);
  // Nothing is kept out of sight: a message taken as a copy, already known or skipped for its id
  // leaves no entry behind.
  EXPECT_EQ(c.entries().size(), row.shown.size() + row.drawn.size());
}

// In PendingEchoTakenOnce, message 2 matches "hello" despite its spaces and uses the send up, so
// message 3 with the same text is drawn. In NoIdByContent the two records differ only in their
// time, and that is enough to make the second one new. An awaited copy may also come without an
// id, as in AcceptedWithoutIdCopyWithoutId.
INSTANTIATE_TEST_SUITE_P(
    Conversation, SyncRules,
    ::testing::Values(
        SyncCase{"KnownIdsOnce",
                 {msg(1, "ai", "a")},
                 {msg(1, "ai", "a"), msg(2, "ai", "b")},
                 {},
                 0,
                 {},
                 {"b"},
                 2,
                 false},
        SyncCase{"IdAsText", {}, {msg("7", "ai", "seven")}, {}, 0, {}, {"seven"}, 7, false},
        SyncCase{"UnusableIdSkipsOnlyThatRecord",
                 {},
                 {msg("x1", "ai", "bad"), msg(4, "ai", "ok")},
                 {},
                 0,
                 {},
                 {"ok"},
                 4,
                 false},
        SyncCase{"NoIdByContent",
                 {msg(nullptr, "staff", "x", "t1")},
                 {msg(nullptr, "staff", "x", "t1"), msg(nullptr, "staff", "x", "t2")},
                 {},
                 0,
                 {},
                 {"x"},
                 0,
                 false},
        SyncCase{"PendingEchoTakenOnce",
                 {msg(1, "ai", "hi")},
                 {msg(2, "customer", "  hello "), msg(3, "customer", "hello")},
                 std::string("hello"),
                 1,
                 {},
                 {"hello"},
                 3,
                 false},
        SyncCase{"OlderSameTextIsAnEarlierQuestion",
                 {},
                 {msg(3, "customer", "hello")},
                 std::string("hello"),
                 5,
                 {},
                 {"hello"},
                 3,
                 true},
        SyncCase{"AcceptedWithoutIdCopyTakenByText",
                 {msg(1, "ai", "hi")},
                 {msg(2, "customer", "hello"), msg(3, "ai", "reply")},
                 {},
                 0,
                 std::make_pair(std::string("hello"), std::int64_t{1}),
                 {"reply"},
                 3,
                 false},
        SyncCase{"AcceptedWithoutIdCopyWithoutId",
                 {},
                 {msg(nullptr, "customer", "hello")},
                 {},
                 0,
                 std::make_pair(std::string("hello"), std::int64_t{0}),
                 {},
                 0,
                 false},
        SyncCase{"AcceptedWithoutIdOlderMessageStillShows",
                 {},
                 {msg(4, "customer", "hello")},
                 {},
                 0,
                 std::make_pair(std::string("hello"), std::int64_t{5}),
                 {"hello"},
                 4,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Conversation, AwaitedCopyIsTakenOnlyOnce) {
  Conversation c;
  c.await_copy("hello", 0);
  Sends sends;
  // The result is dropped: this call is here to use up the wait, which message 2 does.
  c.apply({msg(2, "customer", "hello")}, false, sends, "Expert");
  // The customer asks the same again, from another device: it shows.
  EXPECT_EQ(bodies(c, c.apply({msg(5, "customer", "hello")}, false, sends, "Expert")),
            std::vector<std::string>{"hello"});
}

TEST(Conversation, FullReloadStartsAgainFromTheList) {
  Conversation c;
  reload(c, {msg(1, "ai", "a"), msg(9, "ai", "b")});
  EXPECT_EQ(last_id(c), 9);
  // The server's list shrank: the highest id goes down, and everything is drawn anew.
  std::optional<std::string> pending = std::string("hello");
  Sends sends;
  sends.pending_text = &pending;
  // The pointer inside the copied sends still leads to the local pending, so the clearing shows
  // below.
  const Applied a = reload(c, {msg(1, "ai", "a"), msg(4, "customer", "hello")}, sends);
  EXPECT_EQ(bodies(c, a),
            (std::vector<std::string>{"a", "hello"}));  // the echo went: its copy shows
  // The send is settled although its copy is drawn; in a sync the copy would settle it and stay
  // out of the drawn list.
  EXPECT_FALSE(pending);
  EXPECT_EQ(last_id(c), 4);
  EXPECT_EQ(c.entries().size(), 2u);
  // A reload also ends the wait for a copy: it draws the copy itself.
  c.await_copy("again", 4);
  // Id 5 is above the awaited 4, so a sync would have taken this message without drawing it.
  EXPECT_EQ(bodies(c, reload(c, {msg(5, "customer", "again")})), std::vector<std::string>{"again"});
}

TEST(Conversation, UndeliveredSendStoredAfterAll) {
  for (const bool full_reload : {false, true}) {
    SCOPED_TRACE(full_reload);
    Conversation c;
    // The last initializer is not_delivered, so the echo starts out marked as failed.
    c.append(Entry{Kind::Local, 0, "customer", "hello", {}, {}, {}, {}, true});
    Sends sends;
    sends.undelivered_text = "hello";
    // Message 4 lies above this id, so it can be the stored copy of the failed send.
    sends.undelivered_since = 3;
    sends.undelivered_echo_on_screen = true;
    // The two steps are called here directly because the test reads undelivered_text back from its
    // own sends, which the reload helper would only have changed in a copy.
    if (full_reload) c.begin_reload({msg(4, "customer", "hello")});
    const Applied a = c.apply({msg(4, "customer", "hello")}, full_reload, sends, "Expert");
    EXPECT_TRUE(a.undelivered_stored);
    EXPECT_FALSE(sends.undelivered_text);
    // In a sync the marked echo stands for it and is delivered; a reload cleared it and draws the
    // copy.
    EXPECT_EQ(a.echo_kept, !full_reload);
    EXPECT_EQ(a.drawn.size(), full_reload ? 1u : 0u);
    // The first entry is the kept echo after a sync and the drawn copy after a reload; neither may
    // still read as failed.
    EXPECT_FALSE(c.entries().front().not_delivered);
  }
}

TEST(Conversation, NotesFollowTheMessageTheyCameAfterThroughReloads) {
  Conversation c;
  reload(c, {msg(1, "ai", "a"), msg(2, "customer", "b")});
  // The note is tied to message 2, the last one at this moment, and not to its own time.
  c.add_note("📞 Call with Sara · 2:05", "2027-01-01T09:00:00");
  Sends sends;
  c.apply({msg(3, "ai", "c")}, false, sends, "Expert");
  c.add_note("Missed call from Sara", "2027-01-01T09:30:00");
  ASSERT_EQ(c.entries().size(), 5u);
  EXPECT_EQ(c.entries()[2].kind, Kind::Note);

  // Message 4 is new in this list, yet the second note stays before it, since it was added after
  // message 3.
  const Applied a =
      reload(c, {msg(1, "ai", "a"), msg(2, "customer", "b"), msg(3, "ai", "c"), msg(4, "ai", "d")});
  EXPECT_EQ(bodies(c, a), (std::vector<std::string>{"a", "b", "📞 Call with Sara · 2:05", "c",
                                                    "Missed call from Sara", "d"}));
  EXPECT_EQ(drawn(c, a, 2).created_at, "2027-01-01T09:00:00");  // its own time, not the message's
  EXPECT_FALSE(a.drawn[2].incoming);
  // Four messages and two notes: the reload puts the notes back once and does not double them.
  EXPECT_EQ(c.entries().size(), 6u);
  // A conversation without ids (or an empty one) still keeps them, at the end.
  EXPECT_EQ(bodies(c, reload(c, {})),
            (std::vector<std::string>{"📞 Call with Sara · 2:05", "Missed call from Sara"}));
}

TEST(Conversation, ExpertRepliesKeepTheNameTheyArrivedWith) {
  Conversation c;
  Sends sends;
  reload(c, {msg(1, "expert", "old one")}, sends, "Expert");
  // The last argument names only the expert replies that are new in this call, and the one without
  // an id is remembered too.
  c.apply({msg(2, "expert", "I'm Sara"), msg(nullptr, "expert", "no id")}, false, sends,
          "Sara Khan");
  const Applied a = reload(c,
                           {msg(1, "expert", "old one"), msg(2, "expert", "I'm Sara"),
                            msg(nullptr, "expert", "no id"), msg(3, "expert", "I'm Daniel")},
                           sends, "Daniel Brooks");
  std::vector<std::string> names;
  for (std::size_t i = 0; i < a.drawn.size(); ++i)
    names.push_back(drawn(c, a, i).expert_name.value_or("-"));
  // Only message 3 takes the name given to the reload. A lost name would show here as "-".
  EXPECT_EQ(names, (std::vector<std::string>{"Expert", "Sara Khan", "Sara Khan", "Daniel Brooks"}));
}

TEST(Conversation, ClearForgetsEverythingOfTheSession) {
  Conversation c;
  Sends sends;
  reload(c, {msg(5, "expert", "hi")}, sends, "Sara Khan");
  c.add_note("Missed call from Sara", "2027-01-01T09:30:00");
  c.clear();
  EXPECT_TRUE(c.entries().empty());
  EXPECT_TRUE(c.notes().notes().empty());
  EXPECT_EQ(last_id(c), 0);
  // The same id in the next customer's conversation is theirs, with their expert's name.
  const Applied a = c.apply({msg(5, "expert", "hello")}, false, sends, "Daniel Brooks");
  // A sync is used on purpose: it draws only unknown ids, so a leftover id 5 would give an empty
  // list, while a reload would draw it either way.
  ASSERT_EQ(a.drawn.size(), 1u);
  EXPECT_EQ(drawn(c, a, 0).expert_name, "Daniel Brooks");
}

TEST(Conversation, ResentEchoReplacesTheOldOne) {
  Conversation c;
  c.append(Entry{Kind::Local, 0, "customer", "hello", {}, {}, {}, {}, false});
  c.append(Entry{Kind::Local, 0, "ai", "hello", {}, {}, {}, {}, false});
  // An echo is the customer's local entry with this text. The assistant's entry has the same text
  // and must be left alone, both here and by drop_echo.
  c.set_echo_delivery("hello", true);
  EXPECT_TRUE(c.entries()[0].not_delivered);
  c.drop_echo("hello");
  ASSERT_EQ(c.entries().size(), 1u);
  EXPECT_EQ(c.entries()[0].sender, "ai");
}

// The model follows every kind of change with the right signals (the tester checks them all) and
// shows each entry through its roles.
TEST(ConversationModel, FollowsTheConversation) {
  // The order of declaration matters: the model works on the conversation, and the tester and
  // spies on the model, so each goes before what it watches.
  Conversation c;
  ConversationModel model(c);
  // Fatal ends the process at the first broken model rule, so a wrong signal cannot pass
  // unnoticed.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

  reload(c, {msg(1, "ai", "hi"), msg(2, "expert", "Sara here")}, {}, "Sara Khan");
  c.append(Entry{Kind::Local, 0, "customer", "hello", {}, {}, {}, {}, false});
  c.set_echo_delivery("hello", true);
  c.add_note("Missed call from Sara", "2027-01-01T09:30:00");
  EXPECT_EQ(reset.count(), 1);
  // One signal for each row: two messages from the reload, then the echo and the note. The reload
  // itself adds the single reset above.
  EXPECT_EQ(inserted.count(), 4);
  EXPECT_EQ(changed.count(), 1);
  ASSERT_EQ(model.rowCount(), 4);
  const auto at = [&](int row, int role) { return model.data(model.index(row), role); };
  EXPECT_EQ(at(1, ConversationModel::SenderRole).toString(), "expert");
  EXPECT_EQ(at(1, ConversationModel::ExpertNameRole).toString(), "Sara Khan");
  EXPECT_EQ(at(1, ConversationModel::IdRole).toLongLong(), 2);
  EXPECT_EQ(at(0, ConversationModel::TimeRole).toString(), "2026-12-31T10:00:00");
  EXPECT_EQ(at(2, ConversationModel::KindRole).toString(), "local");
  EXPECT_TRUE(at(2, ConversationModel::NotDeliveredRole).toBool());
  EXPECT_EQ(at(3, ConversationModel::KindRole).toString(), "note");
  EXPECT_EQ(at(3, Qt::DisplayRole).toString(), "Missed call from Sara");

  c.drop_echo("hello");
  EXPECT_EQ(model.rowCount(), 3);
  c.clear();
  EXPECT_EQ(model.rowCount(), 0);
  // Clearing is the second reset; dropping the echo removed its row without one.
  EXPECT_EQ(reset.count(), 2);
}

}  // namespace
