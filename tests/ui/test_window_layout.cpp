// The chat screen at every size the window allows and at a larger text size: no control drawn
// over another, no text cut without its whole self at hand, bubbles as wide as the window allows,
// and the text size reaching the whole window through its keys and the menu.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "ui/chat/chat_row.h"
#include "ui/chat/chat_ui.h"
#include "ui/flows_fixture.h"
#include "ui/keyboard_nav.h"
#include "ui/window_style.h"
#include "ui/window_test_util.h"

namespace {

class LayoutTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    settings.SUPPORT_PHONE = "+971 4 555 0100";
    config::set_settings(settings);
    app->show();
    QCoreApplication::processEvents();
  }

  // Signed in as a customer with a long name, with an expert: every control of the rows shown.
  void expert_mode() {
    sign_in({{"customer", {{"id", 1}, {"name", "Dana Al-Mansoori of Northern Trading Company LLC"}}},
             {"contact_profile", {{"name", "Dana Al-Mansoori"}, {"phone", "+971509876543"}, {"role", "owner and accountant"}}},
             {"executives", Json::array({{{"staff_user_id", 3}, {"name", "Sam"}}})}});
    app->_show_chat();
    app->_refresh_contact_ui();
    client->set_chat_mode("human");
    app->_update_mode_ui();
    app->_refresh_usage_lines();
    app->_call_btn->setText(QStringLiteral("📞 Call +971 4 555 0100"));
  }

  void settle(QSize size) {
    app->resize(size);
    // Nested layouts settle through posted layout requests, one level per round.
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QCoreApplication::processEvents();
    }
  }

  QRect on_window(const QWidget* w) const { return QRect(w->mapTo(app.get(), QPoint(0, 0)), w->size()); }

  TempAppData appdata;
};

// The visible controls of the bars above and below the conversation.
std::vector<QWidget*> controls(const std::vector<QWidget*>& bars) {
  std::vector<QWidget*> out;
  for (QWidget* bar : bars)
    for (QWidget* w : bar->findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
          (qobject_cast<QLabel*>(w) && !static_cast<QLabel*>(w)->text().isEmpty()))
        out.push_back(w);
    }
  return out;
}

// Whether a label draws less than its text, and then whether the whole text is at hand.
bool cut_without_tooltip(const QLabel* l) {
  if (l->wordWrap() || l->textFormat() == Qt::RichText) return false;
  if (auto* elided = dynamic_cast<const window_style::ElidedLabel*>(l))
    return elided->shown_text() != elided->text() && !elided->toolTip().isEmpty() && elided->toolTip() != elided->text();
  const int room = l->contentsRect().width() - 2 * l->margin();
  return l->fontMetrics().horizontalAdvance(l->text()) > room && l->toolTip() != l->text();
}


