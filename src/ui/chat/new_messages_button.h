#pragma once
// Keeps the customer's place while they read back through the conversation: once they scroll up,
// new messages and the list's own pins no longer pull the view down. A "↓ New messages" button
// then appears when something new arrives, and jumps to the newest message. Scrolling back to
// the bottom by hand follows the conversation again. UI thread only.
#include <functional>

#include <QObject>
#include <QPointer>

class QPushButton;
class QWidget;

namespace chat_ui {
class ChatList;
}

class NewMessagesButton : public QObject {
  Q_OBJECT

 public:
  // Watches list (and lives as its child).
  explicit NewMessagesButton(chat_ui::ChatList* list);

  // True while the view follows the newest message.
  bool following() const { return !holding_; }
  // The floating button (hidden unless something new arrived while reading back).
  QPushButton* button() const { return button_; }

  // Back to the newest message, following again (the button, the customer's own send).
  void jump_to_newest();
  // Puts row near the top of the view and keeps it there, as if the customer had scrolled to it;
  // the button shows when the newest message is out of view. Nothing happens when everything from
  // row down fits in the view: the list stays at its newest message.
  void show_from(QWidget* row);
  // Runs move, a scroll the customer asked for without the scroll bar (a key that goes to a
  // message): the view stays where move takes it, as after a scroll with the bar.
  void customer_scroll(const std::function<void()>& move);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void on_user_action();
  // Where the customer took the view: held there, or following again at the bottom.
  void stay_at(int value);
  void on_value_changed(int value);
  void on_range_changed();
  void place_button();
  bool near_bottom(int value) const;
  int message_rows() const;

  QPointer<chat_ui::ChatList> list_;
  QPushButton* button_ = nullptr;
  bool holding_ = false;
  int held_value_ = 0;
  bool restoring_ = false;
  int rows_seen_ = 0;
};
