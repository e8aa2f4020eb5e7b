// Reading the conversation in the window: replies in Markdown (the customer's own text stays
// plain), day separators from the server's times, the new-messages button while reading back,
// the "New" divider after the dock, and "Save conversation…" in the header menu.
#include <gtest/gtest.h>

#include <QFile>
#include <QMenu>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <cstdlib>
#include <ctime>

#include "ui/chat/chat_row.h"
#include "ui/chat/chat_separators.h"
#include "ui/chat/new_messages_button.h"
#include "ui/flows_fixture.h"
#include "ui/window_test_util.h"

namespace {


Json msg(Json id, const std::string& sender, const std::string& body, const std::string& created = "") {
  Json m = {{"id", id}, {"sender", sender}, {"body", body}};
  if (!created.empty()) m["created_at"] = created;
  return m;
}

class ReadingWindowTest : public FlowTest {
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
  bool wait_rows(std::size_t n) {
    return QTest::qWaitFor([&] { return app->messages_box->rows().size() == n; }, WAIT_MS);
  }
  // The message row i.
  chat_ui::ChatRow* row(std::size_t i) {
    return dynamic_cast<chat_ui::ChatRow*>(app->messages_box->rows().at(i));
  }
  QScrollBar* bar() { return app->messages_box->verticalScrollBar(); }
  std::vector<Json> many(int from, int n, const std::string& created = "2026-12-21 10:00:00") {
    std::vector<Json> out;
    for (int i = from; i < from + n; ++i)
      out.push_back(msg(i, i % 3 ? "ai" : "customer", "Message " + std::to_string(i), created));
    return out;
  }
};

TEST_F(ReadingWindowTest, RepliesRenderMarkdownCustomerTextStaysPlain) {
  serve({msg(1, "customer", "Is **this** bold? <b>no</b>"),
         msg(2, "ai", "Yes, **this** is bold:\n\n1. Open `Tax`\n2. Save\n\n<script>alert(1)</script>"),
         msg(3, "expert", "[Guide](https://velto.example/vat) and [bad](javascript:alert(1))")});
  app->_load_all_messages();
  ASSERT_TRUE(wait_rows(3));

  chat_ui::BubbleText* mine = row(0)->body();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->findChild<QTextDocument*>(), nullptr);  // plain text, no document
  EXPECT_EQ(mine->text(), "Is **this** bold? <b>no</b>");

  chat_ui::BubbleText* reply = row(1)->body();
  QTextDocument* shown = reply->findChild<QTextDocument*>();
  ASSERT_NE(shown, nullptr);
  const QString plain = shown->toPlainText();
  EXPECT_FALSE(plain.contains("**"));
  EXPECT_TRUE(plain.contains("<script>alert(1)</script>")) << plain.toStdString();
  bool bold = false;
  for (QTextBlock b = shown->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      bold |= it.fragment().text() == "this" && it.fragment().charFormat().fontWeight() >= QFont::Bold;
  EXPECT_TRUE(bold);
  // The text stays selectable and copyable.
  reply->select_all();
  EXPECT_TRUE(reply->selected_text().contains("is bold"));

  // Links go through the chat's link check: the web page opens once the customer has seen where
  // "Guide" leads, the script link does not.
  chat_ui::BubbleText* links = row(2)->body();
  ASSERT_TRUE(links->has_links());
  dialogs->yes_no_answers.push_back(true);
  links->on_link(QStringLiteral("https://velto.example/vat"));
  links->on_link(QStringLiteral("javascript:alert(1)"));
  EXPECT_EQ(opener->opened, std::vector<std::string>{"https://velto.example/vat"});
  EXPECT_EQ(dialogs->of_kind("warning").size(), 1u);
  ASSERT_EQ(dialogs->of_kind("yes_no").size(), 1u);
  EXPECT_NE(dialogs->of_kind("yes_no")[0].text.find("It shows: Guide\n"), std::string::npos);
  EXPECT_NE(dialogs->of_kind("yes_no")[0].text.find("velto.example"), std::string::npos);
}

TEST_F(ReadingWindowTest, DaySeparatorsFollowTheServersTimes) {
  const char* old = std::getenv("TZ");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  set_tz("UTC-4");
  app->_marks->today = [] { return QDate(2026, 12, 21); };
  serve({msg(1, "customer", "late question", "2026-12-20T19:58:00Z"),
         msg(2, "ai", "late answer", "2026-12-20T19:59:59Z"),
         msg(3, "ai", "after midnight", "2026-12-20T20:00:00Z"),
         msg(4, "customer", "old one", "2026-12-14T08:00:00+04:00")});
  app->_load_all_messages();
  ASSERT_TRUE(wait_rows(4));
  std::vector<std::string> labels;
  for (const auto& [day, row] : app->_marks->separators())
    labels.push_back(row->findChild<QLabel*>("chat_day_label")->text().toStdString());
  // The server's order is kept: a day seen again gets its separator again.
  EXPECT_EQ(labels, (std::vector<std::string>{"Yesterday", "Today", "Mon 14 Dec 2026"}));
  set_tz(saved ? saved->c_str() : nullptr);
}

TEST_F(ReadingWindowTest, NewMessagesWhileReadingBackAndOnSend) {
  serve(many(1, 40));
  app->_load_all_messages();
  ASSERT_TRUE(wait_rows(40));
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar()->maximum() > 0 && bar()->value() == bar()->maximum(); }, WAIT_MS));

  // The customer reads back; a sync brings two replies.
  bar()->triggerAction(QAbstractSlider::SliderPageStepSub);
  bar()->triggerAction(QAbstractSlider::SliderPageStepSub);
  const int reading = bar()->value();
  std::vector<Json> more = many(1, 40);
  more.push_back(msg(41, "ai", "new reply one"));
  more.push_back(msg(42, "ai", "new reply two"));
  serve(more);
  app->_sync_new_messages();
  ASSERT_TRUE(wait_rows(42));
  QPushButton* button = app->_new_messages->button();
  ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible(); }, WAIT_MS));
  // The scroll requests of the sync (at once, 120 ms and 280 ms, each pinning again 60 ms later)
  // leave the view where it was: look once a step queued behind them all has run.
  bool behind = false;
  ui_thread::run_on_ui(app.get(), 400, [&] { behind = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return behind; }, WAIT_MS));
  EXPECT_EQ(bar()->value(), reading);

  // The customer's own message takes the view to the newest.
  server.set("send", 200, {{"ok", true}, {"message_id", 43}});
  app->msg_entry->setText("my question");
  app->_send_text();
  EXPECT_EQ(bar()->value(), bar()->maximum());
  EXPECT_FALSE(button->isVisible());
  EXPECT_TRUE(app->_new_messages->following());
  ASSERT_TRUE(wait_idle());
}

