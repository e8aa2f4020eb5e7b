// The window in Arabic, right to left: mirrored rows, the customer's bubbles on the left, nothing
// clipped or overlapping at the default size and at 150 % text size, and messages of either
// direction laid out in the right order (read through their text layouts).
#include <gtest/gtest.h>
#include <QApplication>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "ui/chat/bubble_text.h"
#include "ui/chat/chat_row.h"
#include "ui/chat/chat_ui.h"
#include "ui/flows_fixture.h"
#include "ui/keyboard_nav.h"
#include "ui/language.h"
#include "ui/window_style.h"
#include "ui/window_test_util.h"

namespace {

class RightToLeft : public FlowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(language::apply(language::Choice::Arabic));
    FlowTest::SetUp();
    settings.SUPPORT_PHONE = "+971 4 555 0100";
    config::set_settings(settings);
    app->show();
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    FlowTest::TearDown();
    language::apply(language::Choice::English);
  }

  void expert_mode() {
    sign_in(
        {{"customer", {{"id", 1}, {"name", "دانة المنصوري — شركة الشمال للتجارة ذ.م.م"}}},
         {"contact_profile",
          {{"name", "دانة المنصوري"}, {"phone", "+971509876543"}, {"role", "المالكة والمحاسبة"}}},
         {"executives", Json::array({{{"staff_user_id", 3}, {"name", "سامي"}}})}});
    ASSERT_TRUE(show_chat_loaded());
    app->_refresh_contact_ui();
    client->set_chat_mode("human");
    app->_update_mode_ui();
    app->_refresh_usage_lines();
    app->_update_call_button();
  }

  void settle(QSize size) {
    app->resize(size);
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QCoreApplication::processEvents();
    }
  }
  QRect on_window(const QWidget* w) const {
    return QRect(w->mapTo(app.get(), QPoint(0, 0)), w->size());
  }

  // Adds a message straight to the list and returns its row, laid out.
  chat_ui::ChatRow* add(const std::string& body, bool outgoing, bool markdown = false) {
    chat_ui::BubbleArgs args;
    args.body = body;
    args.outgoing = outgoing;
    args.markdown = markdown;
    chat_ui::append_chat_bubble(app->messages_box, args);
    settle(app->size());
    auto* row = dynamic_cast<chat_ui::ChatRow*>(app->messages_box->rows().back());
    if (row) row->realize();
    return row;
  }

  TempAppData appdata;
};

