// Reading a long conversation: day labels, the days of message times around midnight in a fixed
// zone, separator and "New" rows in a real chat list, and the new-messages button.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <ctime>
#include <cstdlib>

#include "ui/chat/chat_row.h"
#include "ui/chat/chat_separators.h"
#include "ui/chat/chat_ui.h"
#include "ui/chat/new_messages_button.h"
#include "threads/ui_thread.h"
#include "ui/window_test_util.h"

namespace {

using chat_separators::ConversationMarks;
using chat_separators::day_label;
using chat_separators::message_day;

// Runs the test in a zone four hours east of UTC with no daylight saving.
class FixedZone {
 public:
  explicit FixedZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    set_tz(tz);
  }
  ~FixedZone() {
    set_tz(old_ ? old_->c_str() : nullptr);
  }

 private:
  std::optional<std::string> old_;
};

TEST(ChatSeparators, DayLabels) {
  const QDate today(2026, 12, 21);  // a Monday
  struct Row {
    QDate day;
    const char* label;
  };
  const std::vector<Row> rows = {
      {today, "Today"},
      {QDate(2026, 12, 20), "Yesterday"},
      {QDate(2026, 12, 19), "Sat 19 Dec 2026"},
      {QDate(2026, 12, 14), "Mon 14 Dec 2026"},
      {QDate(2025, 1, 1), "Wed 1 Jan 2025"},
      {QDate(2026, 12, 22), "Tue 22 Dec 2026"},  // a clock that runs ahead of the server
  };
  for (const Row& r : rows) EXPECT_EQ(day_label(r.day, today), r.label) << r.label;
  // New Year: yesterday is in the old year.
  EXPECT_EQ(day_label(QDate(2026, 12, 31), QDate(2027, 1, 1)), "Yesterday");
}

TEST(ChatSeparators, MessageDaysAroundMidnightInAFixedZone) {
  FixedZone zone("UTC-4");  // POSIX sign: four hours ahead of UTC, like Dubai
  struct Row {
    const char* created_at;
    QDate day;
  };
  const std::vector<Row> rows = {
      {"2026-12-20T19:59:59Z", {2026, 12, 20}},       // 23:59:59 local
      {"2026-12-20T20:00:00Z", {2026, 12, 21}},       // midnight local
      {"2026-12-20T23:30:00-05:00", {2026, 12, 21}},  // 08:30 local
      {"2026-12-21T02:00:00+04:00", {2026, 12, 21}},
      {"2026-12-21T01:00:00+08:00", {2026, 12, 20}},  // 21:00 local the day before
      {"2026-12-20 23:59:00", {2026, 12, 20}},        // no offset: local as written
      {"2026-12-21 00:00:00 GMT", {2026, 12, 21}},    // the first 19 characters
  };
  for (const Row& r : rows) EXPECT_EQ(message_day(std::string(r.created_at)), r.day) << r.created_at;
  // No time, or none that reads, is today's, in the zone set above. Not QDate::currentDate():
  // on Windows Qt reads the system's zone and never TZ, and near midnight the two days differ.
  const QDate today = QDateTime::currentDateTimeUtc().addSecs(4 * 3600).date();
  EXPECT_EQ(message_day(std::nullopt), today);
  EXPECT_EQ(message_day(std::string("soon")), today);
}

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list.resize(420, 400);
    chat_ui::bind_chat_autoscroll(&list);
    list.show();
    marks.today = [this] { return today; };
  }
  void message(const QDate& day, const std::string& text) {
    marks.before_message(day);
    chat_ui::BubbleArgs args;
    args.body = text;
    args.auto_scroll = false;
    chat_ui::append_chat_bubble(&list, args);
  }
  // Each row as "[label]" for a separator, "--New--" for the divider, or the message text.
  std::vector<std::string> shown() {
    // What the list shows once it has drawn: rows waiting for their slice (a busy machine) count.
    (void)list.rows();
    std::vector<std::string> out;
    for (int i = 0; i < list.rows_layout()->count(); ++i) {
      QWidget* row = list.rows_layout()->itemAt(i)->widget();
      if (!row || row == list._chat_bottom_spacer.data()) continue;
      if (row->objectName() == "chat_day_separator")
        out.push_back("[" + row->findChild<QLabel*>("chat_day_label")->text().toStdString() + "]");
      else if (row->objectName() == "chat_new_divider")
        out.push_back("--New--");
      else if (auto* message = dynamic_cast<chat_ui::ChatRow*>(row))
        out.push_back(message->body_text().toStdString());
    }
    return out;
  }

  QDate today{2026, 12, 21};
  chat_ui::ChatList list;
  ConversationMarks marks{&list};
};

TEST_F(ListTest, SeparatorsGoWhereTheDayChanges) {
  message({2026, 12, 14}, "a");
  message({2026, 12, 14}, "b");
  message({2026, 12, 20}, "c");
  message({2026, 12, 21}, "d");
  message({2026, 12, 21}, "e");
  EXPECT_EQ(shown(), (std::vector<std::string>{"[Mon 14 Dec 2026]", "a", "b", "[Yesterday]", "c",
                                               "[Today]", "d", "e"}));
  // Separators are not messages.
  EXPECT_EQ(list.rows().size(), 5u);

  // Past midnight, the next message's day relabels the older separators.
  today = {2026, 12, 22};
  message({2026, 12, 22}, "f");
  EXPECT_EQ(shown(), (std::vector<std::string>{"[Mon 14 Dec 2026]", "a", "b", "[Sun 20 Dec 2026]",
                                               "c", "[Yesterday]", "d", "e", "[Today]", "f"}));

  // After the list is emptied, the first message gets its separator again.
  chat_ui::reset_chat_scroll(&list);
  list.clear_rows();
  marks.cleared();
  message({2026, 12, 22}, "g");
  EXPECT_EQ(shown(), (std::vector<std::string>{"[Today]", "g"}));
}

