#pragma once
// What the i18n checks read off the screen: every text a widget shows or says (caption,
// placeholder, tooltip, accessible name and description, window title, menu entries).
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextDocumentFragment>
#include <QWidget>
#include <string>
#include <vector>

#include "ui/ui_text.h"

struct ShownText {
  std::string where;  // the widget's object name or class, and which of its texts
  QString text;
  bool in_message = false;  // inside a message row of the conversation
};

inline std::vector<ShownText> shown_texts(QWidget* root) {
  std::vector<ShownText> out;
  QList<QWidget*> all = root->findChildren<QWidget*>();
  all.prepend(root);
  for (QWidget* w : all) {
    const std::string name =
        (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName()).toStdString();
    bool in_message = false;
    for (const QWidget* p = w; p; p = p->parentWidget())
      if (p->objectName() == QLatin1String("chat_row")) in_message = true;
    const auto add = [&](const char* what, const QString& t) {
      if (!t.isEmpty()) out.push_back({name + " " + what, t, in_message});
    };
    const bool menu = qobject_cast<QMenu*>(w) != nullptr;
    // A hidden widget's text is not on the screen; a menu's entries are, once opened.
    if (!w->isVisibleTo(root) && !menu && w != root) continue;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) add("text", b->text());
    if (auto* l = qobject_cast<QLabel*>(w)) {
      // Rich text (a link) as the customer reads it.
      add("text", Qt::mightBeRichText(l->text()) ? QTextDocumentFragment::fromHtml(l->text()).toPlainText() : l->text());
    }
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

// Texts of root in Latin letters only, none Arabic: English left that is not even a source text (a
// literal never marked for translation). Message rows (the server's and the customer's words) and
// the given names and product names are not the window's own texts.
inline std::vector<std::string> latin_only(QWidget* root, const std::vector<QString>& names) {
  std::vector<std::string> out;
  for (const ShownText& s : shown_texts(root)) {
    // A file's path (a tray item's tooltip) is the customer's own.
    if (s.in_message || QDir::isAbsolutePath(s.text) || s.text.mid(1, 2) == QLatin1String(":\\")) continue;
    QString t = s.text;
    for (const QString& n : names) t.remove(n);
    bool arabic = false;
    int latin = 0;
    for (const QChar c : t) {
      if (c.unicode() >= 0x0600 && c.unicode() <= 0x06FF) arabic = true;
      if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))) ++latin;
    }
    if (!arabic && latin >= 2) out.push_back(s.where + ": \"" + s.text.toStdString() + "\"");
  }
  return out;
}