TEST_F(RightToLeft, TheWindowMirrorsAndTheCustomersBubblesAreOnTheLeft) {
  expert_mode();
  settle({420, 720});
  EXPECT_EQ(app->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
  // The header: the title at the right edge, the menu button at the left.
  EXPECT_GT(on_window(app->header_title).left(), on_window(app->_header_menu_btn).right());
  // The composer: Send at the left end, the entry to its right.
  EXPECT_LT(on_window(app->send_btn).right(), on_window(app->msg_entry).left());
  // The expert row: the menu right, "Connect with Expert" left of it.
  EXPECT_LT(on_window(app->connect_expert_btn).right(), on_window(app->exec_menu).left() + 1);

  chat_ui::ChatRow* mine = add("كيف أقدّم إقرار ضريبة القيمة المضافة؟", true);
  chat_ui::ChatRow* theirs = add("افتح قائمة الضرائب.", false);
  ASSERT_TRUE(mine && theirs);
  const int mid = app->messages_box->viewport()->width() / 2;
  EXPECT_LT(mine->bubble()->geometry().center().x(), mid);
  EXPECT_GT(theirs->bubble()->geometry().center().x(), mid);
  EXPECT_LT(mine->bubble()->x(), 20);
  EXPECT_GT(theirs->bubble()->geometry().right(), mine->width() - 20);

  // And back in English, the other way round.
  language::apply(language::Choice::English);
  settle({420, 720});
  EXPECT_EQ(app->layoutDirection(), Qt::LeftToRight);
  chat_ui::ChatRow* mine_en = add("How do I file VAT?", true);
  EXPECT_GT(mine_en->bubble()->geometry().center().x(), app->messages_box->viewport()->width() / 2);
  EXPECT_LT(on_window(app->header_title).left(), on_window(app->_header_menu_btn).left());
}

TEST_F(RightToLeft, NothingIsClippedOrOverlapsAtTheDefaultSizeAndAt150Percent) {
  expert_mode();
  for (int percent : {100, 150}) {
    SCOPED_TRACE(percent);
    app->_keyboard->set_text_scale(percent);
    settle({420, 720});
    std::vector<QWidget*> all;
    for (QWidget* bar :
         {app->_header, app->_usage_bar, app->exec_row, app->_call_row, app->_composer})
      for (QWidget* w : bar->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QLineEdit*>(w) ||
            (qobject_cast<QLabel*>(w) && !static_cast<QLabel*>(w)->text().isEmpty()))
          all.push_back(w);
      }
    ASSERT_GT(all.size(), 12u);
    for (std::size_t i = 0; i < all.size(); ++i) {
      const QRect a = on_window(all[i]);
      EXPECT_TRUE(app->rect().contains(a)) << all[i]->objectName().toStdString();
      for (std::size_t j = i + 1; j < all.size(); ++j) {
        if (all[i]->isAncestorOf(all[j]) || all[j]->isAncestorOf(all[i])) continue;
        EXPECT_FALSE(a.intersects(on_window(all[j])))
            << all[i]->objectName().toStdString() << " / " << all[j]->objectName().toStdString();
      }
    }
    // Every caption whole: the Arabic ones are longer than the English.
    for (QPushButton* b : {app->connect_expert_btn, app->_back_to_oria_btn, app->send_btn,
                           app->_image_btn, app->_voice_btn})
      EXPECT_GE(b->contentsRect().width(), b->fontMetrics().horizontalAdvance(b->text()))
          << b->text().toStdString();
    for (auto* b : {app->_call_btn, app->app_call_exec_btn, app->open_ticket_btn}) {
      auto* rb = dynamic_cast<window_style::RowButton*>(b);
      ASSERT_NE(rb, nullptr);
      EXPECT_EQ(rb->shown_text(), rb->text());
    }
  }
}

// The visual order of a stretch of a line: whether its characters are drawn left to right, each
// after the one before, on one line.
bool reads_left_to_right(const QTextLayout& tl, int from, int length) {
  const QTextLine line = tl.lineForTextPosition(from);
  if (!line.isValid() ||
      tl.lineForTextPosition(from + length - 1).lineNumber() != line.lineNumber())
    return false;
  // The cursor between each two of its characters, left to right. (Its two ends touch the text
  // around it, where a cursor may stand on either side.)
  qreal last = -1;
  for (int i = from + 1; i < from + length; ++i) {
    const qreal x = line.cursorToX(i);
    if (x < last) return false;
    last = x;
  }
  return true;
}

struct PlainCase {
  const char* name;
  const char* text;
  bool right_to_left;      // the paragraph's direction
  const char* kept_whole;  // a stretch that must read left to right, in one piece; "" none
};

