// The chat list as a view of the conversation the window holds: a text-size change redraws it
// without asking the server, the chat's own notes sit under their own day and are saved with the
// rest, expert replies keep their expert's name, and a send answered without a usable id shows
// once.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QMenu>
#include <QStackedWidget>
#include <QTemporaryDir>

#include "core/tax_filter.h"
#include "ui/chat/chat_row.h"
#include "ui/chat/chat_separators.h"
#include "ui/flows_fixture.h"
#include "ui/window_test_util.h"

namespace {

Json msg(Json id, const std::string& sender, const std::string& body,
         const std::string& created = "") {
  Json m = {{"id", id}, {"sender", sender}, {"body", body}};
  if (!created.empty()) m["created_at"] = created;
  return m;
}

std::string days_ago(int n, const char* clock = "10:00:00") {
  return QDate::currentDate().addDays(-n).toString(Qt::ISODate).toStdString() + "T" + clock;
}

class ConversationViewTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    app->_set_dock_notifier(nullptr);
    sign_in();
    app->_screens->setCurrentWidget(app->chat_frame);
    app->chat_frame->show();
    app->show();
  }
  void serve(const std::vector<Json>& messages) {
    server.set("messages", 200, {{"ok", true}, {"chat_mode", "ai"}, {"messages", messages}});
  }
  std::size_t rows() const { return app->messages_box->rows().size(); }
  bool wait_rows(std::size_t n) {
    return QTest::qWaitFor([&] { return rows() == n; }, WAIT_MS);
  }
  // What the list shows from top to bottom, separators included: "[day]" or the row's text.
  std::vector<std::string> shown() const {
    // Once drawn: rows still waiting for their slice (a busy machine) are made first.
    (void)app->messages_box->rows();
    std::vector<std::string> out;
    QLayout* column = app->messages_box->rows_layout();
    for (int i = 0; i < column->count(); ++i) {
      QWidget* w = column->itemAt(i)->widget();
      if (!w) continue;
      if (w->objectName() == "chat_day_separator") {
        out.push_back("[" + w->findChild<QLabel*>("chat_day_label")->text().toStdString() + "]");
      } else if (auto* row = dynamic_cast<chat_ui::ChatRow*>(w)) {
        out.push_back(row->body_text().toStdString());
      }
    }
    return out;
  }
  std::string labels_of(const char* sender_text) {
    std::string out;
    for (QWidget* w : app->messages_box->rows())
      if (auto* row = dynamic_cast<chat_ui::ChatRow*>(w); row && row->body_text() == sender_text)
        out += row->sender_text().toStdString() + ";";
    return out;
  }
  std::size_t count_text(const char* text) {
    std::size_t n = 0;
    for (const DrawnRow& r : drawn_rows(app->messages_box)) n += r.text == text;
    return n;
  }
  QString save_transcript() {
    QAction* save = app->header_menu->findChild<QAction*>("save_conversation_action");
    if (!save) return {};
    QTemporaryDir dir;
    const QString path = dir.filePath("conversation.txt");
    dialogs->save_answers = {path.toStdString()};
    save->trigger();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
};

