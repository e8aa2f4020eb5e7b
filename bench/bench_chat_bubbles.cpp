// A batch of N bubbles (mixed senders, some long and wrapped, some with links) drawn into a shown
// chat list and pinned once, as a full reload does; and one bubble added to a list that already
// holds N, to show that the cost of a new message does not grow with the conversation.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QVBoxLayout>
#include <memory>
#include <string>

#include "ui/chat/chat_ui.h"

namespace {

chat_ui::BubbleArgs message(int i) {
  chat_ui::BubbleArgs a;
  a.outgoing = i % 3 == 0;
  a.sender_label =
      a.outgoing ? std::nullopt : std::optional<std::string>(i % 2 ? "Oria" : "Expert");
  a.created_at = "2024-03-05T14:07:00Z";
  a.auto_scroll = false;
  if (i % 5 == 0)
    a.body =
        "A longer answer about VAT returns that wraps over several lines in the bubble, "
        "with a second sentence and a link https://velto.example/help/vat-returns to read.";
  else if (i % 7 == 0)
    a.body = "first line\nsecond line\nthird line";
  else
    a.body = "Message number " + std::to_string(i);
  return a;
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

void BM_DrawConversation(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Host host;
  for (auto _ : state) {
    chat_ui::reset_chat_scroll(host.list);
    host.list->clear_rows();
    for (int i = 0; i < n; ++i) chat_ui::append_chat_bubble(host.list, message(i));
    chat_ui::scroll_chat_to_bottom(host.list);
    QCoreApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DrawConversation)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_OneMoreBubble(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Host host;
  for (int i = 0; i < n; ++i) chat_ui::append_chat_bubble(host.list, message(i));
  chat_ui::scroll_chat_to_bottom(host.list);
  QCoreApplication::processEvents();
  int i = n;
  for (auto _ : state) {
    chat_ui::BubbleArgs a = message(i++);
    a.auto_scroll = true;
    chat_ui::append_chat_bubble(host.list, a);
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_OneMoreBubble)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
