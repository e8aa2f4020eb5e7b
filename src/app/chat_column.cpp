#include "app/chat_column.h"

#include <QWidget>
#include <algorithm>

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
  invalidate();
}

void RowColumn::addItem(QLayoutItem* item) {
  items_.append(item);
  invalidate();
}

QLayoutItem* RowColumn::itemAt(int index) const {
  return index >= 0 && index < count() ? items_.at(index) : nullptr;
}

QLayoutItem* RowColumn::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_.takeAt(index);
  invalidate();
  return item;
}

void RowColumn::invalidate() {
  measured_ = false;
  QLayout::invalidate();
}

// The rows' own size caches make this a walk over cached numbers.
void RowColumn::measure() const {
  if (measured_) return;
  total_height_ = 0;
  min_width_ = 0;
  hint_width_ = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    total_height_ += row_height(item);
    min_width_ = std::max(min_width_, item->minimumSize().width());
    hint_width_ = std::max(hint_width_, item->sizeHint().width());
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
  int y = rect.y();
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QRect target(rect.x(), y, rect.width(), row_height(item));
    // A row already where it belongs is not touched: after a new row only the rows below it move.
    if (!item->widget() || item->widget()->geometry() != target) item->setGeometry(target);
    y += target.height();
  }
}

}  // namespace chat_ui
