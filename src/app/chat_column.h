#pragma once
// The chat list's column of rows: each row as wide as the column and as high as it asks, stacked
// from the top. Adding a row at the end moves only the rows below it (the bottom spacer), so the
// cost of a new message does not grow with the length of the conversation; a new width lays out
// every row.
#include <QLayout>
#include <QList>

namespace chat_ui {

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

 private:
  void measure() const;

  QList<QLayoutItem*> items_;
  mutable bool measured_ = false;
  mutable int total_height_ = 0;
  mutable int min_width_ = 0;
  mutable int hint_width_ = 0;
};

}  // namespace chat_ui