TEST_F(RightToLeft, EachMessageTakesItsDirectionFromItsFirstLetter) {
  ASSERT_TRUE(show_chat_loaded());
  settle({420, 720});
  const PlainCase cases[] = {
      {"Arabic with an English product name", "يمكنك رفع الفاتورة من Velto Books مباشرة", true,
       "Velto Books"},
      {"English with an Arabic name", "Your expert today is سامي from the VAT team", false, ""},
      {"a phone number inside Arabic", "اتصل بنا على +971 4 555 0100 في أي وقت", true,
       "+971 4 555 0100"},
      {"an amount and a ticket inside Arabic", "المبلغ المستحق 1,250.00 درهم للتذكرة 4411", true,
       "1,250.00"},
      {"an English reply in the Arabic window", "Open Taxes, then File VAT return.", false, ""},
  };
  for (const PlainCase& c : cases) {
    SCOPED_TRACE(c.name);
    chat_ui::ChatRow* row = add(c.text, false);
    ASSERT_TRUE(row && row->body());
    bool looked = false;
    row->body()->plain_layout([&](const QTextLayout& tl) {
      looked = true;
      ASSERT_GE(tl.lineCount(), 1);
      // The paragraph's direction: an RTL paragraph starts (its first letter) at the right.
      const QTextLine first = tl.lineAt(0);
      const qreal start_x = first.cursorToX(0);
      if (c.right_to_left) {
        EXPECT_GT(start_x, first.naturalTextWidth() / 2);
      } else {
        EXPECT_LT(start_x, first.naturalTextWidth() / 2);
      }
      if (*c.kept_whole) {
        const QString text = tl.text();
        const int at = text.indexOf(QString::fromUtf8(c.kept_whole));
        ASSERT_GE(at, 0);
        EXPECT_TRUE(
            reads_left_to_right(tl, at, static_cast<int>(QString::fromUtf8(c.kept_whole).size())));
      }
    });
    EXPECT_TRUE(looked) << "not plain text";
    // What is copied is the message as sent, without the marks that keep numbers together.
    EXPECT_EQ(row->body_text(), QString::fromUtf8(c.text));
  }
}

TEST_F(RightToLeft, EachParagraphOfAMessageAndEachListKeepsItsOwnDirection) {
  ASSERT_TRUE(show_chat_loaded());
  settle({420, 720});
  struct Block {
    const char* starts;
    bool right_to_left;
  };
  struct DocCase {
    const char* name;
    const char* text;
    bool markdown;
    std::vector<Block> blocks;
    const char* kept_whole = "";  // read left to right, in one piece, in its block
  };
  const DocCase cases[] = {
      {"paragraphs of both directions",
       "مرحبًا دانة\nYour VAT return is due on 28 January.\nشكرًا لك",
       false,
       {{"مرحبًا", true}, {"Your", false}, {"شكرًا", true}}},
      // A list reads one way, its numbers all on one side: an English item of an Arabic list too.
      {"a Markdown list in Arabic",
       "الخطوات:\n\n1. افتح **الضرائب**\n2. اختر Velto VAT\n3. Submit the return",
       true,
       {{"الخطوات", true}, {"افتح", true}, {"اختر", true}, {"Submit", true}}},
      {"an English list in an Arabic reply",
       "الخطوات:\n\n- Open Taxes\n- اختر VAT",
       true,
       {{"الخطوات", true}, {"Open", false}, {"اختر", false}}},
      {"a list of amounts in an Arabic reply",
       "المبالغ:\n\n1. 1500\n2. 2750",
       true,
       {{"المبالغ", true}, {"1500", true}, {"2750", true}}},
      {"a list of amounts in an English reply",
       "Amounts:\n\n1. 1500\n2. 2750",
       true,
       {{"Amounts", false}, {"1500", false}, {"2750", false}}},
      {"code in an Arabic reply",
       "استخدم الأمر:\n\n```\nvelto --export 2026\n```",
       true,
       {{"استخدم", true}, {"velto", false}}},
      {"a phone number in an Arabic Markdown reply",
       "للمساعدة اتصل على **+971 4 555 0100** في أي وقت",
       true,
       {{"للمساعدة", true}},
       "+971 4 555 0100"},
  };
  for (const DocCase& c : cases) {
    SCOPED_TRACE(c.name);
    chat_ui::ChatRow* row = add(c.text, false, c.markdown);
    ASSERT_TRUE(row && row->body());
    const QTextDocument* doc = row->body()->document();
    ASSERT_NE(doc, nullptr);
    std::size_t next = 0;
    for (QTextBlock b = doc->begin(); b.isValid() && next < c.blocks.size(); b = b.next()) {
      if (!b.text().startsWith(QString::fromUtf8(c.blocks[next].starts))) continue;
      SCOPED_TRACE(b.text().toStdString());
      const bool rtl = c.blocks[next].right_to_left;
      EXPECT_EQ(b.textDirection(), rtl ? Qt::RightToLeft : Qt::LeftToRight);
      // Laid out that way: the block's first letter at its right (RTL) or left (LTR) edge.
      const QTextLayout* tl = b.layout();
      ASSERT_TRUE(tl && tl->lineCount() > 0);
      EXPECT_EQ(tl->textOption().textDirection(), rtl ? Qt::RightToLeft : Qt::LeftToRight);
      if (*c.kept_whole) {
        const QString whole = QString::fromUtf8(c.kept_whole);
        const int at = static_cast<int>(b.text().indexOf(whole));
        ASSERT_GE(at, 0);
        EXPECT_TRUE(reads_left_to_right(*tl, at, static_cast<int>(whole.size())));
      }
      ++next;
    }
    EXPECT_EQ(next, c.blocks.size()) << "blocks not found in order";
    EXPECT_FALSE(row->body_text().contains(QChar(0x2066)))
        << "the marks that keep numbers together are copied";
  }
}

