// Find in the conversation over 5,000 messages on screen (a third of them Markdown replies):
// the first search (which shapes the replies' documents), a search again, and a step to the next
// match. build/bench/bench_find
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>
#include <string>

#include "ui/chat/chat_ui.h"
#include "ui/chat/find_bar.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int n = argc > 1 ? std::atoi(argv[1]) : 5000;
  QWidget host;
  host.resize(420, 700);
  auto* layout = new QVBoxLayout(&host);
  auto* list = new chat_ui::ChatList(&host);
  layout->addWidget(list);
  auto* entry = new QLineEdit(&host);
  layout->addWidget(entry);
  auto* bar = chat_ui::FindBar::install(list, entry);
  host.show();
  for (int i = 0; i < n; ++i) {
    chat_ui::BubbleArgs args;
    args.auto_scroll = false;
    if (i % 3 == 0) {
      args.body = "1. Open **Taxes**\n2. Choose *VAT return* for period " + std::to_string(i) + "\n\nThen `Submit`.";
      args.markdown = true;
      args.sender_label = "Oria";
    } else {
      args.body = "Message number " + std::to_string(i) + " about the invoice";
      args.outgoing = i % 3 == 1;
    }
    chat_ui::append_chat_bubble(list, args);
  }
  chat_ui::pin_chat_bottom_spacer(list);
  QCoreApplication::processEvents();
  bar->open();
  auto* field = bar->findChild<QLineEdit*>(QStringLiteral("find_field"));
  auto time_search = [&](const QString& text) {
    field->setText(text);
    QElapsedTimer t;
    t.start();
    QTest::keyClick(field, Qt::Key_Return);  // runs the search at once instead of after the pause
    return t.nsecsElapsed() / 1e6;
  };
  const double first = time_search(QStringLiteral("vat return"));
  const int matches = bar->match_count();
  const double again = time_search(QStringLiteral("invoice"));
  QElapsedTimer t;
  t.start();
  bar->find_next();
  const double step = t.nsecsElapsed() / 1e6;
  const double rare = time_search(QStringLiteral("period 4998"));
  std::printf("%d messages: first search %.1f ms (%d matches), again %.1f ms, next %.2f ms, rare %.1f ms\n", n,
              first, matches, again, step, rare);
  return 0;
}
