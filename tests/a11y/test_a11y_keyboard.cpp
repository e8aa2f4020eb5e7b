// The whole customer path by keyboard alone (offscreen, key events only) against the stand-in:
// sign in, send, connect an expert, minimise to the floating button and come back, plus the
// conversation's links and the text size.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include "ui/accessibility.h"
#include "ui/announcer.h"
#include "ui/chat/chat_row.h"
#include "ui/chat/chat_ui.h"
#include "ui/customer_chat.h"
#include "ui/keyboard_nav.h"
#include "ui/chat/new_messages_button.h"
#include "e2e/e2e_fixture.h"
#include "core/user_prefs.h"
#include "core/text_util.h"

namespace {

class KeyboardOnly : public e2e::E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    app->show();
    app->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
  }

  QWidget* focus() const { return QApplication::focusWidget(); }
  // The offscreen platform activates the expert list's popup like a window, and again when the
  // list is refilled after it has closed; on a desktop the main window stays active throughout.
  void ensure_active() {
    if (QApplication::activeWindow() == app.get()) return;
    app->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == app.get(); }, WAIT_MS));
  }
  // A key pressed wherever the keyboard focus is, as the customer's keyboard would.
  void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = focus() ? focus() : app.get();
    QTest::keyClick(target, k, mods);
  }
  void type(const QString& text) { QTest::keyClicks(focus(), text); }
  // Tabs forward until w has focus; false when a whole round never reaches it.
  bool tab_to(QWidget* w) {
    for (int i = 0; i < 40 && focus() != w; ++i) key(Qt::Key_Tab);
    return focus() == w;
  }
  bool keyboard_sign_in() {
    key(Qt::Key_L, Qt::ControlModifier);
    if (focus() != app->login_entry) return false;
    type("VS-1001");
    key(Qt::Key_Tab);
    if (focus() != app->_start_btn) return false;  // no stop between the entry and the button
    key(Qt::Key_Return);
    return QTest::qWaitFor([&] { return on_chat_screen(); }, WAIT_MS);
  }
};

TEST_F(KeyboardOnly, SignInSendConnectExpertDockAndRestore) {
  // Start Support with an empty field keeps the keys in the field.
  key(Qt::Key_L, Qt::ControlModifier);
  key(Qt::Key_Tab);
  ASSERT_EQ(focus(), app->_start_btn);
  key(Qt::Key_Return);
  EXPECT_EQ(app->login_status->text(), "Enter serial, email, or phone");
  EXPECT_EQ(focus(), app->login_entry);
  EXPECT_EQ(app->_announcer->last_announcement(), "Enter serial, email, or phone");

  ASSERT_TRUE(keyboard_sign_in());
  ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == app->msg_entry; }, WAIT_MS))
      << "focus after sign-in: " << (focus() ? focus()->objectName().toStdString() : "none");
  ASSERT_TRUE(wait_row("Oria"));

  // Send by Enter, then by Space on the Send button: the keys stay in the entry.
  type("What is the UAE VAT rate?");
  key(Qt::Key_Return);
  ASSERT_TRUE(wait_row("UAE VAT is charged at the standard rate of 5%"));
  EXPECT_EQ(focus(), app->msg_entry);
  EXPECT_TRUE(app->_announcer->last_announcement().startsWith("Oria: "))
      << app->_announcer->last_announcement().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->send_btn->isEnabled(); }, WAIT_MS));
  type("Thanks");
  key(Qt::Key_Tab);
  ASSERT_EQ(focus(), app->send_btn);
  key(Qt::Key_Space);
  ASSERT_TRUE(wait_row("Thanks"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == app->msg_entry; }, WAIT_MS));

  // The expert menu opens with Alt+Down; arrows choose, Enter takes; Enter on Connect connects.
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->exec_menu->findData("Sara Ahmed") >= 0; }, WAIT_MS));
  ASSERT_TRUE(tab_to(app->exec_menu));
  key(Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->exec_menu->view()->isVisible(); }, WAIT_MS));
  QWidget* popup = app->exec_menu->view();
  for (int i = 0; i < 10 && app->exec_menu->view()->currentIndex().data(Qt::UserRole).toString() != "Sara Ahmed"; ++i)
    QTest::keyClick(popup, Qt::Key_Down);
  QTest::keyClick(popup, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->exec_menu->view()->window()->isVisible(); }, WAIT_MS));
  ensure_active();
  EXPECT_EQ(app->exec_menu->currentData().toString(), "Sara Ahmed");
  key(Qt::Key_Tab);
  ASSERT_EQ(focus(), app->connect_expert_btn);
  key(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->mode_label->text() == QString::fromStdString("Expert · " + text_util::isolate("Sara Ahmed")); }, WAIT_MS))
      << app->mode_label->text().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->_announcer->last_announcement().contains("Sara Ahmed"); }, WAIT_MS));

  // Ctrl+M docks; the floating button takes the keys and Space brings the window back.
  ensure_active();
  key(Qt::Key_M, Qt::ControlModifier);
  ASSERT_TRUE(app->_is_docked);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->_dock->isVisible() && !app->isVisible(); }, WAIT_MS));
  app->_dock->activateWindow();  // what Alt+Tab asks of the window manager
  auto* dock_button = app->_dock->findChild<QPushButton*>(QStringLiteral("dock_button"));
  ASSERT_NE(dock_button, nullptr);
  EXPECT_NE(dock_button->focusPolicy() & Qt::TabFocus, 0);
  dock_button->setFocus(Qt::ActiveWindowFocusReason);
  QTest::keyClick(dock_button, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_is_docked && app->isVisible(); }, WAIT_MS));
  EXPECT_FALSE(app->_dock->isVisible());
}