// Arabic letters have their glyphs at every text size the customer can choose: no glyph of an
// Arabic message is the font's "missing" glyph, in the chat's font from 100 % to 150 %.
TEST(ArabicFont, EveryLetterHasItsGlyphAtEveryTextSize) {
  ASSERT_TRUE(language::apply(language::Choice::Arabic));
#ifndef Q_OS_WIN
  EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Noto Sans Arabic")));
#endif
  const QString text = QStringLiteral("مرحبًا، تم تسليم إقرار ضريبة القيمة المضافة");
  for (int percent : {100, 110, 125, 150}) {
    for (bool bold : {false, true}) {
      SCOPED_TRACE(percent);
      QTextLayout tl(text, chat_ui::chat_font(13 * percent / 100, bold));
      tl.beginLayout();
      tl.createLine().setLineWidth(2000);
      tl.endLayout();
      const QList<QGlyphRun> runs = tl.glyphRuns();
      ASSERT_FALSE(runs.isEmpty());
      for (const QGlyphRun& run : runs) {
        EXPECT_FALSE(run.glyphIndexes().contains(0)) << run.rawFont().familyName().toStdString();
        EXPECT_TRUE(run.rawFont().supportsCharacter(QChar(0x0645)))
            << run.rawFont().familyName().toStdString();
      }
    }
  }
  language::apply(language::Choice::English);
}

struct DateCase {
  QDate day;
  const char* arabic;
  const char* english;
};

TEST(Dates, DaySeparatorsAndTimesAreInTheLanguageWithLatinDigits) {
  const DateCase cases[] = {
      {QDate(2026, 12, 14), "الاثنين 14 ديسمبر 2026", "Mon 14 Dec 2026"},
      {QDate(2027, 1, 1), "الجمعة 1 يناير 2027", "Fri 1 Jan 2027"},
  };
  ASSERT_TRUE(language::apply(language::Choice::Arabic));
  for (const DateCase& c : cases) EXPECT_EQ(language::day_text(c.day).toStdString(), c.arabic);
  EXPECT_EQ(language::clock_text(QStringLiteral("9:05 am")).toStdString(), "9:05 ص");
  EXPECT_EQ(language::clock_text(QStringLiteral("12:30 pm")).toStdString(), "12:30 م");
  EXPECT_EQ(language::latin_digits(QStringLiteral("٠١٢٣٤٥٦٧٨٩ ۱۲")).toStdString(), "0123456789 12");
  ASSERT_TRUE(language::apply(language::Choice::English));
  for (const DateCase& c : cases) EXPECT_EQ(language::day_text(c.day).toStdString(), c.english);
  EXPECT_EQ(language::clock_text(QStringLiteral("9:05 am")).toStdString(), "9:05 am");
}

}  // namespace
