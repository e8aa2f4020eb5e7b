#include "voice/voice_note_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace voice_note_files {
namespace {

#if !defined(_WIN32)
// The folder must be a real folder of this user with no access for anyone else. A name taken by
// someone else in the shared temporary folder is refused rather than used.
bool make_private(const QByteArray& path) {
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0) return false;
  return true;
}
#endif

}  // namespace

QString private_dir() {
#if defined(_WIN32)
  // %TEMP% is already under the user's own profile.
  const QString dir = QDir(QDir::tempPath()).filePath(QStringLiteral("VeltoSupport"));
  return QDir().mkpath(dir) ? dir : QString();
#else
  const QString dir =
      QDir(QDir::tempPath()).filePath(QStringLiteral("velto-support-%1").arg(::getuid()));
  return make_private(QFile::encodeName(dir)) ? dir : QString();
#endif
}

QString create_file(const QString& prefix, const QString& suffix) {
  const QString dir = private_dir();
  if (dir.isEmpty()) return {};
  // QTemporaryFile creates the file exclusively, 0600, under a random name.
  QTemporaryFile file(QDir(dir).filePath(prefix + QStringLiteral("XXXXXXXXXXXX") + suffix));
  file.setAutoRemove(false);
  if (!file.open()) return {};
  const QString path = file.fileName();
  file.close();
  return path;
}

bool is_private_file(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  const QString dir = private_dir();
  return !dir.isEmpty() && !info.isSymLink() &&
         QFileInfo(info.absolutePath()).canonicalFilePath() == QFileInfo(dir).canonicalFilePath();
}

void remove_file(const QString& path) {
  if (is_private_file(path)) QFile::remove(path);
}

void remove_stale(qint64 max_age_s) {
  const QString dir = private_dir();
  if (dir.isEmpty()) return;
  const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-max_age_s);
  for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
    if (info.lastModified().toUTC() < cutoff) QFile::remove(info.absoluteFilePath());
  }
}

}  // namespace voice_note_files