TEST_F(ReadingWindowTest, NewDividerAfterTheDockShowsTheFirstUnread) {
  serve(many(1, 30));
  app->_load_all_messages();
  ASSERT_TRUE(wait_rows(30));
  app->_minimize_to_dock();
  ASSERT_TRUE(app->_is_docked);

  std::vector<Json> more = many(1, 30);
  for (int i = 31; i <= 60; ++i) more.push_back(msg(i, "ai", "While away " + std::to_string(i)));
  serve(more);
  app->_sync_new_messages();
  ASSERT_TRUE(wait_rows(60));
  QWidget* divider = app->_marks->new_divider();
  ASSERT_NE(divider, nullptr);

  app->_restore_from_dock();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_new_messages->following(); }, WAIT_MS));
  // The divider sits just above the first reply that came while away, and both are in view.
  const auto rows = app->messages_box->rows();
  QWidget* first_unread = rows.at(30);
  EXPECT_EQ(dynamic_cast<chat_ui::ChatRow*>(first_unread)->body_text(), "While away 31");
  EXPECT_LT(divider->y(), first_unread->y());
  const int top = bar()->value();
  EXPECT_LE(top, divider->y());
  EXPECT_GE(top + app->messages_box->viewport()->height(), first_unread->y() + first_unread->height());
  EXPECT_TRUE(app->_new_messages->button()->isVisible());
}

TEST_F(ReadingWindowTest, SaveConversationFromTheHeaderMenu) {
  serve({msg(1, "customer", "Where is my **invoice**?", "2026-12-21 09:00:00"),
         msg(2, "ai", "Oria: Under **Sales** → *Invoices*.", "2026-12-21 09:00:30"),
         {{"id", 3}, {"sender", "customer"}, {"body", ""}, {"attachment_url", "http://127.0.0.1:1/files/x/shot.png"},
          {"message_type", "image"}, {"created_at", "2026-12-21 09:01:00"}},
         msg(4, "ai", "   ")});  // shows nothing, so it is not in the transcript either
  app->_load_all_messages();
  ASSERT_TRUE(wait_rows(3));

  QAction* save = nullptr;
  for (QAction* a : app->header_menu->actions())
    if (a->text() == "Save conversation…") save = a;
  ASSERT_NE(save, nullptr);
  QTemporaryDir dir;
  const QString path = dir.filePath("conversation.txt");
  dialogs->save_answers = {path.toStdString()};
  save->trigger();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.contains("[9:00 am] You: Where is my **invoice**?")) << text.toStdString();
  // A reply is saved as it is drawn; the customer's own text as typed.
  EXPECT_TRUE(text.contains("[9:00 am] Oria: Under Sales → Invoices.")) << text.toStdString();
  EXPECT_TRUE(text.contains("[9:01 am] You: \n    Attachment: http://127.0.0.1:1/files/x/shot.png"));
  EXPECT_EQ(text.count("] "), 3);
}

}  // namespace
