/*
 * Builds a message row, sizes it and puts its parts in place. BubbleFrame paints the fill, sender
 * and time itself, while its layout holds the text, the "Show more" button and attachments;
 * ChatRow has no layout and positions the frame and the status label in place(). Size news travels
 * upward: hint_changed() empties the cached hint_, tells column_ and asks Qt for new geometry, and
 * the next sizeHint() computes it again. The frame's layout caches sizes as well, so code that
 * re-measures the text in place invalidates that layout before calling hint_changed() and place().
 */
#include "ui/chat/chat_row.h"
#include "ui/ui_text.h"

#include <QEvent>
#include <QVariant>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cmath>

#include "ui/chat/chat_column.h"
#include "ui/chat/long_text.h"
#include "ui/text_scale.h"
#include "ui/theme.h"

namespace chat_ui {

namespace {

// The size of a one-line text in a chat font: times and sender names repeat across a whole
// conversation, and shaping each again was a tenth of drawing it. Keyed by the font's shared copy.
QSize line_size(const QFont& font, const QString& text) {
  // The key is the font's address, so callers must pass the long-lived font that chat_font()
  // refers to. A temporary's address could be reused by another font, which would then get the
  // wrong sizes.
  static QHash<const QFont*, QHash<QString, QSize>> cache;
  QHash<QString, QSize>& sizes = cache[&font];
  if (const auto it = sizes.constFind(text); it != sizes.cend()) return *it;
  // Bounds the table of one font: when it holds 4097 texts, the next new one empties it before
  // going in.
  if (sizes.size() > 4096) sizes.clear();
  const QFontMetrics fm(font);
  const QSize size(fm.horizontalAdvance(text), fm.height());
  sizes.insert(text, size);
  return size;
}

}  // namespace

int ChatRow::scaled_px(int px) const {
  // Read once: the text size is looked up through the row's ancestors, and a row is rebuilt
  // when it changes.
  if (scale_percent_ < 0) scale_percent_ = text_scale::scaled_px(this, 100);
  // The stored value is what 100 px scales to, hence a percentage: at 125, 13 px gives 16.25 and
  // rounds to 16, while 11 px gives 13.75 and rounds to 14.
  return static_cast<int>(std::lround(px * scale_percent_ / 100.0));
}

int scaled_in_row(const QWidget* w, int px) {
  // Starts at w itself, so a row may be passed as well as a widget inside it. The widget must
  // already have its parent, or the row is not found.
  for (const QWidget* p = w; p; p = p->parentWidget())
    if (const auto* row = dynamic_cast<const ChatRow*>(p)) return row->scaled_px(px);
  return text_scale::scaled_px(w, px);
}

BubbleFrame::BubbleFrame(QWidget* parent, const QColor& fill, int radius, QMargins padding)
    : QFrame(parent), fill_(fill), radius_(radius), padding_(padding), layout_(new QVBoxLayout(this)) {
  setAttribute(Qt::WA_NoSystemBackground);
  layout_->setSpacing(0);
  update_margins();
}

void BubbleFrame::set_sender(const QString& text, int px, const QColor& colour) {
  sender_ = text;
  const QFont& font = chat_font(scaled_in_row(this, px), true);
  sender_font_ = font;
  sender_colour_ = colour;
  // Measures with the shared font, not the copy in sender_font_, because line_size() tells fonts
  // apart by address.
  const QSize size = text.isEmpty() ? QSize(0, 0) : line_size(font, text);
  sender_w_ = size.width();
  sender_h_ = size.height();
  update_margins();
}

void BubbleFrame::set_time(const QString& text, int px, const QColor& colour, int gap) {
  time_ = text;
  const QFont& font = chat_font(scaled_in_row(this, px));
  time_font_ = font;
  time_colour_ = colour;
  time_gap_ = gap;
  const QSize size = text.isEmpty() ? QSize(0, 0) : line_size(font, text);
  time_w_ = size.width();
  time_h_ = size.height();
  update_margins();
}

// Starts from padding_ each time, so repeated calls do not add up: with a top padding of 6 and a
// sender 14 px high, the content starts at 6 + 14 + 2 = 22. The constructor calls this too, before
// the row has stored its bubble_, so hint_changed() must not touch bubble_.
void BubbleFrame::update_margins() {
  QMargins m = padding_;
  if (!sender_.isEmpty()) m.setTop(m.top() + sender_h_ + 2);
  if (!time_.isEmpty()) m.setBottom(m.bottom() + time_gap_ + time_h_);
  layout_->setContentsMargins(m);
  updateGeometry();
  if (auto* row = dynamic_cast<ChatRow*>(parentWidget())) row->hint_changed();
}

QSize BubbleFrame::sizeHint() const {
  QSize s = layout_->sizeHint();
  const int sides = padding_.left() + padding_.right();
  // The layout knows the painted lines only as margin height, so their widths are compared here.
  // With side padding of 20 in all, a layout width of 60 and a sender of 90 give 110.
  s.setWidth(std::max({s.width(), sides + sender_w_, sides + time_w_}));
  return s;
}

void BubbleFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill_);
  painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
  painter.setRenderHint(QPainter::Antialiasing, false);
  // Uses padding_, not the layout's larger margins, so the two lines fall into the bands that
  // update_margins() keeps free above and below the content.
  const QRect inner = rect().marginsRemoved(padding_);
  if (!sender_.isEmpty()) {
    painter.setFont(sender_font_);
    painter.setPen(sender_colour_);
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, sender_);
  }
  if (!time_.isEmpty()) {
    painter.setFont(time_font_);
    painter.setPen(time_colour_);
    painter.drawText(inner, Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine, time_);
  }
}

