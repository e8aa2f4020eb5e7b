// The chat list holds rows for the newest messages only: a full reload draws the newest of them,
// arrivals push the oldest rows out (their day separators with them), and "Show earlier
// messages" brings the previous block back at the top without moving the view.
#include <gtest/gtest.h>

#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>

#include "ui/chat/chat_row.h"
#include "ui/chat/chat_separators.h"
#include "ui/flows_fixture.h"
#include "ui/window_test_util.h"

namespace {

constexpr int WINDOW = 12;
constexpr int EARLIER = 4;

// Message n of a conversation over three days: 1-10 two days ago, 11-20 yesterday, then today.
Json message(int n) {
  const int days_ago = n <= 10 ? 2 : n <= 20 ? 1 : 0;
  const std::string day = QDate::currentDate().addDays(-days_ago).toString(Qt::ISODate).toStdString();
  const std::string clock = QString::asprintf("10:%02d:00", n % 60).toStdString();
  return {{"id", n}, {"sender", n % 2 ? "customer" : "ai"}, {"body", "m" + std::to_string(n)},
          {"created_at", day + "T" + clock}};
}

std::vector<Json> messages(int from, int to) {
  std::vector<Json> out;
  for (int n = from; n <= to; ++n) out.push_back(message(n));
  return out;
}

std::string label(int n) {
  const int days_ago = n <= 10 ? 2 : n <= 20 ? 1 : 0;
  const QDate today = QDate::currentDate();
  return "[" + chat_separators::day_label(today.addDays(-days_ago), today).toStdString() + "]";
}

// What the list should show for messages from..to: each with its day's separator before the first.
std::vector<std::string> expected(int from, int to) {
  std::vector<std::string> out;
  for (int n = from; n <= to; ++n) {
    if (n == from || label(n) != label(n - 1)) out.push_back(label(n));
    out.push_back("m" + std::to_string(n));
  }
  return out;
}

class RowWindowTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    app->_set_dock_notifier(nullptr);
    sign_in();
    app->_screens->setCurrentWidget(app->chat_frame);
    app->chat_frame->show();
    app->resize(420, 400);
    app->show();
    app->messages_box->set_window_rows(WINDOW);
    app->messages_box->set_earlier_rows(EARLIER);
  }
  void serve(const std::vector<Json>& list) {
    server.set("messages", 200, {{"ok", true}, {"chat_mode", "ai"}, {"messages", list}});
  }
  void load(int to) {
    serve(messages(1, to));
    app->_load_all_messages();
    ASSERT_TRUE(QTest::qWaitFor([&] { return newest() == "m" + std::to_string(to); }, WAIT_MS));
    // Past the late pins that follow a load.
    QTest::qWait(350);
  }
  // The rows from the top, separators as "[day]"; the button as "<earlier>".
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    QLayout* column = app->messages_box->rows_layout();
    for (int i = 0; i < column->count(); ++i) {
      QWidget* w = column->itemAt(i)->widget();
      if (!w) continue;
      if (w->objectName() == "chat_day_separator") {
        out.push_back("[" + w->findChild<QLabel*>("chat_day_label")->text().toStdString() + "]");
      } else if (w == app->messages_box->show_earlier_button()) {
        out.push_back("<earlier>");
      } else if (auto* row = dynamic_cast<chat_ui::ChatRow*>(w)) {
        out.push_back(row->body_text().toStdString());
      }
    }
    return out;
  }
  std::string newest() const {
    const auto rows = app->messages_box->rows();
    auto* row = rows.empty() ? nullptr : dynamic_cast<chat_ui::ChatRow*>(rows.back());
    return row ? row->body_text().toStdString() : std::string();
  }
  chat_ui::ChatRow* row_of(const std::string& text) const {
    for (QWidget* w : app->messages_box->rows())
      if (auto* row = dynamic_cast<chat_ui::ChatRow*>(w); row && row->body_text().toStdString() == text) return row;
    return nullptr;
  }
  bool show_earlier() {
    QWidget* row = app->messages_box->show_earlier_button();
    auto* button = row ? row->findChild<QPushButton*>("chat_show_earlier_button") : nullptr;
    if (!button) return false;
    button->click();
    QTest::qWait(20);
    return true;
  }
  static std::vector<std::string> with_button(std::vector<std::string> rows) {
    rows.insert(rows.begin(), "<earlier>");
    return rows;
  }
};

TEST_F(RowWindowTest, FullReloadDrawsOnlyTheNewestRows) {
  load(30);
  EXPECT_EQ(shown(), with_button(expected(19, 30)));
  EXPECT_EQ(app->messages_box->message_row_count(), WINDOW);
  // A conversation that fits has no button.
  load(5);
  EXPECT_EQ(shown(), expected(1, 5));
}

