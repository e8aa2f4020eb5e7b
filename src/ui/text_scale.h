#pragma once
// The text size: a percentage. The chat list carries it as a property, which the bubbles read
// when they set their fonts; WindowScaler applies it to every other widget of a window.
#include <QFont>
#include <QObject>
#include <QPointer>

class QWidget;

namespace text_scale {

inline constexpr const char* PROPERTY = "velto_text_scale";

// px scaled by the percentage of the nearest ancestor of w (w included) that carries one.
int scaled_px(const QWidget* w, int px);

// font at percent of its size (pixel or point size, whichever it is given in).
QFont scaled_font(const QFont& font, int percent);

// Scales the fonts of a window and its widgets, those made later included, by one percentage.
// Each widget's own font (set when it was built, or set again since) is the 100 % size. A widget
// without a font of its own inherits the window's scaled font. The subtree of a widget that
// carries PROPERTY (the chat list) scales itself and is left alone.
class WindowScaler : public QObject {
 public:
  explicit WindowScaler(QWidget* window);
  ~WindowScaler() override;

  void set_percent(int percent);
  int percent() const { return percent_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void apply(QWidget* w);
  bool in_scope(const QWidget* w) const;

  QPointer<QWidget> window_;
  QFont window_base_;
  int percent_ = 100;
  bool applying_ = false;
};

}  // namespace text_scale
