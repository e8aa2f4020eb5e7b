#include "app/chat_column.h"

#include <QWidget>
#include <algorithm>

#include "app/chat_row.h"

namespace chat_ui {

namespace {

int row_height(const QLayoutItem* item) {
  if (item->isEmpty()) return 0;
  return std::clamp(item->sizeHint().height(), item->minimumSize().height(),
                    item->maximumSize().height());
}

}  // namespace

RowColumn::RowColumn(QWidget* parent) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(0);
}

RowColumn::~RowColumn() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void RowColumn::insert_widget(int index, QWidget* w) {
  // A row made as a child of the column's widget needs no adoption; adopting it would search
  // the whole column for it first.
  if (w->parentWidget() != parentWidget()) addChildWidget(w);
  if (index < 0 || index > count()) index = count();
  items_.insert(index, new QWidgetItemV2(w));
  message_rows_.insert(index, dynamic_cast<ChatRow*>(w));
  invalidate();
}

void RowColumn::addItem(QLayoutItem* item) {
  items_.append(item);
  message_rows_.append(dynamic_cast<ChatRow*>(item->widget()));
  invalidate();
}

QLayoutItem* RowColumn::itemAt(int index) const {
  return index >= 0 && index < count() ? items_.at(index) : nullptr;
}

QLayoutItem* RowColumn::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_.takeAt(index);
  message_rows_.removeAt(index);
  invalidate();
  return item;
}

void RowColumn::invalidate() {
  if (quiet_) return;
  measured_ = false;
  QLayout::invalidate();
}

// The rows' own size caches make this a walk over cached numbers.
void RowColumn::measure() const {
  if (measured_) return;
  total_height_ = 0;
  min_width_ = 0;
  hint_width_ = 0;
  heights_.assign(static_cast<std::size_t>(items_.size()), 0);
  for (qsizetype i = 0; i < items_.size(); ++i) {
    int h = 0;
    if (ChatRow* row = message_rows_.at(i)) {
      // A message row keeps its size while hidden and sets no minimum or maximum of its own.
      const QSize hint = row->sizeHint();
      h = hint.height();
      hint_width_ = std::max(hint_width_, hint.width());
    } else {
      const QLayoutItem* item = items_.at(i);
      if (item->isEmpty()) continue;
      h = row_height(item);
      min_width_ = std::max(min_width_, item->minimumSize().width());
      hint_width_ = std::max(hint_width_, item->sizeHint().width());
    }
    heights_[static_cast<std::size_t>(i)] = h;
    total_height_ += h;
  }
  measured_ = true;
}

QSize RowColumn::sizeHint() const {
  measure();
  return QSize(hint_width_, total_height_);
}

QSize RowColumn::minimumSize() const {
  measure();
  return QSize(min_width_, total_height_);
}

void RowColumn::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  measure();
  int y = rect.y();
  for (qsizetype i = 0; i < items_.size(); ++i) {
    const int h = heights_[static_cast<std::size_t>(i)];
    QLayoutItem* item = items_.at(i);
    if (h == 0 && !message_rows_.at(i) && item->isEmpty()) continue;
    const QRect target(rect.x(), y, rect.width(), h);
    // A row already where it belongs is not touched: after a new row only the rows below it move.
    if (!item->widget() || item->widget()->geometry() != target) item->setGeometry(target);
    y += h;
  }
}

}  // namespace chat_ui
