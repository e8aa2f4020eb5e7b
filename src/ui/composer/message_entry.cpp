/*
 * Sizes the entry to its text, turns Enter into a signal, and hands pasted local files on as
 * paths. Each change of the laid-out document size leads to fit_height(), which sets a fixed
 * height between the two limits. Key presses and pasted data are looked at here first, and what
 * needs no special treatment goes on to QPlainTextEdit.
 */
#include "ui/composer/message_entry.h"

#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>

#include "threads/ui_thread.h"
#include "ui/theme.h"

MessageEntry::MessageEntry(QWidget* parent) : QPlainTextEdit(parent) {
  setTabChangesFocus(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %1; border-radius: 6px;"
                               " padding: 2px 4px; }"
                               "QPlainTextEdit:focus { border: 1px solid %3; }")
                    .arg(QLatin1String(theme::ENTRY_BG), QLatin1String(theme::TEXT), QLatin1String(theme::FOCUS_BLUE)));
  setFixedHeight(MIN_HEIGHT);
  // Refit whenever the wrapped text changes its number of lines (typing, or a new width).
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          [this](const QSizeF&) { fit_height(); });
}

void MessageEntry::setText(const QString& text) {
  setPlainText(text);
  moveCursor(QTextCursor::End);
}

void MessageEntry::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Shift is the only modifier that counts, so Ctrl+Enter sends too. The base class does not see
  // the key, so no line break is added.
  if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
    event->accept();
    emit returnPressed();
    return;
  }
  if (enter) {
    // Shift+Enter: a plain line break, not a paragraph separator.
    insertPlainText(QStringLiteral("\n"));
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

namespace {

QStringList local_files(const QMimeData* data) {
  QStringList out;
  if (!data || !data->hasUrls()) return out;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) out << url.toLocalFile();
  // Web links are left out; a paste of nothing else gives an empty list and goes to the base
  // class.
  return out;
}

}  // namespace

bool MessageEntry::canInsertFromMimeData(const QMimeData* source) const {
  return !local_files(source).isEmpty() || QPlainTextEdit::canInsertFromMimeData(source);
}

void MessageEntry::insertFromMimeData(const QMimeData* source) {
  const QStringList files = local_files(source);
  // One local file is enough to treat the whole paste as files: text or web links that came with
  // it are not inserted.
  if (files.isEmpty()) {
    QPlainTextEdit::insertFromMimeData(source);
    return;
  }
  ui_thread::guard([&] { emit filesPasted(files); });
}

void MessageEntry::fit_height() {
  // The document layout of a plain text edit counts lines (wrapped lines included).
  const double lines = std::max(1.0, document()->documentLayout()->documentSize().height());
  const int content = static_cast<int>(std::ceil(lines * fontMetrics().lineSpacing()));
  const QMargins m = contentsMargins();
  const int frame = 2 * frameWidth() + m.top() + m.bottom() + static_cast<int>(2 * document()->documentMargin());
  // With a line spacing of 17 and a frame of 14, one line needs 31 and is raised to 40, three need
  // 65, and six need 116 and are held at 104.
  setFixedHeight(std::clamp(content + frame, MIN_HEIGHT, MAX_HEIGHT));
}
