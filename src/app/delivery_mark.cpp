/*
 * Shows or hides a small red caption under an outgoing chat bubble. The first marking of a row
 * wraps the bubble in a column widget; the wrapper then stays, and later calls only toggle the
 * caption. No state is kept outside the row, as the label is found again by its object name.
 */
#include "app/delivery_mark.h"

#include <QBoxLayout>
#include <QLabel>
#include <QWidget>

namespace chat_ui {
namespace {

constexpr const char* MARK_NAME = "chat_not_delivered";
constexpr const char* COLUMN_NAME = "chat_bubble_column";
constexpr const char* MARK_COLOUR = "#F15C6D";

QLabel* mark_of(const QWidget* row) {
  return row ? row->findChild<QLabel*>(QLatin1String(MARK_NAME)) : nullptr;
}

}  // namespace

void set_row_not_delivered(QWidget* row, bool not_delivered) {
  if (!row) return;
  if (QLabel* mark = mark_of(row)) {
    mark->setVisible(not_delivered);
    return;
  }
  if (!not_delivered) return;
  auto* bubble = row->findChild<QWidget*>(QStringLiteral("chat_bubble_out"));
  auto* row_layout = qobject_cast<QBoxLayout*>(row->layout());
  if (!bubble || !row_layout) return;
  // Read before the bubble is removed, so that the column takes the same slot. It is -1 when the
  // bubble is not a direct item of this layout, and the row is then left as it was.
  const int at = row_layout->indexOf(bubble);
  if (at < 0) return;
  // The bubble moves into a small column of its own, with the mark right-aligned below it.
  auto* column = new QWidget(row);
  column->setObjectName(QLatin1String(COLUMN_NAME));
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  row_layout->removeWidget(bubble);
  layout->addWidget(bubble, 0, Qt::AlignRight);
  auto* mark = new QLabel(QLatin1String(NOT_DELIVERED), column);
  mark->setObjectName(QLatin1String(MARK_NAME));
  QFont font = mark->font();
  font.setPixelSize(10);
  mark->setFont(font);
  mark->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(MARK_COLOUR)));
  mark->setAccessibleName(QLatin1String(NOT_DELIVERED));
  layout->addWidget(mark, 0, Qt::AlignRight);
  row_layout->insertWidget(at, column);
  column->show();
}

bool row_not_delivered(const QWidget* row) {
  const QLabel* mark = mark_of(row);
  // Looks at the label's own flag: a mark that has been shown still counts while its window is
  // hidden, when isVisible would be false.
  return mark && !mark->isHidden();
}

}  // namespace chat_ui