TEST_F(RowWindowTest, ShowEarlierPrependsTheBlockInOrderAndKeepsTheView) {
  load(30);
  QScrollBar* bar = app->messages_box->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the rows must overflow the view for this test";
  // The row being read: the newest whose top the view can reach (how many that is depends on the
  // rows' heights, so on the fonts).
  chat_ui::ChatRow* reading = nullptr;
  for (int id = 30; id >= 19 && !reading; --id) {
    chat_ui::ChatRow* row = row_of("m" + std::to_string(id));
    if (row && row->geometry().top() + 3 <= bar->maximum()) reading = row;
  }
  ASSERT_NE(reading, nullptr);
  bar->setValue(reading->geometry().top() + 3);
  const int offset = reading->geometry().top() - bar->value();

  ASSERT_TRUE(show_earlier());
  // Yesterday's separator now opens the earlier block rather than standing twice.
  EXPECT_EQ(shown(), with_button(expected(15, 30)));
  EXPECT_EQ(reading->geometry().top() - bar->value(), offset);
  ASSERT_TRUE(show_earlier());
  EXPECT_EQ(reading->geometry().top() - bar->value(), offset);
  ASSERT_TRUE(show_earlier());
  EXPECT_EQ(shown(), with_button(expected(7, 30)));
  EXPECT_EQ(reading->geometry().top() - bar->value(), offset);
  // Down to the first message: the button goes.
  while (show_earlier()) {
  }
  EXPECT_EQ(shown(), expected(1, 30));
  EXPECT_EQ(reading->geometry().top() - bar->value(), offset);
  EXPECT_EQ(app->messages_box->rows().size(), 30u);
}

// The pins that follow a load (for late layout passes) leave alone a view the customer has already
// scrolled up: on a busy machine they land well after the rows are on screen.
TEST_F(RowWindowTest, TheLatePinsOfALoadLeaveAViewTheCustomerScrolledUp) {
  serve(messages(1, 30));
  app->_load_all_messages();
  ASSERT_TRUE(QTest::qWaitFor([&] { return newest() == "m30" && !app->_render_job; }, WAIT_MS));
  QCoreApplication::processEvents();
  QScrollBar* bar = app->messages_box->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  chat_ui::ChatRow* reading = row_of("m24");
  ASSERT_NE(reading, nullptr);
  bar->setValue(reading->geometry().top() + 3);
  const int offset = reading->geometry().top() - bar->value();
  QTest::qWait(400);
  EXPECT_LT(bar->value(), bar->maximum());
  EXPECT_EQ(reading->geometry().top() - bar->value(), offset);
}

TEST_F(RowWindowTest, ArrivalsDropTheOldestRowsAndTheirSeparators) {
  load(6);
  for (int to : {13, 18, 25, 31}) {
    serve(messages(1, to));
    app->_sync_new_messages();
    ASSERT_TRUE(QTest::qWaitFor([&] { return newest() == "m" + std::to_string(to); }, WAIT_MS)) << to;
    QTest::qWait(20);
    const int from = std::max(1, to - WINDOW + 1);
    EXPECT_EQ(shown(), from > 1 ? with_button(expected(from, to)) : expected(from, to)) << to;
  }
  // What went is still there to come back.
  ASSERT_TRUE(show_earlier());
  EXPECT_EQ(shown(), with_button(expected(16, 31)));
}

TEST_F(RowWindowTest, ArrivalWhileReadingEarlierRowsLandsAtTheEnd) {
  load(30);
  QScrollBar* bar = app->messages_box->verticalScrollBar();
  bar->setValue(0);
  ASSERT_TRUE(show_earlier());
  bar->setValue(0);
  serve(messages(1, 31));
  app->_sync_new_messages();
  ASSERT_TRUE(QTest::qWaitFor([&] { return newest() == "m31"; }, WAIT_MS));
  QTest::qWait(20);
  // The earlier rows the customer asked for stay while they read them.
  EXPECT_EQ(shown(), with_button(expected(15, 31)));
  // Back at the bottom, the list keeps its window again.
  bar->setValue(bar->maximum());
  serve(messages(1, 32));
  app->_sync_new_messages();
  ASSERT_TRUE(QTest::qWaitFor([&] { return newest() == "m32"; }, WAIT_MS));
  QTest::qWait(20);
  EXPECT_EQ(shown(), with_button(expected(21, 32)));
}

}  // namespace
