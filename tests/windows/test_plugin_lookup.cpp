// Where the start-up check looks for the toolkit's platform plugin, against fake folder layouts:
// an installed build keeps platforms/ beside the executable, or where a qt.conf beside it says.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <optional>
#include <string>

#include "ui/startup.h"

namespace {

const char SEP = QDir::listSeparator().toLatin1();

struct Row {
  const char* name;
  std::map<std::string, std::string> env;
  const char* qt_conf;  // nullptr: none beside the executable
  QStringList want;     // relative to the executable's parent; "<builtin>" is the toolkit's own folder
};

TEST(PluginLookup, FoldersInTheToolkitsOrder) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString builtin = root.filePath(QStringLiteral("qt/plugins"));
  const Row rows[] = {
      {"deployed: beside the executable", {}, nullptr, {"<builtin>/platforms", "Velto Support/platforms"}},
      {"qt.conf with a plugin folder",
       {},
       "[Paths]\nPlugins = lib/qtplugins\n",
       {"Velto Support/lib/qtplugins/platforms", "Velto Support/platforms"}},
      {"qt.conf with a prefix", {}, "[Paths]\nPrefix = ..\n", {"plugins/platforms", "Velto Support/platforms"}},
      {"qt.conf naming the executable's folder",
       {},
       "[Paths]\nPlugins = .\n",
       {"Velto Support/platforms"}},
      {"empty qt.conf: the toolkit's default plugins folder",
       {},
       "",
       {"Velto Support/plugins/platforms", "Velto Support/platforms"}},
      {"environment first",
       {{"QT_QPA_PLATFORM_PLUGIN_PATH", "/qpa"}, {"QT_PLUGIN_PATH", std::string("/a") + SEP + "/b"}},
       nullptr,
       {"/qpa", "/a/platforms", "/b/platforms", "<builtin>/platforms", "Velto Support/platforms"}},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A folder per row: the toolkit caches what it read from a settings file by its path.
    const QDir base(root.filePath(QString::number(n++)));
    const QString exe = base.filePath(QStringLiteral("Velto Support"));
    ASSERT_TRUE(QDir().mkpath(exe));
    if (row.qt_conf) {
      QFile conf(QDir(exe).filePath(QStringLiteral("qt.conf")));
      ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
      conf.write(row.qt_conf);
    }
    const auto env = [&](const std::string& name) -> std::optional<std::string> {
      auto it = row.env.find(name);
      if (it == row.env.end()) return std::nullopt;
      return it->second;
    };
    QStringList want;
    for (QString w : row.want) {
      if (w.startsWith(QLatin1Char('/'))) {
        want << w;
      } else if (w.startsWith(QStringLiteral("<builtin>"))) {
        want << w.replace(QStringLiteral("<builtin>"), builtin);
      } else {
        want << base.filePath(w);
      }
    }
    const QStringList got = startup::platform_plugin_dirs(env, exe, builtin);
    EXPECT_EQ(got, want) << got.join(QLatin1Char('|')).toStdString() << "\n"
                         << want.join(QLatin1Char('|')).toStdString();
  }
}

}  // namespace
