// Feeds arbitrary bytes to the preview decoder: decode with the allocation limit, then shrink.
#include <cstddef>
#include <cstdint>

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>

#include "ui/media/chat_media.h"

namespace {

// Decoding costs time in proportion to a picture's pixels (most of it the kernel handing out fresh
// pages), and a picture past a megapixel takes no path that a smaller one does not: the preview is
// made from at most three times its box. Such inputs are skipped, so the fuzzer spends its time
// on paths, except the ones over the decoder's limit, whose refusal is what is checked there.
constexpr qint64 MAX_FUZZ_PIXELS = 1024 * 1024;

bool costly_but_nothing_new(const QByteArray& bytes) {
  const QByteArray format = chat_media::format_from_signature(bytes);
  if (format.isEmpty()) return false;
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  if (!buffer.open(QIODevice::ReadOnly)) return false;
  QImageReader reader(&buffer, format);
  reader.setAutoDetectImageFormat(false);
  QSize size = reader.size();
  // The GIF decoder paints every frame onto a canvas of the logical screen's size, which the
  // reader does not report.
  if (format == "gif" && bytes.size() >= 10) {
    const auto u16 = [&](int at) {
      return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    size = size.expandedTo(QSize(u16(6), u16(8)));
  }
  if (!size.isValid()) return false;
  const qint64 pixels = static_cast<qint64>(size.width()) * size.height();
  const qint64 limit = static_cast<qint64>(chat_media::DECODE_ALLOCATION_LIMIT_MB) * 1024 * 1024 / 4;
  return pixels > MAX_FUZZ_PIXELS && pixels <= limit;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(*argc, *argv);  // image plugins are found through the application
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (costly_but_nothing_new(bytes)) return -1;  // -1: not added to the corpus
  if (const auto preview = chat_media::make_preview(bytes, QSize(240, 240))) {
    if (preview->width() > 240 || preview->height() > 240) __builtin_trap();
  }
  return 0;
}
