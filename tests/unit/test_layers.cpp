// The source folders are layers, and includes may only point down:
//   ui -> session -> {crm, voice} -> {core, threads}
// The libraries' link lines keep most wrong includes from compiling; this catches the rest (a
// header-only use of an upper layer, a Qt module a layer must not touch).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::map<std::string, std::set<std::string>>& allowed() {
  static const std::map<std::string, std::set<std::string>> rules{
      {"core", {"core"}},
      {"threads", {"threads"}},
      {"crm", {"crm", "core"}},
      {"voice", {"voice", "core", "threads"}},
      {"session", {"session", "crm", "voice", "core", "threads"}},
      {"ui", {"ui", "session", "crm", "voice", "core", "threads"}},
  };
  return rules;
}

// Qt headers a layer may not include, by the module's prefix.
bool forbidden_system_header(const std::string& layer, const std::string& header) {
  static const std::regex widgets(R"(^(QtWidgets/|QtGui/|Q(Widget|Application|Dialog|MessageBox|Label|PushButton|LineEdit|Layout|HBoxLayout|VBoxLayout|Frame|MainWindow|Menu|Action|Pixmap|Image|Painter|Font|Color|Icon|GuiApplication|TextDocument|Screen|Window|Clipboard|KeyEvent|Palette|ScrollArea)\b))");
  static const std::regex any_qt(R"(^(Qt[A-Za-z]+/|Q[A-Z][A-Za-z]*$))");
  // The local store in the session layer is the one user of Qt SQL.
  static const std::regex sql(R"(^(QtSql/|QSql[A-Za-z]*$))");
  if (layer == "core" || layer == "crm") return std::regex_search(header, any_qt);
  if (layer != "session" && std::regex_search(header, sql)) return true;
  if (layer == "threads" || layer == "voice" || layer == "session") return std::regex_search(header, widgets);
  return false;
}

struct Violation {
  std::string file;
  std::string include;
};

std::vector<Violation> scan(const fs::path& src) {
  std::vector<Violation> out;
  static const std::regex quoted(R"(^\s*#\s*include\s+"([^"]+)\")");
  static const std::regex angled(R"(^\s*#\s*include\s+<([^>]+)>)");
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".h") continue;
    const auto rel = fs::relative(entry.path(), src);
    const std::string layer = rel.begin()->string();
    const auto rule = allowed().find(layer);
    if (rule == allowed().end()) continue;
    std::ifstream in(entry.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      if (std::regex_search(line, m, quoted)) {
        const std::string inc = m[1];
        if (inc.rfind("moc_", 0) == 0 || (inc.size() > 4 && inc.compare(inc.size() - 4, 4, ".moc") == 0)) continue;
        const auto slash = inc.find('/');
        const std::string target = slash == std::string::npos ? "" : inc.substr(0, slash);
        if (target.empty() || !rule->second.count(target)) out.push_back({rel.generic_string(), inc});
      } else if (std::regex_search(line, m, angled) && forbidden_system_header(layer, m[1])) {
        out.push_back({rel.generic_string(), "<" + std::string(m[1]) + ">"});
      }
    }
  }
  return out;
}

TEST(Layers, IncludesPointOnlyDown) {
  const char* root = std::getenv("VELTO_TEST_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  const fs::path src = fs::path(root) / "src";
  ASSERT_TRUE(fs::is_directory(src / "core"));
  std::string report;
  for (const auto& v : scan(src)) report += v.file + " includes " + v.include + "\n";
  EXPECT_TRUE(report.empty()) << report;
}

TEST(Layers, TheRuleItselfCatchesAnUpwardInclude) {
  // A throwaway tree with one include of each wrong kind, so a rule that matches nothing fails.
  const fs::path tmp = fs::temp_directory_path() / ("velto-layers-" + std::to_string(::getpid()));
  fs::create_directories(tmp / "session");
  fs::create_directories(tmp / "core");
  fs::create_directories(tmp / "ui");
  std::ofstream(tmp / "session" / "a.cpp") << "#include \"ui/window.h\"\n#include <QWidget>\n#include <QObject>\n"
                                            << "#include <QSqlQuery>\n";
  std::ofstream(tmp / "ui" / "d.cpp") << "#include <QSqlDatabase>\n#include <QtSql/QSqlError>\n#include <QLabel>\n";
  std::ofstream(tmp / "core" / "b.h") << "#include \"core/c.h\"\n#include <QString>\n#include <string>\n";
  const auto found = scan(tmp);
  fs::remove_all(tmp);
  std::set<std::string> got;
  for (const auto& v : found) got.insert(v.file + " " + v.include);
  EXPECT_EQ(got, (std::set<std::string>{"session/a.cpp ui/window.h", "session/a.cpp <QWidget>",
                                        "core/b.h <QString>", "ui/d.cpp <QSqlDatabase>",
                                        "ui/d.cpp <QtSql/QSqlError>"}));
}

}  // namespace
