// The outbox against a real server on 127.0.0.1 that keeps the conversation: sends the link loses
// wait and go out once each, in order, when it is back; refusals are told at once; an item the
// server stored already is not sent again; cancelled items never go; a restart finds them queued.
#include <algorithm>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include "session/conversation_server.h"
#include "session/local_outbox_store.h"
#include "session/local_store.h"
#include "session/outbox.h"
#include "session/outbox_store.h"
#include "session/support_session.h"

namespace {

constexpr int WAIT_MS = 10000;

// What the outbox told, in order, as "kind text" lines.
struct Told {
  std::vector<std::string> lines;
  void attach(Outbox* o) {
    const auto text_of = [o](const QString& id) {
      const OutboxItem* item = o->find(id.toStdString());
      return item ? item->text : std::string("?");
    };
    QObject::connect(o, &Outbox::item_queued, [this, text_of](const QString& id) {
      lines.push_back("queued " + text_of(id));
    });
    QObject::connect(o, &Outbox::item_delivered, [this, text_of](const QString& id, qint64) {
      lines.push_back("delivered " + text_of(id));
    });
    QObject::connect(
        o, &Outbox::item_refused,
        [this](const QString&, const QString& text, const QString& error) {
          lines.push_back("item refused " + text.toStdString() + ": " + error.toStdString());
        });
    QObject::connect(o, &Outbox::item_cancelled, [this, text_of](const QString& id) {
      lines.push_back("cancelled " + text_of(id));
    });
    QObject::connect(o, &Outbox::text_sent,
                     [this](const Json&, qint64) { lines.push_back("sent"); });
    QObject::connect(o, &Outbox::text_partial, [this](qint64, const QString& error) {
      lines.push_back("partial: " + error.toStdString());
    });
    QObject::connect(o, &Outbox::text_refused, [this](const QString& text, const QString& error) {
      lines.push_back("refused " + text.toStdString() + ": " + error.toStdString());
    });
    QObject::connect(o, &Outbox::upload_done, [this](const Json&) { lines.push_back("uploaded"); });
    QObject::connect(o, &Outbox::upload_refused, [this](const QString&, const QString& error) {
      lines.push_back("upload refused: " + error.toStdString());
    });
  }
  bool has(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

class OutboxTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh_server(); }
  // An empty conversation, signed in.
  void fresh_server() {
    server = std::make_unique<ConversationServer>();
    client = std::make_shared<crm::CustomerCrmClient>(server->base_url(), 1);
    client->auth("", 1);
  }
  void TearDown() override {
    for (auto& s : sessions)
      if (s) s->end();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // A session of customer 1 whose outbox keeps its items in store, with short waits.
  Outbox* start_session(Told* told = nullptr, bool server_is_up = true) {
    SessionRecord record;
    record.user_id = 1;
    record.customer = client->session().customer;
    QPointer<SupportSession> s(new SupportSession(client, record, nullptr, nullptr, store));
    sessions.push_back(s);
    s->outbox()->set_retry_waits(100, 400);
    // What the chat screen's first full reload does: the conversation so far is known.
    if (server_is_up) {
      std::lock_guard<std::mutex> lock(s->messages->lock);
      s->messages->last_message_id = conversation_data::largest_id(client->fetch_messages(0));
    }
    if (told) told->attach(s->outbox());
    s->outbox()->start();
    return s->outbox();
  }
  static bool send(Outbox* o, const std::string& text) {
    OutgoingText out;
    out.text = text;
    return o->start_text(out);
  }
  static bool idle(Outbox* o) { return !o->send_in_progress() && !o->in_flight(); }

  std::unique_ptr<ConversationServer> server;
  std::shared_ptr<crm::CustomerCrmClient> client;
  std::shared_ptr<OutboxStore> store = std::make_shared<MemoryOutboxStore>();
  std::vector<QPointer<SupportSession>> sessions;
};

// A send the link lost waits, in the store too; a refusal is told with the server's text and
// leaves nothing behind; a 503 that names the stored message is the partial answer, not a wait.
TEST_F(OutboxTest, TransportFailuresQueueAndRefusalsDoNot) {
  struct Row {
    const char* name;
    bool server_down;
    ConversationServer::Forced answer;
    bool queued;
    std::string told;  // the line for a send that is not queued
  };
  using F = ConversationServer::Forced;
  const std::vector<Row> rows = {
      {"no connection", true, F{200, Json::object()}, true, ""},
      {"time-out", false, F{200, {{"ok", true}, {"message_id", 1}}, false, 1600}, true, ""},
      {"proxy error page", false, F{502, "<html><h1>502 Bad Gateway</h1></html>"}, true, ""},
      {"server fault without message_id", false,
       F{500, {{"ok", false}, {"error", "Internal error"}}}, true, ""},
      {"quota", false, F{402, {{"ok", false}, {"error", "Message limit reached"}}}, false,
       "refused Is VAT due?: Message limit reached"},
      {"other refusal", false, F{400, {{"ok", false}, {"error", "Message too long"}}}, false,
       "refused Is VAT due?: Message too long"},
      {"stored but not handled", false,
       F{503, {{"ok", false}, {"error", "Assistant busy"}, {"message_id", 0}}, true}, false,
       "partial: Assistant busy"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Told told;
    Outbox* o = start_session(&told);
    if (row.server_down) {
      server->down();
    } else {
      server->force_send(row.answer);
    }
    QSignalSpy finished(o, &Outbox::send_finished);
    ASSERT_TRUE(send(o, "Is VAT due?"));
    EXPECT_TRUE(o->send_in_progress());
    ASSERT_TRUE(finished.wait(WAIT_MS));
    EXPECT_FALSE(o->send_in_progress());
    EXPECT_FALSE(o->sending());
    if (row.queued) {
      EXPECT_EQ(told.lines, std::vector<std::string>{"queued Is VAT due?"});
      ASSERT_EQ(o->queued().size(), 1u);
      EXPECT_EQ(o->queued().front().attempts, 1);
      EXPECT_EQ(store->load(1).size(), 1u);
    } else {
      EXPECT_EQ(told.lines, std::vector<std::string>{row.told});
      EXPECT_FALSE(o->has_queued());
      EXPECT_TRUE(store->load(1).empty());
    }
    // Whatever waits goes once the link is back; nothing more is sent for the others.
    server->up();
    o->link_back();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !o->has_queued() && idle(o); }, WAIT_MS));
    QTest::qWait(150);
    const auto texts = server->customer_texts();
    const bool stored = row.queued || row.told.rfind("partial", 0) == 0;
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Is VAT due?"), stored ? 1 : 0);
    EXPECT_TRUE(store->load(1).empty());
    sessions.back()->end();
    fresh_server();
  }
}

