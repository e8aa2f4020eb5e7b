#pragma once
// The window's texts go through Qt's translator in one context, "UiText": a view that is not a
// QObject, a free function and a window alike write UiText::tr("Send"). Static texts are bound to
// their widget (set_text and friends), so that a language switch sets them again in place.
#include <QCoreApplication>
#include <QString>

class QAction;
class QWidget;

class UiText {
  Q_DECLARE_TR_FUNCTIONS(UiText)
};

namespace ui_text {

inline constexpr const char* CONTEXT = "UiText";

// Each sets the translation of source (a QT_TRANSLATE_NOOP("UiText", ...) literal, or a tr()
// source) and remembers the source on the object for retranslate().
void set_text(QWidget* w, const char* source);
void set_tooltip(QWidget* w, const char* source);
void set_accessible_name(QWidget* w, const char* source);
void set_accessible_description(QWidget* w, const char* source);
void set_placeholder(QWidget* w, const char* source);  // QLineEdit and QPlainTextEdit
void set_window_title(QWidget* w, const char* source);
void set_text(QAction* a, const char* source);
void set_tooltip(QAction* a, const char* source);

// Sets every bound text of w and its descendants (and the actions of their menus) again in the
// current language. Views call it from their LanguageChange handling, then refresh their
// dynamic texts.
// Texts made whole from a source (with UiText::tr) are found by what they read and set again too.
void retranslate(QWidget* w);

// True when text is one of the translation's English source texts (the checks use it).
bool is_source_text(const QString& text);

}  // namespace ui_text
