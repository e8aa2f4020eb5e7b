// The conversation on the UI thread, through the main window's render path (offscreen Qt):
// - a full reload that draws N new messages, and one that draws the same N again (rows reused);
//   the time includes the layout and the first paint;
// - the cost of one new message at the end of N rows on screen (the median of 9 in a row per run,
//   from a while after the reload);
// - resident memory per 1,000 messages shown, and what a redrawing reload leaves behind.
//   build/bench/bench_render [runs]; bench_render N append [rows]: 5,000 rows (or rows), then N new
//   messages, and the time per new message
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QStackedWidget>

#include "ui/chat/chat_ui.h"
#include "ui/customer_chat.h"
#include "core/config.h"

namespace {

std::vector<Json> conversation(int n, const std::string& tag, int first_id = 1) {
  std::vector<Json> out;
  out.reserve(static_cast<std::size_t>(n));
  const char* senders[] = {"customer", "ai", "customer", "expert", "support", "ai"};
  for (int i = first_id; i < first_id + n; ++i) {
    Json m = {{"id", i}, {"sender", senders[i % 6]}, {"created_at", "2024-03-05T14:07:00+04:00"}};
    if (i % 5 == 0) {
      m["body"] = "Oria: A longer answer about VAT returns that wraps over several lines in the bubble,\n"
                  "with a second paragraph on e-invoicing deadlines and the penalties for late filing.\n"
                  "And a third line. " + tag;
    } else if (i % 7 == 0) {
      m["body"] = "first line\nsecond line " + tag;
    } else {
      m["body"] = "Message number " + std::to_string(i) + " " + tag;
    }
    out.push_back(std::move(m));
  }
  return out;
}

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

CustomerChatApp* make_window() {
  AppServices s;
  // Never contacted: the benchmark drives the show step directly.
  s.crm = std::make_shared<crm::CustomerCrmClient>("http://127.0.0.1:9", 1);
  s.restore_saved_login = false;
  auto* app = new CustomerChatApp(s);
  app->show();
  app->login_frame->hide();
  app->_screens->setCurrentWidget(app->chat_frame);
  return app;
}

// The show step of one full reload, then the layout and paint it causes.
double reload_ms(CustomerChatApp* w, const std::vector<Json>& messages) {
  // Read as the reload worker reads it, on a thread of its own; the UI thread's share is timed.
  conversation_data::Batch batch;
  std::thread([&] { batch = conversation_data::read_batch(messages); }).join();
  QElapsedTimer t;
  t.start();
  w->_reloads_outstanding = 1;
  w->_show_reloaded(++w->_reload_started_gen, batch);
  w->_finish_render();  // a long batch goes on in slices: all of it counts here
  QCoreApplication::sendPostedEvents();
  w->repaint();
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// Runs the event loop for ms milliseconds: timers due meanwhile fire.
void idle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  CustomerChatApp* w = make_window();
  settle();
  if (argc > 2 && std::string(argv[2]) == "append") {
    // For a profiler: 5,000 rows, then `runs` new messages one by one.
    const int base = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5000;
    reload_ms(w, conversation(base, "base"));
    settle();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < runs; ++i) {
      w->_apply_synced(conversation(1, "new", base + 1 + i));
      QCoreApplication::sendPostedEvents();
      w->repaint();
    }
    std::printf("%d new messages after %d rows: %.1f us each\n", runs, base,
                static_cast<double>(t.nsecsElapsed()) / 1e3 / runs);
    std::fflush(stdout);
    std::_Exit(0);
  }

  std::printf("%8s %14s %14s %14s %14s %14s\n", "messages", "new draw ms", "us/message", "redraw ms",
              "new msg us", "MiB/1000");
  int tag = 0;
  for (int n : {100, 1000, 5000}) {
    std::vector<double> fresh, again, one;
    double mib_per_1000 = 0;
    for (int r = 0; r < runs; ++r) {
      reload_ms(w, {});  // an empty list: what follows builds every row anew
      settle();
      malloc_trim(0);  // freed rows of the last round go back, so the growth below is this draw's
      const double before = rss_mib();
      const auto messages = conversation(n, "#" + std::to_string(++tag));
      fresh.push_back(reload_ms(w, messages));
      settle();
      mib_per_1000 = std::max(0.0, rss_mib() - before) * 1000.0 / n;
      again.push_back(reload_ms(w, messages));
      settle();
      // New messages at the end, one at a time, as a sync draws each: render, pin, layout and
      // paint. Measured once the reload's own late work is done (its later pins, the heap trim
      // on a worker, which holds the allocator's lock for a while): a message arrives seconds
      // after a reload, never within its first milliseconds.
      idle(400);
      for (int k = 0; k < 9; ++k) {
        const auto next = conversation(1, "new", n + 1 + k);
        QElapsedTimer t;
        t.start();
        w->_apply_synced(next);
        QCoreApplication::sendPostedEvents();
        w->repaint();
        one.push_back(static_cast<double>(t.nsecsElapsed()) / 1e3);
        settle();
      }
    }
    const double f = median(fresh);
    std::printf("%8d %14.1f %14.1f %14.1f %14.1f %14.2f\n", n, f, f * 1000.0 / n, median(again), median(one),
                mib_per_1000);
    std::fflush(stdout);
  }

  // Memory across full reloads that draw the same conversation again.
  const auto same = conversation(2500, "soak");
  reload_ms(w, same);
  settle();
  const double first = rss_mib();
  double last = first;
  for (int i = 0; i < 10; ++i) {
    reload_ms(w, same);
    settle();
    last = rss_mib();
  }
  std::printf("2500 messages: RSS after the first draw %.1f MiB, after 10 more full reloads %.1f MiB (%+.1f)\n",
              first, last, last - first);
  std::fflush(stdout);
  std::_Exit(0);
}
