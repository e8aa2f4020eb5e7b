#include "ui/text_scale.h"

#include <cmath>

#include <QVariant>
#include <QWidget>

namespace text_scale {

int scaled_px(const QWidget* w, int px) {
  for (const QWidget* p = w; p; p = p->parentWidget()) {
    const QVariant v = p->property(PROPERTY);
    if (v.isValid()) return static_cast<int>(std::lround(px * v.toInt() / 100.0));
  }
  return px;
}

}  // namespace text_scale
