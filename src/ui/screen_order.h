#pragma once
// The order Tab walks a window's controls in: as they stand on the screen, top to bottom, and
// left to right within a row, whatever order they were made in (controls added later, such as
// "Back to Oria" or the attachment tray's buttons, otherwise came last).
#include <QList>
#include <QWidget>

namespace screen_order {

// The Tab stops under root that can take focus now (shown, enabled, taking Tab focus), in screen
// order. The controls inside a scrolled list come right after the list, in the list's own order,
// wherever it has been scrolled to. skip is left out (the focus ring); also is put in its place
// even when it is no stop (a message reached with the arrows), so Tab goes on from there.
QList<QWidget*> tab_stops(QWidget* root, const QWidget* skip = nullptr, QWidget* also = nullptr);

// The stop after (forward) or before from in stops, going round at either end; from not among
// them: the first stop, or the last going back.
QWidget* next(const QList<QWidget*>& stops, QWidget* from, bool forward);

}  // namespace screen_order
