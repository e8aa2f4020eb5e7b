// One full reload whose answer holds N messages, through the window's own path: the reload worker
// fetches the answer from a server on 127.0.0.1, and the window shows it. A 1 ms timer on the UI
// thread records the longest time the event loop went without getting round to it (how long input
// would wait) from the start of the reload until every row is made.
//   build/bench/bench_big_reload [messages]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QStackedWidget>
#include <QTimer>

#include "core/config.h"
#include "core/platform.h"
#include "crm/http.h"
#include "ui/chat/chat_ui.h"
#include "ui/customer_chat.h"
#include "ui/flows_server.h"

namespace {

Json conversation(int n) {
  Json list = Json::array();
  const char* senders[] = {"customer", "ai", "customer", "expert", "support", "ai"};
  for (int i = 1; i <= n; ++i) {
    Json m = {{"id", i}, {"sender", senders[i % 6]}, {"created_at", "2024-03-05T14:07:00+04:00"}};
    m["body"] = i % 5 == 0 ? "Oria: A longer answer about **VAT returns** that wraps over several lines in the "
                             "bubble, with a second sentence to read."
                           : "Message number " + std::to_string(i);
    list.push_back(std::move(m));
  }
  return list;
}

double rss_mib() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  platform::tune_heap();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  http::global_init();
  QApplication qapp(argc, argv);
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200'000;

  FlowServer server;
  server.set("messages", 200, {{"ok", true}, {"chat_mode", "ai"}, {"messages", conversation(n)}});
  config::Settings settings;
  settings.CRM_BASE_URL = server.base_url();
  settings.CRM_TIMEOUT = 60;
  settings.CRM_POLL_SECONDS = 3600;
  config::set_settings(settings);
  auto client = std::make_shared<crm::CustomerCrmClient>(server.base_url(), 60);
  AppServices services;
  services.crm = client;
  services.restore_saved_login = false;
  CustomerChatApp app(services);
  server.set("auth", 200,
             {{"ok", true}, {"token", "tok"}, {"customer", {{"id", 1}, {"name", "Dana"}}},
              {"usage", {{"package_name", "Gold"}, {"ai_remaining", 10}, {"human_remaining", 2}}}});
  client->auth("AB-1");
  if (!app._session->signed_in()) app._start_session();
  app.show();
  app.login_frame->hide();
  app._screens->setCurrentWidget(app.chat_frame);
  QCoreApplication::processEvents();

  const double before = rss_mib();
  QElapsedTimer since_tick, total;
  qint64 longest = 0;
  QTimer probe;
  probe.setInterval(1);
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    // The fetch and its parse are the worker's: whatever holds this timer up is the UI thread's.
    longest = std::max(longest, since_tick.elapsed());
    since_tick.restart();
  });
  total.start();
  app._load_all_messages();
  probe.start();
  since_tick.start();
  const auto done = [&] {
    return app._reloads_outstanding == 0 && !app._render_job && app.messages_box->rows_waiting() == 0 &&
           app._conversation()->entries().size() >= static_cast<std::size_t>(n);
  };
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  QCoreApplication::processEvents();
  longest = std::max(longest, since_tick.elapsed());
  std::printf("%d messages in one reload: longest UI-thread stall %lld ms, all shown after %.2f s, "
              "%zu rows drawn, RSS %.0f MiB (+%.0f)\n",
              n, static_cast<long long>(longest), total.elapsed() / 1000.0, app.messages_box->rows().size(),
              rss_mib(), rss_mib() - before);
  std::printf("goal: no stall above 50 ms -> %s\n", longest <= 50 ? "met" : "NOT met");
  std::fflush(stdout);
  std::_Exit(0);
}
