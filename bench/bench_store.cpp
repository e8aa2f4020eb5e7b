// The local store's share of the UI thread, through the main window (offscreen Qt):
// - reconcile: the stored conversation of N messages on screen (a cached start), then the
//   server's copy of it arriving (one message gone, one edited, one new): the time of that
//   reload's step on the UI thread, and with its layout and paint;
// - write: the UI thread's cost of handing one received message to the store (the write itself
//   runs on the store's thread);
//   build/bench/bench_store [runs] [N]
//   build/bench/bench_store fill APPDATA_DIR N: a saved sign-in and N stored messages there, for
//   bench_startup's cached start
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include "core/config.h"
#include "session/local_store.h"
#include "ui/customer_chat.h"

namespace {

constexpr std::int64_t CUSTOMER = 41;

std::vector<Json> conversation(int n) {
  std::vector<Json> out;
  const char* senders[] = {"customer", "ai", "customer", "expert", "support", "ai"};
  for (int i = 1; i <= n; ++i) {
    std::string body =
        i % 5 == 0
            ? "A longer answer about VAT returns that wraps over several lines in the bubble, "
              "with a second sentence on e-invoicing deadlines and late-filing penalties."
            : "Message number " + std::to_string(i);
    out.push_back(Json{{"id", i},
                       {"sender", senders[i % 6]},
                       {"body", body},
                       {"created_at", "2027-01-01T20:00:00"}});
  }
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

int fill(const char* appdata, int n) {
  qputenv("APPDATA", appdata);
  const std::filesystem::path dir = std::filesystem::path(appdata) / "VeltoSupport";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "customer_session.json")
      << Json{{"identifier", ""}, {"user_id", CUSTOMER}, {"name", "Dana"}}.dump();
  LocalStore store(dir / local_store::FILE_NAME);
  store.replace_messages(CUSTOMER, conversation(n), "2027-01-01T21:24:00");
  store.flush();
  return store.mode() == local_store::Mode::Disk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc > 3 && std::strcmp(argv[1], "fill") == 0) return fill(argv[2], std::atoi(argv[3]));
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int n = argc > 2 ? std::max(10, std::atoi(argv[2])) : 1000;
  config::Settings settings;
  settings.CRM_BASE_URL = "http://127.0.0.1:9";
  settings.CRM_POLL_SECONDS = 3600;
  config::set_settings(settings);

  std::vector<double> step_ms, painted_ms, write_us;
  for (int r = 0; r < runs; ++r) {
    QTemporaryDir home;
    auto store = std::make_shared<LocalStore>(std::filesystem::path(home.path().toStdString()) /
                                              local_store::FILE_NAME);
    const std::vector<Json> cached = conversation(n);
    store->replace_messages(CUSTOMER, cached, "2027-01-01T21:24:00");
    AppServices services;
    services.store = store;
    services.restore_saved_login = false;
    CustomerChatApp window(services);
    window.show();
    window.ensure_chat_screen();
    local_store::StoredConversation stored;
    bool loaded = false;
    store->load_conversation(CUSTOMER, n, &window, [&](local_store::StoredConversation c) {
      stored = std::move(c);
      loaded = true;
    });
    if (!QTest::qWaitFor([&] { return loaded; }, 10000)) return 1;
    window._cached_customer = CUSTOMER;
    window._show_cached(CUSTOMER, stored);
    QTest::qWait(200);
    window._start_session(CUSTOMER);

    // The server's copy: the second message gone, the tenth edited, one new at the end.
    std::vector<Json> server = cached;
    server.erase(server.begin() + 1);
    server[8]["body"] = "An edited answer";
    server.push_back(Json{{"id", n + 1},
                          {"sender", "ai"},
                          {"body", "A new answer"},
                          {"created_at", "2027-01-02T08:00:00"}});
    const std::uint64_t gen = ++window._reload_started_gen;
    ++window._reloads_outstanding;
    QElapsedTimer t;
    t.start();
    window._show_reloaded(gen, server);
    step_ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    // A long list is drawn in slices from the event loop: until the last one, then its paint.
    while (window._render_job) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    painted_ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);

    std::vector<double> each;
    for (int i = 0; i < 200; ++i) {
      const std::vector<Json> one{Json{{"id", n + 2 + i},
                                       {"sender", "ai"},
                                       {"body", "Reply " + std::to_string(i)},
                                       {"created_at", "2027-01-02T08:00:00"}}};
      const conversation_data::Batch batch = conversation_data::read_batch(one);
      QElapsedTimer w;
      w.start();
      window._store_synced(batch);
      each.push_back(static_cast<double>(w.nsecsElapsed()) / 1e3);
    }
    write_us.push_back(median(each));
    store->flush();
  }
  std::printf("local store on the UI thread, medians of %d runs, %d stored messages\n", runs, n);
  std::printf("reconcile with the server's copy: %.1f ms (%.1f ms with its layout and paint)\n",
              median(step_ms), median(painted_ms));
  std::printf("one received message handed to the store: %.1f us\n", median(write_us));
  return 0;
}
