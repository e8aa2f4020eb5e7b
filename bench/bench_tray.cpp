// The composer tray while screenshots wait to be sent: adding three 1920x1080 PNGs, their
// thumbnails made on workers and drawn, then the rebuilds a send makes (busy, the first file gone,
// idle again). "Time" is the wall time until every thumbnail shows; "CPU" is the UI thread's own.
#include <cmath>

#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "ui/composer/composer_tray.h"

namespace {

QString screenshot(const QTemporaryDir& dir, int i) {
  QImage img(1920, 1080, QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x)
      row[x] = qRgb((x * 255) / img.width(), (y * 255) / img.height(),
                    static_cast<int>(127 + 127 * std::sin(x * 0.05 + y * 0.03 + i)));
  }
  const QString path = dir.filePath(QStringLiteral("shot-%1.png").arg(i));
  img.save(path, "PNG");
  return path;
}

void BM_TraySendOfThreeScreenshots(benchmark::State& state) {
  QTemporaryDir dir;
  const QStringList shots = {screenshot(dir, 1), screenshot(dir, 2), screenshot(dir, 3)};
  for (auto _ : state) {
    ComposerTray tray;
    for (const QString& s : shots) tray.add(s, composer_tray::Source::Drop);
    QEventLoop loop;
    QObject::connect(&tray, &ComposerTray::thumbnail_ready, &loop, [&] {
      if (!tray.thumbnails_pending()) loop.quit();
    });
    if (tray.thumbnails_pending()) loop.exec();
    // What sending them does to the tray, file by file.
    tray.set_busy(true);
    while (!tray.empty()) tray.pop_front();
    tray.set_busy(false);
  }
}
BENCHMARK(BM_TraySendOfThreeScreenshots)->Unit(benchmark::kMillisecond);

}  // namespace