// Three messages written while the server is down go once each, in the order written, each with
// its own Idempotency-Key: at once after a request gets through, or by themselves after the wait.
TEST_F(OutboxTest, QueuedWhileDownAreDeliveredOnceEachInOrder) {
  for (const bool by_themselves : {false, true}) {
    SCOPED_TRACE(by_themselves ? "after the wait" : "a request got through");
    Told told;
    Outbox* o = start_session(&told);
    if (by_themselves) o->set_retry_waits(300, 300);
    server->down();
    const std::size_t before = server->customer_texts().size();
    ASSERT_TRUE(send(o, "one"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return o->has_queued() && !o->send_in_progress(); }, WAIT_MS));
    o->enqueue_text("two");
    o->enqueue_text("three");
    ASSERT_EQ(o->queued().size(), 3u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(o); }, WAIT_MS));
    EXPECT_EQ(store->load(1).size(), 3u);
    std::vector<std::string> keys;
    for (const OutboxItem& item : o->queued()) keys.push_back(item.idempotency_key);

    server->up();
    if (!by_themselves) o->link_back();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !o->has_queued() && idle(o); }, WAIT_MS));
    QTest::qWait(150);

    const auto texts = server->customer_texts();
    EXPECT_EQ(std::vector<std::string>(texts.begin() + long(before), texts.end()),
              (std::vector<std::string>{"one", "two", "three"}));
    std::vector<std::string> sent_keys;
    for (const auto& s : server->sends())
      if (s.text == "one" || s.text == "two" || s.text == "three") sent_keys.push_back(s.key);
    EXPECT_EQ(sent_keys, keys);
    EXPECT_EQ(told.lines,
              (std::vector<std::string>{"queued one", "queued two", "queued three", "delivered one",
                                        "delivered two", "delivered three"}));
    EXPECT_TRUE(store->load(1).empty());
    sessions.back()->end();
    fresh_server();
  }
}

