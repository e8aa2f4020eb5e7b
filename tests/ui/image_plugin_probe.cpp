// Decodes one picture file in a fresh process and says which of the toolkit's image plugins were
// mapped into the process before and after, read from /proc/self/maps (the linker's own record,
// not the toolkit's idea of what it loaded). Started by test_chat_media.
#include <cstdio>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>
#include <QStringList>

#include "ui/media/chat_media.h"

namespace {

QString image_plugins_mapped() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly | QIODevice::Text)) return QStringLiteral("?");
  QSet<QString> names;
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const int at = line.indexOf('/');
    if (at < 0) continue;
    const QString path = QString::fromLocal8Bit(line.mid(at));
    if (path.contains(QStringLiteral("/imageformats/"))) names.insert(QFileInfo(path).fileName());
  }
  QStringList sorted(names.begin(), names.end());
  sorted.sort();
  return sorted.join(QLatin1Char(' '));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: image_plugin_probe FILE\n");
    return 2;
  }
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::ReadOnly)) return 2;
  const QByteArray bytes = file.readAll();
  std::printf("before: [%s]\n", qPrintable(image_plugins_mapped()));
  const bool decoded = chat_media::decode_image(bytes).has_value();
  std::printf("after: [%s]\ndecoded: %d\n", qPrintable(image_plugins_mapped()), decoded ? 1 : 0);
  return 0;
}
