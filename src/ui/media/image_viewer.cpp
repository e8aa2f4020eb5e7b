#include "ui/media/image_viewer.h"
#include "ui/ui_text.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "ui/media/chat_media.h"
#include "ui/theme.h"
#include "threads/ui_thread.h"

namespace image_viewer {

namespace {

// A wheel notch is 120 units; one notch is one zoom step.
constexpr double WHEEL_NOTCH = 120.0;
// Pointer travel below this is a click, not a drag.
constexpr int CLICK_SLOP = 4;

// Opens the viewer on a left click without a drag; the right button stays with the context menu.
class ClickToOpen : public QObject {
 public:
  ClickToOpen(QWidget* widget, std::string url) : QObject(widget), url_(std::move(url)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    if (event->type() == QEvent::MouseButtonPress) {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() == Qt::LeftButton) {
        pressed_ = true;
        at_ = e->position();
      }
    } else if (event->type() == QEvent::MouseButtonRelease) {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() == Qt::LeftButton && pressed_ &&
          (e->position() - at_).manhattanLength() <= CLICK_SLOP) {
        pressed_ = false;
        ui_thread::guard([&] { open_image_viewer(widget->window(), url_, picture_of(widget)); });
        return true;
      }
      pressed_ = false;
    }
    return false;
  }

 private:
  // What the preview shows, to stand in until the full picture is read.
  static QImage picture_of(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget))
      if (!label->pixmap().isNull()) return label->pixmap().toImage();
    return widget->grab().toImage();
  }

  std::string url_;
  bool pressed_ = false;
  QPointF at_;
};

}  // namespace

ImageViewer::ImageViewer(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("image_viewer"));
  setAttribute(Qt::WA_DeleteOnClose);
  ui_text::set_window_title(this, QT_TRANSLATE_NOOP("UiText", "Image — Velto Support"));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::OpenHandCursor);
  setMinimumSize(240, 180);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(QLatin1String(theme::CHAT_BG)));
  setPalette(pal);
  setAutoFillBackground(true);
}

void ImageViewer::set_image(const QImage& image) {
  image_ = image;
  fit();
}

void ImageViewer::load(const std::string& url, const QImage& placeholder) {
  set_image(placeholder);
  QPointer<ImageViewer> self(this);
  const bool started = ui_thread::run_in_background([self, url] {
    std::optional<QImage> full;
    if (const auto bytes = chat_media::_fetch_image_bytes(url))
      full = chat_media::decode_image(*bytes);
    if (!full || full->isNull()) return;
    // Bound to the application: a QPointer made here from self.data() would touch a viewer the UI
    // thread may be closing; the lambda checks the one taken there.
    ui_thread::run_on_ui(QPointer<QObject>(), 0, [self, image = std::move(*full)] {
      if (!self) return;
      // The customer may already have zoomed the preview; the full picture starts fitted again
      // only if they had not.
      const bool was_fitted = self->fitted_;
      const double scale = self->image_.isNull() || image.width() == 0
                               ? 1.0
                               : double(self->image_.width()) / image.width();
      self->image_ = image;
      self->full_loaded_ = true;
      if (was_fitted) {
        self->fit();
      } else {
        self->zoom_ = std::clamp(self->zoom_ * scale, MIN_ZOOM, MAX_ZOOM);
        self->clamp_pan();
        self->update();
      }
    });
  });
  (void)started;  // without a worker the preview stays, which is still a picture
}

double ImageViewer::fit_zoom() const {
  if (image_.isNull() || width() <= 0 || height() <= 0) return 1.0;
  const double sx = double(width()) / image_.width();
  const double sy = double(height()) / image_.height();
  return std::clamp(std::min({sx, sy, 1.0}), MIN_ZOOM, MAX_ZOOM);
}

QPointF ImageViewer::origin() const {
  const QPointF centre(width() / 2.0, height() / 2.0);
  const QPointF half(image_.width() * zoom_ / 2.0, image_.height() * zoom_ / 2.0);
  return centre + pan_ - half;
}

