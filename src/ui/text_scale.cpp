#include "ui/text_scale.h"

#include <cmath>

#include <QApplication>
#include <QEvent>
#include <QVariant>
#include <QWidget>

namespace text_scale {

namespace {

// The 100 % font of a widget, and the font this scaler last gave it: a font that differs from
// the latter was set by the widget's owner since, and is the new 100 % size.
constexpr const char* BASE_FONT = "velto_base_font";
constexpr const char* GIVEN_FONT = "velto_given_font";

}  // namespace

int scaled_px(const QWidget* w, int px) {
  for (const QWidget* p = w; p; p = p->parentWidget()) {
    const QVariant v = p->property(PROPERTY);
    if (v.isValid()) return static_cast<int>(std::lround(px * v.toInt() / 100.0));
  }
  return px;
}

QFont scaled_font(const QFont& font, int percent) {
  QFont f = font;
  if (font.pixelSize() > 0) {
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * percent / 100.0))));
  } else if (font.pointSizeF() > 0) {
    f.setPointSizeF(font.pointSizeF() * percent / 100.0);
  }
  return f;
}

WindowScaler::WindowScaler(QWidget* window) : QObject(window), window_(window) {
  window_base_ = window->font();
  // Polish comes once per widget, before it is first shown: widgets made later get the size too.
  qApp->installEventFilter(this);
}

WindowScaler::~WindowScaler() { qApp->removeEventFilter(this); }

bool WindowScaler::in_scope(const QWidget* w) const {
  if (!window_ || w->window() != window_) return false;
  for (const QWidget* p = w; p && p != window_; p = p->parentWidget())
    if (p->property(PROPERTY).isValid()) return false;
  return true;
}

void WindowScaler::apply(QWidget* w) {
  if (w == window_) {
    w->setFont(scaled_font(window_base_, percent_));
    return;
  }
  // Inherited fonts follow the window's; a widget with a style sheet keeps the font it had when
  // polished, so it is given the window's font outright.
  const bool own = w->testAttribute(Qt::WA_SetFont);
  const bool styled = !own && !w->styleSheet().isEmpty();
  if (!own && !styled) return;
  const QVariant given = w->property(GIVEN_FONT);
  QVariant base = w->property(BASE_FONT);
  if (!base.isValid() || !given.isValid() || given.value<QFont>() != w->font()) {
    base = QVariant::fromValue(styled ? window_base_ : w->font());
    w->setProperty(BASE_FONT, base);
  }
  const QFont f = scaled_font(base.value<QFont>(), percent_);
  w->setProperty(GIVEN_FONT, QVariant::fromValue(f));
  if (f != w->font()) w->setFont(f);
}

void WindowScaler::set_percent(int percent) {
  if (!window_) return;
  percent_ = percent;
  applying_ = true;
  apply(window_);
  const QList<QWidget*> all = window_->findChildren<QWidget*>();
  for (QWidget* w : all)
    if (in_scope(w)) apply(w);
  applying_ = false;
}

bool WindowScaler::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type t = event->type();
  if ((t == QEvent::Polish || t == QEvent::FontChange) && !applying_ && percent_ != 100 &&
      watched->isWidgetType()) {
    auto* w = static_cast<QWidget*>(watched);
    if (w != window_ && (w->testAttribute(Qt::WA_SetFont) || !w->styleSheet().isEmpty()) && in_scope(w)) {
      const QVariant given = w->property(GIVEN_FONT);
      if (!given.isValid() || given.value<QFont>() != w->font()) {
        applying_ = true;
        apply(w);
        applying_ = false;
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace text_scale
