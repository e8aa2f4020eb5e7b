// Feeds arbitrary bytes to the preview decoder: decode with the allocation limit, then shrink.
#include <cstddef>
#include <cstdint>

#include <QGuiApplication>

#include "ui/media/chat_media.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(*argc, *argv);  // image plugins are found through the application
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (const auto preview = chat_media::make_preview(bytes, QSize(240, 240))) {
    if (preview->width() > 240 || preview->height() > 240) __builtin_trap();
  }
  return 0;
}
