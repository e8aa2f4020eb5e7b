// The theme's text colours against the backgrounds they are drawn on, and the names and focus ring
// of the main window's controls.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "ui/accessibility.h"
#include "ui/announcer.h"
#include "ui/chat/chat_ui.h"
#include "ui/customer_chat.h"
#include "ui/theme.h"
#include "ui/window_test_util.h"

namespace {

// Colour pairs run through accessibility::contrast_ratio as plain data with no window, each row
// becoming its own parameterised case, so one weak pair fails without hiding the others. The
// WindowA11y tests instead build and show a real CustomerChatApp and read back what Qt's
// accessibility interfaces, the focus ring and the announcer report. Those that look at chat
// controls call _show_chat directly and so need no sign-in.
struct ColourPair {
  const char* name;
  const char* text;
  const char* background;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// ColourPair. It makes a failing case show the pair's name instead of a dump of the struct.
void PrintTo(const ColourPair& p, std::ostream* os) { *os << p.name; }

class ThemeContrast : public ::testing::TestWithParam<ColourPair> {};

// 4.5:1 is the WCAG AA minimum for text of normal size; the rule for large text is looser, but no
// pair here gets that allowance.
TEST_P(ThemeContrast, TextReadsAtFourAndAHalfToOne) {
  const ColourPair& p = GetParam();
  const double ratio = accessibility::contrast_ratio(QColor(p.text), QColor(p.background));
  EXPECT_GE(ratio, 4.5) << p.text << " on " << p.background << " is " << ratio << ":1";
}

using namespace theme;
// Some rows repeat the same two colours under different names, one for each use, so a use that
// moves to another colour changes only its own row. The call window's colours are written with
// call_window:: because plain TEXT, BG, MUTED and PANEL mean the main theme's.
INSTANTIATE_TEST_SUITE_P(
    EveryPair, ThemeContrast,
    ::testing::Values(
        ColourPair{"text_on_window", TEXT, BG}, ColourPair{"text_on_panel", TEXT, PANEL},
        ColourPair{"muted_on_window", MUTED, BG}, ColourPair{"muted_on_panel", MUTED, PANEL},
        ColourPair{"entry_text", TEXT, ENTRY_BG}, ColourPair{"sign_in_error", ERROR_TEXT, PANEL}, ColourPair{"entry_placeholder", PLACEHOLDER, ENTRY_BG},
        ColourPair{"button_on_accent", WHITE, ACCENT}, ColourPair{"header_title", WHITE, ACCENT},
        ColourPair{"mode_line_on_header", MODE_LINE, ACCENT},
        ColourPair{"accent_text_on_panel", ACCENT_TEXT, PANEL},
        ColourPair{"accent_text_on_card", ACCENT_TEXT, PANEL}, ColourPair{"accent_text_on_window", ACCENT_TEXT, BG},
        ColourPair{"button_on_window", WHITE, BG}, ColourPair{"button_on_hover", WHITE, BUBBLE_THEM},
        ColourPair{"button_on_accent_hover", WHITE, ACCENT_HOVER}, ColourPair{"call_button", WHITE, CALL_BTN},
        ColourPair{"call_button_hover", WHITE, CALL_BTN_HOVER},
        ColourPair{"customer_bubble_text", CHAT_TEXT, CHAT_OUT}, ColourPair{"customer_bubble_time", CHAT_TIME, CHAT_OUT},
        ColourPair{"customer_bubble_link", CHAT_LINK, CHAT_OUT},
        ColourPair{"support_bubble_text", CHAT_TEXT, CHAT_IN}, ColourPair{"support_bubble_time", CHAT_TIME_IN, CHAT_IN},
        ColourPair{"support_bubble_link", CHAT_LINK, CHAT_IN}, ColourPair{"sender_label", CHAT_SENDER_LABEL, CHAT_IN},
        ColourPair{"system_pill_text", CHAT_TIME_IN, CHAT_SYSTEM},
        ColourPair{"system_pill_time", CHAT_SYSTEM_TIME, CHAT_SYSTEM},
        ColourPair{"attachment_button", WHITE, CHAT_ACCENT},
        ColourPair{"call_window_text", call_window::TEXT, call_window::BG},
        ColourPair{"call_window_muted", call_window::MUTED, call_window::PANEL},
        ColourPair{"end_call_button", WHITE, call_window::END_CALL}));

// Non-text contrast of the focus ring (3:1) on the backgrounds controls stand on.
TEST(FocusRingContrast, StandsOutOnEveryDarkBackground) {
  for (const char* bg : {theme::BG, theme::PANEL, theme::CHAT_BG_PATTERN, theme::CHAT_IN, theme::CHAT_OUT})
    EXPECT_GE(accessibility::contrast_ratio(QColor(theme::FOCUS_RING), QColor(bg)), 3.0) << bg;
}

TEST(ContrastRatio, KnownPairs) {
  // WCAG divides the lighter luminance plus 0.05 by the darker plus 0.05: white on black is 1.05 /
  // 0.05 = 21, the highest ratio possible, and a colour on itself is 1, the lowest.
  EXPECT_NEAR(accessibility::contrast_ratio(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(accessibility::contrast_ratio(Qt::white, Qt::white), 1.0, 1e-9);
  // Order does not matter.
  EXPECT_DOUBLE_EQ(accessibility::contrast_ratio(QColor("#777777"), Qt::white),
                   accessibility::contrast_ratio(Qt::white, QColor("#777777")));
}

TEST(BubbleName, SenderTimeAndText) {
  struct Row {
    QString sender, time, text, want;
  };
  // The rows pin down the separators: runs of spaces and the trailing newline collapse, an empty
  // sender takes its comma with it, and with neither time nor text the sender stands alone without
  // a colon.
  for (const Row& r : {Row{"Oria", "9:05 am", "Hello  there\n", "Oria, 9:05 am: Hello there"},
                       Row{"You", "9:06 am", "Hi", "You, 9:06 am: Hi"},
                       Row{"", "9:07 am", "Sara joined", "9:07 am: Sara joined"},
                       Row{"Expert", "", "", "Expert"}})
    EXPECT_EQ(accessibility::bubble_name(r.sender, r.time, r.text), r.want);
}

class WindowA11y : public ::testing::Test {
 protected:
  void SetUp() override {
    AppServices services;
    // Keeps a sign-in saved earlier from taking the window off the sign-in screen before the test
    // acts.
    services.restore_saved_login = false;
    app = std::make_unique<CustomerChatApp>(services);
    app->show();
    app->activateWindow();
    // Keyboard focus lands only in an active window, so the focus tests depend on this wait; a
    // fatal failure here skips the test body.
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
  }
  std::unique_ptr<CustomerChatApp> app;
  TempAppData appdata;
};

// A widget without an accessibility interface gives an empty string, so it fails the name check
// like an unnamed control.
QString accessible_name(QWidget* w) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  return iface ? iface->text(QAccessible::Name) : QString();
}

TEST_F(WindowA11y, EveryControlOfBothScreensHasAName) {
  app->_show_chat();
  int controls = 0;
  // findChildren also returns hidden widgets, which is how the sign-in controls are checked while
  // the chat screen is up.
  for (QWidget* w : app->findChildren<QWidget*>()) {
    if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w))
      continue;
    // The line edit inside an editable combo box is skipped, since the combo box itself is
    // checked.
    if (qobject_cast<QLineEdit*>(w) && qobject_cast<QComboBox*>(w->parentWidget())) continue;
    ++controls;
    EXPECT_FALSE(accessible_name(w).trimmed().isEmpty()) << w->metaObject()->className() << " "
                                                          << w->objectName().toStdString();
  }
  // Guards against an empty pass: had the search matched nothing, the loop would have checked
  // nothing and still succeeded.
  EXPECT_GE(controls, 15);
  EXPECT_EQ(accessible_name(app->_header_min_btn), "Minimise to floating button");
  EXPECT_EQ(accessible_name(app->messages_box), "Conversation");
  EXPECT_EQ(accessible_name(app->msg_entry), "Type a message");
  EXPECT_EQ(accessible_name(app->contact_name_entry), "Your name");
}

TEST_F(WindowA11y, BubblesAreNamedBySenderTimeAndText) {
  app->_show_chat();
  app->_append_bubble("ai", "Oria: Hello, how can I help?", std::nullopt, "2026-01-05T09:05:00");
  app->_append_bubble("customer", "VAT on exports?", std::nullopt, "2026-01-05T09:06:00");
  app->_append_bubble("expert", "Sara here", std::nullopt, "2026-01-05T09:07:00");
  QStringList names;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    // The lambda runs again on each poll, so without clearing, names from earlier rounds would
    // pile up and the count could jump past 3.
    names.clear();
    for (QWidget* row : app->messages_box->rows())
      for (QWidget* b : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (b->objectName().startsWith("chat_bubble")) {
          QAccessibleInterface* item = QAccessible::queryAccessibleInterface(b);
          EXPECT_EQ(item->role(), QAccessible::ListItem);
          names << item->text(QAccessible::Name);
        }
    return names.size() == 3;
  }, 5000)) << names.join(" | ").toStdString();
  // The first message was appended with "Oria: " in its text, yet the name carries the sender
  // once.
  EXPECT_EQ(names, QStringList({"Oria, 9:05 am: Hello, how can I help?", "You, 9:06 am: VAT on exports?",
                                "Expert, 9:07 am: Sara here"}));
}

