// A long session in the real window (offscreen) against the stand-in: 5,000 assistant and expert
// messages (10–2,000 characters, every 20th an image) arrive through the poll loop, then 10 full
// reloads redraw the conversation. Prints resident memory and the process's CPU per message at
// every 1,000 messages, and per full reload, with the heap in use and free but held (glibc).
// Bounded: gives up after a few minutes.
//   build/bench/bench_soak [messages]; SOAK_MALLOC_INFO=file writes glibc's per-arena report at the end
#include <httplib.h>
#include <sys/resource.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "ui/chat/chat_ui.h"
#include "ui/customer_chat.h"
#include "core/config.h"
#include "crm/http.h"
#include "core/platform.h"
#include "support/scripted_dialogs.h"

namespace {

double rss_mib() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      long v = 0;
      in >> v;
      return static_cast<double>(v) / 1024.0;
    }
    in.ignore(1 << 20, '\n');
  }
  return -1;
}

double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

std::string body_of(int i) {
  const int len = 10 + (i * 7919) % 1990;
  std::string s;
  while (static_cast<int>(s.size()) < len) s += "VAT return question number " + std::to_string(i) + ". ";
  s.resize(static_cast<std::size_t>(len));
  return s;
}

// The heap as the allocator sees it: in use (small blocks and mapped ones), and free blocks in its
// arenas (some of whose pages may already be given back). RSS beyond the heap in use is code,
// fonts, shared buffers and held free pages.
std::pair<double, double> heap_mib() {
#ifdef __GLIBC__
  const struct mallinfo2 m = mallinfo2();
  return {static_cast<double>(m.uordblks + m.hblkhd) / 1048576.0, static_cast<double>(m.fordblks) / 1048576.0};
#else
  return {-1, -1};
#endif
}

}  // namespace

int main(int argc, char** argv) {
  platform::tune_heap();  // as the client's own main() does
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  const int total = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 5000;
  http::global_init();

  QTemporaryDir dir;
  QProcess standin;
  standin.setStandardOutputFile(dir.filePath("stdout.log"));
  standin.setStandardErrorFile(dir.filePath("stderr.log"));
  standin.start(QStringLiteral(STANDIN_EXE), {"--port", "0", "--hang-timeout-ms", "0"});
  int port = 0;
  (void)QTest::qWaitFor(
      [&] {
        QFile f(dir.filePath("stdout.log"));
        if (!f.open(QIODevice::ReadOnly)) return false;
        const QByteArray line = f.readLine();
        if (!line.startsWith("listening 127.0.0.1:")) return false;
        port = line.mid(20).trimmed().toInt();
        return true;
      },
      10000);
  if (port == 0) {
    std::fprintf(stderr, "the stand-in did not start\n");
    return 1;
  }
  qputenv("APPDATA", dir.path().toLocal8Bit());
  config::Settings settings;
  settings.CRM_BASE_URL = "http://127.0.0.1:" + std::to_string(port);
  settings.CRM_POLL_SECONDS = 0.5;
  config::set_settings(settings);

  AppServices services;
  services.crm = std::make_shared<crm::CustomerCrmClient>(settings.CRM_BASE_URL, settings.CRM_TIMEOUT);
  services.dialogs = std::make_shared<ScriptedDialogs>();
  services.restore_saved_login = false;
  auto* app = new CustomerChatApp(services);
  app->_set_dock_notifier(nullptr);
  app->show();
  app->login_entry->setText(QStringLiteral("VS-1001"));
  QTest::mouseClick(app->_start_btn, Qt::LeftButton);
  if (!QTest::qWaitFor([&] { return app->_screens->currentWidget() == app->chat_frame; }, 15000)) {
    std::fprintf(stderr, "sign-in failed\n");
    return 1;
  }
  QTest::qWait(1500);

  httplib::Client control("127.0.0.1", port);
  const auto rows = [&] { return app->messages_box->rows().size(); };
  // The list keeps rows for the newest messages only: progress is counted in the conversation,
  // drawn once no row waits to be made.
  const auto arrived = [&] { return app->_conversation()->entries().size(); };
  const std::size_t start_entries = arrived();
  QElapsedTimer deadline;
  deadline.start();
  const qint64 limit_ms = 5 * 60 * 1000;

  std::printf("%8s %10s %14s %16s\n", "messages", "RSS MiB", "CPU ms/msg", "wall s/1000");
  double cpu_mark = cpu_ms();
  qint64 wall_mark = deadline.elapsed();
  for (int i = 1; i <= total && deadline.elapsed() < limit_ms; ++i) {
    Json m = {{"sender", i % 3 == 0 ? "expert" : "ai"}, {"body", body_of(i)}};
    if (i % 20 == 0) {
      m["body"] = "";
      m["attachment_url"] = settings.CRM_BASE_URL + "/_standin/no-such-image-" + std::to_string(i) + ".png";
      m["message_type"] = "image";
    }
    control.Post("/_standin/inject-message", m.dump(), "application/json");
    // Two messages a poll or so, as a busy conversation has them.
    if (i % 25 == 0)
      (void)QTest::qWaitFor(
          [&] {
            return arrived() >= start_entries + static_cast<std::size_t>(i) && app->messages_box->rows_waiting() == 0;
          },
          20000);
    if (i % 1000 == 0) {
      const double cpu = cpu_ms();
      std::printf("%8d %10.1f %14.3f %16.1f\n", i, rss_mib(), (cpu - cpu_mark) / 1000.0,
                  (deadline.elapsed() - wall_mark) / 1000.0);
      std::fflush(stdout);
      cpu_mark = cpu;
      wall_mark = deadline.elapsed();
    }
  }

  std::printf("%8s %10s %14s %14s %12s %12s\n", "reload", "RSS MiB", "CPU ms", "wall ms", "heap MiB",
              "free MiB");
  QTest::qWait(300);
  {
    const auto [used, held] = heap_mib();
    std::printf("%8s %10.1f %14s %14s %12.1f %12.1f\n", "before", rss_mib(), "", "", used, held);
  }
  for (int r = 1; r <= 10 && deadline.elapsed() < limit_ms; ++r) {
    const std::uint64_t shown = app->_reload_shown_gen;
    const double cpu = cpu_ms();
    QElapsedTimer t;
    t.start();
    app->_load_all_messages();
    (void)QTest::qWaitFor([&] { return app->_reload_shown_gen > shown; }, 60000);
    QTest::qWait(300);  // the pins that follow a reload
    const auto [used, held] = heap_mib();
    std::printf("%8d %10.1f %14.1f %14lld %12.1f %12.1f\n", r, rss_mib(), cpu_ms() - cpu,
                static_cast<long long>(t.elapsed()), used, held);
    std::fflush(stdout);
  }
  std::printf("rows on screen: %zu of %zu messages\n", rows(), arrived());
#ifdef __GLIBC__
  if (const QByteArray path = qgetenv("SOAK_MALLOC_INFO"); !path.isEmpty()) {
    if (FILE* f = std::fopen(path.constData(), "w")) {
      malloc_info(0, f);
      std::fclose(f);
    }
  }
#endif
  standin.kill();
  standin.waitForFinished();
  std::fflush(stdout);
  std::_Exit(0);
}