// The server stored the message but its answer never came: the check before the resend finds the
// copy and takes it as delivered, in the same session or after a restart. Nothing is sent again.
TEST_F(OutboxTest, StoredAlreadyIsDeliveredNotResent) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "after a restart" : "same session");
    Told told;
    Outbox* o = start_session(&told);
    // Only the check below may find it, not a resend on its own.
    o->set_retry_waits(60000, 60000);
    server->force_send({200, {{"ok", true}, {"message_id", 0}}, true, 1600});
    const std::string text = restart ? "Second question" : "First question";
    ASSERT_TRUE(send(o, text));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return o->has_queued() && !o->send_in_progress(); }, WAIT_MS));
    // The conversation goes on after it.
    server->add_message("ai", "Here is the answer");
    if (restart) {
      sessions.back()->end();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      told = Told{};
      o = start_session(&told);
    }
    const std::size_t sends = server->sends().size();
    QSignalSpy delivered(o, &Outbox::item_delivered);
    o->link_back();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return delivered.size() == 1 && !o->has_queued() && idle(o); }, WAIT_MS));
    EXPECT_GT(delivered.front().at(1).toLongLong(), 0);
    EXPECT_EQ(server->sends().size(), sends);
    const auto texts = server->customer_texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 1);
    EXPECT_TRUE(store->load(1).empty());
    sessions.back()->end();
  }
}

// A sync that meets the server's copy while the send's answer is still on its way takes it for
// the echo; when that answer is then lost, the message is delivered, not queued to go again.
TEST_F(OutboxTest, CopyMetBySyncBeforeTheAnswerIsLostIsDelivered) {
  Told told;
  Outbox* o = start_session(&told);
  SupportSession* s = sessions.back();
  server->force_send({200, {{"ok", true}, {"message_id", 0}}, true, 1600});
  ASSERT_TRUE(send(o, "Is VAT due?"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->customer_texts().size() == 1; }, WAIT_MS));
  std::int64_t since = 0;
  {
    std::lock_guard<std::mutex> lock(s->messages->lock);
    since = s->messages->last_message_id;
  }
  // The poll's sync, as the chat screen runs it.
  conversation_data::Sends sends;
  sends.pending_text = &o->pending_customer_text();
  sends.pending_since = o->sending()->since_id;
  const auto applied = s->conversation->apply(client->fetch_messages(since), false, sends, "");
  EXPECT_TRUE(applied.drawn.empty());  // the echo stands for it
  EXPECT_FALSE(o->pending_customer_text());
  QSignalSpy finished(o, &Outbox::send_finished);
  ASSERT_TRUE(finished.wait(WAIT_MS));
  QTest::qWait(300);
  EXPECT_FALSE(o->has_queued());
  EXPECT_EQ(told.lines, std::vector<std::string>{"sent"});
  EXPECT_EQ(server->sends().size(), 1u);
  EXPECT_TRUE(store->load(1).empty());
}

// An older message of the same text is no copy of a waiting one: whether or not the conversation
// was read before it was written, the waiting message is sent.
TEST_F(OutboxTest, AnOlderMessageOfTheSameTextIsNoCopy) {
  for (const bool read_first : {true, false}) {
    SCOPED_TRACE(read_first ? "conversation read first" : "written before anything was read");
    server->add_message("customer", "hello");  // yesterday's
    Outbox* o = start_session(nullptr, read_first);
    server->down();
    o->enqueue_text("hello");
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(o); }, WAIT_MS));
    server->up();
    o->link_back();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !o->has_queued() && idle(o); }, WAIT_MS));
    const auto texts = server->customer_texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "hello"), 2);
    sessions.back()->end();
    fresh_server();
  }
}

// Two messages of the same text: one stored copy stands for one of them only.
TEST_F(OutboxTest, OneStoredCopyStandsForOneItem) {
  Outbox* o = start_session();
  server->force_send({200, {{"ok", true}, {"message_id", 0}}, true, 1600});
  ASSERT_TRUE(send(o, "ok"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return o->has_queued() && !o->send_in_progress(); }, WAIT_MS));
  server->down();
  o->enqueue_text("ok");
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle(o) && o->queued().size() == 2; }, WAIT_MS));
  server->up();
  o->link_back();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !o->has_queued() && idle(o); }, WAIT_MS));
  const auto texts = server->customer_texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "ok"), 2);
}

// A poll the server answers sends what waits at once, without waiting out the backoff.
TEST_F(OutboxTest, AnAnsweredPollSendsWhatWaitsAtOnce) {
  Outbox* o = start_session();
  o->set_retry_waits(60000, 60000);
  server->down();
  o->enqueue_text("after the cut");
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle(o); }, WAIT_MS));
  server->up();
  QTest::qWait(200);
  EXPECT_TRUE(server->customer_texts().empty());
  sessions.back()->poll_loop()->start();  // its first tick at once
  ASSERT_TRUE(QTest::qWaitFor([&] { return !o->has_queued() && idle(o); }, WAIT_MS));
  EXPECT_EQ(server->customer_texts(), std::vector<std::string>{"after the cut"});
}

