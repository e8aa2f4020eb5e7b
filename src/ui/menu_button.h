#pragma once
// A push button that opens a menu (the header's "☰"). A class of its own so that the client's
// accessible interface for it (accessibility.cpp) is the one assistive technology gets: Qt's own
// leaves the menu's actions out of reach of a screen reader that reads the tree.
#include <QMenu>
#include <QPushButton>

class MenuButton : public QPushButton {
  Q_OBJECT

 public:
  using QPushButton::QPushButton;

  // Sets the menu the button opens. An action triggered any other way than by the mouse or the
  // keyboard in the menu (a screen reader's press) closes the menu too, as a click would.
  void set_menu(QMenu* menu) {
    setMenu(menu);
    connect(menu, &QMenu::triggered, menu, [menu] { menu->hide(); });
  }
};
