#include "ui/screen_order.h"

#include <algorithm>

#include <QAbstractScrollArea>

namespace screen_order {

namespace {

struct Stop {
  QWidget* widget;
  QRect outer;    // where it stands in root, or where its scrolled list stands
  QPoint inner;   // its place inside that list's content; (-1, -1) outside a list
};

// The outermost scroll area whose content holds w, if any.
QAbstractScrollArea* list_of(QWidget* w, QWidget* root) {
  QAbstractScrollArea* found = nullptr;
  for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
    auto* area = qobject_cast<QAbstractScrollArea*>(p->parentWidget());
    if (area && area->viewport() == p) found = area;
  }
  return found;
}

bool takes_tab(const QWidget* w) {
  return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->isVisible() &&
         w->isEnabled();
}

}  // namespace

QList<QWidget*> tab_stops(QWidget* root, const QWidget* skip, QWidget* also) {
  QList<Stop> stops;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (w == skip || w->isWindow() || w->window() != root->window() || !(w == also ? w->isVisible() : takes_tab(w)))
      continue;
    // A viewport takes focus for its area; the area is the stop.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget()); area && area->viewport() == w) continue;
    Stop s{w, QRect(w->mapTo(root, QPoint(0, 0)), w->size()), QPoint(-1, -1)};
    if (QAbstractScrollArea* area = list_of(w, root)) {
      s.outer = QRect(area->mapTo(root, QPoint(0, 0)), area->size());
      // Offset so that every control of the list comes after the list itself, however scrolled.
      s.inner = w->mapTo(area->viewport(), QPoint(0, 0)) + QPoint(1 << 20, 1 << 20);
    }
    stops.append(s);
  }
  // Rows: a stop belongs to the row of the first stop above it when it starts above that one's
  // middle and ends below its top (controls of one row rarely share the exact top).
  std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) {
    return a.outer.top() != b.outer.top() ? a.outer.top() < b.outer.top() : a.inner.y() < b.inner.y();
  });
  QList<QWidget*> out;
  for (qsizetype i = 0; i < stops.size();) {
    const QRect lead = stops[i].outer;
    qsizetype end = i + 1;
    while (end < stops.size() && stops[end].outer.top() < lead.center().y() &&
           stops[end].outer.bottom() > lead.top())
      ++end;
    std::stable_sort(stops.begin() + i, stops.begin() + end, [](const Stop& a, const Stop& b) {
      if (a.outer.left() != b.outer.left()) return a.outer.left() < b.outer.left();
      if (a.inner.y() != b.inner.y()) return a.inner.y() < b.inner.y();
      return a.inner.x() < b.inner.x();
    });
    for (qsizetype k = i; k < end; ++k) out.append(stops[k].widget);
    i = end;
  }
  return out;
}

QWidget* next(const QList<QWidget*>& stops, QWidget* from, bool forward) {
  if (stops.isEmpty()) return nullptr;
  const qsizetype at = stops.indexOf(from);
  const qsizetype n = stops.size();
  if (at < 0) return forward ? stops.first() : stops.last();
  return stops.at(forward ? (at + 1) % n : (at + n - 1) % n);
}

}  // namespace screen_order
