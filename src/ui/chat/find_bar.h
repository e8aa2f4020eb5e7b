#pragma once
// Find in the conversation (Ctrl+F): a bar above the chat list with the search text, the number of
// matches and next / previous. Matches are marked in the bubbles and the current one is brought
// into view. It never asks the server for anything: it reads the rows the list has, or, given a
// source, the conversation as data, rows that are not drawn included.
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

namespace chat_ui {

class ChatList;
class ChatRow;

// The conversation as data, oldest entry first: what each entry shows, and a way to draw the
// rows of entries that have none now.
struct FindSource {
  // Before a search: the entries on their way in are all taken in (optional).
  std::function<void()> prepare;
  std::function<std::size_t()> size;
  std::function<QString(std::size_t)> text;          // as plain text; empty: nothing to find
  std::function<std::uint64_t(std::size_t)> serial;  // ChatRow::entry_serial of its row
  // Draws the earlier rows down to entry i, as "Show earlier messages" does; false when it cannot.
  std::function<bool(std::size_t)> bring_in;
};

class FindBar : public QFrame {
  Q_OBJECT

 public:
  FindBar(ChatList* list, QWidget* parent);
  ~FindBar() override;

  // Builds the bar above list in its parent's layout, hidden, and binds Ctrl+F and F3 / Shift+F3
  // on list's window. Closing it gives the focus to return_focus (the message entry).
  static FindBar* install(ChatList* list, QWidget* return_focus);

  void open();  // shows the bar, focuses the field and selects what it holds
  void close_bar();
  void find_next();
  void find_previous();

  int match_count() const { return static_cast<int>(matches_.size()); }
  int current_index() const { return current_; }  // -1 without a match
  // Searches the source instead of the rows; matches in entries without a row are found too, and
  // going to one draws its row first.
  void set_source(FindSource source) { source_ = std::move(source); }
  QString count_text() const;
  // Typing is waiting for its pause before the search runs.
  bool search_pending() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Match {
    QPointer<ChatRow> row;  // null: the entry has no row now
    int from = 0;
    int length = 0;
    // With a source: the entry, and which occurrence in its text this is.
    std::size_t entry = 0;
    std::uint64_t serial = 0;
    int occurrence = -1;
  };
  void search_rows(const QString& needle, const Match& was);
  void search_entries(const QString& needle, const Match& was);
  // Finds the rows of the entries' matches among the list's rows.
  void map_rows();
  // Finds every match of the field's text in the list's message rows, in order, and marks them.
  void search();
  // The rows changed since the last search (a reload, new messages): search again, keeping the
  // current match where it still is.
  bool refresh_if_stale();
  void go_to(int index);
  void clear_marks();
  void apply_marks();
  void show_count();

  ChatList* list_;
  QPointer<QWidget> return_focus_;
  QLineEdit* field_;
  QLabel* count_;
  QToolButton* previous_;
  QToolButton* next_;
  QToolButton* close_;
  QTimer* debounce_;
  std::vector<Match> matches_;
  std::vector<QPointer<ChatRow>> marked_;
  int current_ = -1;
  int searched_rows_ = -1;  // the list's message row count when the matches were found
  std::size_t searched_entries_ = 0;
  FindSource source_;
  // The entries' texts by serial, case-folded, read once: an entry's text never changes.
  QHash<std::uint64_t, QString> texts_;
  // While the bar is open and the customer types, the texts are read a slice at a time from the
  // event loop, so that the first search finds most of them read.
  QTimer* warm_ = nullptr;
  std::size_t warmed_ = 0;
  void warm_slice();
};

}  // namespace chat_ui