TEST_F(ConversationViewTest, TextSizeRedrawsFromWhatIsShownWithoutDownloading) {
  serve({msg(1, "customer", "How do I file VAT?"), msg(2, "ai", "Open **Tax** → VAT Return.")});
  app->_load_all_messages();
  ASSERT_TRUE(wait_rows(2));
  app->_append_system_note("Missed call from Sara");
  ASSERT_EQ(rows(), 3u);
  // The server fails from now on; the text size changes twice.
  server.set("messages", 500, {{"ok", false}, {"error", "down"}});
  const std::size_t fetched = server.count("messages");
  app->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
  auto text_px = [&] {
    auto* text = app->messages_box->content()->findChild<QWidget*>(QStringLiteral("chat_text"));
    return text ? text->font().pixelSize() : 0;
  };
  const int before = text_px();
  QTest::keyClick(app->msg_entry, Qt::Key_Plus, Qt::ControlModifier);
  QTest::keyClick(app->msg_entry, Qt::Key_Plus, Qt::ControlModifier);
  // At once, and still after the event loop has run: every row, at the new size.
  EXPECT_EQ(rows(), 3u);
  QTest::qWait(200);
  EXPECT_EQ(drawn_rows(app->messages_box),
            (std::vector<DrawnRow>{{"out", "", "How do I file VAT?"},
                                   {"in", "Oria", "Open Tax → VAT Return."},
                                   {"system", "", "Missed call from Sara"}}));
  EXPECT_GT(text_px(), before);
  EXPECT_EQ(server.count("messages"), fetched);
  QTest::keyClick(app->msg_entry, Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(text_px(), before);
  EXPECT_EQ(rows(), 3u);
  // The redrawn list is what gets saved: the reply as drawn, the note in its place, once each.
  const QString text = save_transcript();
  EXPECT_EQ(text.count(QString::fromUtf8("Oria: Open Tax → VAT Return.\n")), 1)
      << text.toStdString();
  EXPECT_EQ(text.count(QStringLiteral("Velto Support: Missed call from Sara\n")), 1)
      << text.toStdString();
}

TEST_F(ConversationViewTest, CallNoteFromTodayIsUnderTodayAndInTheTranscript) {
  serve({msg(1, "customer", "Can someone call me?", days_ago(1, "17:00:00")),
         msg(2, "expert", "I'll ring you tomorrow.", days_ago(1, "17:05:00"))});
  app->_load_all_messages();
  ASSERT_TRUE(wait_rows(2));
  app->_add_call_pill("📞 Call with Sara · 4:12");
  const std::vector<std::string> expected{"[Yesterday]", "Can someone call me?",
                                          "I'll ring you tomorrow.", "[Today]",
                                          "📞 Call with Sara · 4:12"};
  EXPECT_EQ(shown(), expected);
  // A full reload places it again, under its own day.
  app->_load_all_messages();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return server.count("messages") >= 2 && rows() == 3; }, WAIT_MS));
  QTest::qWait(50);
  EXPECT_EQ(shown(), expected);

  const QString text = save_transcript();
  EXPECT_TRUE(text.contains("📞 Call with Sara · 4:12")) << text.toStdString();
  EXPECT_LT(text.indexOf("I'll ring you tomorrow."), text.indexOf("📞 Call with Sara"));
}