// A cancelled item leaves the queue and the store and is never sent; the others still go.
TEST_F(OutboxTest, CancelledItemsNeverGo) {
  Told told;
  Outbox* o = start_session(&told);
  server->down();
  o->enqueue_text("keep me");
  o->enqueue_text("drop me");
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle(o); }, WAIT_MS));
  ASSERT_EQ(o->queued().size(), 2u);
  QSignalSpy changed(o, &Outbox::queue_changed);
  o->cancel(QString::fromStdString(o->queued().back().local_id));
  o->cancel(QStringLiteral("no such item"));
  EXPECT_EQ(o->queued().size(), 1u);
  EXPECT_EQ(store->load(1).size(), 1u);
  EXPECT_TRUE(told.has("cancelled drop me"));
  server->up();
  o->retry_now();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !o->has_queued() && idle(o); }, WAIT_MS));
  EXPECT_EQ(server->customer_texts(), std::vector<std::string>{"keep me"});
  EXPECT_EQ(changed.size(), 1);  // empty at last

  // Cancelling the last waiting item stops the waits too: nothing goes later.
  server->down();
  o->enqueue_text("never");
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle(o); }, WAIT_MS));
  o->cancel(QString::fromStdString(o->queued().front().local_id));
  server->up();
  QTest::qWait(600);
  EXPECT_EQ(server->customer_texts(), std::vector<std::string>{"keep me"});
}

// A new session loads the customer's stored items (and no one else's) queued, oldest first, and
// sends them with the keys they were written with; an upload goes as an upload.
TEST_F(OutboxTest, ReloadsFromTheStore) {
  QTemporaryFile picture;
  ASSERT_TRUE(picture.open());
  picture.write("\x89PNG\r\n\x1a\n");
  picture.flush();
  const auto item = [&picture](const std::string& id, std::int64_t customer, OutboxKind kind,
                               const std::string& text) {
    OutboxItem i;
    i.local_id = id;
    i.customer_id = customer;
    i.kind = kind;
    i.text = text;
    i.idempotency_key = "key-" + id;
    i.created_at = "2027-01-01T22:00:00";
    i.attempts = 3;
    i.since_id = 100;
    if (kind == OutboxKind::Upload) {
      i.file_path = picture.fileName().toStdString();
      i.mime = "image/png";
    }
    return i;
  };
  store->put(item("a", 1, OutboxKind::Text, "Written yesterday"));
  store->put(item("b", 2, OutboxKind::Text, "Someone else's"));
  store->put(item("c", 1, OutboxKind::Upload, "[Image]"));
  server->down();
  Told told;
  Outbox* o = start_session(&told, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return o->queued().size() == 2 && idle(o); }, WAIT_MS));
  EXPECT_EQ(o->queued()[0].local_id, "a");
  EXPECT_EQ(o->queued()[1].local_id, "c");
  EXPECT_EQ(o->queued()[1].kind, OutboxKind::Upload);
  EXPECT_EQ(told.lines, (std::vector<std::string>{"queued Written yesterday", "queued [Image]"}));

  server->up();
  o->link_back();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !o->has_queued() && idle(o); }, WAIT_MS));
  const auto sends = server->sends();
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0].endpoint, "send");
  EXPECT_EQ(sends[0].key, "key-a");
  EXPECT_EQ(sends[1].endpoint, "upload");
  EXPECT_EQ(sends[1].text, "[Image]");
  EXPECT_EQ(store->load(1).size(), 0u);
  EXPECT_EQ(store->load(2).size(), 1u);
}

