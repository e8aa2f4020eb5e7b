// The image viewer: it opens fitted, zooms with the wheel and Ctrl +/− around the pointer, pans by
// dragging within the picture's edges, and closes on Esc; a left click on a preview opens it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QBuffer>
#include <thread>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "ui/media/image_viewer.h"

namespace {

using image_viewer::ImageViewer;

// A new QImage holds uninitialised pixels, so the fill is what gives the tests a defined picture.
QImage picture(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  return image;
}

// Sends one wheel event straight to the widget. sendEvent returns after the handler has run, so
// callers can read the new zoom at once. The pixel delta stays null and only the angle delta is
// set, where 120 is one notch of an ordinary wheel: 240 stands for two notches up, -240 for two
// down.
void wheel(QWidget* w, QPointF at, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

TEST(ImageViewer, OpensFittedAndZooms) {
  struct Row {
    const char* name;
    QSize picture;
    std::function<void(ImageViewer&)> act;
    // With fitted_relative set, the expected zoom is the fitted zoom times this factor; otherwise
    // it is this value itself.
    double zoom;  // expected, relative to the fitted zoom when fitted_relative
    bool fitted_relative;
  };
  // In the 800 × 600 window a 2000 × 1000 picture fits at min(800/2000, 600/1000) = 0.4. The 200 ×
  // 100 one would fit at 4.0 but is expected to stay at 1.0, so fitting only shrinks.
  const std::vector<Row> rows = {
      {"a big picture fits the window", {2000, 1000}, [](ImageViewer&) {}, 0.4, false},
      {"a small picture keeps its size", {200, 100}, [](ImageViewer&) {}, 1.0, false},
      {"one wheel notch up", {2000, 1000}, [](ImageViewer& v) { wheel(&v, {400, 300}, 120); },
       ImageViewer::STEP, true},
      {"two notches down", {2000, 1000}, [](ImageViewer& v) { wheel(&v, {400, 300}, -240); },
       1.0 / (ImageViewer::STEP * ImageViewer::STEP), true},
      {"Ctrl+plus", {2000, 1000},
       [](ImageViewer& v) { QTest::keyClick(&v, Qt::Key_Plus, Qt::ControlModifier); },
       ImageViewer::STEP, true},
      {"Ctrl+= (plus without shift)", {2000, 1000},
       [](ImageViewer& v) { QTest::keyClick(&v, Qt::Key_Equal, Qt::ControlModifier); },
       ImageViewer::STEP, true},
      {"Ctrl+minus", {2000, 1000},
       [](ImageViewer& v) { QTest::keyClick(&v, Qt::Key_Minus, Qt::ControlModifier); },
       1.0 / ImageViewer::STEP, true},
      {"minus without Ctrl does nothing", {2000, 1000},
       [](ImageViewer& v) { QTest::keyClick(&v, Qt::Key_Minus); }, 1.0, true},
      {"Ctrl+0 fits again", {2000, 1000},
       [](ImageViewer& v) {
         // Three notches up first, so that the zoom has left the fitted value and Ctrl+0 has
         // something to undo.
         wheel(&v, {100, 100}, 360);
         QTest::keyClick(&v, Qt::Key_0, Qt::ControlModifier);
       },
       1.0, true},
      {"zoom stops at its limit", {2000, 1000},
       [](ImageViewer& v) {
         // The limit is absolute, not relative to the fit: the expected factor MAX_ZOOM / 0.4
         // times the fitted 0.4 gives MAX_ZOOM.
         for (int i = 0; i < 60; ++i) v.zoom_in();
       },
       ImageViewer::MAX_ZOOM / 0.4, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ImageViewer viewer;
    viewer.resize(800, 600);
    viewer.set_image(picture(r.picture.width(), r.picture.height()));
    viewer.show();
    // Read before the action runs, as the base for the relative rows.
    const double fitted = viewer.zoom();
    r.act(viewer);
    EXPECT_NEAR(viewer.zoom(), r.fitted_relative ? fitted * r.zoom : r.zoom, 1e-9);
  }
}

TEST(ImageViewer, WheelKeepsThePointUnderThePointer) {
  ImageViewer viewer;
  viewer.resize(800, 600);
  viewer.set_image(picture(2000, 1000));
  viewer.show();
  const QPointF at(600, 300);
  // Subtracting the origin and dividing by the zoom turns a window position into picture pixels.
  // The pointer is at x = 600, off the window's middle at 400, so zooming around the middle would
  // shift this point and fail the test.
  const QPointF before = (at - viewer.origin()) / viewer.zoom();
  wheel(&viewer, at, 240);
  const QPointF after = (at - viewer.origin()) / viewer.zoom();
  EXPECT_NEAR(before.x(), after.x(), 1e-6);
  EXPECT_NEAR(before.y(), after.y(), 1e-6);
}

TEST(ImageViewer, DragPansWithinThePicture) {
  ImageViewer viewer;
  viewer.resize(800, 600);
  viewer.set_image(picture(2000, 1000));
  viewer.show();
  // Fitted, the picture is as wide as the window: a sideways drag has nowhere to go.
  const QPointF fitted = viewer.origin();
  QTest::mousePress(&viewer, Qt::LeftButton, {}, {400, 300});
  QTest::mouseMove(&viewer, {300, 300});
  QTest::mouseRelease(&viewer, Qt::LeftButton, {}, {300, 300});
  EXPECT_EQ(viewer.origin(), fitted);

  // The anchor at x = 400 is picture pixel 1000, which puts the left edge at 400 - 1000 = -600.
  // The right edge stops the picture at 800 - 2000 = -1200, so the 50 pixel drag below is not cut
  // short.
  viewer.zoom_by(2.5, {400, 300});  // 2000 × 1000 at 1.0: larger than the window both ways
  const QPointF start = viewer.origin();
  QTest::mousePress(&viewer, Qt::LeftButton, {}, {400, 300});
  QTest::mouseMove(&viewer, {350, 280});
  QTest::mouseRelease(&viewer, Qt::LeftButton, {}, {350, 280});
  EXPECT_NEAR(viewer.origin().x(), start.x() - 50, 1e-6);
  EXPECT_NEAR(viewer.origin().y(), start.y() - 20, 1e-6);

  // Far past the edge: the picture's right edge stops at the window's right edge.
  QTest::mousePress(&viewer, Qt::LeftButton, {}, {400, 300});
  QTest::mouseMove(&viewer, {-5000, 300});
  QTest::mouseRelease(&viewer, Qt::LeftButton, {}, {-5000, 300});
  // The left edge plus the drawn width is the right edge; at zoom 1.0 this means an origin of x =
  // -1200.
  EXPECT_NEAR(viewer.origin().x() + 2000 * viewer.zoom(), 800, 1e-6);
}

TEST(ImageViewer, LeftClickOnPreviewOpensItAndEscCloses) {
  // The full picture comes from the web, as every attachment does.
  QByteArray png;
  {
    // The inner block ends the buffer's life before the handler reads the bytes it wrote into png.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture(1600, 1200).save(&buffer, "PNG"));
  }
  httplib::Server server;
  server.Get("/scan.png", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(png.toStdString(), "image/png");
  });
  // One request per connection, so stopping the server need not wait on an idle kept-alive
  // connection.
  server.set_keep_alive_max_count(1);
  // Bound before the thread starts, because the system picks the port and the address below needs
  // it.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  // Stops and joins on every way out, including a failed ASSERT, which returns early; destroying a
  // thread that is still joinable would end the process. Declared after the server, the thread and
  // png, it is destroyed before them, so the handler never outlives what it refers to.
  struct Stop {
    httplib::Server& s;
    std::thread& t;
    ~Stop() {
      s.stop();
      t.join();
    }
  } stop{server, thread};
  const QString path = QStringLiteral("http://127.0.0.1:%1/scan.png").arg(port);

  QWidget window;
  window.resize(420, 300);
  auto* preview = new QLabel(&window);
  // Same 4:3 shape as the full picture but only 240 wide, so a width of 1600 later proves that the
  // full one has replaced it.
  preview->setPixmap(QPixmap::fromImage(picture(240, 180)));
  preview->resize(240, 180);
  image_viewer::open_on_click(preview, path.toStdString());
  window.show();

  // The right button is the context menu's: no viewer.
  QTest::mouseClick(preview, Qt::RightButton, {}, {20, 20});
  EXPECT_EQ(window.findChild<ImageViewer*>(), nullptr);

  QTest::mouseClick(preview, Qt::LeftButton, {}, {20, 20});
  // The viewer is found as a child of the window, yet must be a window of its own. QPointer turns
  // null when the viewer is destroyed, which the last check relies on.
  QPointer<ImageViewer> viewer = window.findChild<ImageViewer*>();
  ASSERT_TRUE(viewer);
  EXPECT_TRUE(viewer->isWindow());
  // The preview first, then the full picture from the file.
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->image().width() == 1600; }, 10000));
  // The larger picture must be fitted anew; keeping the preview's zoom would fail here.
  EXPECT_NEAR(viewer->zoom(), viewer->fit_zoom(), 1e-9);

  QTest::keyClick(viewer.data(), Qt::Key_Escape);
  // Esc must destroy the viewer, not just hide it; the wait runs the event loop, so a deferred
  // deletion counts too.
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.isNull(); }, 5000));
}

}  // namespace
