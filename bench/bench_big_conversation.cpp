// One answer of N messages drawn into a shown chat list, as a full reload does: the whole batch is
// handed over in one go and the event loop runs until every row is made. Reported: the longest
// time the event loop went without getting round to a 1 ms timer (how long input would wait), the
// time until all rows are made, and the process's resident memory afterwards.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <string>

#include "ui/chat/chat_ui.h"

namespace {

double rss_mib() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

chat_ui::BubbleArgs message(int i) {
  chat_ui::BubbleArgs a;
  a.outgoing = i % 3 == 0;
  if (!a.outgoing) a.sender_label = "Oria";
  a.markdown = !a.outgoing;
  a.created_at = "2024-03-05T14:07:00Z";
  a.auto_scroll = false;
  a.body = i % 5 == 0 ? "A longer answer about VAT returns that wraps over several lines in the bubble, with a "
                        "second sentence to read."
                      : "Message number " + std::to_string(i);
  return a;
}

void BM_DrawOneHugeAnswer(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    QWidget window;
    window.resize(420, 720);
    auto* layout = new QVBoxLayout(&window);
    auto* list = new chat_ui::ChatList(&window);
    layout->addWidget(list);
    chat_ui::bind_chat_autoscroll(list);
    window.show();
    QCoreApplication::processEvents();
    const double before = rss_mib();

    QElapsedTimer since_tick, total;
    qint64 longest = 0;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      longest = std::max(longest, since_tick.elapsed());
      since_tick.restart();
    });
    probe.start();
    total.start();
    since_tick.start();
    // The render step's loop, then its one scroll request.
    for (int i = 0; i < n; ++i) chat_ui::append_chat_bubble(list, message(i));
    chat_ui::scroll_chat_to_bottom(list);
    // The batch handed over: the caller's own loop, part of the first wait.
    state.counters["hand_over_ms"] = static_cast<double>(total.elapsed());
    while (list->rows_waiting() > 0) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    longest = std::max(longest, since_tick.elapsed());
    state.counters["longest_wait_ms"] = static_cast<double>(longest);
    state.counters["all_drawn_s"] = total.elapsed() / 1000.0;
    state.counters["rss_mib"] = rss_mib();
    state.counters["rss_growth_mib"] = rss_mib() - before;
  }
}
BENCHMARK(BM_DrawOneHugeAnswer)->Arg(20'000)->Arg(200'000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
