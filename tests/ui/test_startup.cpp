// Failed starts of the real program, run as a separate process: exit status 1 and the text of the
// error on stderr, with and without a display, and never an abort by the toolkit.
#include <map>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "config.h"

namespace {

struct Outcome {
  int exit_code = -1;
  bool crashed = false;
  std::string err;
};

// Runs velto-support with a clean environment plus `vars` (an empty value removes the variable).
Outcome run_program(const std::map<QString, QString>& vars) {
  QTemporaryDir home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "CRM_TIMEOUT", "CRM_POLL_SECONDS",
                           "CRM_BASE_URL"}) {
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
  out.err = p.readAllStandardError().toStdString();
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
  EXPECT_NE(out.err.find("Could not start:\n\n" + malformed_timeout_text()), std::string::npos) << out.err;
}

TEST(Startup, NoDisplayIsAFailedStartNotAnAbort) {
  struct Row {
    const char* name;
    std::map<QString, QString> vars;
    const char* starts_with;
  };
  const std::vector<Row> rows = {
      {"nothing set", {}, "Could not start:\n\nNo display is available"},
      {"xcb without DISPLAY", {{"QT_QPA_PLATFORM", "xcb"}}, "Could not start:\n\nNo display is available"},
      {"DISPLAY that nobody serves", {{"DISPLAY", ":917"}}, "Could not start:\n\nCannot open the display \":917\""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const Outcome out = run_program(r.vars);
    EXPECT_FALSE(out.crashed);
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

}  // namespace
