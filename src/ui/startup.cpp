#include "ui/startup.h"
#include "core/user_prefs.h"
#include "ui/language.h"
#include "ui/session_texts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPalette>
#include <QPluginLoader>
#include <QSettings>
#include <QStyleFactory>
#include <QWidget>
#include <QWindow>

#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#endif

#include "core/config.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/startup_trace.h"
#include "ui/customer_chat.h"
#include "ui/theme.h"

#include "crm/app_update.h"
#include "session/local_store.h"
#include "ui/startup_notice.h"

namespace startup {

namespace {

std::string env_or_empty(const EnvLookup& env, const char* name) {
  return env(name).value_or(std::string());
}

#if !defined(_WIN32) && !defined(__APPLE__)
bool unix_socket_accepts(const std::string& path, bool abstract) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path + offset, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0;
  ::close(fd);
  return ok;
}

// A local X display (":N", ":N.S", "unix:N") answers on its socket; a remote one is assumed to.
bool x_display_reachable(const std::string& display) {
  std::string rest = display;
  if (rest.rfind("unix:", 0) == 0) rest = rest.substr(4);
  if (rest.empty() || rest[0] != ':') return !display.empty();
  std::string number = rest.substr(1);
  number = number.substr(0, number.find('.'));
  if (number.empty()) return false;
  const std::string path = "/tmp/.X11-unix/X" + number;
  return unix_socket_accepts(path, false) || unix_socket_accepts(path, true);
}

bool wayland_reachable(const EnvLookup& env) {
  std::string name = env_or_empty(env, "WAYLAND_DISPLAY");
  if (name.empty()) return false;
  if (name[0] == '/') return unix_socket_accepts(name, false);
  const std::string dir = env_or_empty(env, "XDG_RUNTIME_DIR");
  return !dir.empty() && unix_socket_accepts(dir + "/" + name, false);
}
#endif

// Finds and loads the plugin of a platform; empty when it loads, else the reason.
std::string load_platform_plugin(const EnvLookup& env, const QString& platform) {
  QString exe_dir;
  try {
    // Through UTF-8, as everywhere else a path becomes text.
    const std::u8string dir = platform::executable_path().parent_path().u8string();
    exe_dir = QString::fromUtf8(reinterpret_cast<const char*>(dir.data()),
                                static_cast<qsizetype>(dir.size()));
  } catch (const std::exception&) {
    // Without the executable's folder only the configured and built-in folders are searched.
  }
  const QStringList dirs =
      platform_plugin_dirs(env, exe_dir, QLibraryInfo::path(QLibraryInfo::PluginsPath));
  QString last_error;
  for (const QString& dir : dirs) {
    // The plugin's file name holds "q<platform>" (libqxcb.so, qwindows.dll), in any case. Matched
    // by hand: a name filter becomes a compiled regular expression, and the regex engine's code
    // and memory would then be paid by every start before the first window.
    const QString key = QStringLiteral("q") + platform;
    QStringList files = QDir(dir).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    files.removeIf(
        [&key](const QString& file) { return !file.contains(key, Qt::CaseInsensitive); });
    for (const QString& file : files) {
      QPluginLoader loader(QDir(dir).filePath(file));
      if (loader.load()) return {};
      last_error = loader.errorString();
    }
  }
  if (!last_error.isEmpty()) return last_error.toStdString();
  return "The toolkit's platform plugin \"" + platform.toStdString() + "\" was not found in " +
         dirs.join(QStringLiteral(", ")).toStdString();
}

}  // namespace