TEST_F(ListTest, NewDividerMarksTheFirstReplyWhileDocked) {
  struct Step {
    std::int64_t id;  // a reply with this id (0: none); -1: the customer's own message
    const char* text;
  };
  struct Row {
    const char* name;
    std::int64_t seen;
    std::vector<Step> while_docked;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"first reply above the seen id", 10, {{9, "old"}, {11, "new"}, {12, "newer"}},
       {"[Today]", "old", "--New--", "new", "newer"}},
      {"own messages are not marked", 10, {{-1, "mine"}, {11, "reply"}},
       {"[Today]", "mine", "--New--", "reply"}},
      {"a reply without id counts", 10, {{0, "notice"}}, {"[Today]", "--New--", "notice"}},
      {"nothing new, no divider", 10, {{5, "seen"}}, {"[Today]", "seen"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    chat_ui::reset_chat_scroll(&list);
    list.clear_rows();
    marks.cleared();
    marks.window_docked(r.seen);
    for (const Step& s : r.while_docked) {
      if (s.id >= 0) marks.incoming(s.id);
      message(today, s.text);
    }
    marks.window_restored();
    EXPECT_EQ(shown(), r.expected);
  }

  // Back on screen, replies are not marked; the next docking moves the divider.
  marks.incoming(50);
  message(today, "seen live");
  ASSERT_EQ(shown().size(), 3u);
  marks.window_docked(50);
  EXPECT_EQ(marks.new_divider(), nullptr);
  marks.incoming(51);
  message(today, "after");
  EXPECT_EQ(shown(), (std::vector<std::string>{"[Today]", "seen", "seen live", "--New--", "after"}));
}

class NewMessagesTest : public ListTest {
 protected:
  void add(int n) {
    for (int i = 0; i < n; ++i) message(today, "message " + std::to_string(count_++));
    (void)list.rows();  // drawn, as after the slices that a busy machine leaves for later
    chat_ui::scroll_chat_to_bottom(&list);
  }
  QScrollBar* bar() { return list.verticalScrollBar(); }
  bool at_bottom() { return bar()->value() == bar()->maximum(); }
  // As the customer does it: a page up with the keyboard or the bar.
  void page_up() { bar()->triggerAction(QAbstractSlider::SliderPageStepSub); }

  NewMessagesButton* button = new NewMessagesButton(&list);
  int count_ = 0;
};

TEST_F(NewMessagesTest, ScrolledUpTheViewStaysAndTheButtonJumps) {
  add(40);
  ASSERT_GT(bar()->maximum(), 1000);
  ASSERT_TRUE(at_bottom());
  EXPECT_FALSE(button->button()->isVisible());

  page_up();
  page_up();
  const int reading = bar()->value();
  ASSERT_LT(reading, bar()->maximum() - 100);
  EXPECT_FALSE(button->following());
  EXPECT_FALSE(button->button()->isVisible());  // nothing new yet

  add(3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return button->button()->isVisible(); }, 2000));
  // The list's delayed pins (1 ms and 60 ms) must not move the view either.
  bool behind = false;
  ui_thread::run_on_ui(&list, 100, [&] { behind = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return behind; }, 2000));
  EXPECT_EQ(bar()->value(), reading);
  EXPECT_EQ(button->button()->text(), "↓ New messages");

  QTest::mouseClick(button->button(), Qt::LeftButton);
  EXPECT_TRUE(at_bottom());
  EXPECT_TRUE(button->following());
  EXPECT_FALSE(button->button()->isVisible());

  // Following again: new messages pin the view as before.
  add(2);
  EXPECT_TRUE(at_bottom());
  EXPECT_FALSE(button->button()->isVisible());
}

TEST_F(NewMessagesTest, ScrollingBackDownByHandFollowsAgain) {
  add(40);
  page_up();
  add(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return button->button()->isVisible(); }, 2000));
  // A wheel turn down to the end.
  for (int i = 0; i < 20 && !at_bottom(); ++i)
    bar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_TRUE(button->following());
  EXPECT_FALSE(button->button()->isVisible());
  add(1);
  EXPECT_TRUE(at_bottom());
}

TEST_F(NewMessagesTest, ShowFromPutsTheRowInViewOnlyWhenNeeded) {
  add(3);
  // Everything fits: the list stays at its newest message.
  button->show_from(list.rows().front());
  EXPECT_TRUE(button->following());

  add(40);
  QWidget* first_unread = list.rows()[10];
  button->show_from(first_unread);
  EXPECT_FALSE(button->following());
  EXPECT_TRUE(button->button()->isVisible());
  const int top = bar()->value();
  EXPECT_LE(top, first_unread->y());
  EXPECT_GT(top + list.viewport()->height(), first_unread->y() + first_unread->height());
}

}  // namespace
