#include "ui/chat/chat_column.h"

#include <QWidget>
#include <algorithm>
#include <utility>

#include "ui/chat/chat_row.h"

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

void RowColumn::touch(qsizetype index) const {
  dirty_from_ = std::min(dirty_from_, index);
  place_from_ = std::min(place_from_, index);
}

void RowColumn::adopt(int index, QLayoutItem* item) {
  auto* row = dynamic_cast<ChatRow*>(item->widget());
  const auto at = static_cast<std::size_t>(index);
  items_.insert(index, item);
  message_rows_.insert(index, row);
  hints_.insert(index, QSize());
  for (std::vector<int>* v : {&heights_, &tops_, &hint_w_upto_, &min_w_upto_, &hint_w_, &min_w_})
    v->insert(v->begin() + static_cast<std::ptrdiff_t>(at), 0);
  // Where each row was placed stays aligned with the items: a record never outlives its item, so a
  // new item that the allocator puts at a freed one's address is never taken for it.
  if (at <= placed_.size()) placed_.insert(placed_.begin() + static_cast<std::ptrdiff_t>(at), Placed{});
  auto pos = std::lower_bound(others_.begin(), others_.end(), index);
  for (auto it = pos; it != others_.end(); ++it) ++*it;
  if (row) {
    ++message_total_;
    row->column_ = this;
  } else {
    others_.insert(pos, index);
  }
  touch(index);
  invalidate();
}

void RowColumn::insert_widget(int index, QWidget* w) {
  // A row made as a child of the column's widget needs no adoption; adopting it would search
  // the whole column for it first.
  if (w->parentWidget() != parentWidget() && (!shelf_ || w->parentWidget() != shelf_)) addChildWidget(w);
  if (index < 0 || index > count()) index = count();
  adopt(index, new QWidgetItemV2(w));
}

void RowColumn::addItem(QLayoutItem* item) { adopt(count(), item); }

QLayoutItem* RowColumn::itemAt(int index) const {
  return !moving_ && index >= 0 && index < count() ? items_.at(index) : nullptr;
}

void RowColumn::move_row(QWidget* row, QWidget* to) {
  if (!to || row->parentWidget() == to) return;
  moving_ = true;
  row->setParent(to);  // hidden by the move
  moving_ = false;
}

QLayoutItem* RowColumn::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  const auto at = static_cast<std::size_t>(index);
  QLayoutItem* item = items_.takeAt(index);
  if (ChatRow* row = message_rows_.takeAt(index)) {
    --message_total_;
    if (row->column_ == this) row->column_ = nullptr;
    // A row taken out may come back (a full reload reuses it) and must not count as changed here.
    std::erase(changed_, row);
  }
  hints_.removeAt(index);
  for (std::vector<int>* v : {&heights_, &tops_, &hint_w_upto_, &min_w_upto_, &hint_w_, &min_w_})
    v->erase(v->begin() + static_cast<std::ptrdiff_t>(at));
  if (at < placed_.size()) placed_.erase(placed_.begin() + static_cast<std::ptrdiff_t>(at));
  auto pos = std::lower_bound(others_.begin(), others_.end(), index);
  if (pos != others_.end() && *pos == index) pos = others_.erase(pos);
  for (auto it = pos; it != others_.end(); ++it) --*it;
  touch(index);
  invalidate();
  return item;
}

QList<QLayoutItem*> RowColumn::take_all() {
  for (ChatRow* row : std::as_const(message_rows_))
    if (row && row->column_ == this) row->column_ = nullptr;
  QList<QLayoutItem*> out = std::exchange(items_, {});
  message_rows_.clear();
  message_total_ = 0;
  others_.clear();
  changed_.clear();
  hints_.clear();
  for (std::vector<int>* v : {&heights_, &tops_, &hint_w_upto_, &min_w_upto_, &hint_w_, &min_w_}) v->clear();
  placed_.clear();
  touch(0);
  invalidate();
  return out;
}

void RowColumn::forget(ChatRow* row) {
  // Rows go from either end of the column (a reload clears it in order), so look from both ends.
  for (qsizetype a = 0, b = message_rows_.size() - 1; a <= b; ++a, --b) {
    const qsizetype at = message_rows_.at(a) == row ? a : message_rows_.at(b) == row ? b : -1;
    if (at >= 0) {
      delete takeAt(static_cast<int>(at));
      return;
    }
  }
}

void RowColumn::row_changed(ChatRow* row) {
  if (std::find(changed_.begin(), changed_.end(), row) == changed_.end()) changed_.push_back(row);
  // A row on the shelf has no layout above it to tell.
  invalidate();
}

