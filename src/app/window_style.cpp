/*
 * Gives widgets their look in two ways: labels and plain backgrounds through the palette, buttons
 * and entries through style sheet text that the caller applies. Sizes are in pixels and colours
 * are "#RRGGBB" strings. The functions keep no state, but fonts start from the application font,
 * so QApplication has to be set up first.
 */
#include "app/window_style.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QWidget>

#include "app/theme.h"

namespace window_style {

QFont px_font(int px, bool bold) {
  QFont f = QApplication::font();
  f.setPixelSize(px);
  f.setBold(bold);
  return f;
}

QLabel* make_label(QWidget* parent, const QString& text, int px, const char* colour, bool bold) {
  auto* label = new QLabel(text, parent);
  label->setFont(px_font(px, bold));
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, QColor(QString::fromLatin1(colour)));
  label->setPalette(pal);
  // Without this QLabel guesses the format, and text that contains tags could be drawn as rich
  // text.
  label->setTextFormat(Qt::PlainText);
  return label;
}

void set_background(QWidget* w, const char* colour) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, QColor(QString::fromLatin1(colour)));
  w->setPalette(pal);
  // A child widget does not paint its Window colour by itself, so the palette change alone would
  // not show.
  w->setAutoFillBackground(true);
}

QBoxLayout* padded(QWidget* w, int left, int top, int right, int bottom, Qt::Alignment align) {
  // Created without a parent: the caller must add it to another layout or set it on a widget,
  // which then owns it.
  auto* box = new QHBoxLayout;
  box->setContentsMargins(left, top, right, bottom);
  box->setSpacing(0);
  box->addWidget(w, 1, align);
  return box;
}

QString button_style(const char* bg, const char* hover) {
  return QStringLiteral(
             "QPushButton { background: %1; color: #FFFFFF; border: none; border-radius: 6px; padding: 0 6px; }"
             "QPushButton:hover { background: %2; }"
             "QPushButton:pressed { background: %2; }"
             "QPushButton:disabled { color: %3; }")
      .arg(QString::fromLatin1(bg), QString::fromLatin1(hover), QString::fromLatin1(theme::MUTED));
}

QString entry_style() {
  // The border is 1px in both states and matches the background at rest, so gaining focus changes
  // its colour without shifting the text.
  return QStringLiteral(
             "QLineEdit { background: #2A3942; color: %1; border: 1px solid #2A3942; border-radius: 6px;"
             " padding: 0 8px; }"
             "QLineEdit:focus { border: 1px solid %2; }")
      .arg(QString::fromLatin1(theme::TEXT), QString::fromLatin1(theme::FOCUS_BLUE));
}

}  // namespace window_style