QStringList platform_plugin_dirs(const EnvLookup& env, const QString& exe_dir,
                                 const QString& builtin_plugins_dir) {
  QStringList dirs;
  const std::string qpa = env_or_empty(env, "QT_QPA_PLATFORM_PLUGIN_PATH");
  if (!qpa.empty()) dirs << QString::fromStdString(qpa);
  const std::string plugin_path = env_or_empty(env, "QT_PLUGIN_PATH");
  for (const QString& p :
       QString::fromStdString(plugin_path).split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
    dirs << p + QStringLiteral("/platforms");
  }
  // Before the application object exists the toolkit's built-in folder ignores qt.conf, so a
  // qt.conf beside the executable is read here the way the toolkit reads it: Prefix relative to
  // the executable's folder, Plugins relative to Prefix.
  QString plugins = builtin_plugins_dir;
  if (!exe_dir.isEmpty()) {
    const QDir exe(exe_dir);
    const QString conf = exe.filePath(QStringLiteral("qt.conf"));
    if (QFileInfo(conf).isFile()) {
      QSettings settings(conf, QSettings::IniFormat);
      settings.beginGroup(QStringLiteral("Paths"));
      const QDir prefix(exe.absoluteFilePath(
          settings.value(QStringLiteral("Prefix"), QStringLiteral(".")).toString()));
      plugins = QDir::cleanPath(prefix.absoluteFilePath(
          settings.value(QStringLiteral("Plugins"), QStringLiteral("plugins")).toString()));
    }
  }
  if (!plugins.isEmpty()) dirs << plugins + QStringLiteral("/platforms");
  // A deployed build keeps platforms/ beside the executable; the toolkit searches there too.
  if (!exe_dir.isEmpty()) dirs << QDir::cleanPath(exe_dir + QStringLiteral("/platforms"));
  dirs.removeDuplicates();
  return dirs;
}

DisplayCheck check_display(const EnvLookup& env) {
  DisplayCheck result;
  QString platform = QString::fromStdString(env_or_empty(env, "QT_QPA_PLATFORM"));
  platform = platform.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0).trimmed();
#if defined(_WIN32)
  if (platform.isEmpty()) platform = QStringLiteral("windows");
#elif defined(__APPLE__)
  if (platform.isEmpty()) platform = QStringLiteral("cocoa");
#else
  const std::string display = env_or_empty(env, "DISPLAY");
  if (platform.isEmpty()) {
    if (!display.empty() && x_display_reachable(display)) {
      platform = QStringLiteral("xcb");
    } else if (wayland_reachable(env)) {
      platform = QStringLiteral("wayland");
    } else {
      result.ok = false;
      result.reason = display.empty()
                          ? "No display is available (neither DISPLAY nor WAYLAND_DISPLAY is set)."
                          : "Cannot open the display \"" + display + "\".";
      return result;
    }
  } else if (platform == QLatin1String("xcb") && !x_display_reachable(display)) {
    result.ok = false;
    result.reason = display.empty() ? "No display is available (DISPLAY is not set)."
                                    : "Cannot open the display \"" + display + "\".";
    return result;
  } else if (platform.startsWith(QLatin1String("wayland")) && !wayland_reachable(env)) {
    result.ok = false;
    result.reason = "Cannot open the Wayland display.";
    return result;
  }
#endif
  const std::string plugin_error = load_platform_plugin(env, platform);
  if (!plugin_error.empty()) {
    result.ok = false;
    result.missing_component = true;
    result.reason = plugin_error;
  }
  return result;
}

std::string missing_component_hint() {
#if defined(_WIN32)
  return "For a development run, run windeployqt on the folder of velto-support.exe, or add the Qt "
         "installation's bin folder to PATH.";
#else
  return "For a development run, install the toolkit's runtime packages (on Debian: sudo apt-get "
         "install "
         "qt6-qpa-plugins libqt6gui6 libqt6widgets6), or run ./scripts/setup-debian.sh.";
#endif
}