// The tax filter's local answer is kept as the chat's own: drawn as the two bubbles, under its
// day, placed again by a full reload before what came after it, and saved in the transcript.
TEST_F(ConversationViewTest, ALocalAnswerStaysInPlaceThroughAFullReload) {
  serve({msg(1, "customer", "Hello", days_ago(1, "17:00:00")),
         msg(2, "ai", "Hi, how can I help?", days_ago(1, "17:00:05"))});
  app->_load_all_messages();
  ASSERT_TRUE(wait_rows(2));
  const std::size_t sends = server.count("send");
  app->msg_entry->setText("How do I file GSTR-1?");
  app->_send_text();
  ASSERT_EQ(rows(), 4u);
  EXPECT_EQ(server.count("send"), sends) << "nothing is sent";
  const std::string answer =
      QString::fromUtf8(tax_filter::INDIAN_GST_REFUSAL_MESSAGE).split('\n').front().toStdString();
  const auto answer_row = [&](const DrawnRow& r) {
    return r.kind == "in" && r.label == "Oria" && r.text.rfind(answer, 0) == 0;
  };
  const auto check = [&](std::size_t with_later) {
    const std::vector<DrawnRow> drawn = drawn_rows(app->messages_box);
    ASSERT_EQ(drawn.size(), 4 + with_later) << ::testing::PrintToString(drawn);
    EXPECT_EQ(drawn[2], (DrawnRow{"out", "", "How do I file GSTR-1?"}));
    EXPECT_TRUE(answer_row(drawn[3])) << ::testing::PrintToString(drawn[3]);
    const std::vector<std::string> days = shown();
    EXPECT_EQ(days[0], "[Yesterday]");
    EXPECT_EQ(days[3], "[Today]");
    EXPECT_EQ(days[4], "How do I file GSTR-1?");
  };
  check(0);

  // The next full reload brings a later reply: the question and its answer stay before it.
  const std::string now =
      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
  serve({msg(1, "customer", "Hello", days_ago(1, "17:00:00")),
         msg(2, "ai", "Hi, how can I help?", days_ago(1, "17:00:05")),
         msg(3, "ai", "Anything about UAE VAT?", now)});
  app->_load_all_messages();
  ASSERT_TRUE(wait_rows(5));
  check(1);
  EXPECT_EQ(drawn_rows(app->messages_box).back(),
            (DrawnRow{"in", "Oria", "Anything about UAE VAT?"}));
  EXPECT_EQ(server.count("send"), sends);

  const QString text = save_transcript();
  const int question = text.indexOf(QStringLiteral("You: How do I file GSTR-1?\n"));
  const int reply = text.indexOf(QStringLiteral("Oria: ") + QString::fromStdString(answer));
  EXPECT_GE(question, 0) << text.toStdString();
  EXPECT_GT(reply, question) << text.toStdString();
  EXPECT_GT(text.indexOf(QStringLiteral("Anything about UAE VAT?")), reply) << text.toStdString();
  EXPECT_EQ(text.count(QStringLiteral("How do I file GSTR-1?")), 1) << text.toStdString();
}

TEST_F(ConversationViewTest, ExpertRepliesKeepTheNameTheyArrivedWith) {
  serve({msg(1, "expert", "Hello, Sara here.")});
  app->_experts().set_connected_expert("Sara Khan");
  app->_sync_new_messages();
  ASSERT_TRUE(wait_rows(1));
  // A second hand-off: Daniel takes over, and the reload draws the whole history again.
  app->_experts().set_connected_expert("Daniel Brooks");
  serve({msg(1, "expert", "Hello, Sara here."), msg(2, "expert", "Daniel now, hi.")});
  app->_load_all_messages();
  ASSERT_TRUE(wait_rows(2));
  EXPECT_EQ(labels_of("Hello, Sara here."), "Sara Khan;");
  EXPECT_EQ(labels_of("Daniel now, hi."), "Daniel Brooks;");
  // The saved conversation names each expert as the chat does, and says whose it is.
  const QString text = save_transcript();
  EXPECT_TRUE(text.contains(QString::fromUtf8("⁨Sara Khan⁩: Hello, Sara here.")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromUtf8("⁨Daniel Brooks⁩: Daniel now, hi.")))
      << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("Today")));
  EXPECT_TRUE(text.contains(QStringLiteral("No ticket yet")) ||
              text.contains(QStringLiteral("Support ticket: ")));
}

TEST_F(ConversationViewTest, SendAnsweredWithoutUsableIdShowsOnce) {
  const Json answers[] = {Json({{"ok", true}}),
                          Json({{"ok", true}, {"message_id", "not-a-number"}}),
                          Json({{"ok", true}, {"message_id", nullptr}})};
  std::int64_t id = 10;
  for (const Json& answer : answers) {
    SCOPED_TRACE(answer.dump());
    const std::string text = "question " + std::to_string(id);
    server.set("send", 200, answer);
    serve({msg(id, "customer", text), msg(id + 1, "ai", "answer " + std::to_string(id))});
    const std::size_t before = rows();
    app->msg_entry->setText(QString::fromStdString(text));
    app->_send_text();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == before + 2; }, WAIT_MS));
    // Another sync or two change nothing.
    app->_sync_new_messages();
    QTest::qWait(300);
    EXPECT_EQ(count_text(text.c_str()), 1u);
    EXPECT_EQ(rows(), before + 2);
    id += 10;
  }
}

}  // namespace
