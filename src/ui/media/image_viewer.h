#pragma once
// The picture behind a chat preview in a window of its own: it opens fitted to the window, the
// wheel and Ctrl +/− zoom (Ctrl+0 fits again), dragging pans, Esc closes. UI thread only.
#include <QImage>
#include <QPointF>
#include <QWidget>
#include <string>

namespace image_viewer {

class ImageViewer : public QWidget {
  Q_OBJECT

 public:
  // A top-level window owned by parent (null: on its own), deleted when closed.
  explicit ImageViewer(QWidget* parent = nullptr);

  // Shows image (replacing what was shown) fitted to the window.
  void set_image(const QImage& image);
  // Fetches the full picture at url on a worker; until it arrives (or when it cannot be read),
  // placeholder is shown.
  void load(const std::string& url, const QImage& placeholder);

  // The scale the picture is drawn at (1.0: one picture pixel per screen pixel).
  double zoom() const { return zoom_; }
  // The scale that fits the whole picture in the window (never above 1: small pictures keep their size).
  double fit_zoom() const;
  bool fitted() const { return fitted_; }
  // Where the picture's top-left corner is drawn, in window coordinates.
  QPointF origin() const;
  const QImage& image() const { return image_; }

  void zoom_in();
  void zoom_out();
  void fit();
  // Zooms by factor, keeping the picture point under anchor (window coordinates) in place.
  void zoom_by(double factor, QPointF anchor);

  static constexpr double MIN_ZOOM = 0.05;
  static constexpr double MAX_ZOOM = 16.0;
  static constexpr double STEP = 1.25;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void clamp_pan();

  QImage image_;
  double zoom_ = 1.0;
  bool fitted_ = true;
  QPointF pan_;  // offset of the picture's centre from the window's centre
  bool dragging_ = false;
  QPointF drag_from_;
  bool full_loaded_ = false;
};

// Opens a viewer for the picture at url, showing preview until the full picture is in.
ImageViewer* open_image_viewer(QWidget* parent, const std::string& url, const QImage& preview);

// A left click on widget (an image preview) opens the viewer for url with the widget's picture.
void open_on_click(QWidget* widget, const std::string& url);

}  // namespace image_viewer
