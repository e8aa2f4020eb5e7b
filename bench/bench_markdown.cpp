// The cost of formatted replies: one Markdown answer read into its document, the syntax check that
// keeps plain messages off that path, and 1,000 messages drawn into a shown chat list, a third of
// them Markdown replies: drawn for the first time (with Markdown off, for comparison), and again
// as a full reload draws them.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QVBoxLayout>
#include <string>

#include "ui/chat/chat_ui.h"
#include "ui/chat/markdown_view.h"
#include <QTextDocument>

namespace {

QString answer(int i) {
  return QStringLiteral(
             "UAE VAT is charged at the standard rate of 5%. Registration is mandatory once "
             "taxable supplies pass **AED 375,000** a year. To prepare return %1:\n\n"
             "1. Open **Taxes → VAT Return**.\n"
             "2. Check each item's code (`SR` for standard-rated).\n"
             "3. Press *Submit*.")
      .arg(i);
}

void BM_DocumentRead(benchmark::State& state) {
  int i = 1000000;
  for (auto _ : state) delete markdown_view::make_document(answer(i++), 13, "#53BDEB", "#111B21");
}
BENCHMARK(BM_DocumentRead)->Unit(benchmark::kMicrosecond);

void BM_SyntaxCheckPlain(benchmark::State& state) {
  const QString text = QStringLiteral(
      "A longer answer about VAT returns that wraps over several lines in the bubble, with a "
      "second sentence and a link https://velto.example/help/vat-returns to read.");
  for (auto _ : state) benchmark::DoNotOptimize(markdown_view::has_markdown(text));
}
BENCHMARK(BM_SyntaxCheckPlain)->Unit(benchmark::kNanosecond);

void BM_DrawRepliesWithMarkdown(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // 1: every round draws texts never seen before (a first draw); 0: the same texts again (a reload).
  const bool fresh = state.range(1) != 0;
  // 0: the same messages with Markdown off, for comparison.
  const bool markdown = state.range(2) != 0;
  int round = 0;
  QWidget window;
  window.resize(420, 720);
  auto* layout = new QVBoxLayout(&window);
  auto* list = new chat_ui::ChatList(&window);
  layout->addWidget(list);
  chat_ui::bind_chat_autoscroll(list);
  window.show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    chat_ui::reset_chat_scroll(list);
    list->clear_rows();
    for (int i = 0; i < n; ++i) {
      chat_ui::BubbleArgs a;
      a.outgoing = i % 2 == 0;
      a.markdown = markdown && !a.outgoing;
      a.sender_label = a.outgoing ? std::nullopt : std::optional<std::string>("Oria");
      a.created_at = "2024-03-05T14:07:00Z";
      a.auto_scroll = false;
      // A full reload draws the same texts again: after the first round they come from the cache.
      const int tag = fresh ? round * n + i : i;
      a.body = i % 3 == 1 ? answer(tag).toStdString() : "Message number " + std::to_string(tag);
      chat_ui::append_chat_bubble(list, a);
    }
    chat_ui::scroll_chat_to_bottom(list);
    QCoreApplication::processEvents();
    ++round;
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DrawRepliesWithMarkdown)
    ->Args({1000, 0, 1})
    ->Args({1000, 1, 1})
    ->Args({1000, 1, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
