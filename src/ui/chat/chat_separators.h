#pragma once
// Reading a long conversation: a separator row with the day ("Today", "Yesterday",
// "Mon 14 Dec 2026") wherever the messages move on to another day, and a "New" divider above the
// first reply that came in while the window was on the dock. UI thread only.
#include <QDate>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QWidget;

namespace chat_ui {
class ChatList;
}

namespace chat_separators {

// The separator's text for a day, seen from today: "Today", "Yesterday", otherwise the short
// weekday, day, short month and year in English ("Mon 14 Dec 2026").
QString day_label(const QDate& day, const QDate& today);

// The local calendar day of a message time, read the same way as the clock under its bubble:
// absent or unreadable text is today.
QDate message_day(const std::optional<std::string>& created_at);

// The separators and the divider of one chat list. Rows are added in conversation order.
class ConversationMarks {
 public:
  explicit ConversationMarks(chat_ui::ChatList* list);

  // Before a message row is added: a day separator when this message's day differs from the
  // previous message's (the first message gets one too), then the "New" divider if a
  // mark_first_unread is waiting.
  void before_message(const QDate& day);
  // The list was emptied: the next message starts a new day, and the divider is gone.
  void cleared();
  // Between these two, earlier messages are drawn at the top of the list, in order: they get
  // their own separators, no divider, and the separator that opened the old top row goes when
  // the last earlier message is of its day.
  void begin_earlier();
  void end_earlier();

  // The window went to the dock: the divider moves to the first reply drawn from now on whose id
  // is above seen_id (a reply without an id always counts). The old divider goes.
  void window_docked(std::int64_t seen_id);
  // A reply (not the customer's own message) is about to be drawn; id 0 for none.
  void incoming(std::int64_t id);
  // The window is back: no further reply is marked until the next time it is docked.
  void window_restored();

  // The "New" divider row, or null.
  QWidget* new_divider() const { return divider_.data(); }
  // The separator rows, in order, with their days.
  std::vector<std::pair<QDate, QWidget*>> separators() const;

  // The day that counts as today; tests fix it.
  std::function<QDate()> today = [] { return QDate::currentDate(); };

 private:
  void relabel();

  QPointer<chat_ui::ChatList> list_;
  std::optional<QDate> last_day_;
  std::vector<std::pair<QDate, QPointer<QLabel>>> labels_;
  QPointer<QWidget> divider_;
  bool docked_ = false;
  std::int64_t seen_id_ = 0;
  bool divider_due_ = false;  // the next row gets the divider
  // While earlier messages are drawn: the day of the newest message drawn before, and how many
  // separators the earlier ones added in front of labels_.
  bool earlier_ = false;
  std::optional<QDate> later_day_;
  std::size_t earlier_labels_ = 0;
};

}  // namespace chat_separators
