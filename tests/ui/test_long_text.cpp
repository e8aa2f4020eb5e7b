// Long messages: what a bubble lays out of them (a bounded part, with break opportunities in long
// runs), what copies give back (the original), and the viewer that holds the whole text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <memory>
#include <string>

#include "ui/chat/chat_ui.h"
#include "ui/chat/long_text.h"

using long_text::BREAK;

namespace {

// The longest stretch of s without white space or an added break.
qsizetype longest_run(const QString& s) {
  // Counts UTF-16 units, so a surrogate pair adds two; an empty string gives 0.
  qsizetype best = 0, run = 0;
  for (const QChar c : s) {
    // A break the sender typed ends a run just as an added one does, since both are the same
    // character.
    run = c.isSpace() || c.unicode() == BREAK ? 0 : run + 1;
    best = std::max(best, run);
  }
  return best;
}

QString repeat(const QString& s, int n) { return s.repeated(n); }

// For one run of n units the expected count is (n - LONG_RUN - 1) / BREAK_EVERY + 1: LONG_RUN + 1
// units give 0 / BREAK_EVERY + 1 = 1, while LONG_RUN units give none. Sixty emoji pairs or
// accented letters make 120 units, and thirty joined sequences of five units make 150.
TEST(LongTextBreaks, RunsLongerThanALineGetBreaksThatCopiesLeaveOut) {
  const struct {
    const char* name;
    QString text;
    int breaks;  // how many are added (positions count UTF-16 units)
  } cases[] = {
      {"a long word wraps whole", QString(long_text::LONG_RUN, u'a'), 0},
      {"prose", repeat(QStringLiteral("VAT return due "), 40), 0},
      {"one run just past the limit", QString(long_text::LONG_RUN + 1, u'b'), 1},
      {"a blob", QString(1000, u'Q'), (1000 - long_text::LONG_RUN - 1) / long_text::BREAK_EVERY + 1},
      {"a blob after a space", QStringLiteral("token ") + QString(100, u'x'), 4},
      {"emoji pairs", repeat(QString::fromUtf8("😀"), 60), 5},
      {"letters with accents", repeat(QString::fromUtf8("e\u0301"), 60), 5},
      {"a joined emoji sequence", repeat(QString::fromUtf8("👩\u200D💻"), 30), 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const long_text::Display d = long_text::with_breaks(c.text);
    EXPECT_EQ(static_cast<int>(d.added.size()), c.breaks);
    // Positions in added index the text with its breaks in place, not the original.
    for (const int p : d.added) {
      ASSERT_EQ(d.text[p].unicode(), BREAK);
      // Never inside a surrogate pair, before a mark or after a joiner.
      ASSERT_LT(p + 1, d.text.size());
      EXPECT_FALSE(d.text[p + 1].isLowSurrogate());
      EXPECT_FALSE(d.text[p + 1].isMark());
      EXPECT_NE(d.text[p - 1].unicode(), 0x200D);
    }
    // A break waits a character or so for a place where it may stand.
    EXPECT_LE(longest_run(d.text), std::max(longest_run(c.text) > long_text::LONG_RUN ? 0 : longest_run(c.text),
                                            long_text::LONG_RUN + 4));
    // The second argument is where the passed text starts within the displayed text, so the whole
    // of it starts at 0.
    EXPECT_EQ(long_text::without_added(d.text, 0, d.added), c.text);
  }
}

TEST(LongTextBreaks, ACopyOfAStretchDropsOnlyTheAddedCharacters) {
  // A break the sender wrote themselves is theirs, and stays in a copy.
  const QString text = QString(60, u'a') + QChar(BREAK) + QString(60, u'b');
  const long_text::Display d = long_text::with_breaks(text);
  // An empty list has to end the test here, because back() is called on it below.
  ASSERT_FALSE(d.added.empty());
  EXPECT_EQ(long_text::without_added(d.text, 0, d.added), text);
  // The stretch ends just past the last break, so every added break from 40 on lies inside it. The
  // expected value uses 40 as an offset into the original too and subtracts the full count of
  // breaks, which holds only while none is added before 40. With two breaks, a stretch of 60 units
  // must give 58 back.
  const int from = 40, to = d.added.back() + 5;
  EXPECT_EQ(long_text::without_added(d.text.mid(from, to - from), from, d.added),
            text.mid(from, to - from - static_cast<int>(d.added.size())));
}

TEST(LongTextBreaks, ShownPartIsBoundedAndKeepsSurrogatePairsWhole) {
  EXPECT_EQ(long_text::shown_part(QStringLiteral("short")), "short");
  EXPECT_EQ(long_text::shown_part(QString(2'000'000, u'z')).size(), long_text::SHOWN_CHARS);
  // The emoji's high half is the last unit that would fit and its low half the first that would
  // not, so a plain cut would split the pair.
  const QString pair_at_edge = QString(long_text::SHOWN_CHARS - 1, u'z') + QString::fromUtf8("😀") + "tail";
  const QString shown = long_text::shown_part(pair_at_edge);
  // The whole pair is dropped, which leaves one unit less than the limit.
  EXPECT_EQ(shown.size(), long_text::SHOWN_CHARS - 1);
  EXPECT_FALSE(shown.back().isHighSurrogate());
}

TEST(LongTextBreaks, TheViewerHoldsShortBlocksAndTheWholeText) {
  // The sentence has 39 units, so the first line is 78,000 units long with spaces to wrap at, and
  // the second is 50,000 without one.
  const QString text = repeat(QStringLiteral("The VAT return for the quarter is due. "), 2000) + "\n" +
                       QString(50'000, u'Q');
  const long_text::Display d = long_text::for_viewer(text);
  // block is the distance from the last newline, which is how the text will fall into the viewer's
  // blocks.
  qsizetype block = 0, longest = 0;
  for (const QChar c : d.text) {
    block = c == u'\n' ? 0 : block + 1;
    longest = std::max(longest, block);
  }
  EXPECT_LE(longest, long_text::VIEWER_BLOCK + long_text::LONG_RUN);
  EXPECT_LE(longest_run(d.text), long_text::LONG_RUN + 1);
  // This matches only if added also lists the newlines put in to shorten blocks, not just the
  // breaks in long runs.
  EXPECT_EQ(long_text::without_added(d.text, 0, d.added), text);
}

// Puts a chat list in a real, shown window, so that bubbles are laid out at a phone-like width and
// can take key presses and clicks.
class LongMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<QWidget>();
    host->resize(420, 600);
    auto* layout = new QVBoxLayout(host.get());
    list = new chat_ui::ChatList(host.get());
    layout->addWidget(list);
    host->show();
    // A fatal failure in SetUp keeps the test body from running on a window that was not exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
  }

  // Appends one bubble and returns its row, or null if the list is empty or its last row is of
  // another type; callers assert on the result before using it.
  chat_ui::ChatRow* draw(const std::string& body, bool markdown = false) {
    chat_ui::BubbleArgs a;
    a.body = body;
    a.markdown = markdown;
    a.created_at = "2024-03-05 09:03:00";
    a.auto_scroll = false;
    chat_ui::append_chat_bubble(list, a);
    // Handling one event can post another, such as a further layout request, so one pass may not
    // settle the row.
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
    const auto rows = list->rows();
    return rows.empty() ? nullptr : dynamic_cast<chat_ui::ChatRow*>(rows.back());
  }

  std::unique_ptr<QWidget> host;
  // Owned by host through Qt's parent link, so it must not be deleted here or used after host is
  // gone.
  chat_ui::ChatList* list = nullptr;
};

TEST_F(LongMessageTest, AHugeRunIsDrawnInPartWithBreaksAndOpensWholeInTheViewer) {
  const std::string blob(2'000'000, 'Q');
  chat_ui::ChatRow* row = draw("blob " + blob);
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->body(), nullptr);
  const QString original = QString::fromStdString("blob " + blob);
  const QString shown = row->body()->shown_text();
  // At most one break per BREAK_EVERY shown units may come on top of the bounded part.
  EXPECT_LE(shown.size(), long_text::SHOWN_CHARS + long_text::SHOWN_CHARS / long_text::BREAK_EVERY);
  EXPECT_LE(longest_run(shown), long_text::LONG_RUN + 1);
  // The text and a copy of it are the original's, without the breaks.
  EXPECT_EQ(row->body()->text(), original.left(long_text::SHOWN_CHARS));
  row->body()->select_all();
  // Emptied first, so text left from an earlier copy cannot satisfy the check.
  QApplication::clipboard()->clear();
  QTest::keyClick(row->body(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), original.left(long_text::SHOWN_CHARS));
  // The row keeps the whole message although its body holds just the first part.
  EXPECT_EQ(row->full_text(), original);

