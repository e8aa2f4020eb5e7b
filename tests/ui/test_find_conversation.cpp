// Find in the conversation over the conversation as data, in the real window (offscreen): messages
// whose rows the list has dropped, or never drew, are found, and going to one draws its rows and
// brings it into view.
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <gtest/gtest.h>

#include "ui/chat/chat_row.h"
#include "ui/chat/find_bar.h"
#include "ui/chat/render_job.h"
#include "ui/flows_fixture.h"

namespace {

Json msg(std::int64_t id, const std::string& sender, const std::string& body) {
  return {{"id", id}, {"sender", sender}, {"body", body}, {"created_at", "2024-03-05T14:07:00Z"}};
}

class FindConversationTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    app->_set_dock_notifier(nullptr);
    sign_in();
    if (!app->chat_screen_built()) app->_build_chat();
    app->show();
    app->login_frame->hide();
    app->_screens->setCurrentWidget(app->chat_frame);
    // A small window, so a short conversation already has rows that are not drawn.
    app->messages_box->set_window_rows(20);
    app->messages_box->set_earlier_rows(5);
    bar = app->findChild<chat_ui::FindBar*>(QStringLiteral("find_bar"));
    ASSERT_NE(bar, nullptr);
  }

  void reload(const std::vector<Json>& messages) {
    app->_reloads_outstanding += 1;
    app->_show_reloaded(++app->_reload_started_gen, messages);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_render_job && app->messages_box->rows_waiting() == 0; }, WAIT_MS));
    settle();
  }
  void settle() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  }
  void search(const QString& text) {
    auto* field = bar->findChild<QLineEdit*>(QStringLiteral("find_field"));
    field->setText(text);
    QTest::keyClick(field, Qt::Key_Return);  // at once, not after the pause
    settle();
  }
  QString count() const { return bar->findChild<QLabel*>(QStringLiteral("find_count"))->text(); }
  chat_ui::ChatRow* row_with(const QString& text) const {
    for (QWidget* w : app->messages_box->rows())
      if (auto* row = dynamic_cast<chat_ui::ChatRow*>(w); row && row->body_text().contains(text)) return row;
    return nullptr;
  }
  // The row's text is on screen: inside the viewport of the scrolled list.
  bool in_view(chat_ui::ChatRow* row) const {
    const int top = row->body()->mapTo(app->messages_box->content(), QPoint(0, 0)).y();
    const int value = app->messages_box->verticalScrollBar()->value();
    return top >= value && top < value + app->messages_box->viewport()->height();
  }

  chat_ui::FindBar* bar = nullptr;
};

std::vector<Json> conversation(int n, const std::map<int, std::string>& special) {
  std::vector<Json> out;
  for (int i = 1; i <= n; ++i) {
    const auto it = special.find(i);
    out.push_back(msg(i, i % 2 ? "ai" : "customer", it != special.end() ? it->second : "filler " + std::to_string(i)));
  }
  return out;
}

TEST_F(FindConversationTest, AMessageWithoutARowIsFoundAndGoingToItDrawsAndShowsIt) {
  reload(conversation(60, {{3, "the invoice number is INV-0042"}, {57, "a second INV-0042 arrived"}}));
  ASSERT_EQ(row_with(QStringLiteral("INV-0042 arrived")) != nullptr, true);
  ASSERT_EQ(row_with(QStringLiteral("invoice number")), nullptr) << "message 3 should have no row yet";

  bar->open();
  search(QStringLiteral("inv-0042"));
  // Both are found; a new search starts at the newest, which has its row.
  EXPECT_EQ(count(), QStringLiteral("2 of 2"));
  chat_ui::ChatRow* newest = row_with(QStringLiteral("INV-0042 arrived"));
  ASSERT_NE(newest, nullptr);
  EXPECT_EQ(newest->body()->current_mark(), 0);

  // The previous match is message 3: its rows are drawn, it is in view and marked as the current.
  bar->find_previous();
  settle();
  EXPECT_EQ(count(), QStringLiteral("1 of 2"));
  chat_ui::ChatRow* oldest = row_with(QStringLiteral("invoice number"));
  ASSERT_NE(oldest, nullptr);
  EXPECT_TRUE(in_view(oldest));
  ASSERT_EQ(oldest->body()->marks().size(), 1u);
  EXPECT_EQ(oldest->body()->current_mark(), 0);
  EXPECT_EQ(oldest->body()->marks()[0].length, 8);
  // The rows in between came with it, in order, as "Show earlier messages" draws them.
  const auto rows = app->messages_box->rows();
  const auto at = [&](chat_ui::ChatRow* r) { return std::find(rows.begin(), rows.end(), r) - rows.begin(); };
  EXPECT_LT(at(oldest), at(row_with(QStringLiteral("filler 4"))));
  EXPECT_LT(at(row_with(QStringLiteral("filler 4"))), at(newest));
  // The newer match lost its current mark, keeping its plain one.
  EXPECT_EQ(newest->body()->current_mark(), -1);
  EXPECT_EQ(newest->body()->marks().size(), 1u);
}

TEST_F(FindConversationTest, RepliesAreFoundByWhatTheyShowNotTheirMarkdown) {
  reload(conversation(60, {{5, "1. Open **Taxes**\n2. Choose *VAT return*, then `Submit`."},
                           {7, "See [the filing guide](https://example.com/guide) first"}}));
  bar->open();
  // Found by the words as shown, marks and link target left out; none of it matches the source.
  const struct {
    const char* needle;
    const char* count;
  } cases[] = {{"open taxes", "1 of 1"},   {"choose vat return, then submit", "1 of 1"},
               {"the filing guide first", "1 of 1"}, {"**", "No matches"},
               {"example.com", "No matches"}};
  for (const auto& c : cases) {
    search(QString::fromUtf8(c.needle));
    EXPECT_EQ(count(), QString::fromUtf8(c.count)) << c.needle;
  }
  search(QStringLiteral("open taxes"));
  chat_ui::ChatRow* reply = row_with(QStringLiteral("Taxes"));
  ASSERT_NE(reply, nullptr);
  EXPECT_TRUE(in_view(reply));
  // The row finds the mark in its own document.
  ASSERT_EQ(reply->body()->marks().size(), 1u);
  EXPECT_EQ(reply->body()->current_mark(), 0);
}

TEST_F(FindConversationTest, NewMessagesAndANewSessionAreSearchedWithoutReopening) {
  reload(conversation(30, {{2, "old order 7731"}}));
  bar->open();
  search(QStringLiteral("7731"));
  EXPECT_EQ(count(), QStringLiteral("1 of 1"));
  app->_apply_synced({msg(31, "ai", "your order 7731 shipped")});
  settle();
  auto* field = bar->findChild<QLineEdit*>(QStringLiteral("find_field"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(bar->match_count(), 2);
  // The customer stays on the match they were on; the next press reaches the new one.
  EXPECT_EQ(count(), QStringLiteral("1 of 2"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(count(), QStringLiteral("2 of 2"));
  EXPECT_NE(row_with(QStringLiteral("7731 shipped")), nullptr);

  // Another customer signs in: nothing of the first one's conversation is found.
  app->_close_session();
  sign_in();
  reload({msg(1, "ai", "Welcome back")});
  search(QStringLiteral("7731"));
  EXPECT_EQ(count(), QStringLiteral("No matches"));
}

}  // namespace
