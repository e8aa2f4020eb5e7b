// Starts of the real program, run as a separate process: failed starts end with exit status 1
// and the text of the error on stderr, with and without a display, never an abort by the toolkit;
// the settings files reach the toolkit. And the start-up version check against a real server.
#include <httplib.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "core/config.h"
#include "crm/app_update.h"
#include "ui/startup_notice.h"

namespace {

struct Outcome {
  int exit_code = -1;
  bool crashed = false;
  std::string err;
};

// Runs velto-support with a clean environment plus `vars` (an empty value removes the variable),
// and the given preferences file when there is one.
Outcome run_program(const std::map<QString, QString>& vars, const QByteArray& preferences = {}) {
  QTemporaryDir home;
  if (!preferences.isEmpty()) {
    QDir(home.path()).mkpath(QStringLiteral("VeltoSupport"));
    QFile file(home.filePath(QStringLiteral("VeltoSupport/preferences.json")));
    if (!file.open(QIODevice::WriteOnly) || file.write(preferences) != preferences.size())
      ADD_FAILURE() << "prefs";
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "CRM_TIMEOUT",
                           "CRM_POLL_SECONDS", "CRM_BASE_URL"}) {
    env.remove(QString::fromLatin1(name));
  }
  env.insert(QStringLiteral("APPDATA"), home.path());
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
  for (const auto& [k, v] : vars) {
    if (v.isEmpty()) {
      env.remove(k);
    } else {
      env.insert(k, v);
    }
  }
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(VELTO_SUPPORT_EXE), {});
  Outcome out;
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    out.err = "timed out";
    return out;
  }
  out.crashed = p.exitStatus() == QProcess::CrashExit;
  out.exit_code = p.exitCode();
  // The C runtime writes stderr in text mode on Windows: each "\n" arrives as "\r\n".
  QByteArray err = p.readAllStandardError();
  err.replace("\r\n", "\n");
  out.err = err.toStdString();
  return out;
}

std::string malformed_timeout_text() {
  try {
    config::read_settings([](const std::string& name) -> std::optional<std::string> {
      if (name == "CRM_TIMEOUT") return "abc";
      return std::nullopt;
    });
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}

TEST(Startup, MalformedNumberWithoutDisplayWritesTheTextAloneToStderr) {
  const Outcome out = run_program({{"CRM_TIMEOUT", "abc"}});
  EXPECT_FALSE(out.crashed);
  EXPECT_EQ(out.exit_code, 1);
  EXPECT_EQ(out.err, "Could not start:\n\n" + malformed_timeout_text() + "\n");
  EXPECT_NE(out.err.find("abc"), std::string::npos);
}

TEST(Startup, MalformedNumberOnAHeadlessPlatformAlsoReportsOnStderr) {
  const Outcome out = run_program({{"CRM_TIMEOUT", "abc"}, {"QT_QPA_PLATFORM", "offscreen"}});
  EXPECT_FALSE(out.crashed);
  EXPECT_EQ(out.exit_code, 1);
  EXPECT_NE(out.err.find("Could not start:\n\n" + malformed_timeout_text()), std::string::npos)
      << out.err;
}

TEST(Startup, NoDisplayIsAFailedStartNotAnAbort) {
  struct Row {
    const char* name;
    std::map<QString, QString> vars;
    const char* starts_with;
  };
  const std::vector<Row> rows = {
      {"nothing set", {}, "Could not start:\n\nNo display is available"},
      {"xcb without DISPLAY",
       {{"QT_QPA_PLATFORM", "xcb"}},
       "Could not start:\n\nNo display is available"},
      {"DISPLAY that nobody serves",
       {{"DISPLAY", ":917"}},
       "Could not start:\n\nCannot open the display \":917\""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const Outcome out = run_program(r.vars);
    EXPECT_FALSE(out.crashed);
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.err.rfind(r.starts_with, 0), 0u) << out.err;
  }
}

// The failure is told in the remembered language, or the system's for "system", although no
// window ever opens.
TEST(Startup, AFailedStartIsToldInTheChosenLanguage) {
  struct Row {
    const char* name;
    const char* language;
    const char* lang;
    const char* starts_with;
  };
  const std::vector<Row> rows = {
      {"Arabic chosen", "ar", "en_US.UTF-8", "تعذر بدء التشغيل:\n\nلا تتوفر شاشة"},
      {"an Arabic system", "system", "ar_AE.UTF-8", "تعذر بدء التشغيل:\n\nلا تتوفر شاشة"},
      {"English chosen on an Arabic system", "en", "ar_AE.UTF-8",
       "Could not start:\n\nNo display is available"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const Outcome out = run_program({{QStringLiteral("LANG"), QString::fromLatin1(r.lang)},
                                     {QStringLiteral("LC_ALL"), QString()},
                                     {QStringLiteral("LC_MESSAGES"), QString()}},
                                    QByteArray("{\"language\": \"") + r.language + "\"}");
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.err.rfind(r.starts_with, 0), 0u) << out.err;
  }
}

TEST(Startup, MissingPlatformPluginIsReportedAsAMissingPackage) {
  const Outcome out = run_program({{"QT_QPA_PLATFORM", "nosuchplatform"}});
  EXPECT_FALSE(out.crashed);
  EXPECT_EQ(out.exit_code, 1);
  EXPECT_EQ(out.err.rfind("Could not start (missing package):\n", 0), 0u) << out.err;
  EXPECT_NE(out.err.find("nosuchplatform"), std::string::npos);
  EXPECT_NE(out.err.find("\n\nFor a development run"), std::string::npos);
}

// A packaged install (the program copied out of the build tree) whose .env names the toolkit's
// platform: the file is merged before the toolkit starts, so the window opens on that platform
// although the environment has no display.
TEST(Startup, SettingsFilesAreMergedBeforeTheToolkitStarts) {
  QTemporaryDir install, home;
  const QString exe = install.filePath(QStringLiteral("velto-support"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(VELTO_SUPPORT_EXE), exe));
  QFile env_file(install.filePath(QStringLiteral(".env")));
  ASSERT_TRUE(env_file.open(QIODevice::WriteOnly));
  env_file.write("QT_QPA_PLATFORM=offscreen\nCRM_BASE_URL=http://127.0.0.1:9\nCRM_TIMEOUT=1\n");
  env_file.close();

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name :
       {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "CRM_TIMEOUT", "CRM_BASE_URL"})
    env.remove(QString::fromLatin1(name));
  env.insert(QStringLiteral("APPDATA"), home.path());
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("VELTO_STARTUP_TRACE"), QStringLiteral("1"));
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(exe, {});
  QByteArray err;
  const bool built = QTest::qWaitFor(
      [&] {
        p.waitForReadyRead(50);
        err += p.readAllStandardError();
        return err.contains("velto-startup: window built") || p.state() == QProcess::NotRunning;
      },
      60000);
  p.kill();
  p.waitForFinished();
  EXPECT_TRUE(built);
  EXPECT_TRUE(err.contains("velto-startup: window built")) << err.toStdString();
  EXPECT_FALSE(err.contains("No display")) << err.toStdString();
  // The settings come before the toolkit in the trace.
  EXPECT_LT(err.indexOf("velto-startup: settings"), err.indexOf("velto-startup: toolkit"));
}

