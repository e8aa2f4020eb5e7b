/*
 * Gives labels, buttons and entry fields their fonts, colours and sizes, and deals with captions
 * that do not fit. ElidedLabel and RowButton keep text() whole: shown_text() derives the shortened
 * form from the current width, paintEvent() draws it and event() offers the whole text as a
 * tooltip. SizedButton grows with its caption instead, so refit() has to run again when the
 * caption, font or style changes. Colours travel through palettes or style sheet strings.
 */
#include "ui/window_style.h"

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolTip>
#include <QWidget>

#include "ui/theme.h"

namespace window_style {

QFont px_font(int px, bool bold) {
  QFont f = QApplication::font();
  // A pixel size replaces the application font's point size in this copy, so px must be above
  // zero; the family stays.
  f.setPixelSize(px);
  f.setBold(bold);
  return f;
}

QLabel* make_label(QWidget* parent, const QString& text, int px, const char* colour, bool bold) {
  auto* label = new QLabel(text, parent);
  label->setFont(px_font(px, bold));
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, QColor(QString::fromLatin1(colour)));
  label->setPalette(pal);
  // Markup in a name or message is shown as typed; the label's default would guess whether the
  // text is rich.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QSize ElidedLabel::minimumSizeHint() const {
  // Shortened, but never to nothing: a dozen characters or so stay readable beside its neighbours.
  const int whole = fontMetrics().horizontalAdvance(text()) + 2 * margin();
  // With an average character of 7 px the cap is 84 px: a 300 px text asks for 84, a 40 px text
  // for its own 40.
  return {std::min(whole, fontMetrics().averageCharWidth() * 12), QLabel::minimumSizeHint().height()};
}

QString ElidedLabel::shown_text() const {
  // The same margins are taken off here as in paintEvent(), so the text is measured for the width
  // it is drawn in. A label narrower than its margins gives a negative room, which counts as 0.
  const int room = contentsRect().width() - 2 * margin();
  return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, room));
}

namespace {

// A widget without a tooltip of its own shows its whole text as one while it draws it shortened.
// Returns whether the event was a tooltip request, which is then handled.
bool whole_text_tooltip(QWidget* w, QEvent* event, const QString& shown, const QString& whole) {
  // A tooltip set on the widget wins: false passes the event to the base class, which shows it.
  if (event->type() != QEvent::ToolTip || !w->toolTip().isEmpty()) return false;
  if (shown != whole) {
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), whole, w);
  } else {
    // Nothing is cut off, so a tooltip still showing is taken down. The ignored event lets Qt ask
    // the parent widget, although true is returned.
    QToolTip::hideText();
    event->ignore();
  }
  return true;
}

}  // namespace

bool ElidedLabel::event(QEvent* event) {
  return whole_text_tooltip(this, event, shown_text(), text()) || QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  // visualAlignment swaps left and right in a right-to-left layout, so the text starts at the
  // reading side.
  style()->drawItemText(&painter, area, static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())),
                        palette(), isEnabled(), shown_text(), foregroundRole());
}

ElidedLabel* make_elided_label(QWidget* parent, const QString& text, int px, const char* colour, bool bold) {
  auto* label = new ElidedLabel(text, parent);
  label->setFont(px_font(px, bold));
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, QColor(QString::fromLatin1(colour)));
  label->setPalette(pal);
  label->setTextFormat(Qt::PlainText);
  // Eliding measures a single line, so the label must not wrap.
  label->setWordWrap(false);
  return label;
}

RowButton::RowButton(const QString& text, int width, QWidget* parent)
    : QPushButton(text, parent), width_(width) {
  // Maximum lets the layout shrink the button below sizeHint() but not widen it.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize RowButton::sizeHint() const {
  const QSize content = QPushButton::sizeHint();
  // With width_ 120, a content of 90 asks for 120 and a content of 150 for 150.
  return {std::max(width_, content.width()), content.height()};
}

