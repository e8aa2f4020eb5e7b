// The longest UI-thread stall during 10 poll ticks against a server that accepts connections and
// never answers. A 5 ms heartbeat timer on the UI thread records the gaps between its firings;
// anything beyond the period is time the UI thread could not serve events. Prints figures.
//   build/bench/bench_poll_stall [ticks] [crm_timeout_seconds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "ui/customer_chat.h"
#include "core/config.h"
#include "crm/http.h"
#include "support/scripted_dialogs.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  http::global_init();
  QApplication qapp(argc, argv);
  const int ticks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int timeout_s = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;

  // Accepts every connection, keeps it open, never reads or writes.
  QTcpServer silent;
  if (!silent.listen(QHostAddress::LocalHost, 0)) {
    std::fprintf(stderr, "could not listen on 127.0.0.1\n");
    return 1;
  }
  std::vector<QTcpSocket*> held;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = silent.nextPendingConnection()) held.push_back(s);
  });
  const std::string base_url = "http://127.0.0.1:" + std::to_string(silent.serverPort());

  config::Settings settings;
  settings.CRM_BASE_URL = base_url;
  settings.CRM_TIMEOUT = timeout_s;
  settings.CRM_POLL_SECONDS = 0.05;
  config::set_settings(settings);

  AppServices services;
  services.crm = std::make_shared<crm::CustomerCrmClient>(base_url, timeout_s);
  services.dialogs = std::make_shared<ScriptedDialogs>();
  services.opener = std::make_shared<RecordingUrlOpener>();
  services.restore_saved_login = false;
  CustomerChatApp app(services);
  // The chat screen, as after a sign-in, so the mode line and the chat list are on screen.
  if (app._screens && app.chat_frame) app._screens->setCurrentWidget(app.chat_frame);
  app.show();

  constexpr int PERIOD_MS = 5;
  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.nsecsElapsed();
  double worst_ms = 0;
  std::vector<double> gaps;
  QTimer heartbeat;
  heartbeat.setTimerType(Qt::PreciseTimer);
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    const double gap = static_cast<double>(now - last) / 1e6;
    last = now;
    gaps.push_back(gap);
    worst_ms = std::max(worst_ms, gap - PERIOD_MS);
  });
  heartbeat.start(PERIOD_MS);

  const auto started = std::chrono::steady_clock::now();
  app._poll().start();
  while (app._version_check->ticks() < ticks)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  const double total_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  heartbeat.stop();

  std::sort(gaps.begin(), gaps.end());
  const double p99 = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100] - PERIOD_MS;
  std::printf("poll ticks: %d against a silent server (CRM_TIMEOUT %d s), %.1f s in all\n", ticks,
              timeout_s, total_s);
  std::printf("connections accepted and left unanswered: %zu\n", held.size());
  std::printf("heartbeats: %zu, longest UI-thread stall: %.2f ms, 99th percentile: %.2f ms\n",
              gaps.size(), std::max(0.0, worst_ms), std::max(0.0, p99));
  std::printf("goal: no stall above 50 ms -> %s\n", worst_ms <= 50 ? "met" : "NOT met");
  std::fflush(stdout);
  std::_Exit(0);  // workers may still be waiting on the silent server
}
