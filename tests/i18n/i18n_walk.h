#pragma once
// What the i18n checks read off the screen: every text a widget shows or says (caption,
// placeholder, tooltip, accessible name and description, window title, menu entries).
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QWidget>
#include <string>
#include <vector>

#include "ui/ui_text.h"

struct ShownText {
  std::string where;  // the widget's object name or class, and which of its texts
  QString text;
};

inline std::vector<ShownText> shown_texts(QWidget* root) {
  std::vector<ShownText> out;
  QList<QWidget*> all = root->findChildren<QWidget*>();
  all.prepend(root);
  for (QWidget* w : all) {
    const std::string name =
        (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName()).toStdString();
    const auto add = [&](const char* what, const QString& t) {
      if (!t.isEmpty()) out.push_back({name + " " + what, t});
    };
    const bool menu = qobject_cast<QMenu*>(w) != nullptr;
    // A hidden widget's text is not on the screen; a menu's entries are, once opened.
    if (!w->isVisibleTo(root) && !menu && w != root) continue;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) add("text", b->text());
    if (auto* l = qobject_cast<QLabel*>(w)) add("text", l->text());
    if (auto* e = qobject_cast<QLineEdit*>(w)) add("placeholder", e->placeholderText());
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) add("placeholder", p->placeholderText());
    if (auto* c = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < c->count(); ++i) add("item", c->itemText(i));
    if (menu) add("title", static_cast<QMenu*>(w)->title());
    if (w->isWindow()) add("window title", w->windowTitle());
    add("tooltip", w->toolTip());
    add("accessible name", w->accessibleName());
    add("accessible description", w->accessibleDescription());
    for (QAction* a : w->actions()) {
      add("action", a->text());
      add("action tooltip", a->toolTip() == a->text() ? QString() : a->toolTip());
    }
  }
  return out;
}

// The texts of root that are English source texts of the translation (left untranslated).
inline std::vector<std::string> english_left(QWidget* root) {
  std::vector<std::string> out;
  for (const ShownText& s : shown_texts(root))
    if (ui_text::is_source_text(s.text)) out.push_back(s.where + ": \"" + s.text.toStdString() + "\"");
  return out;
}