TEST_F(LayoutTest, NothingOverlapsOrIsCutFromTheMinimumSizeToFullScreen) {
  expert_mode();
  struct Case {
    const char* name;
    QSize size;
    int percent;
  };
  const Case cases[] = {
      {"minimum", {380, 600}, 100},  {"default", {420, 720}, 100},  {"maximised", {1600, 1000}, 100},
      {"minimum 150 %", {380, 600}, 150}, {"default 150 %", {420, 720}, 150}, {"maximised 150 %", {1600, 1000}, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->_keyboard->set_text_scale(c.percent);
    settle(c.size);
    const std::vector<QWidget*> all =
        controls({app->_header, app->_usage_bar, app->exec_row, app->_call_row, app->_composer});
    ASSERT_GT(all.size(), 12u);
    const QRect window = app->rect();
    for (size_t i = 0; i < all.size(); ++i) {
      const QRect a = on_window(all[i]);
      EXPECT_TRUE(window.contains(a)) << all[i]->objectName().toStdString();
      for (size_t j = i + 1; j < all.size(); ++j) {
        if (all[i]->isAncestorOf(all[j]) || all[j]->isAncestorOf(all[i])) continue;
        EXPECT_FALSE(a.intersects(on_window(all[j])))
            << all[i]->objectName().toStdString() << " / " << all[j]->objectName().toStdString() << " "
            << qobject_cast<QAbstractButton*>(all[i]) << " " << all[j]->metaObject()->className();
      }
      if (auto* l = qobject_cast<QLabel*>(all[i])) {
        EXPECT_FALSE(cut_without_tooltip(l)) << l->text().toStdString();
      }
    }
    // The number can be read to dial it elsewhere, and the other captions are whole too.
    for (auto* b : {app->_call_btn, app->app_call_exec_btn, app->open_ticket_btn}) {
      auto* rb = dynamic_cast<window_style::RowButton*>(b);
      ASSERT_NE(rb, nullptr);
      EXPECT_EQ(rb->shown_text(), rb->text());
    }
    for (QPushButton* b : {app->connect_expert_btn, app->_back_to_oria_btn, app->send_btn, app->_image_btn})
      EXPECT_GE(b->contentsRect().width(), b->fontMetrics().horizontalAdvance(b->text())) << b->text().toStdString();
    // The conversation keeps a usable share of the window.
    EXPECT_GE(app->messages_box->height(), c.size.height() / 4);
  }
  // A cut name is whole in its tooltip.
  app->_keyboard->set_text_scale(100);
  settle({380, 600});
  auto* title = dynamic_cast<window_style::ElidedLabel*>(app->header_title);
  ASSERT_NE(title, nullptr);
  EXPECT_NE(title->shown_text(), title->text());
  EXPECT_TRUE(title->text().contains("Northern Trading Company LLC"));
}

TEST_F(LayoutTest, BubblesGrowWithTheWindowAndWrapAgainOnResize) {
  app->_screens->setCurrentWidget(app->chat_frame);
  std::string words;
  for (int i = 0; i < 80; ++i) words += "word" + std::to_string(i) + " ";
  const auto bubble_widths = [&] {
    QCoreApplication::processEvents();
    std::vector<int> out;
    for (QWidget* row : app->messages_box->rows()) {
      auto* r = dynamic_cast<chat_ui::ChatRow*>(row);
      if (!r || !r->body_text().startsWith("word0")) continue;
      QWidget* bubble = r ? r->findChild<QWidget*>(QStringLiteral("chat_text")) : nullptr;
      out.push_back(bubble ? bubble->width() : 0);
    }
    return out;
  };
  settle({420, 720});
  // Straight into the list: the window's own sync may redraw the conversation meanwhile.
  for (bool outgoing : {false, true}) {
    chat_ui::BubbleArgs args;
    args.body = words;
    args.outgoing = outgoing;
    chat_ui::append_chat_bubble(app->messages_box, args);
  }
  settle({420, 720});
  const auto narrow = bubble_widths();
  ASSERT_EQ(narrow.size(), 2u);
  EXPECT_GE(narrow[0], 250);
  settle({1600, 1000});
  const auto wide = bubble_widths();
  const int list_w = app->messages_box->viewport()->width();
  for (size_t i = 0; i < wide.size(); ++i) {
    EXPECT_GT(wide[i], narrow[i] + 150);
    EXPECT_LE(wide[i], 560);
    EXPECT_LE(wide[i], list_w * 7 / 10);
  }
  // Back to a narrow window: wrapped again to fit, with no row wider than the list.
  settle({380, 600});
  const auto back = bubble_widths();
  for (size_t i = 0; i < back.size(); ++i) EXPECT_LE(back[i], narrow[i]);
  for (QWidget* row : app->messages_box->rows()) {
    EXPECT_LE(row->width(), app->messages_box->viewport()->width());
    for (QWidget* t : row->findChildren<QWidget*>(QStringLiteral("chat_text")))
      EXPECT_GE(t->height(), t->sizeHint().height());
  }
}

TEST_F(LayoutTest, TextSizeReachesTheWholeWindow) {
  sign_in();
  app->_show_chat();
  settle({420, 720});
  const auto px = [](const QWidget* w) { return QFontInfo(w->font()).pixelSize(); };
  const int title = px(app->header_title), connect = px(app->connect_expert_btn), ticket = px(app->open_ticket_btn),
            usage = px(app->usage_label), mode = px(app->mode_label), save = px(app->_contact_save_btn),
            scope = px(app->_scope_label);
  app->_keyboard->set_text_scale(150);
  EXPECT_EQ(app->_keyboard->text_scale(), 150);
  EXPECT_EQ(px(app->header_title), std::lround(title * 1.5));
  EXPECT_EQ(px(app->mode_label), std::lround(mode * 1.5));
  EXPECT_EQ(px(app->connect_expert_btn), std::lround(connect * 1.5));
  EXPECT_EQ(px(app->open_ticket_btn), std::lround(ticket * 1.5));
  EXPECT_EQ(px(app->usage_label), std::lround(usage * 1.5));
  EXPECT_EQ(px(app->_scope_label), std::lround(scope * 1.5));
  // A button with the default font follows the window's.
  EXPECT_NEAR(px(app->_contact_save_btn), save * 1.5, 1.0);
  // The header grows to hold its larger title.
  settle({420, 720});
  EXPECT_GE(app->_header->height(), app->header_title->sizeHint().height());
  // A control made after the change gets the size too, from its own font.
  auto* later = window_style::make_label(app->_usage_bar, QStringLiteral("later"), 10, "#FFFFFF");
  later->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(px(later), 15);
  // Its owner setting a new font makes that the 100 % size.
  later->setFont(window_style::px_font(12));
  QCoreApplication::processEvents();
  EXPECT_EQ(px(later), 18);

  app->_keyboard->set_text_scale(100);
  EXPECT_EQ(px(app->header_title), title);
  EXPECT_EQ(px(app->connect_expert_btn), connect);
  EXPECT_EQ(px(later), 12);
  EXPECT_EQ(app->_header->height(), 52);
}

TEST_F(LayoutTest, TextSizeIsInTheMenuWithItsKeys) {
  sign_in();
  app->_show_chat();
  settle({420, 720});
  QMenu* menu = app->header_menu->findChild<QMenu*>(QStringLiteral("text_size_menu"));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title(), "Text size");
  QStringList texts;
  for (QAction* a : menu->actions()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"Larger", "Smaller", "Reset"}));
  const auto action = [&](const char* name) { return menu->findChild<QAction*>(name) ? menu->findChild<QAction*>(name) : app->findChild<QAction*>(name); };
  ASSERT_NE(action("text_larger_action"), nullptr);
  EXPECT_EQ(action("text_larger_action")->shortcut(), QKeySequence(QKeySequence::ZoomIn));
  EXPECT_EQ(action("text_smaller_action")->shortcut(), QKeySequence(QKeySequence::ZoomOut));
  EXPECT_EQ(action("text_reset_action")->shortcut(), QKeySequence(QStringLiteral("Ctrl+0")));

  for (int i = 0; i < 5; ++i) action("text_larger_action")->trigger();
  EXPECT_EQ(app->_keyboard->text_scale(), 150);
  action("text_smaller_action")->trigger();
  EXPECT_EQ(app->_keyboard->text_scale(), 140);
  action("text_reset_action")->trigger();
  EXPECT_EQ(app->_keyboard->text_scale(), 100);
  // The keys still work with the menu closed.
  app->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
  QTest::keyClick(app.get(), Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_EQ(app->_keyboard->text_scale(), 110);
}

}  // namespace
