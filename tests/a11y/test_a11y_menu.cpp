// A button that opens a menu lists the menu's actions to assistive technology, and its press
// opens the menu without blocking the caller.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/accessibility.h"
#include "ui/menu_button.h"

namespace {

QAccessibleInterface* find_named(QAccessibleInterface* node, const QString& name, int depth = 0) {
  if (!node || depth > 8) return nullptr;
  if (node->text(QAccessible::Name) == name) return node;
  for (int i = 0; i < node->childCount(); ++i)
    if (QAccessibleInterface* hit = find_named(node->child(i), name, depth + 1)) return hit;
  return nullptr;
}

TEST(MenuButtonAccessibility, TheMenusActionsAreReachedFromTheButtonAndPressOpensIt) {
  accessibility::install_interfaces();
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* button = new MenuButton(QStringLiteral("☰"), &window);
  button->setAccessibleName(QStringLiteral("Menu"));
  auto* menu = new QMenu(&window);
  menu->addAction(QStringLiteral("Save conversation…"));
  int signed_out = 0;
  QObject::connect(menu->addAction(QStringLiteral("Sign out")), &QAction::triggered, [&] { ++signed_out; });
  button->set_menu(menu);
  layout->addWidget(button);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
  QAccessibleInterface* b = find_named(root, QStringLiteral("Menu"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->role(), QAccessible::Button);
  EXPECT_TRUE(b->state().hasPopup);
  // Both actions sit under the button, named as the menu shows them, closed or open.
  for (const char* item : {"Save conversation…", "Sign out"}) {
    QAccessibleInterface* found = find_named(b, QString::fromUtf8(item));
    ASSERT_NE(found, nullptr) << item;
    EXPECT_EQ(found->role(), QAccessible::MenuItem) << item;
  }

  // Press answers at once; the menu opens from the event loop, in the menu's own loop, so what
  // happens while it is open runs from a timer there: the state says so, and pressing an item
  // through its interface triggers it and closes the menu.
  bool seen_open = false;
  bool left_open = false;
  QTimer while_open;
  QObject::connect(&while_open, &QTimer::timeout, [&] {
    if (!menu->isVisible()) return;
    while_open.stop();
    seen_open = b->state().expanded;
    QAccessibleInterface* sign_out = find_named(b, QStringLiteral("Sign out"));
    if (sign_out && sign_out->actionInterface())
      sign_out->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Should the press leave it open, the test still ends (and fails below).
    if (menu->isVisible()) {
      left_open = true;
      QTimer::singleShot(0, menu, [menu] { menu->close(); });
    }
  });
  while_open.start(20);
  ASSERT_NE(b->actionInterface(), nullptr);
  b->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_FALSE(menu->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return signed_out == 1 && !menu->isVisible(); }, 3000));
  EXPECT_TRUE(seen_open);
  EXPECT_FALSE(left_open);
}

}  // namespace
