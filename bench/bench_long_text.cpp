// The UI thread's time for one huge message: drawn into a shown chat list and laid out (the row
// near the view is measured), and its whole text opened in the viewer. Each iteration is one
// message; the time per iteration is what the window waits for.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWidget>
#include <string>

#include "ui/chat/chat_row.h"
#include "ui/chat/chat_ui.h"
#include "ui/chat/long_text.h"

namespace {

constexpr std::size_t TWO_MB = 2u << 20;

std::string body(int kind) {
  std::string s;
  s.reserve(TWO_MB + 64);
  switch (kind) {
    case 0:  // a base64 blob
      while (s.size() < TWO_MB) s += "QmFzZTY0IGJsb2Igd2l0aG91dCBhbnkgYnJlYWtz";
      break;
    case 1:  // prose
      while (s.size() < TWO_MB) s += "The VAT return for the quarter is due soon. ";
      break;
    case 2:  // Markdown with a long code run
      s = "**Result:** `";
      while (s.size() < TWO_MB) s += "0123456789abcdef";
      s += "`";
      break;
    default:  // a link that never ends
      s = "see https://velto.example/";
      while (s.size() < TWO_MB) s += "segment";
      break;
  }
  return s;
}

struct Host {
  Host() {
    window.resize(420, 720);
    auto* layout = new QVBoxLayout(&window);
    list = new chat_ui::ChatList(&window);
    layout->addWidget(list);
    chat_ui::bind_chat_autoscroll(list);
    window.show();
    QCoreApplication::processEvents();
  }
  QWidget window;
  chat_ui::ChatList* list;
};

void BM_DrawHugeMessage(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::string text = body(kind);
  Host host;
  for (auto _ : state) {
    chat_ui::reset_chat_scroll(host.list);
    host.list->clear_rows();
    chat_ui::BubbleArgs a;
    a.body = text;
    a.markdown = true;
    a.sender_label = "Oria";
    a.created_at = "2024-03-05T14:07:00Z";
    chat_ui::append_chat_bubble(host.list, a);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Painted once, as the window would.
    host.window.grab();
  }
}
BENCHMARK(BM_DrawHugeMessage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_OpenWholeText(benchmark::State& state) {
  const QString text = QString::fromStdString(body(static_cast<int>(state.range(0))));
  QWidget parent;
  for (auto _ : state) {
    QWidget* viewer = long_text::show_full_text(&parent, text);
    QCoreApplication::processEvents();
    viewer->grab();
    state.PauseTiming();
    delete viewer;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenWholeText)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