TEST_F(KeyboardOnly, PickingAnAccountWithEnterAndARestoredSignInLeaveTheKeysInTheEntry) {
  key(Qt::Key_L, Qt::ControlModifier);
  type("+971509876543");  // two accounts
  key(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->customer_pick_frame->isVisible(); }, WAIT_MS));
  QPushButton* first = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const auto rows = app->customer_pick_frame->widget()->findChildren<QPushButton*>();
    for (QPushButton* b : rows)
      if (b->isVisible()) return (first = b) != nullptr;
    return false;
  }, WAIT_MS));
  // From the entry, Tab reaches the first account: the list around the rows is no stop.
  key(Qt::Key_Tab);
  ASSERT_EQ(focus(), first) << (focus() ? focus()->objectName().toStdString() : "none");
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(first)->text(QAccessible::Name).contains(" · "));
  key(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return on_chat_screen(); }, WAIT_MS));
  ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == app->msg_entry; }, WAIT_MS));

  // The next start signs in from the saved sign-in; the keys are in the entry again.
  make_app(/*restore_saved_login=*/true);
  app->show();
  app->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return on_chat_screen(); }, WAIT_MS));
  ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == app->msg_entry; }, WAIT_MS));
  type("typed after restore");
  EXPECT_EQ(app->msg_entry->text(), "typed after restore");
  EXPECT_NE(app->contact_name_entry->text(), "typed after restore");

  // Signing out brings the sign-in screen back with the keys in its entry.
  app->_sign_out();
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->login_frame->isVisible(); }, WAIT_MS));
  ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == app->login_entry; }, WAIT_MS));
}

TEST_F(KeyboardOnly, ASignInErrorIsAnnouncedAndTheKeysStayInTheField) {
  key(Qt::Key_L, Qt::ControlModifier);
  type("no-such-account@example.com");
  key(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->login_status->text() != "Signing in…"; }, WAIT_MS));
  EXPECT_FALSE(on_chat_screen());
  EXPECT_EQ(app->_announcer->last_announcement(), app->login_status->text());
  EXPECT_EQ(app->_announcer->live_object()->accessibleName(), app->login_status->text());
  EXPECT_EQ(focus(), app->login_entry);
}

TEST_F(KeyboardOnly, FocusComesBackAfterADialog) {
  ASSERT_TRUE(keyboard_sign_in());
  ASSERT_TRUE(tab_to(app->_contact_save_btn));
  {
    QDialog dialog(app.get());
    dialog.setModal(true);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.accept();
  }
  ensure_active();
  ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == app->_contact_save_btn; }, WAIT_MS))
      << (focus() ? focus()->objectName().toStdString() : "none");
}