TEST_F(WindowA11y, FocusRingFollowsFocusInTheAccentOrWhiteOnTheAccentHeader) {
  app->_show_chat();
  QTest::qWait(0);
  auto* ring = app->_keyboard ? app->findChild<accessibility::FocusRing*>(QStringLiteral("focus_ring")) : nullptr;
  ASSERT_NE(ring, nullptr);
  struct Row {
    QWidget* control;
    QColor colour;
  };
  for (const Row& r : {Row{app->send_btn, QColor(theme::FOCUS_RING)}, Row{app->msg_entry, QColor(theme::FOCUS_RING)},
                       Row{app->connect_expert_btn, QColor(theme::FOCUS_RING)},
                       Row{app->_header_min_btn, QColor(Qt::white)}}) {
    r.control->setFocus(Qt::TabFocusReason);
    // Waits for the ring to take up its new target, because its geometry and colour mean nothing
    // for this control until then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ring->target() == r.control; }, 2000)) << r.control->objectName().toStdString();
    EXPECT_TRUE(ring->isVisible());
    EXPECT_EQ(ring->colour(), r.colour) << r.control->objectName().toStdString();
    // The ring encloses the control with room for its 2 px line outside it.
    const QRect control(r.control->mapTo(app.get(), QPoint(0, 0)), r.control->size());
    // For a control at (10, 10) sized 100 x 30, the ring must cover at least (8, 8) sized 104 x
    // 34.
    EXPECT_TRUE(ring->geometry().contains(control.adjusted(-2, -2, 2, 2)));
    EXPECT_GE(accessibility::FocusRing::WIDTH, 2);
  }
}

TEST_F(WindowA11y, AnnouncerNamesItsLiveObjectWithEachAnnouncement) {
  Announcer* a = app->_announcer;
  ASSERT_NE(a, nullptr);
  // Attached after the window is built, so announcements made during start-up are not counted.
  QSignalSpy spy(a, &Announcer::announced);
  app->_set_login_status("Account suspended");
  a->announce("Reconnecting…");
  a->announce("   ");  // nothing to say
  // Three texts went in but the blank one emits no signal, and the live object below still holds
  // the last real text.
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(0).at(0).toString(), "Account suspended");
  EXPECT_EQ(a->live_object()->accessibleName(), "Reconnecting…");
  // isHidden reports only an explicit hide, so this holds whether or not the object's parents are
  // on screen.
  EXPECT_FALSE(a->live_object()->isHidden());
}

}  // namespace
