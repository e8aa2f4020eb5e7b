#pragma once
// The chat list's column of rows: each row as wide as the column and as high as it asks, stacked
// from the top. Adding a row at the end moves only the rows below it (the bottom spacer), so the
// cost of a new message does not grow with the length of the conversation; a new width lays out
// every row.
#include <QLayout>
#include <QList>
#include <vector>

namespace chat_ui {

class ChatRow;

class RowColumn : public QLayout {
 public:
  explicit RowColumn(QWidget* parent);
  ~RowColumn() override;

  // Inserts w at index (the end when out of range); the layout's widget becomes its parent.
  void insert_widget(int index, QWidget* w);

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  Qt::Orientations expandingDirections() const override { return {}; }
  void setGeometry(const QRect& rect) override;
  void invalidate() override;
  // While quiet, changes that do not move or resize any row (showing or hiding a row that keeps
  // its size) leave the column as it is laid out, instead of laying every row out again.
  void set_quiet(bool quiet) { quiet_ = quiet; }

 private:
  bool quiet_ = false;
  void measure() const;

  QList<QLayoutItem*> items_;
  // The message row of each item (null for other rows): asked for its cached size directly, so a
  // pass over thousands of rows is a walk over numbers.
  QList<ChatRow*> message_rows_;
  mutable std::vector<int> heights_;
  mutable bool measured_ = false;
  mutable int total_height_ = 0;
  mutable int min_width_ = 0;
  mutable int hint_width_ = 0;
};

}  // namespace chat_ui