// A version server that holds its answer until the test lets it go.
class HeldVersionServer {
 public:
  explicit HeldVersionServer(bool held) : released_(!held) {
    server_.Get("/api/customer-desktop/app-version",
                [this](const httplib::Request&, httplib::Response& res) {
                  std::unique_lock lock(mutex_);
                  ++requests_;
                  cv_.notify_all();
                  cv_.wait(lock, [this] { return released_; });
                  res.set_content(R"({"ok": true, "min_version": "9.0"})", "application/json");
                  ++answered_;
                });
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~HeldVersionServer() {
    release();
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  bool wait_for_request() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [this] { return requests_ > 0; });
  }
  int requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int answered() {
    std::lock_guard lock(mutex_);
    return answered_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_;
  int requests_ = 0;
  int answered_ = 0;
};

struct Shown {
  QWidget* over;
  std::string title;
};

startup::StartupVersionCheck start_check(const std::string& key, const HeldVersionServer& server,
                                         std::vector<Shown>& shown) {
  return startup::StartupVersionCheck(
      [key, base = server.base()](const app_update::NoticeFn& notice) {
        app_update::warn_if_outdated(key, "Velto Support", notice, base, 30);
      },
      [&shown](QWidget* over, const std::string& title, const std::string&) {
        shown.push_back({over, title});
      });
}

TEST(StartupVersionCheck, APromptAnswerIsShownBeforeTheWindow) {
  HeldVersionServer server(false);
  std::vector<Shown> shown;
  auto check = start_check("prompt-answer", server, shown);
  check.wait_then_show(std::chrono::seconds(20));
  ASSERT_EQ(shown.size(), 1u) << "the notice comes before the window is built";
  EXPECT_EQ(shown[0].over, nullptr);
  EXPECT_EQ(shown[0].title, "Velto Support \xE2\x80\x94 Update available");
  QWidget window;
  window.show();
  check.attach_window(&window);
  QCoreApplication::processEvents();
  EXPECT_EQ(shown.size(), 1u);
}

// The answer comes after the start stopped waiting: while the window is being built, or once it
// is up. Either way the notice shows over the window, once; the poll loop's check adds nothing.
TEST(StartupVersionCheck, ALateAnswerShowsItsNoticeOverTheWindowOnce) {
  for (const bool answer_before_window : {false, true}) {
    SCOPED_TRACE(answer_before_window ? "answer while the window is built"
                                      : "answer after the window");
    HeldVersionServer server(true);
    std::vector<Shown> shown;
    const std::string key = answer_before_window ? "late-while-building" : "late-after-window";
    auto check = start_check(key, server, shown);
    ASSERT_TRUE(server.wait_for_request());
    // The server holds its answer: the wait ends without one.
    check.wait_then_show(std::chrono::milliseconds(50));
    EXPECT_TRUE(shown.empty());
    if (answer_before_window) {
      server.release();
      ASSERT_TRUE(QTest::qWaitFor([&] { return app_update::_was_warned(key); }, 10000));
      EXPECT_TRUE(shown.empty());
    }
    QWidget window;
    window.show();
    check.attach_window(&window);
    server.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.empty(); }, 10000));
    EXPECT_EQ(shown[0].over, &window);
    int poll_notices = 0;
    app_update::warn_if_outdated(
        key, "Velto Support", [&](const std::string&, const std::string&) { ++poll_notices; },
        server.base(), 30);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(poll_notices, 0);
    EXPECT_EQ(server.requests(), 1);
  }
}

}  // namespace