TEST_F(KeyboardOnly, TabOrderFollowsTheScreenWithoutHiddenStops) {
  ASSERT_TRUE(keyboard_sign_in());
  ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == app->msg_entry; }, WAIT_MS));
  std::vector<QWidget*> order;
  for (int i = 0; i < 40; ++i) {
    key(Qt::Key_Tab);
    if (focus() == app->msg_entry) break;
    order.push_back(focus());
  }
  std::vector<QWidget*> want = {app->send_btn,        app->_header_menu_btn,  app->_header_min_btn,
                                app->contact_name_entry, app->contact_phone_entry, app->contact_role_entry,
                                app->_contact_save_btn, app->exec_menu,         app->connect_expert_btn,
                                app->_call_btn,         app->open_ticket_btn,   app->messages_box,
                                app->_image_btn,        app->_voice_btn};
  // Controls that other features add may sit between these; these come in this order.
  std::size_t at = 0;
  for (QWidget* w : order) {
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible()) << "invisible stop: " << w->objectName().toStdString();
    EXPECT_FALSE(w->accessibleName().isEmpty() && w->objectName().isEmpty());
    if (at < want.size() && w == want[at]) ++at;
  }
  EXPECT_EQ(at, want.size()) << "order broke before " << (at < want.size() ? want[at]->objectName().toStdString() : "");
}

TEST_F(KeyboardOnly, EnterInTheContactFieldsSaves) {
  ASSERT_TRUE(keyboard_sign_in());
  const std::size_t before = server().count("contact-profile");
  ASSERT_TRUE(tab_to(app->contact_name_entry));
  key(Qt::Key_A, Qt::ControlModifier);
  type("Mona Saleh");
  key(Qt::Key_Tab);
  key(Qt::Key_A, Qt::ControlModifier);
  type("+971501112223");
  key(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server().count("contact-profile") > before; }, WAIT_MS));
}

TEST_F(KeyboardOnly, LinksOfAMessageAreReachedWithTabAndOpenWithEnter) {
  ASSERT_TRUE(keyboard_sign_in());
  ASSERT_TRUE(wait_row("Oria"));
  app->_append_bubble("ai", "See https://example.com/vat-guide and https://example.com/rates for more.");
  ASSERT_TRUE(tab_to(app->messages_box));
  key(Qt::Key_End);
  QWidget* bubble = focus();
  ASSERT_NE(bubble, nullptr);
  ASSERT_EQ(bubble->objectName(), "chat_bubble_in");
  const QString name = QAccessible::queryAccessibleInterface(bubble)->text(QAccessible::Name);
  EXPECT_TRUE(name.startsWith("Oria, ")) << name.toStdString();
  // Tab marks each link in turn (and says which), Enter opens the marked one.
  key(Qt::Key_Tab);
  EXPECT_EQ(focus(), bubble);
  EXPECT_EQ(app->_announcer->last_announcement(), "Link 1 of 2: https://example.com/vat-guide");
  key(Qt::Key_Return);
  key(Qt::Key_Tab);
  key(Qt::Key_Return);
  EXPECT_EQ(opener->opened, (std::vector<std::string>{"https://example.com/vat-guide", "https://example.com/rates"}));
  key(Qt::Key_Escape);  // off the links, still on the message
  EXPECT_EQ(focus(), bubble);
  key(Qt::Key_Return);  // no link marked: nothing opens
  EXPECT_EQ(opener->opened.size(), 2u);
  key(Qt::Key_Tab);
  key(Qt::Key_Tab);
  key(Qt::Key_Tab);  // past the last link: on to the next control
  EXPECT_NE(focus(), bubble);
  ASSERT_TRUE(tab_to(app->messages_box));
  key(Qt::Key_End);
  ASSERT_EQ(focus(), bubble);
  key(Qt::Key_Up);
  EXPECT_NE(focus(), bubble);
  // The ring is around the message now in focus, wherever the list has scrolled it to.
  auto* ring = app->_keyboard->focus_ring();
  const QRect shown(focus()->mapTo(app.get(), focus()->visibleRegion().boundingRect().topLeft()),
                    focus()->visibleRegion().boundingRect().size());
  EXPECT_EQ(ring->target(), focus());
  EXPECT_TRUE(ring->geometry().contains(shown)) << "ring off the message it marks";
  EXPECT_TRUE(focus()->objectName().startsWith("chat_bubble"));
}

