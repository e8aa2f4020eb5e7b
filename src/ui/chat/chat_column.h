#pragma once
// The chat list's column of rows: each row as wide as the column and as high as it asks, stacked
// from the top. The message rows' sizes, and where every row stands, are kept here: a change (a
// row added, taken out, or one that says its size changed) is measured and placed from its own
// index down, so a new message at the end costs the same in a conversation of any length; a new
// width lays out every row.
#include <QLayout>
#include <QList>
#include <vector>

namespace chat_ui {

class ChatRow;

class RowColumn : public QLayout {
 public:
  explicit RowColumn(QWidget* parent);
  ~RowColumn() override;

  // Inserts w at index (the end when out of range); the layout's widget becomes its parent,
  // unless w stands on the shelf.
  void insert_widget(int index, QWidget* w);
  // A hidden child of the layout's widget, at its top left, that holds the rows away from the
  // view: the toolkit walks every child of a widget on each paint and each change, and a hidden
  // shelf of thousands of rows is one child. Rows keep their column and their place either way.
  void set_shelf(QWidget* shelf) { shelf_ = shelf; }
  // Moves a row between the shelf and the layout's widget (hidden on the shelf); the column keeps it.
  void move_row(QWidget* row, QWidget* to);

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  // None while a row moves: the toolkit looks for a child that leaves the layout's widget in its
  // layout, to take it out.
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  // Takes every item out at once, in order (one by one from the top would move the rest each time).
  QList<QLayoutItem*> take_all();
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  Qt::Orientations expandingDirections() const override { return {}; }
  void setGeometry(const QRect& rect) override;
  // Once laid out, a change only marks the sizes to be read again and asks for one pass of
  // lay_out_now: Qt's own invalidation would make the next pass visit every row item of a long
  // conversation, although the column keeps its rows' sizes itself.
  void invalidate() override;
  // Reads the sizes that changed, places the rows that moved and tells the content widget its
  // new size, now.
  void lay_out_now();
  // While quiet, changes that do not move or resize any row (showing or hiding a row that keeps
  // its size) leave the column as it is laid out, instead of laying every row out again.
  void set_quiet(bool quiet) { quiet_ = quiet; }
  // The message row at index, or null for any other row (a cheap test: no property lookup).
  ChatRow* message_row(int index) const { return message_rows_.at(index); }
  int message_row_total() const { return message_total_; }
  // The indices of the rows that are no message rows (separators, the bottom spacer), in order.
  const std::vector<int>& other_rows() const { return others_; }
  // A message row of this column asks for its size to be read again.
  void row_changed(ChatRow* row);
  // A message row of this column is being destroyed: its item goes now.
  void forget(ChatRow* row);

 private:
  bool quiet_ = false;
  bool moving_ = false;
  QWidget* shelf_ = nullptr;
  bool laid_out_ = false;    // Qt's first pass has run; from then on lay_out_now places the rows
  bool pass_posted_ = false;
  void measure() const;
  void adopt(int index, QLayoutItem* item);
  void touch(qsizetype index) const;

  // Where each item was last placed: rows that stay where they were are not touched again.
  struct Placed {
    QLayoutItem* item;
    int y, h;
  };

  QList<QLayoutItem*> items_;
  // The message row of each item (null for other rows): asked for its cached size directly, so a
  // pass over thousands of rows is a walk over numbers.
  QList<ChatRow*> message_rows_;
  int message_total_ = 0;
  std::vector<int> others_;
  // Each message row's size hint as last read (invalid: to be read).
  mutable QList<QSize> hints_;
  // Rows that said their size changed since the last measure; resolved against the end of the
  // column, where changes happen, or by reading every row again.
  mutable std::vector<ChatRow*> changed_;
  // Per item, as last measured: height, top (from the column's top), and the widest size hint and
  // minimum width of the items up to and including it.
  mutable std::vector<int> heights_, tops_, hint_w_upto_, min_w_upto_;
  // Per other row, its own widths as last read: a change there is found without a full pass.
  mutable std::vector<int> hint_w_, min_w_;
  // The first item whose size is to be read again / whose place may have changed.
  mutable qsizetype dirty_from_ = 0;
  mutable qsizetype place_from_ = 0;
  std::vector<Placed> placed_;
  QRect placed_rect_;
  mutable bool measured_ = false;
  mutable int total_height_ = 0;
  mutable int min_width_ = 0;
  mutable int hint_width_ = 0;
};

}  // namespace chat_ui
