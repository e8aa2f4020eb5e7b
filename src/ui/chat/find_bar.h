#pragma once
// Find in the conversation (Ctrl+F): a bar above the chat list with the search text, the number of
// matches and next / previous. Matches are marked in the bubbles and the current one is brought
// into view. It reads the rows the list already has, so it never asks the server for anything.
#include <QFrame>
#include <QPointer>
#include <QString>
#include <vector>

class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

namespace chat_ui {

class ChatList;
class ChatRow;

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
  QString count_text() const;
  // Typing is waiting for its pause before the search runs.
  bool search_pending() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Match {
    QPointer<ChatRow> row;
    int from = 0;
    int length = 0;
  };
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
};

}  // namespace chat_ui