// The client's own database keeps what waits through a restart of the program: every field the
// resend needs, in the order written, and the item goes once, under its first Idempotency-Key.
TEST_F(OutboxTest, WaitingSendsSurviveARestartInTheDatabase) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::filesystem::path file = dir.filePath("velto_store.sqlite").toStdString();
  QTemporaryFile picture;
  ASSERT_TRUE(picture.open());
  picture.write("\x89PNG\r\n\x1a\n");
  picture.flush();
  std::vector<OutboxItem> before;
  {
    auto db = std::make_shared<LocalStore>(file);
    store = std::make_shared<LocalOutboxStore>(db);
    Outbox* o = start_session();
    server->down();
    ASSERT_TRUE(send(o, "Written before the restart"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return o->queued().size() == 1 && idle(o); }, WAIT_MS));
    o->enqueue_upload(picture.fileName().toStdString(), "image/png", "[Image]");
    ASSERT_TRUE(QTest::qWaitFor([&] { return o->queued().size() == 2 && idle(o); }, WAIT_MS));
    before.assign(o->queued().begin(), o->queued().end());
    sessions.back()->end();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    db->flush();
  }
  ASSERT_EQ(before.size(), 2u);

  auto db = std::make_shared<LocalStore>(file);
  store = std::make_shared<LocalOutboxStore>(db);
  const std::vector<OutboxItem> after = store->load(1);
  ASSERT_EQ(after.size(), 2u);
  for (std::size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(i);
    // Attempts went on after the copy was taken; everything else is as written.
    OutboxItem expected = before[i];
    expected.attempts = after[i].attempts;
    EXPECT_EQ(after[i], expected);
  }
  EXPECT_TRUE(store->load(2).empty());

  server->up();
  Outbox* o = start_session();
  ASSERT_TRUE(QTest::qWaitFor([&] { return o->queued().size() == 2; }, WAIT_MS));
  o->link_back();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !o->has_queued() && idle(o); }, WAIT_MS));
  const auto sends = server->sends();
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0].key, before[0].idempotency_key);
  EXPECT_EQ(sends[0].text, "Written before the restart");
  EXPECT_EQ(sends[1].endpoint, "upload");
  EXPECT_EQ(server->customer_texts().size(), 2u);
  db->flush();
  EXPECT_TRUE(store->load(1).empty());
}

// A queued item the server refuses when it is finally sent is told with the server's text and
// dropped; the next one still goes.
TEST_F(OutboxTest, RefusedOnResendIsToldAndTheQueueGoesOn) {
  Told told;
  Outbox* o = start_session(&told);
  server->down();
  o->enqueue_text("too much");
  o->enqueue_text("after it");
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle(o); }, WAIT_MS));
  server->up();
  server->force_send({402, {{"ok", false}, {"error", "Message limit reached"}}});
  o->link_back();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !o->has_queued() && idle(o); }, WAIT_MS));
  EXPECT_TRUE(told.has("item refused too much: Message limit reached"));
  EXPECT_TRUE(told.has("delivered after it"));
  EXPECT_EQ(server->customer_texts(), std::vector<std::string>{"after it"});
}

// A session that has ended sends nothing more, and its items stay stored for the next sign-in.
TEST_F(OutboxTest, AnEndedSessionLeavesItsItemsStored) {
  Outbox* o = start_session();
  o->set_retry_waits(50, 50);
  server->down();
  o->enqueue_text("later");
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle(o); }, WAIT_MS));
  sessions.back()->end();
  server->up();
  QTest::qWait(300);
  EXPECT_TRUE(server->customer_texts().empty());
  EXPECT_EQ(store->load(1).size(), 1u);
}

// A store slow to load: the session's first send is written before the load answers, and the
// load, which finds that send stored, must not queue it a second time.
TEST_F(OutboxTest, ASendWrittenBeforeTheLoadAnswersGoesOnce) {
  class SlowStore : public MemoryOutboxStore {
   public:
    std::vector<OutboxItem> load(std::int64_t customer_id) override {
      opened.get_future().wait();
      return MemoryOutboxStore::load(customer_id);
    }
    std::promise<void> opened;
  };
  for (const bool upload : {false, true}) {
    SCOPED_TRACE(upload ? "upload" : "text");
    auto slow = std::make_shared<SlowStore>();
    store = slow;
    Outbox* o = start_session();
    server->force_send({200, {{"ok", true}, {"message_id", 0}}, true, 300});  // answered late
    QSignalSpy finished(o, &Outbox::send_finished);
    QTemporaryFile picture;
    ASSERT_TRUE(picture.open());
    picture.write("\x89PNG\r\n\x1a\n");
    picture.flush();
    if (upload) {
      ASSERT_TRUE(o->start_upload(picture.fileName().toStdString(), "image/png", "[Image]"));
    } else {
      ASSERT_TRUE(send(o, "hello"));
    }
    slow->opened.set_value();
    ASSERT_TRUE(finished.wait(WAIT_MS));
    QTest::qWait(300);
    EXPECT_FALSE(o->has_queued());
    EXPECT_EQ(server->sends().size(), 1u);
    sessions.back()->end();
    fresh_server();
  }
}

}  // namespace