bool BubbleFrame::event(QEvent* e) {
  const bool handled = QFrame::event(e);
  // Content that grows later (an image preview in place of its placeholder) resizes the row,
  // also while the row is hidden away from the view.
  if (e->type() == QEvent::LayoutRequest) {
    updateGeometry();
    // Qt posts no layout request to a hidden parent, so the row is told and placed directly
    // instead of waiting for its own event().
    if (auto* row = dynamic_cast<ChatRow*>(parentWidget())) {
      row->hint_changed();
      row->place();
    }
  }
  return handled;
}

ChatRow::~ChatRow() {
  // Leave the column while this is still a ChatRow: the base class would tell the column later,
  // when the column may no longer read this row's own members.
  if (column_) column_->forget(this);
}

ChatRow::ChatRow(QWidget* parent, Kind kind) : QWidget(parent), kind_(kind) {
  setObjectName(QStringLiteral("chat_row"));
  const bool system = kind == Kind::System;
  const QColor fill(QString::fromLatin1(system ? theme::CHAT_SYSTEM : kind == Kind::Outgoing ? theme::CHAT_OUT : theme::CHAT_IN));
  bubble_ = new BubbleFrame(this, fill, system ? 8 : 10, system ? QMargins(12, 8, 12, 8) : QMargins(10, 6, 10, 6));
  bubble_->setObjectName(system ? QStringLiteral("chat_system_pill")
                                : kind == Kind::Outgoing ? QStringLiteral("chat_bubble_out")
                                                         : QStringLiteral("chat_bubble_in"));
  // Rows far from the view are hidden by the list and keep their place in its column.
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  policy.setRetainSizeWhenHidden(true);
  setSizePolicy(policy);
  // The nearest ancestor with the property wins, so a row made after the list has grown starts at
  // the current width; with none, DEFAULT_WRAP stays.
  for (const QWidget* p = parent; p; p = p->parentWidget())
    if (const QVariant v = p->property(WRAP_PROPERTY); v.isValid()) {
      wrap_ = v.toInt();
      break;
    }
}

void ChatRow::set_wrap(int text_wrap) {
  if (text_wrap == wrap_) return;
  wrap_ = text_wrap;
  // Without a body the new width is just remembered for the text set later. A system notice wraps
  // 40 px wider, so 260 becomes 300.
  if (body_ && body_->set_wrap(kind_ == Kind::System ? wrap_ + 40 : wrap_)) {
    bubble_->content_layout()->invalidate();
    hint_changed();
    place();
  }
}

QString ChatRow::body_text() const { return body_ ? body_->text() : QString(); }

// Makes the text widget on first use and returns the same one afterwards, so replacing the text
// keeps its place in the layout and its link handler.
BubbleText* ChatRow::ensure_body() {
  if (body_) return body_;
  const bool system = kind_ == Kind::System;
  body_ = new BubbleText(bubble_, system ? 11 : 13, QColor(QString::fromLatin1(system ? theme::CHAT_TIME_IN : theme::CHAT_TEXT)));
  body_->setObjectName(system ? QStringLiteral("chat_system_text") : QStringLiteral("chat_text"));
  body_->on_link = on_link_;
  // The text goes first, above any attachment and its spacing.
  bubble_->content_layout()->insertWidget(0, body_, 0, system ? Qt::AlignHCenter : Qt::AlignLeft);
  return body_;
}

void ChatRow::set_body_text(const QString& text) {
  const int TEXT_WRAP = wrap_, SYSTEM_WRAP = wrap_ + 40;
  ensure_body()->set_plain_text(text, kind_ == Kind::System ? SYSTEM_WRAP : TEXT_WRAP);
  hint_changed();
}

void ChatRow::set_body_document(QTextDocument* doc) {
  const int TEXT_WRAP = wrap_, SYSTEM_WRAP = wrap_ + 40;
  if (kind_ == Kind::System) doc->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
  ensure_body()->set_document(doc, kind_ == Kind::System ? SYSTEM_WRAP : TEXT_WRAP);
  hint_changed();
}

void ChatRow::set_body_document_later(std::function<QTextDocument*()> make, const QString& text) {
  const int TEXT_WRAP = wrap_, SYSTEM_WRAP = wrap_ + 40;
  const bool system = kind_ == Kind::System;
  // The wrapper captures values and no pointer to the row, and centres a notice's document as soon
  // as it is made. A null from make is passed on as it is.
  ensure_body()->set_document_later(
      [make = std::move(make), system] {
        QTextDocument* doc = make();
        if (doc && system) doc->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
        return doc;
      },
      text, system ? SYSTEM_WRAP : TEXT_WRAP);
  hint_changed();
}

