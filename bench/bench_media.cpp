// Preview cost for typical attachments: a phone photo (JPEG), a screenshot (PNG), and the Lanczos
// step on its own; and what a Ctrl+V of a screenshot costs (the clipboard read and the PNG file).
#include <cmath>

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <benchmark/benchmark.h>

#include "ui/media/chat_media.h"
#include "ui/media/image_resample.h"

namespace {

QImage test_picture(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x)
      row[x] = qRgb((x * 255) / w, (y * 255) / h, static_cast<int>(127 + 127 * std::sin(x * 0.05 + y * 0.03)));
  }
  return img;
}

QByteArray encoded(const QImage& img, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, format, 90);
  return bytes;
}

void BM_PreviewPhotoJpeg(benchmark::State& state) {
  const QByteArray bytes = encoded(test_picture(4032, 3024), "JPEG");
  for (auto _ : state) benchmark::DoNotOptimize(chat_media::make_preview(bytes));
}
BENCHMARK(BM_PreviewPhotoJpeg)->Unit(benchmark::kMillisecond);

void BM_PreviewScreenshotPng(benchmark::State& state) {
  const QByteArray bytes = encoded(test_picture(1920, 1080), "PNG");
  for (auto _ : state) benchmark::DoNotOptimize(chat_media::make_preview(bytes));
}
BENCHMARK(BM_PreviewScreenshotPng)->Unit(benchmark::kMillisecond);

void BM_Lanczos3(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const QImage src = test_picture(side, side);
  for (auto _ : state) benchmark::DoNotOptimize(image_resample::lanczos3(src, QSize(240, 240)));
}
BENCHMARK(BM_Lanczos3)->Arg(480)->Arg(720)->Arg(1440)->Unit(benchmark::kMillisecond);

void BM_PasteScreenshotToTempPng(benchmark::State& state) {
  QGuiApplication::clipboard()->setImage(test_picture(1920, 1080));
  for (auto _ : state) {
    const auto path = chat_media::save_clipboard_image_to_temp();
    state.PauseTiming();
    if (path) QFile::remove(QString::fromStdString(*path));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PasteScreenshotToTempPng)->Unit(benchmark::kMillisecond);

}  // namespace
