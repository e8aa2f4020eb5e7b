// Where the keyboard is, by keyboard alone against the stand-in (offscreen): the focus ring keeps
// to its control as the window re-lays out, the keys land in the message entry when the control
// holding them goes, Tab walks the chat screen as it stands, and a ringing call is answered from
// the keys.
#include <gtest/gtest.h>

#include <functional>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "ui/accessibility.h"
#include "ui/calls/incoming_call_panel.h"
#include "ui/chat/new_messages_button.h"
#include "ui/composer/composer_tray.h"
#include "ui/customer_chat.h"
#include "ui/keyboard_nav.h"
#include "e2e/e2e_fixture.h"

namespace {

class FocusTest : public e2e::E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    app->show();
    app->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
    ASSERT_TRUE(sign_in());
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == app->msg_entry; }, WAIT_MS));
  }

  QWidget* focus() const { return QApplication::focusWidget(); }
  static std::string name_of(const QWidget* w) {
    if (!w) return "none";
    return (w->objectName().isEmpty() ? w->accessibleName() : w->objectName()).toStdString();
  }
  void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(focus() ? focus() : app.get(), k, mods);
  }
  bool tab_to(QWidget* w) {
    for (int i = 0; i < 60 && focus() != w; ++i) key(Qt::Key_Tab);
    return focus() == w;
  }
  // Where the ring belongs around w: the part of w that shows, widened by the ring's width and gap.
  QRect ring_for(QWidget* w) const {
    const QRect shown = w->visibleRegion().boundingRect();
    const int pad = accessibility::FocusRing::WIDTH + accessibility::FocusRing::GAP;
    return QRect(w->mapTo(app.get(), shown.topLeft()), shown.size()).adjusted(-pad, -pad, pad, pad);
  }
  accessibility::FocusRing* ring() const { return app->_keyboard->focus_ring(); }
  // A picture file the attachment tray takes.
  QString picture() {
    const QString path = dir.filePath(QStringLiteral("shot.png"));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    EXPECT_TRUE(image.save(path));
    return path;
  }
  QTemporaryDir dir;
};