// A long conversation: the first message, far above the view when the list was drawn, is reached
// with Home and shown whole and readable, and the arrows walk on from it.
TEST_F(KeyboardOnly, HomeReachesTheFirstMessageOfALongConversation) {
  ASSERT_TRUE(keyboard_sign_in());
  ASSERT_TRUE(wait_row("Oria"));
  for (int i = 0; i < 200; ++i)
    app->_append_bubble(i % 2 ? "ai" : "customer",
                        "Message " + std::to_string(i) + ": a reply that wraps over a few lines in its bubble, "
                        "about returns, deadlines and the documents to keep.");
  ASSERT_TRUE(tab_to(app->messages_box));
  key(Qt::Key_End);
  key(Qt::Key_Home);
  QWidget* first = focus();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->objectName().startsWith("chat_bubble"));
  auto* row = dynamic_cast<chat_ui::ChatRow*>(first->parentWidget());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row, app->messages_box->rows().front());
  EXPECT_TRUE(row->realized());
  const QRect in_view(first->mapTo(app->messages_box->viewport(), QPoint(0, 0)), first->size());
  EXPECT_TRUE(app->messages_box->viewport()->rect().contains(in_view)) << "first message not fully in view";
  key(Qt::Key_Down);
  ASSERT_NE(focus(), first);
  auto* next = dynamic_cast<chat_ui::ChatRow*>(focus()->parentWidget());
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->realized());
  EXPECT_EQ(next, app->messages_box->rows().at(1));
}

TEST_F(KeyboardOnly, TextSizeScalesRemembersAndTheLayoutHoldsAtOneAndAHalf) {
  ASSERT_TRUE(keyboard_sign_in());
  ASSERT_TRUE(wait_row("Oria"));
  // A formatted reply (a numbered list, bold, inline code) scales with the plain bubbles.
  type("What is the UAE VAT rate?");
  key(Qt::Key_Return);
  ASSERT_TRUE(wait_row("UAE VAT is charged at the standard rate of 5%"));
  // Another feature's choice, written after the window started, survives the size being saved.
  ASSERT_TRUE(user_prefs::Preferences().set(user_prefs::NOTIFY_SOUND, false));
  for (int i = 0; i < 4; ++i) key(Qt::Key_Plus, Qt::ControlModifier);
  key(Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_EQ(app->_keyboard->text_scale(), 150);
  EXPECT_EQ(user_prefs::Preferences().get_int(user_prefs::TEXT_SCALE, 0), 150);
  EXPECT_FALSE(user_prefs::Preferences().get_bool(user_prefs::NOTIFY_SOUND, true));
  auto text_px = [&] {
    auto* text = app->messages_box->content()->findChild<QWidget*>(QStringLiteral("chat_text"));
    return text ? text->font().pixelSize() : 0;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return text_px() == 20; }, WAIT_MS)) << text_px();
  ASSERT_TRUE(wait_row("UAE VAT is charged at the standard rate of 5%"));
  ASSERT_FALSE(app->messages_box->rows().empty());
  // Every piece of every formatted reply, code included, is drawn at the new size.
  int formatted = 0;
  for (auto* text : app->messages_box->content()->findChildren<chat_ui::BubbleText*>(QStringLiteral("chat_text"))) {
    const QTextDocument* doc = text->document();
    if (!doc || !text->text().contains("VAT Return")) continue;
    ++formatted;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const QFont shown = f.charFormat().font().resolve(doc->defaultFont());
        EXPECT_EQ(QFontInfo(shown).pixelSize(), 20) << f.text().toStdString();
      }
  }
  EXPECT_EQ(formatted, 1);
  // Every bubble fits the list's width, and the composer is still whole on screen.
  const int room = app->messages_box->viewport()->width();
  for (QWidget* row : app->messages_box->rows()) {
    EXPECT_LE(row->width(), room);
    for (QWidget* t : row->findChildren<QWidget*>(QStringLiteral("chat_text")))
      EXPECT_GE(t->height(), t->sizeHint().height());
  }
  EXPECT_TRUE(app->rect().contains(QRect(app->send_btn->mapTo(app.get(), QPoint(0, 0)), app->send_btn->size())));
  EXPECT_TRUE(app->rect().contains(QRect(app->msg_entry->mapTo(app.get(), QPoint(0, 0)), app->msg_entry->size())));

  // The next start keeps the size; Ctrl+0 goes back to 100 %.
  make_app();
  EXPECT_EQ(app->_keyboard->text_scale(), 150);
  app->show();
  app->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
  key(Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(app->_keyboard->text_scale(), 140);
  key(Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(app->_keyboard->text_scale(), 100);
  EXPECT_EQ(user_prefs::Preferences().get_int(user_prefs::TEXT_SCALE, 0), 100);
}

}  // namespace

