// Find in the conversation on a real (offscreen) chat list: matches, count, next / previous,
// marks in the bubbles, the current match brought into view, new rows, and closing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include <string>

#include "ui/chat/chat_row.h"
#include "ui/chat/chat_ui.h"
#include "ui/chat/find_bar.h"

using chat_ui::BubbleArgs;
using chat_ui::ChatList;
using chat_ui::ChatRow;
using chat_ui::FindBar;

namespace {

class FindBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<QWidget>();
    host->resize(420, 400);
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    list = new ChatList(host.get());
    layout->addWidget(list);
    entry = new QLineEdit(host.get());
    layout->addWidget(entry);
    bar = FindBar::install(list, entry);
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
  }

  void add(const std::string& body, bool markdown = false, bool outgoing = false) {
    BubbleArgs args;
    args.body = body;
    args.outgoing = outgoing;
    args.sender_label = outgoing ? std::nullopt : std::optional<std::string>("Oria");
    args.markdown = markdown;
    args.auto_scroll = false;
    chat_ui::append_chat_bubble(list, args);
  }

  void settle() {
    chat_ui::pin_chat_bottom_spacer(list);
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  }

  QLineEdit* field() const { return bar->findChild<QLineEdit*>(QStringLiteral("find_field")); }
  QString count() const { return bar->findChild<QLabel*>(QStringLiteral("find_count"))->text(); }

  // Types into the field as a person would and waits for the search after the pause.
  void type(const QString& text) {
    field()->clear();
    QTest::keyClicks(field(), text);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->search_pending(); }, 2000));
  }

  ChatRow* row(int i) const { return dynamic_cast<ChatRow*>(list->rows().at(static_cast<std::size_t>(i))); }

  std::unique_ptr<QWidget> host;
  ChatList* list = nullptr;
  QLineEdit* entry = nullptr;
  FindBar* bar = nullptr;
};

TEST_F(FindBarTest, CtrlFOpensEnterAndShiftEnterWalkTheMatchesAndEscClosesBackToTheEntry) {
  add("How do I file my VAT return?", false, true);
  add("Open **Taxes** and choose *VAT return*.", true);
  add("No matches here");
  add("vat is due on the 28th");
  settle();
  entry->setFocus();
  QTest::keySequence(host.get(), QKeySequence::Find);
  ASSERT_TRUE(bar->isVisible());
  EXPECT_TRUE(field()->hasFocus());

  type(QStringLiteral("VAT"));
  // Case does not matter; Markdown is searched as drawn; the search starts at the newest match.
  ASSERT_EQ(bar->match_count(), 3);
  EXPECT_EQ(count(), QStringLiteral("3 of 3"));
  QTest::keyClick(field(), Qt::Key_Return);
  EXPECT_EQ(count(), QStringLiteral("1 of 3"));
  QTest::keyClick(field(), Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(count(), QStringLiteral("3 of 3"));
  QTest::keyClick(field(), Qt::Key_F3);
  EXPECT_EQ(count(), QStringLiteral("1 of 3"));

  // The marks sit on the matched text of each bubble; the current one is told apart.
  const auto& first = row(0)->body()->marks();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(row(0)->body_text().mid(first[0].from, first[0].length), QStringLiteral("VAT"));
  EXPECT_EQ(row(0)->body()->current_mark(), 0);
  EXPECT_EQ(row(1)->body()->marks().size(), 1u);
  EXPECT_EQ(row(1)->body()->current_mark(), -1);
  EXPECT_TRUE(row(2)->body()->marks().empty());

  type(QStringLiteral("**"));
  EXPECT_EQ(count(), QStringLiteral("No matches"));
  EXPECT_TRUE(row(1)->body()->marks().empty());

  QTest::keyClick(field(), Qt::Key_Escape);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_TRUE(entry->hasFocus());
  EXPECT_TRUE(row(0)->body()->marks().empty());
}

TEST_F(FindBarTest, TheCurrentMatchComesIntoViewAndNewRowsAreFoundWithoutReopening) {
  add("the invoice number is INV-0042");
  for (int i = 0; i < 60; ++i) add("filler message " + std::to_string(i));
  settle();
  QScrollBar* scroll = list->verticalScrollBar();
  ASSERT_GT(scroll->maximum(), 0);
  ASSERT_EQ(scroll->value(), scroll->maximum());

  bar->open();
  type(QStringLiteral("inv-0042"));
  EXPECT_EQ(count(), QStringLiteral("1 of 1"));
  // The first row is far above the view: the list moved up to it.
  const int top = row(0)->body()->mapTo(list->content(), QPoint(0, 0)).y();
  EXPECT_LE(scroll->value(), top);
  EXPECT_GT(scroll->value() + list->viewport()->height(), top);

  add("a second INV-0042 arrived");
  settle();
  QTest::keyClick(field(), Qt::Key_Return);
  EXPECT_EQ(bar->match_count(), 2);
  // The customer stays on the match they were on; the next press reaches the new one.
  EXPECT_EQ(count(), QStringLiteral("1 of 2"));
  QTest::keyClick(field(), Qt::Key_Return);
  EXPECT_EQ(count(), QStringLiteral("2 of 2"));

  // A full redraw empties the list: the old matches go with their rows.
  list->clear_rows();
  list->flush_rows();
  settle();
  QTest::keyClick(field(), Qt::Key_Return);
  EXPECT_EQ(count(), QStringLiteral("No matches"));
}

TEST_F(FindBarTest, EveryControlHasANameForAScreenReader) {
  bar->open();
  for (const char* name : {"find_field", "find_previous", "find_next", "find_close"}) {
    auto* w = bar->findChild<QWidget*>(QString::fromLatin1(name));
    ASSERT_NE(w, nullptr) << name;
    EXPECT_FALSE(w->accessibleName().isEmpty()) << name;
  }
  QTest::mouseClick(bar->findChild<QToolButton*>(QStringLiteral("find_close")), Qt::LeftButton);
  EXPECT_FALSE(bar->isVisible());
}

}  // namespace
