// A large batch of messages handed to the chat list in one go: made in slices from the event loop,
// in order, with other rows keeping their place among them; a clear drops what still waits.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <string>

#include "ui/chat/chat_ui.h"

namespace {

constexpr int BATCH = 5000;  // far more than one slice makes

chat_ui::BubbleArgs message(int i) {
  chat_ui::BubbleArgs a;
  a.body = "Message " + std::to_string(i);
  a.created_at = "2024-03-05 09:03:00";
  a.auto_scroll = false;
  return a;
}

class ChatBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<QWidget>();
    host->resize(420, 600);
    auto* layout = new QVBoxLayout(host.get());
    list = new chat_ui::ChatList(host.get());
    // The whole batch stays: these tests are about its order, not how many rows the list keeps.
    list->set_window_rows(BATCH);
    layout->addWidget(list);
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
  }

  // The texts of the list's rows in order; other rows as "<other>".
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    auto* column = list->rows_layout();
    for (int i = 0; i < column->count(); ++i) {
      QWidget* w = column->itemAt(i)->widget();
      if (auto* row = dynamic_cast<chat_ui::ChatRow*>(w)) {
        out.push_back(row->body_text().toStdString());
      } else if (w != list->_chat_bottom_spacer.data()) {
        out.push_back("<other>");
      }
    }
    return out;
  }

  std::unique_ptr<QWidget> host;
  chat_ui::ChatList* list = nullptr;
};

TEST_F(ChatBatchTest, ABigBatchIsMadeInSlicesInOrder) {
  for (int i = 0; i < BATCH; ++i) {
    chat_ui::append_chat_bubble(list, message(i));
    if (i == BATCH - 10) list->add_row(new QLabel(QStringLiteral("Today"), list->content()));
  }
  // The batch was handed over without being made whole.
  EXPECT_GT(list->rows_waiting(), 0u);
  EXPECT_LT(list->rows_layout()->count(), BATCH);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->rows_waiting() == 0; }, 30'000));

  std::vector<std::string> expected;
  for (int i = 0; i < BATCH; ++i) {
    expected.push_back("Message " + std::to_string(i));
    if (i == BATCH - 10) expected.push_back("<other>");
  }
  EXPECT_EQ(texts(), expected);
}

TEST_F(ChatBatchTest, AskingForTheRowsMakesTheWaitingOnesAndAClearDropsThem) {
  for (int i = 0; i < BATCH; ++i) chat_ui::append_chat_bubble(list, message(i));
  ASSERT_GT(list->rows_waiting(), 0u);
  // The window takes the newest row to mark it: it is the last one handed over.
  const auto rows = list->rows();
  EXPECT_EQ(list->rows_waiting(), 0u);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(BATCH));
  EXPECT_EQ(dynamic_cast<chat_ui::ChatRow*>(rows.back())->body_text(), QString("Message %1").arg(BATCH - 1));

  for (int i = 0; i < BATCH; ++i) chat_ui::append_chat_bubble(list, message(BATCH + i));
  ASSERT_GT(list->rows_waiting(), 0u);
  chat_ui::reset_chat_scroll(list);
  list->clear_rows();
  EXPECT_EQ(list->rows_waiting(), 0u);
  chat_ui::append_chat_bubble(list, message(-1));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(texts(), std::vector<std::string>{"Message -1"});
}

TEST_F(ChatBatchTest, ABatchLongerThanTheWindowKeepsItsNewestRows) {
  constexpr int WINDOW = 100;
  list->set_window_rows(WINDOW);
  int dropped = 0;
  list->on_rows_dropped = [&](int rows) { dropped += rows; };
  for (int i = 0; i < BATCH; ++i) {
    chat_ui::append_chat_bubble(list, message(i));
    if (i == BATCH - 10) list->add_row(new QLabel(QStringLiteral("Today"), list->content()));
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->rows_waiting() == 0; }, 30'000));
  // Only the newest rows (a window, less at most the few dropped together), in order, with the
  // other row still among them; every other row counted as gone, made and dropped or never made.
  const int kept = list->message_row_count() - 1;  // less the other row
  EXPECT_LE(kept, WINDOW);
  EXPECT_GE(kept, WINDOW - WINDOW / chat_ui::ChatList::DROP_FRACTION);
  std::vector<std::string> expected;
  for (int i = BATCH - kept; i < BATCH; ++i) {
    expected.push_back("Message " + std::to_string(i));
    if (i == BATCH - 10) expected.push_back("<other>");
  }
  EXPECT_EQ(texts(), expected);
  EXPECT_EQ(dropped, BATCH - kept);
}

}  // namespace