bool ChatRow::realize() {
  if (!body_ || !body_->realize()) return false;
  // The bubble's own layout reads the text's new size now; the row's follows.
  bubble_->content_layout()->invalidate();
  hint_changed();
  place();
  return true;
}

void ChatRow::set_full_text(const QString& full) {
  full_text_ = full;
  // A second call only replaces the text: the button stays, and its click handler reads full_text_
  // when pressed, so it opens the latest one.
  if (show_more_) return;
  show_more_ = new QPushButton(UiText::tr("Show more"), bubble_);
  show_more_->setObjectName(QStringLiteral("chat_show_more"));
  show_more_->setFlat(true);
  show_more_->setCursor(Qt::PointingHandCursor);
  show_more_->setFont(chat_font(scaled_px(11), true));
  QPalette pal = show_more_->palette();
  pal.setColor(QPalette::ButtonText, QColor(QString::fromLatin1(theme::CHAT_SENDER_LABEL)));
  show_more_->setPalette(pal);
  QObject::connect(show_more_, &QPushButton::clicked, this, [this] { long_text::show_full_text(window(), full_text_); });
  // Right under the text, above any attachment.
  QVBoxLayout* content = bubble_->content_layout();
  // With no body yet the button goes in at 0; ensure_body() later inserts the text at 0 too, which
  // pushes the button below it.
  const int at = body_ ? content->indexOf(body_) + 1 : 0;
  content->insertWidget(at, show_more_, 0, Qt::AlignLeft);
  hint_changed();
}

void ChatRow::set_link_handler(std::function<void(const QString&)> fn) {
  // Kept as well as passed on, so the handler may be set before or after the text.
  on_link_ = std::move(fn);
  if (body_) body_->on_link = on_link_;
}

void ChatRow::set_status_line(const QString& text, const QColor& colour) {
  if (text.isEmpty()) {
    delete status_;
    status_ = nullptr;
  } else {
    if (!status_) {
      status_ = new QLabel(this);
      status_->setObjectName(QStringLiteral("chat_status_line"));
      status_->setFont(chat_font(10));
      // Qt does not show a child added to a parent that is already visible; in a row not yet
      // visible the label appears along with it.
      if (isVisible()) status_->show();
    }
    QPalette pal = status_->palette();
    pal.setColor(QPalette::WindowText, colour);
    status_->setPalette(pal);
    status_->setText(text);
  }
  updateGeometry();
  place();
}

void ChatRow::hint_changed() {
  // Emptied before the column and Qt are told, so that a sizeHint() asked for in response is
  // computed afresh.
  hint_ = QSize();
  if (column_) column_->row_changed(this);
  updateGeometry();
}

// An invalid hint_ means not computed yet. An incoming bubble of 200 by 40 without a status line
// gives 200 + 12 + 52 = 264 by 40 + 4 = 44. The side, vertical and 52 values must match those in
// place(), or the bubble would not fit the size asked for.
QSize ChatRow::sizeHint() const {
  if (hint_.isValid()) return hint_;
  const bool system = kind_ == Kind::System;
  const int side = system ? 12 : 6, vertical = system ? 6 : 2;
  const QSize b = bubble_->sizeHint();
  const int status_h = status_ ? status_->sizeHint().height() : 0;
  hint_ = QSize(b.width() + 2 * side + (system ? 0 : 52), b.height() + 2 * vertical + status_h);
  return hint_;
}

// In a left-to-right row 300 wide, an outgoing bubble that wants 200 has 300 - 12 - 52 = 236
// available, keeps its 200 and starts at x = 300 - 6 - 4 - 200 = 90. In a narrower row only the
// width is cut; the height stays as hinted.
void ChatRow::place() {
  const bool system = kind_ == Kind::System;
  const int side = system ? 12 : 6, vertical = system ? 6 : 2;
  const QSize b = bubble_->sizeHint();
  const int avail = std::max(0, width() - 2 * side - (system ? 0 : 52));
  const int w = std::min(b.width(), avail);
  // The customer's bubbles on the trailing side: the right, or the left in a right-to-left window.
  const bool on_right = (kind_ == Kind::Outgoing) != isRightToLeft();
  const int x = system ? (width() - w) / 2 : on_right ? width() - side - 4 - w : side + 4;
  bubble_->setGeometry(x, vertical, w, b.height());
  if (status_) {
    const QSize s = status_->sizeHint();
    // Lines up with the bubble's outer edge, so a status wider than the bubble extends inward
    // across the row.
    const int sx = on_right ? x + w - s.width() : x;
    status_->setGeometry(sx, vertical + b.height(), s.width(), s.height());
  }
}

void ChatRow::resizeEvent(QResizeEvent*) { place(); }

bool ChatRow::event(QEvent* e) {
  if (e->type() == QEvent::LayoutRequest) {
    // With no layout on the row, a child's request has to be answered here: drop the cached size,
    // tell the column, then move the children.
    hint_ = QSize();
    if (column_) column_->row_changed(this);
    place();
    updateGeometry();
    return true;
  }
  return QWidget::event(e);
}

}  // namespace chat_ui