void RowColumn::invalidate() {
  if (quiet_) return;
  measured_ = false;
  if (!laid_out_) {
    QLayout::invalidate();
    return;
  }
  if (pass_posted_) return;
  pass_posted_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        pass_posted_ = false;
        lay_out_now();
      },
      Qt::QueuedConnection);
}

void RowColumn::lay_out_now() {
  QWidget* w = parentWidget();
  if (!w || !isEnabled()) return;
  if (!laid_out_) {
    activate();
    return;
  }
  measure();
  setGeometry(QRect(QPoint(0, 0), w->size()));
  // The scroll area gives the content its new height when it handles the request this posts.
  w->updateGeometry();
}

// The rows' sizes come from this column's own copy, read again only for the rows that changed,
// and the column is summed up again only from the first change down: a new message at the end
// measures that one row.
void RowColumn::measure() const {
  if (measured_) return;
  const qsizetype n = items_.size();
  if (!changed_.empty()) {
    constexpr qsizetype NEAR_END = 64;
    for (ChatRow* row : changed_) {
      qsizetype at = -1;
      for (qsizetype i = n - 1; i >= 0 && i >= n - NEAR_END; --i) {
        if (message_rows_.at(i) == row) {
          at = i;
          break;
        }
      }
      if (at < 0) {
        // Far up the column (a picture that arrived for an old message): read every row again.
        hints_.fill(QSize());
        touch(0);
        break;
      }
      hints_[at] = QSize();
      touch(at);
    }
    changed_.clear();
  }
  // Other rows are few and say nothing when they change: each is asked anew, and the first that
  // changed is measured from there down.
  const auto read_other = [&](qsizetype i, int& h, int& hw, int& mw) {
    const QLayoutItem* item = items_.at(i);
    h = hw = mw = 0;
    if (item->isEmpty()) return;
    h = row_height(item);
    mw = item->minimumSize().width();
    hw = item->sizeHint().width();
  };
  for (const int j : others_) {
    if (j >= dirty_from_) break;
    const auto k = static_cast<std::size_t>(j);
    int h, hw, mw;
    read_other(j, h, hw, mw);
    if (h != heights_[k] || hw != hint_w_[k] || mw != min_w_[k]) {
      touch(j);
      break;
    }
  }
  for (qsizetype i = dirty_from_; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    int h = 0, hw = 0, mw = 0;
    if (ChatRow* row = message_rows_.at(i)) {
      // A message row keeps its size while hidden and sets no minimum or maximum of its own.
      QSize& hint = hints_[i];
      if (!hint.isValid()) hint = row->sizeHint();
      h = hint.height();
      hw = hint.width();
    } else {
      read_other(i, h, hw, mw);
      hint_w_[k] = hw;
      min_w_[k] = mw;
    }
    heights_[k] = h;
    tops_[k] = k == 0 ? 0 : tops_[k - 1] + heights_[k - 1];
    hint_w_upto_[k] = std::max(k == 0 ? 0 : hint_w_upto_[k - 1], hw);
    min_w_upto_[k] = std::max(k == 0 ? 0 : min_w_upto_[k - 1], mw);
  }
  dirty_from_ = n;
  const auto last = static_cast<std::size_t>(n - 1);
  total_height_ = n > 0 ? tops_[last] + heights_[last] : 0;
  hint_width_ = n > 0 ? hint_w_upto_[last] : 0;
  min_width_ = n > 0 ? min_w_upto_[last] : 0;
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
  // The column grows with each new row; only a move or a new width places every row again.
  const bool same_frame =
      laid_out_ && rect.topLeft() == placed_rect_.topLeft() && rect.width() == placed_rect_.width();
  const std::size_t before = placed_.size();
  const qsizetype n = items_.size();
  placed_.resize(static_cast<std::size_t>(n));
  // The rows above the first change stand where they were placed.
  const qsizetype start = same_frame ? std::min({place_from_, n, static_cast<qsizetype>(before)}) : 0;
  int y = rect.y() + (start < n ? tops_[static_cast<std::size_t>(start)] : 0);
  for (qsizetype i = start; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    const int h = heights_[k];
    QLayoutItem* item = items_.at(i);
    ChatRow* row = message_rows_.at(i);
    // A message row placed here last time is where it belongs: after a new row only the rows
    // below it move. Other rows are few and are checked against where they stand.
    const bool in_place = row && same_frame && k < before && placed_[k].item == item && placed_[k].y == y &&
                          placed_[k].h == h;
    placed_[k] = {item, y, h};
    if (in_place) {
      y += h;
      continue;
    }
    if (h == 0 && !row && item->isEmpty()) continue;
    const QRect target(rect.x(), y, rect.width(), h);
    if (!item->widget() || item->widget()->geometry() != target) item->setGeometry(target);
    y += h;
  }
  place_from_ = n;
  placed_rect_ = rect;
  laid_out_ = true;
}

}  // namespace chat_ui