void apply_theme(QApplication& app) {
  app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QPalette p;
  const QColor window(theme::BG), panel(theme::PANEL), text(theme::TEXT), muted(theme::MUTED);
  const QColor base(theme::ENTRY_BG), blue(theme::FOCUS_BLUE);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, panel);
  p.setColor(QPalette::ToolTipBase, panel);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, muted);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, panel);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, QColor(0xFF, 0x6B, 0x6B));
  p.setColor(QPalette::Highlight, blue);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor(0x53, 0xBD, 0xEB));
  p.setColor(QPalette::LinkVisited, QColor(0x8A, 0xB4, 0xF8));
  p.setColor(QPalette::Light, panel.lighter(130));
  p.setColor(QPalette::Midlight, panel.lighter(115));
  p.setColor(QPalette::Mid, panel.darker(120));
  p.setColor(QPalette::Dark, window.darker(130));
  p.setColor(QPalette::Shadow, Qt::black);
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, muted);
  }
  p.setColor(QPalette::Disabled, QPalette::Highlight, panel.lighter(150));
  app.setPalette(p);

  // Emoji in captions and messages: where the default family lacks a glyph, a colour emoji font
  // stands in. The substitution is keyed on the real family the default resolves to; keyed on an
  // alias such as "Sans Serif" it would replace the whole font, spaces and letters included.
  QFont font = QApplication::font();
  font.setFamily(QFontInfo(font).family());
  QApplication::setFont(font);
#ifdef Q_OS_WIN
  // The system's own emoji font. (A colour-bitmap font such as Noto Color Emoji, which Wine offers
  // from the host, has no outline metrics for Qt's GDI engine; the Windows build's Qt is patched to
  // cope, see scripts/windows-patches.)
  QFont::insertSubstitutions(font.family(), {QStringLiteral("Segoe UI Emoji")});
#else
  QFont::insertSubstitutions(
      font.family(), {QStringLiteral("Noto Color Emoji"), QStringLiteral("Apple Color Emoji")});
#endif
  // After the emoji: the Arabic font (language::install_fonts).
  language::install_fonts();
}

bool dialogs_possible() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  const QString name = QGuiApplication::platformName();
  return name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

bool show_owned_message(const std::string& kind, const std::string& title,
                        const std::string& text) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  try {
    // No main window exists (yet, or any more): a hidden top-level window owns the dialog.
    auto owner = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    owner->setAttribute(Qt::WA_DontShowOnScreen);
    QMessageBox box(kind == "warning" ? QMessageBox::Warning : QMessageBox::Critical,
                    QString::fromStdString(title), QString(), QMessageBox::Ok, owner.get());
    set_message_text(box, text);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    return true;
  } catch (...) {
    return false;
  }
}

bool _show_error(const std::string& title, const std::string& message) {
  if (dialogs_possible() && show_owned_message("error", title, message)) return true;
  std::fputs(message.c_str(), stderr);
  std::fputs("\n", stderr);
  std::fflush(stderr);
  return false;
}

namespace {

// With the start-up trace on: marks when the window is first mapped (exposed on screen).
class FirstShowTrace : public QObject {
 public:
  static void install(QWidget* window) {
    if (!startup_trace::enabled()) return;
    auto* trace = new FirstShowTrace(window);
    if (QWindow* handle = window->windowHandle()) handle->installEventFilter(trace);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!mapped_ && event->type() == QEvent::Expose) {
      auto* handle = qobject_cast<QWindow*>(watched);
      if (handle && handle->isExposed()) {
        mapped_ = true;
        startup_trace::mark("mapped");
      }
    }
    return false;
  }

 private:
  using QObject::QObject;
  bool mapped_ = false;
};

// The version notice: over the window once it exists (modal to it), else with a hidden owner.
void show_version_notice(QWidget* over, const std::string& english_title,
                         const std::string& english_text) {
  // Written below the window in English; shown in the window's language.
  const std::string title = session_texts::translate(english_title).toStdString();
  const std::string text = session_texts::translate(english_text).toStdString();
  if (dialogs_possible()) {
    if (!over && show_owned_message("warning", title, text)) return;
    if (over) {
      QMessageBox box(QMessageBox::Warning, QString::fromStdString(title),
                      QString::fromStdString(text), QMessageBox::Ok, over);
      box.setWindowModality(Qt::WindowModal);
      box.exec();
      return;
    }
  }
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace

void run_app(const std::function<void(QWidget*)>& before_show,
             const std::function<void(QWidget*)>& on_shown,
             std::shared_ptr<user_prefs::Preferences> prefs) {
  // Closing the window destroys it with its dock and call windows; that ends the loop.
  AppServices services;
  services.defer_chat_screen = true;
  // The window is built in the remembered language (its texts, its direction).
  if (!prefs) {
    prefs = std::make_shared<user_prefs::Preferences>();
    language::apply_saved(*prefs);
  }
  services.prefs = std::move(prefs);
  // Opened on its own thread while the window is built; a fault there never stops the start.
  try {
    services.store = std::make_shared<LocalStore>(local_store::default_file());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "local store: %s\n", e.what());
  }
  auto* window = new CustomerChatApp(std::move(services));
  startup_trace::mark("window built");
  window->setAttribute(Qt::WA_DeleteOnClose);
  if (before_show) before_show(window);
  window->show();
  FirstShowTrace::install(window);
  if (on_shown) on_shown(window);
  QApplication::exec();
}