namespace {

// A screen reader walks the tree while it changes: a child asked for by the index it had a moment
// ago, after a scroll bar went (the window docked), is a valid child or none, never a read past
// the end of the list.
TEST_F(KeyboardOnly, AScrollAreaAnswersForEveryChildIndexWhileItsScrollBarsComeAndGo) {
  QScrollArea area;
  auto* tall = new QWidget;
  tall->setMinimumSize(200, 2000);
  area.setWidget(tall);
  area.resize(220, 300);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  ASSERT_TRUE(area.verticalScrollBar()->isVisible());
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&area);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::Client);
  const int shown_children = iface->childCount();
  ASSERT_GE(shown_children, 2);  // the viewport and the scroll bar
  area.hide();
  for (int i = -1; i <= shown_children; ++i) {
    QAccessibleInterface* child = iface->child(i);
    if (child) {
      EXPECT_TRUE(child->isValid()) << i;
    }
  }
  EXPECT_EQ(iface->child(iface->childCount()), nullptr);
  // The conversation list is such a scroll area.
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(app->messages_box);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->text(QAccessible::Name), "Conversation");
  EXPECT_EQ(list->child(list->childCount()), nullptr);
}

// Read back by hand first (the view then holds its place against new messages): the keys still
// take the view to the message they move to.
TEST_F(KeyboardOnly, HomeAndEndMoveTheViewAfterTheCustomerScrolledBack) {
  ASSERT_TRUE(keyboard_sign_in());
  ASSERT_TRUE(wait_row("Oria"));
  for (int i = 0; i < 120; ++i)
    app->_append_bubble("expert", "Message " + std::to_string(i) + ": the invoice is filed. Thanks for your patience.");
  settle();
  ASSERT_TRUE(tab_to(app->messages_box));
  QScrollBar* bar = app->messages_box->verticalScrollBar();
  while (bar->value() > bar->maximum() / 2) {
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    settle(1);
  }
  ASSERT_FALSE(app->_new_messages->following());
  const auto fully_in_view = [&](QWidget* w) {
    const QRect r(w->mapTo(app->messages_box->viewport(), QPoint(0, 0)), w->size());
    return w->isVisible() && app->messages_box->viewport()->rect().contains(r);
  };
  const auto row_in_focus = [&] { return focus() ? focus()->parentWidget() : nullptr; };

  key(Qt::Key_Home);
  settle();
  ASSERT_EQ(row_in_focus(), app->messages_box->rows().front());
  EXPECT_TRUE(fully_in_view(focus())) << "view stayed at " << bar->value();
  EXPECT_FALSE(app->_new_messages->following());

  key(Qt::Key_End);
  settle();
  ASSERT_EQ(row_in_focus(), app->messages_box->rows().back());
  EXPECT_TRUE(fully_in_view(focus())) << "view stayed at " << bar->value();
  EXPECT_TRUE(app->_new_messages->following());
}

}  // namespace