int RowButton::chrome_width() const {
  // A style hint of 96 px around a 60 px caption leaves 36 px of chrome, whatever the button's
  // current width.
  return std::max(0, QPushButton::sizeHint().width() - fontMetrics().horizontalAdvance(text()));
}

// Never narrower than the caption while the row can hold every caption; only a row that cannot
// squeezes its buttons below this, and they then draw the caption shortened.
QSize RowButton::minimumSizeHint() const { return QPushButton::sizeHint(); }

// Goes negative when the button is narrower than its chrome; shown_text() clamps it before
// eliding.
int RowButton::caption_room() const { return width() - chrome_width(); }

QString RowButton::shown_text() const {
  const int room = caption_room();
  if (fontMetrics().horizontalAdvance(text()) <= room) return text();
  return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, room));
}

bool RowButton::event(QEvent* event) {
  return whole_text_tooltip(this, event, shown_text(), text()) || QPushButton::event(event);
}

void RowButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // Only the style option gets the shortened caption. Setting it on the button would shrink the
  // hints, which are measured from text().
  option.text = shown_text();
  painter.drawControl(QStyle::CE_PushButton, option);
}

SizedButton::SizedButton(const QString& text, int w, int h, QWidget* parent)
    : QPushButton(text, parent), w_(w), h_(h) {
  setSizePolicy(w > 0 ? QSizePolicy::Fixed : QSizePolicy::Minimum, QSizePolicy::Fixed);
  // Needs w_ and h_ set already, since sizeHint() reads both.
  refit();
}

void SizedButton::refit() {
  fitted_ = text();
  const QSize hint = sizeHint();
  // A dimension given as 0 is left to the size policy and the layout.
  if (w_ > 0) setFixedWidth(hint.width());
  if (h_ > 0) setFixedHeight(hint.height());
}

void SizedButton::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) refit();
}

void SizedButton::paintEvent(QPaintEvent* event) {
  // A caption set since the last fit (setText is no event) is fitted before it is drawn.
  if (text() != fitted_) refit();
  QPushButton::paintEvent(event);
}

QSize SizedButton::sizeHint() const {
  const QSize style_hint = QPushButton::sizeHint();
  // The caption with the buttons' 6 px padding on each side and a little air.
  const int caption = fontMetrics().horizontalAdvance(text()) + 16;
  const int line = fontMetrics().height() + 8;
  return {std::max(w_, caption), h_ > 0 ? std::max(h_, line) : style_hint.height()};
}

void set_background(QWidget* w, const char* colour) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, QColor(QString::fromLatin1(colour)));
  w->setPalette(pal);
  // Without this a child widget does not paint its palette's Window colour.
  w->setAutoFillBackground(true);
}

QBoxLayout* padded(QWidget* w, int left, int top, int right, int bottom, Qt::Alignment align) {
  // The layout has no parent yet; the caller has to add it to another layout or set it on a
  // widget.
  auto* box = new QHBoxLayout;
  box->setContentsMargins(left, top, right, bottom);
  box->setSpacing(0);
  box->addWidget(w, 1, align);
  return box;
}

QString button_style(const char* bg, const char* hover) {
  // SizedButton::sizeHint() counts on this 6 px side padding; change the two together.
  return QStringLiteral(
             "QPushButton { background: %1; color: #FFFFFF; border: none; border-radius: 6px; padding: 0 6px; }"
             "QPushButton:hover { background: %2; }"
             "QPushButton:pressed { background: %2; }"
             "QPushButton:disabled { color: %3; }")
      .arg(QString::fromLatin1(bg), QString::fromLatin1(hover), QString::fromLatin1(theme::MUTED));
}

QString entry_style() {
  // The border is 2 px with and without focus, so focusing changes its colour without shifting the
  // text.
  return QStringLiteral(
             "QLineEdit { background: #2A3942; color: %1; border: 2px solid #2A3942; border-radius: 6px;"
             " padding: 0 8px; }"
             "QLineEdit:focus { border: 2px solid %2; }")
      .arg(QString::fromLatin1(theme::TEXT), QString::fromLatin1(theme::FOCUS_RING));
}

}  // namespace window_style