// The ring is placed again after every change of the layout that moves its control, not only when
// the control itself is moved by its own parent.
TEST_F(FocusTest, TheRingKeepsToItsControlWhenTheLayoutMovesIt) {
  struct Case {
    const char* what;
    std::function<QWidget*()> control;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"the entry grows with its text", [&] { return app->msg_entry; },
       [&] {
         for (int i = 0; i < 4; ++i) {
           QTest::keyClicks(app->msg_entry, "a line of text");
           QTest::keyClick(app->msg_entry, Qt::Key_Return, Qt::ShiftModifier);
         }
       }},
      {"the header re-lays out around a longer mode line", [&] { return app->_header_min_btn; },
       [&] { app->mode_label->setText("Connected to an expert: Dana Rahman, VAT and e-invoicing"); }},
      {"the contact box above folds away", [&] { return app->connect_expert_btn; },
       [&] { app->contact_frame->hide(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget* control = c.control();
    ASSERT_TRUE(tab_to(control));
    ASSERT_EQ(ring()->target(), control);
    const QRect before = ring_for(control);
    c.change();
    // Every layout has run once the window has been drawn again.
    QTest::qWait(50);
    QApplication::processEvents();
    EXPECT_NE(ring_for(control), before) << "the change did not move the control";
    // The ring follows on the layout's own timer; a busy machine may need more than one pass.
    (void)QTest::qWaitFor([&] { return ring()->geometry() == ring_for(control); }, 2000);
    EXPECT_EQ(ring()->geometry(), ring_for(control));
    EXPECT_TRUE(ring()->isVisible());
  }
}

// A control that goes while it holds the keys hands them to the message entry, whatever stands
// next in Qt's own chain.
TEST_F(FocusTest, TheKeysGoToTheEntryWhenTheirControlGoes) {
  struct Case {
    const char* what;
    std::function<QWidget*()> show;  // shows the control, returns it
    std::function<void()> press;
  };
  const std::vector<Case> cases = {
      {"↓ New messages", [&] {
         QPushButton* b = app->_new_messages->button();
         b->show();
         return b;
       }, [&] { key(Qt::Key_Return); }},
      {"a tray ✕", [&]() -> QWidget* {
         app->_add_to_tray(picture().toStdString(), composer_tray::Source::Drop);
         QTest::qWait(50);
         return app->_tray->findChild<QPushButton*>("tray_remove");
       }, [&] { key(Qt::Key_Space); }},
      {"Back to Oria", [&] {
         app->_show_expert_panel();
         return app->_back_to_oria_btn;
       }, [&] { app->_hide_expert_panel(); }},
      {"Decline", [&] {
         app->_incoming_panel->offer("Dana", true, {false, false, false});
         return app->_incoming_panel->decline_button;
       }, [&] { key(Qt::Key_Return); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget* control = c.show();
    ASSERT_NE(control, nullptr);
    QApplication::processEvents();
    control->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focus(), control);
    c.press();
    QApplication::processEvents();
    EXPECT_EQ(focus(), app->msg_entry) << "focus went to " << name_of(focus());
    EXPECT_EQ(ring()->target(), app->msg_entry);
  }
}

// Tab walks the chat screen top to bottom, left to right, with the controls that are added later
// ("Back to Oria", the tray's ✕) in their places; Shift+Tab walks it back.
TEST_F(FocusTest, TabWalksTheChatScreenInScreenOrder) {
  app->_show_expert_panel();
  app->_add_to_tray(picture().toStdString(), composer_tray::Source::Drop);
  QTest::qWait(50);
  QWidget* remove = app->_tray->findChild<QPushButton*>("tray_remove");
  QWidget* tray_list = app->_tray->findChild<QWidget*>("tray_scroll");
  QWidget* voice_menu = app->findChild<QWidget*>("voice_menu_btn");
  ASSERT_TRUE(remove && tray_list && voice_menu);
  const std::vector<QWidget*> want = {
      app->_header_menu_btn,   app->_header_min_btn,    app->contact_name_entry, app->contact_phone_entry,
      app->contact_role_entry, app->_contact_save_btn,  app->exec_menu,          app->connect_expert_btn,
      app->_back_to_oria_btn,  app->_call_btn,          app->app_call_exec_btn,  app->open_ticket_btn,
      app->messages_box,       app->_image_btn,         app->_voice_btn,         voice_menu,
      tray_list,               remove,                  app->msg_entry,          app->send_btn};
  // One round from the menu button, leaving out what the messages themselves hold.
  const auto walk = [&](Qt::Key k) {
    std::vector<QWidget*> seen;
    for (int i = 0; i < 80; ++i) {
      key(k);
      if (focus() == app->_header_menu_btn) break;
      if (focus() == app->messages_box || !app->messages_box->isAncestorOf(focus())) seen.push_back(focus());
    }
    return seen;
  };
  app->_header_menu_btn->setFocus(Qt::TabFocusReason);
  std::vector<QWidget*> forward = walk(Qt::Key_Tab);
  forward.insert(forward.begin(), app->_header_menu_btn);
  const auto names = [](const std::vector<QWidget*>& ws) {
    std::string out;
    for (QWidget* w : ws) out += name_of(w) + " ";
    return out;
  };
  EXPECT_EQ(names(forward), names(want));
  std::vector<QWidget*> back = walk(Qt::Key_Backtab);
  back.insert(back.begin(), app->_header_menu_btn);
  std::reverse(back.begin() + 1, back.end());
  EXPECT_EQ(names(back), names(want));
}

// The folded contact box's Edit is a link of its own: Tab reaches it, it is read as a link, and
// Enter or Space opens the details with the keys in the name field.
TEST_F(FocusTest, EditOfTheSavedDetailsWorksFromTheKeyboard) {
  for (const Qt::Key press : {Qt::Key_Return, Qt::Key_Space}) {
    SCOPED_TRACE(press == Qt::Key_Return ? "Enter" : "Space");
    ASSERT_TRUE(tab_to(app->contact_name_entry));
    key(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(focus(), "Mona Saleh");
    key(Qt::Key_Tab);
    key(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(focus(), "+971501112223");
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->_contact_edit_link->isVisible(); }, WAIT_MS));
    ASSERT_TRUE(tab_to(app->_contact_edit_link)) << "Tab never reaches Edit";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(app->_contact_edit_link)->role(), QAccessible::Link);
    key(press);
    EXPECT_TRUE(app->contact_name_entry->isVisible());
    EXPECT_EQ(focus(), app->contact_name_entry);
    EXPECT_EQ(app->contact_name_entry->text(), "Mona Saleh");
  }
}

// While a call rings, Alt+A and Alt+D answer it from anywhere in the window, the buttons say so,
// and Tab from the last control reaches Accept first.
TEST_F(FocusTest, ARingingCallIsAnsweredFromTheKeys) {
  IncomingCallPanel* panel = app->_incoming_panel;
  EXPECT_TRUE(panel->accept_button->toolTip().contains("Alt+A"));
  EXPECT_TRUE(panel->decline_button->toolTip().contains("Alt+D"));
  EXPECT_EQ(panel->accept_button->accessibleDescription(), "Alt+A");
  EXPECT_EQ(panel->decline_button->accessibleDescription(), "Alt+D");

  QSignalSpy accepted(panel, &IncomingCallPanel::accepted);
  QSignalSpy declined(panel, &IncomingCallPanel::declined);
  // Not ringing: the keys do nothing.
  key(Qt::Key_A, Qt::AltModifier);
  EXPECT_EQ(accepted.count(), 0);

  panel->offer("Dana", true, {false, false, false});
  QApplication::processEvents();
  app->send_btn->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Tab);
  EXPECT_EQ(focus(), panel->accept_button) << name_of(focus());
  key(Qt::Key_Tab);
  EXPECT_EQ(focus(), panel->decline_button) << name_of(focus());

  app->msg_entry->setFocus();
  key(Qt::Key_D, Qt::AltModifier);
  EXPECT_EQ(declined.count(), 1);
  EXPECT_FALSE(panel->offering());
  EXPECT_EQ(focus(), app->msg_entry);

  panel->offer("Dana", true, {false, false, false});
  QApplication::processEvents();
  app->exec_menu->setFocus();
  key(Qt::Key_A, Qt::AltModifier);
  EXPECT_EQ(accepted.count(), 1);
  EXPECT_EQ(declined.count(), 1);
}

}  // namespace
