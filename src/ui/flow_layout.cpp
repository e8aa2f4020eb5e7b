/*
 * Packs controls into lines from first to last, starting a new line when the next one would pass
 * the available width. lay_out does both the measuring for heightForWidth and the placing for
 * setGeometry, so the two follow the same line breaks. Empty items, such as hidden widgets, take
 * no room and no gap. The layout owns its items until takeAt hands one out.
 */
#include "ui/flow_layout.h"

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <vector>

#include <QWidget>
#include <QWidgetItem>

FlowLayout::FlowLayout(QWidget* parent, int h_spacing, int v_spacing)
    : QLayout(parent), h_spacing_(h_spacing), v_spacing_(v_spacing) {
  setContentsMargins(0, 0, 0, 0);
}

// takeAt returns null once the list is empty, which ends the loop. Deleting a QWidgetItem leaves
// its widget alive.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

void FlowLayout::insert_widget(int index, QWidget* w, Qt::Alignment align) {
  addChildWidget(w);
  auto* item = new QWidgetItem(w);
  item->setAlignment(align);
  if (index < 0 || index > items_.size()) index = static_cast<int>(items_.size());
  items_.insert(index, item);
  invalidate();
}

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  QLayoutItem* item = items_.takeAt(index);
  invalidate();
  return item;
}

int FlowLayout::heightForWidth(int width) const { return lay_out(QRect(0, 0, width, 0), false); }

QSize FlowLayout::sizeHint() const {
  // Everything on one line.
  const QMargins m = contentsMargins();
  int w = 0, h = 0, n = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize s = item->sizeHint();
    w += s.width() + (n++ ? h_spacing_ : 0);
    h = std::max(h, s.height());
  }
  return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

QSize FlowLayout::minimumSize() const {
  // As narrow as the widest control; the height follows from the width (heightForWidth).
  const QMargins m = contentsMargins();
  int w = 0, h = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    w = std::max(w, item->minimumSize().width());
    h = std::max(h, item->sizeHint().height());
  }
  return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  lay_out(rect, true);
}

int FlowLayout::lay_out(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  const QWidget* owner = parentWidget();
  const bool rtl = owner ? owner->isRightToLeft() : QGuiApplication::isRightToLeft();
  const int room = std::max(1, area.width());
  struct Placed {
    QLayoutItem* item;
    int w, h;
  };
  int y = area.y();
  std::vector<Placed> line;
  const auto finish_line = [&] {
    if (line.empty()) return;
    int used = 0, line_h = 0, growing = 0;
    for (const Placed& p : line) {
      used += p.w;
      line_h = std::max(line_h, p.h);
      if (p.item->expandingDirections() & Qt::Horizontal) ++growing;
    }
    used += h_spacing_ * static_cast<int>(line.size() - 1);
    int spare = std::max(0, room - used);
    if (apply) {
      int x = area.x();
      bool pushed = false;
      for (Placed& p : line) {
        if (growing && (p.item->expandingDirections() & Qt::Horizontal)) {
          // Dividing by the growers still left hands out the remainder too: 10 spare pixels among
          // three go 3, 3 and 4.
          const int extra = spare / growing;
          spare -= extra;
          --growing;
          // The inner max keeps an item whose maximum is below its width from shrinking. A share
          // cut off by the maximum stays empty.
          p.w = std::min(p.w + extra, std::max(p.w, p.item->maximumSize().width()));
        } else if (!growing && !pushed && (p.item->alignment() & Qt::AlignRight)) {
          // Moves x once, and later items follow. With room 300, gap 6 and widths 80 and 60, the
          // second starts at 86 + 154 = 240 and ends at the edge.
          x += spare;
          pushed = true;
        }
        // Placed left to right, then mirrored in a right-to-left window: the first item at the
        // right edge, an item aligned right (the trailing side) pushed to the left.
        QRect g(x, y + (line_h - p.h) / 2, p.w, p.h);
        // QRect::right() is left + width - 1: in an area from 0 to 299, an item 80 wide at 0 moves
        // to 220.
        if (rtl) g.moveLeft(area.x() + area.right() - g.right());
        p.item->setGeometry(g);
        x += p.w + h_spacing_;
      }
    }
    y += line_h + v_spacing_;
    line.clear();
  };
  int x = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // A control that can grow takes a line at its least width and grows into the spare room.
    const bool grows = (item->expandingDirections() & Qt::Horizontal) != 0;
    const int least = item->minimumSize().width();
    // Capped at room, so an item wider than the area is narrowed to fit a line of its own.
    const int w = std::min(grows ? std::max(least, 1) : std::max(hint.width(), least), room);
    const int next = line.empty() ? w : x + h_spacing_ + w;
    // With room 200 and gap 6, widths 90 and 80 reach 176; a third of 50 would reach 232 and
    // wraps. An exact fit stays.
    if (!line.empty() && next > room) {
      finish_line();
      x = w;
    } else {
      x = next;
    }
    line.push_back({item, w, hint.height()});
  }
  finish_line();
  // Takes off the gap added after the last line: two lines of 30 with gap 4 move y by 68, and used
  // is 64. With no items it is 0.
  const int used = y - area.y() - (y > area.y() ? v_spacing_ : 0);
  const QMargins m = contentsMargins();
  return used + m.top() + m.bottom();
}
