// The show step of a full reload on the UI thread: empty the chat list, draw N messages (mixed
// senders, some multi-line), pin once; the time includes the layout and first paint. After the
// runs, the process's resident memory with the last conversation on screen is reported.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <QApplication>
#include <QStackedWidget>
#include <benchmark/benchmark.h>

#include "app/chat_ui.h"
#include "app/customer_chat.h"
#include "config.h"

namespace {

std::vector<Json> conversation(int n) {
  std::vector<Json> out;
  out.reserve(static_cast<std::size_t>(n));
  const char* senders[] = {"customer", "ai", "customer", "expert", "support", "ai"};
  for (int i = 1; i <= n; ++i) {
    Json m = {{"id", i}, {"sender", senders[i % 6]}, {"created_at", "2024-03-05T14:07:00+04:00"}};
    if (i % 5 == 0) {
      m["body"] = "Oria: A longer answer about VAT returns that wraps over several lines in the bubble,\n"
                  "with a second paragraph on e-invoicing deadlines and the penalties for late filing.\n"
                  "And a third line.";
    } else if (i % 7 == 0) {
      m["body"] = "first line\nsecond line";
    } else {
      m["body"] = "Message number " + std::to_string(i);
    }
    out.push_back(std::move(m));
  }
  return out;
}

long rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      long v = 0;
      in >> v;
      return v;
    }
    in.ignore(1 << 20, '\n');
  }
  return -1;
}

CustomerChatApp* window() {
  static CustomerChatApp* w = [] {
    AppServices s;
    // Never contacted: the benchmark drives the show step directly.
    s.crm = std::make_shared<crm::CustomerCrmClient>("http://127.0.0.1:9", 1);
    s.restore_saved_login = false;
    auto* app = new CustomerChatApp(s);
    app->show();
    app->login_frame->hide();
    app->_screens->setCurrentWidget(app->chat_frame);
    return app;
  }();
  return w;
}

void BM_FullReload(benchmark::State& state) {
  CustomerChatApp* w = window();
  const auto messages = conversation(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    w->_reloads_outstanding = 1;
    w->_show_reloaded(++w->_reload_started_gen, messages);
    // Layout and paint of the new rows belong to the reload's cost.
    QCoreApplication::sendPostedEvents();
    w->repaint();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["rss_MiB"] = static_cast<double>(rss_kib()) / 1024.0;
  state.counters["rows"] = static_cast<double>(w->messages_box->rows().size());
}
BENCHMARK(BM_FullReload)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("resident memory after the runs: %.1f MiB\n", static_cast<double>(rss_kib()) / 1024.0);
  std::fflush(stdout);
  std::_Exit(0);
}