int run(int& argc, char** argv) {
  try {
    std::filesystem::current_path(paths::bundle_dir());
  } catch (...) {
    // Relative paths then resolve against the starting folder; nothing else depends on it.
  }

  // The settings and their .env merges come before the first toolkit object or thread, so that
  // what the files set reaches the toolkit too. A failure is reported once a dialog can be shown.
  std::exception_ptr settings_failure;
  try {
    config::load_settings();
  } catch (...) {
    settings_failure = std::current_exception();
  }
  startup_trace::mark("settings");

  const DisplayCheck display = check_display(config::getenv_str);
  const std::string title = "Velto Support";
  // The version check starts first: its answer (and loading the HTTP library for it) is on its way
  // while the toolkit starts and the window is built. It is awaited for a second at most, so a
  // server that does not answer cannot keep the window from appearing; a later answer shows its
  // notice over the window. A notice that comes within the wait is shown before the window.
  std::optional<StartupVersionCheck> check;
  const auto check_started = std::chrono::steady_clock::now();
  if (!settings_failure && display.ok) {
    check.emplace(
        [title](const app_update::NoticeFn& notice) {
          app_update::check_and_exit_if_outdated("customer", title, notice);
        },
        show_version_notice);
  }
  // Deliberately leaked: detached workers may still post to it while the process ends.
  if (display.ok) {
    auto* app = new QApplication(argc, argv);
    startup_trace::mark("toolkit");
    apply_theme(*app);
    startup_trace::mark("theme");
  } else {
    // No window can open, but the failure is still told in the customer's language: the
    // translation needs an application object to be installed on.
    new QCoreApplication(argc, argv);
  }
  // The remembered language before anything is said: a failed start, the version notice, the
  // window. Without a readable preferences file the system's language decides.
  std::shared_ptr<user_prefs::Preferences> prefs;
  try {
    prefs = std::make_shared<user_prefs::Preferences>();
    language::apply_saved(*prefs);
  } catch (const std::exception&) {
    prefs.reset();
    language::apply(language::Choice::System);
  }
  const auto said = [](const std::string& english) {
    return session_texts::translate(english).toStdString();
  };

  try {
    if (settings_failure) std::rethrow_exception(settings_failure);
    if (!display.ok) {
      if (display.missing_component) throw MissingComponentError(display.reason);
      throw std::runtime_error(display.reason);
    }
    run_app(
        [&check, check_started](QWidget*) {
          const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::steady_clock::now() - check_started);
          if (check)
            check->wait_then_show(
                std::max(std::chrono::milliseconds(0), VERSION_CHECK_WAIT - spent));
          startup_trace::mark("version check");
        },
        [&check](QWidget* window) {
          if (check) check->attach_window(window);
        },
        prefs);
  } catch (const MissingComponentError& e) {
    _show_error(title, said(std::string("Could not start (missing package):\n") + e.what() +
                            "\n\n" + missing_component_hint()));
    return 1;
  } catch (const std::exception& e) {
    if (_show_error(title, said(std::string("Could not start:\n\n") + e.what()))) {
      std::fprintf(stderr, "%s\n", e.what());
      std::fflush(stderr);
    }
    return 1;
  }
  return 0;
}

}  // namespace startup
