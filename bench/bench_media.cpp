// Preview cost for typical attachments: a phone photo (JPEG), a screenshot (PNG), and the Lanczos
// step on its own; and what a Ctrl+V of a screenshot costs (the clipboard read and the PNG file).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <benchmark/benchmark.h>

#include "ui/media/chat_media.h"
#include "ui/media/image_resample.h"

namespace {

// Red and green ramp across and down while blue follows a sine, so neighbouring pixels differ.
// Each channel stays within 0 to 255: at w = 4032 the last column's red is 4031 * 255 / 4032 =
// 254.
QImage test_picture(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    // Format_RGB32 stores one 32-bit QRgb per pixel, which is what makes this cast valid; another
    // format would need other row code.
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x)
      row[x] = qRgb((x * 255) / w, (y * 255) / h, static_cast<int>(127 + 127 * std::sin(x * 0.05 + y * 0.03)));
  }
  return img;
}

// The buffer writes straight into bytes, so bytes is declared first and outlives it. Quality 90 is
// lossy for JPEG; for PNG it affects only compression.
QByteArray encoded(const QImage& img, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, format, 90);
  return bytes;
}

void BM_PreviewPhotoJpeg(benchmark::State& state) {
  // Drawing and encoding happen before the loop, so only make_preview is timed.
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
  // Square sources reduced to 240 a side: 480, 720 and 1440 shrink by 2, 3 and 6.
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

#ifdef __linux__
// The process's resident memory in MiB; -1 when unknown.
double rss_mib() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
  return -1;
}

// A conversation of twelve 8000 × 8000 pictures previewed by four workers at once, as the chat's
// preview queue does: the peak memory above the start (full pictures decoded at the same moment).
void BM_TwelveLargePngPreviewsPeak(benchmark::State& state) {
  QImage big(8000, 8000, QImage::Format_RGB32);
  big.fill(qRgb(30, 120, 200));
  for (int y = 0; y < big.height(); y += 97) std::fill_n(reinterpret_cast<QRgb*>(big.scanLine(y)), big.width(), qRgb(0, 0, 0));
  const QByteArray bytes = encoded(big, "PNG");
  big = QImage();
  double peak = 0;
  int made_total = 0;
  for (auto _ : state) {
    const double before = rss_mib();
    std::atomic<bool> done{false};
    std::atomic<double> highest{before};
    // Sampled, since the kernel's own high-water mark cannot be reset everywhere.
    std::thread sampler([&] {
      while (!done.load()) {
        highest.store(std::max(highest.load(), rss_mib()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    std::vector<std::thread> workers;
    std::atomic<int> next{0};
    std::atomic<int> made{0};
    for (int w = 0; w < 4; ++w)
      workers.emplace_back([&] {
        while (next.fetch_add(1) < 12)
          if (const auto preview = chat_media::make_preview(bytes); preview && preview->size() == QSize(240, 240))
            ++made;
      });
    for (auto& t : workers) t.join();
    done.store(true);
    sampler.join();
    peak = std::max(peak, highest.load() - before);
    made_total = made.load();
  }
  state.counters["peak_MiB"] = peak;
  if (made_total != 12) state.SkipWithError("not every preview was made");
}
BENCHMARK(BM_TwelveLargePngPreviewsPeak)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

}  // namespace