  QPushButton* more = row->show_more_button();
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->text(), "Show more");
  more->click();
  // Found by object name among host's descendants. click() has to return with the viewer still
  // open for this lookup to work.
  auto* view = host->findChild<QPlainTextEdit*>("chat_full_text");
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isReadOnly());
  // The original is a single line of 2,000,005 units, so over 1000 blocks means fewer than about
  // 2000 units each on average.
  EXPECT_GT(view->document()->blockCount(), 1000) << "laid out as short blocks";
  view->selectAll();
  QApplication::clipboard()->clear();
  view->copy();
  // The newlines that made those blocks must be gone from the copy, as the original has none.
  EXPECT_EQ(QApplication::clipboard()->text(), original);
  view->window()->close();
}

TEST_F(LongMessageTest, AShortMessageHasNoShowMoreAndNoAddedCharacters) {
  chat_ui::ChatRow* row = draw("Your VAT return is filed.");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->show_more_button(), nullptr);
  EXPECT_EQ(row->body()->shown_text(), "Your VAT return is filed.");
}

// The link label and the code span are runs of 200 and 300 units, so both need breaks, while the
// 200 p's in the target must get none. The filler after them takes the source to at least 100,000
// units.
TEST_F(LongMessageTest, MarkdownIsReadFromItsShownPartAndBreaksKeepLinkTargets) {
  const std::string target = "https://velto.example/" + std::string(200, 'p');
  std::string body = "**See** [" + std::string(200, 'L') + "](" + target + ") and `" + std::string(300, 'c') + "`\n\n";
  while (body.size() < 100'000) body += "More *text* here. ";
  chat_ui::ChatRow* row = draw(body, true);
  ASSERT_NE(row, nullptr);
  const QTextDocument* doc = row->body()->document();
  ASSERT_NE(doc, nullptr);
  EXPECT_LE(doc->characterCount(), long_text::SHOWN_CHARS + long_text::SHOWN_CHARS / long_text::BREAK_EVERY);
  EXPECT_NE(row->show_more_button(), nullptr);
  EXPECT_LE(longest_run(row->body()->shown_text()), long_text::LONG_RUN + 1);
  EXPECT_FALSE(row->body()->text().contains(QChar(BREAK)));
  bool link_seen = false;
  // Reads the link back from the character formats, because the target is not part of the visible
  // text.
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      // A label may be split into several fragments; each one that is a link must carry the full
      // target.
      if (!f.isAnchor()) continue;
      link_seen = true;
      EXPECT_EQ(f.anchorHref().toStdString(), target);
    }
  }
  // Without this, a document that lost its link would pass, as the loop would have nothing to
  // compare.
  EXPECT_TRUE(link_seen);
}

}  // namespace