void ImageViewer::fit() {
  fitted_ = true;
  zoom_ = fit_zoom();
  pan_ = QPointF();
  update();
}

void ImageViewer::zoom_in() { zoom_by(STEP, QPointF(width() / 2.0, height() / 2.0)); }
void ImageViewer::zoom_out() { zoom_by(1.0 / STEP, QPointF(width() / 2.0, height() / 2.0)); }

void ImageViewer::zoom_by(double factor, QPointF anchor) {
  if (image_.isNull()) return;
  const double next = std::clamp(zoom_ * factor, MIN_ZOOM, MAX_ZOOM);
  if (next == zoom_) return;
  // The picture point under the anchor stays under it.
  const QPointF picture_point = (anchor - origin()) / zoom_;
  zoom_ = next;
  fitted_ = false;
  const QPointF centre(width() / 2.0, height() / 2.0);
  const QPointF half(image_.width() * zoom_ / 2.0, image_.height() * zoom_ / 2.0);
  pan_ = anchor - picture_point * zoom_ - centre + half;
  clamp_pan();
  update();
}

void ImageViewer::clamp_pan() {
  // A picture smaller than the window stays centred on that axis; a bigger one can be moved until
  // its edge reaches the window's edge, never further.
  const double slack_x = std::max(0.0, (image_.width() * zoom_ - width()) / 2.0);
  const double slack_y = std::max(0.0, (image_.height() * zoom_ - height()) / 2.0);
  pan_.setX(std::clamp(pan_.x(), -slack_x, slack_x));
  pan_.setY(std::clamp(pan_.y(), -slack_y, slack_y));
}

void ImageViewer::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ < 4.0);
  painter.drawImage(QRectF(origin(), QSizeF(image_.width() * zoom_, image_.height() * zoom_)),
                    image_);
}

void ImageViewer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (fitted_) {
    zoom_ = fit_zoom();
    pan_ = QPointF();
  } else {
    clamp_pan();
  }
}

void ImageViewer::wheelEvent(QWheelEvent* event) {
  const double notches = event->angleDelta().y() / WHEEL_NOTCH;
  if (notches == 0) return;
  zoom_by(std::pow(STEP, notches), event->position());
  event->accept();
}

void ImageViewer::keyPressEvent(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_Escape:
      close();
      return;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      if (ctrl) return zoom_in();
      break;
    case Qt::Key_Minus:
      if (ctrl) return zoom_out();
      break;
    case Qt::Key_0:
      if (ctrl) return fit();
      break;
    default:
      break;
  }
  QWidget::keyPressEvent(event);
}

void ImageViewer::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragging_ = true;
  drag_from_ = event->position();
  setCursor(Qt::ClosedHandCursor);
}

void ImageViewer::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return QWidget::mouseMoveEvent(event);
  pan_ += event->position() - drag_from_;
  drag_from_ = event->position();
  clamp_pan();
  update();
}

void ImageViewer::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  dragging_ = false;
  setCursor(Qt::OpenHandCursor);
}

ImageViewer* open_image_viewer(QWidget* parent, const std::string& url, const QImage& preview) {
  auto* viewer = new ImageViewer(parent);
  // Most of the screen the window is on, at most the picture's own size once it is known.
  QSize size(720, 540);
  if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableSize() * 0.9);
  viewer->resize(size);
  viewer->load(url, preview);
  viewer->show();
  viewer->raise();
  viewer->activateWindow();
  viewer->setFocus();
  return viewer;
}

void open_on_click(QWidget* widget, const std::string& url) {
  if (!widget) return;
  // A second call replaces the first binding.
  for (auto* old : widget->findChildren<QObject*>(QStringLiteral("image_viewer_click"),
                                                  Qt::FindDirectChildrenOnly)) {
    widget->removeEventFilter(old);
    old->deleteLater();
    old->setObjectName(QString());
  }
  auto* filter = new ClickToOpen(widget, url);
  filter->setObjectName(QStringLiteral("image_viewer_click"));
  widget->installEventFilter(filter);
  widget->setCursor(Qt::PointingHandCursor);
}

}  // namespace image_viewer
