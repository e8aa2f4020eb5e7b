#pragma once
// Small helpers that give the main window's widgets their fonts, colours and margins.
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QString>

class QBoxLayout;
class QWidget;

namespace window_style {

// The application font at a pixel size.
QFont px_font(int px, bool bold = false);
// A label with a pixel-size font and a text colour; no background of its own.
QLabel* make_label(QWidget* parent, const QString& text, int px, const char* colour, bool bold = false);
// A one-line label for texts that may not fit (a customer's name, the usage line, a failure): it
// ends in "…" rather than cutting a glyph in half, and shows the whole text as its tooltip then.
// text() keeps the whole text.
class ElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;
  QSize minimumSizeHint() const override;
  // The text as drawn at the current width.
  QString shown_text() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};
// make_label, as an ElidedLabel.
ElidedLabel* make_elided_label(QWidget* parent, const QString& text, int px, const char* colour,
                               bool bold = false);
// A button of a row that can run short of room (the call row): as wide as `width` while the row
// has room, narrower down to what its caption needs when it has not, so that it never overlaps a
// neighbour. A row too narrow even for the captions squeezes it further: it then draws the
// caption ending in "…" (whole in the tooltip) rather than cutting glyphs off at both edges;
// text() keeps the whole caption.
class RowButton : public QPushButton {
 public:
  RowButton(const QString& text, int width, QWidget* parent);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The caption as drawn at the current width, and the width it may take inside the padding.
  QString shown_text() const;
  int caption_room() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Width the style adds around the caption (padding, border).
  int chrome_width() const;
  int width_;
};
// A button at least w × h, wider or taller only when its caption needs it (a larger text size):
// the style's own hint would make a short caption ("Send") much wider than asked. w 0: as wide
// as the caption, or wider when its layout gives it room; h 0: the style's height.
class SizedButton : public QPushButton {
 public:
  SizedButton(const QString& text, int w, int h, QWidget* parent);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Fixes the size to the hint: the given size while the caption fits in it.
  void refit();
  int w_;
  int h_;
  QString fitted_;
};
// Fills a widget's background with a colour through its palette (cheap: no style sheet).
void set_background(QWidget* w, const char* colour);
// A layout that holds w with outer margins, for rows whose widgets need their own margins.
QBoxLayout* padded(QWidget* w, int left, int top, int right, int bottom, Qt::Alignment align = {});
// Flat button with rounded corners, white text and a hover colour.
QString button_style(const char* bg, const char* hover);
// Dark single-line entry with a blue focus ring.
QString entry_style();

}  // namespace window_style
