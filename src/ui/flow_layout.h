#pragma once
// A row of controls that wraps onto further lines when the width runs short, so that no control
// is squeezed below what its caption needs or drawn over a neighbour. On each line, the spare
// width goes to the controls that can grow (a horizontal size policy with the expand flag); when
// none can, a control added with Qt::AlignRight and those after it stand at the line's right end.
#include <QLayout>
#include <QList>

class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int h_spacing = 6, int v_spacing = 4);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  // Adds w at index (the end when out of range), with an alignment (Qt::AlignRight, see above).
  void insert_widget(int index, QWidget* w, Qt::Alignment align = {});
  void add_widget(QWidget* w, Qt::Alignment align = {}) { insert_widget(-1, w, align); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;

  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Lays the items out in rect (placing them when apply); returns the height used.
  int lay_out(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int h_spacing_;
  int v_spacing_;
};
