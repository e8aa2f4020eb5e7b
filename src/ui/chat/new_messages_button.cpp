#include "ui/chat/new_messages_button.h"
#include "ui/ui_text.h"

#include <QEvent>
#include <QPushButton>
#include <QScrollBar>

#include "ui/chat/chat_ui.h"
#include "ui/theme.h"
#include "threads/ui_thread.h"

namespace {

// Within this distance of the bottom (the 16 px spacer and a little more) the view counts as
// showing the newest message.
constexpr int BOTTOM_SLACK = 24;
constexpr int BUTTON_MARGIN = 12;

}  // namespace

NewMessagesButton::NewMessagesButton(chat_ui::ChatList* list) : QObject(list), list_(list) {
  button_ = new QPushButton(UiText::tr("↓ New messages"), list);
  button_->setObjectName(QStringLiteral("new_messages_btn"));
  ui_text::set_accessible_name(button_, QT_TRANSLATE_NOOP("UiText", "Jump to new messages"));
  button_->setCursor(Qt::PointingHandCursor);
  button_->setFixedHeight(30);
  button_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                        " border-radius: 15px; padding: 0 14px; font-size: 12px;"
                                        " font-weight: bold; }"
                                        "QPushButton:hover { background: %3; }")
                             .arg(QLatin1String(theme::CHAT_ACCENT), QLatin1String(theme::WHITE),
                                  QLatin1String(theme::CHAT_ACCENT_HOVER)));
  button_->hide();
  QObject::connect(button_, &QPushButton::clicked, this,
                   ui_thread::guarded([this](bool) { jump_to_newest(); }));

  QScrollBar* bar = list->verticalScrollBar();
  // A user's scroll (wheel, keys, dragging or clicking the bar) always arrives as an action
  // before the value moves; the list's own pins set the value without one.
  QObject::connect(bar, &QAbstractSlider::actionTriggered, this,
                   ui_thread::guarded([this](int) { on_user_action(); }));
  QObject::connect(bar, &QAbstractSlider::valueChanged, this,
                   ui_thread::guarded([this](int value) { on_value_changed(value); }));
  QObject::connect(bar, &QAbstractSlider::rangeChanged, this,
                   ui_thread::guarded([this](int, int) { on_range_changed(); }));
  list->installEventFilter(this);
}

bool NewMessagesButton::near_bottom(int value) const {
  return !list_ || value >= list_->verticalScrollBar()->maximum() - BOTTOM_SLACK;
}

int NewMessagesButton::message_rows() const {
  return list_ ? list_->message_row_count() : 0;
}

void NewMessagesButton::on_user_action() {
  if (!list_) return;
  // The slider's position already holds where the action goes; the value follows right after.
  stay_at(list_->verticalScrollBar()->sliderPosition());
}

void NewMessagesButton::customer_scroll(const std::function<void()>& move) {
  if (!list_) return;
  restoring_ = true;
  move();
  restoring_ = false;
  stay_at(list_->verticalScrollBar()->value());
}

void NewMessagesButton::stay_at(int value) {
  holding_ = !near_bottom(value);
  held_value_ = value;
  if (!holding_) {
    button_->hide();
    rows_seen_ = message_rows();
  }
}

void NewMessagesButton::on_value_changed(int value) {
  if (restoring_ || !list_ || !holding_ || value == held_value_) return;
  // Someone other than the customer moved the view (a pin, a layout pass): put it back.
  restoring_ = true;
  list_->verticalScrollBar()->setValue(held_value_);
  restoring_ = false;
}

void NewMessagesButton::on_range_changed() {
  if (!list_) return;
  const int rows = message_rows();
  if (!holding_) {
    rows_seen_ = rows;
    return;
  }
  if (rows > rows_seen_ && !button_->isVisible()) {
    place_button();
    button_->show();
    button_->raise();
  }
  // A full reload empties the list before drawing it again; a shorter list is no news.
  if (rows < rows_seen_) rows_seen_ = rows;
}

void NewMessagesButton::jump_to_newest() {
  holding_ = false;
  button_->hide();
  if (!list_) return;
  rows_seen_ = message_rows();
  chat_ui::scroll_chat_to_bottom(list_.data());
}

void NewMessagesButton::show_from(QWidget* row) {
  if (!list_ || !row) return;
  chat_ui::_snap_chat_bottom(list_.data());
  QScrollBar* bar = list_->verticalScrollBar();
  const int top = std::max(0, row->y() - 8);
  if (top >= bar->maximum()) return;
  holding_ = true;
  held_value_ = top;
  restoring_ = true;
  bar->setValue(top);
  restoring_ = false;
  rows_seen_ = message_rows();
  place_button();
  button_->show();
  button_->raise();
}

void NewMessagesButton::place_button() {
  if (!list_) return;
  button_->adjustSize();
  const QSize size = button_->sizeHint();
  button_->setGeometry((list_->width() - size.width()) / 2,
                       list_->height() - size.height() - BUTTON_MARGIN, size.width(),
                       size.height());
}

bool NewMessagesButton::eventFilter(QObject* watched, QEvent* event) {
  // The type first: while the list is being destroyed it still sends events (focus out) here,
  // and it must not be looked at as a list then.
  if (event->type() == QEvent::Resize && watched == list_.data()) place_button();
  return QObject::eventFilter(watched, event);
}
