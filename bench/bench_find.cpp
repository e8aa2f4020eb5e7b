// Find in the conversation over 5,000 messages (a third of them Markdown replies): the first
// search, a search again, a step to the next match and a rare word. Twice: on a bare chat list
// holding every row (the rows' own text: the first search reads the replies' documents), and in
// the window, which searches its conversation as data (rows kept for the newest 1,500 only). The
// first search runs 400 ms after the bar opens, as after typing a word.
// build/bench/bench_find [messages]
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>
#include <string>

#include <QStackedWidget>

#include "ui/chat/chat_ui.h"
#include "ui/chat/find_bar.h"
#include "ui/customer_chat.h"

namespace {

std::string body(int i) {
  return i % 3 == 0 ? "1. Open **Taxes**\n2. Choose *VAT return* for period " + std::to_string(i) + "\n\nThen `Submit`."
                    : "Message number " + std::to_string(i) + " about the invoice";
}

void run(const char* what, chat_ui::FindBar* bar, int n) {
  bar->open();
  auto* field = bar->findChild<QLineEdit*>(QStringLiteral("find_field"));
  // The first search comes once a word is typed: the event loop runs meanwhile.
  QElapsedTimer typing;
  typing.start();
  while (typing.elapsed() < 400) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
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
  std::printf("%s, %d messages: first search %.1f ms (%d matches), again %.1f ms, next %.2f ms, rare %.1f ms\n",
              what, n, first, matches, again, step, rare);
  std::fflush(stdout);
}

}  // namespace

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
    args.body = body(i);
    if (i % 3 == 0) {
      args.markdown = true;
      args.sender_label = "Oria";
    } else {
      args.outgoing = i % 3 == 1;
    }
    chat_ui::append_chat_bubble(list, args);
  }
  chat_ui::pin_chat_bottom_spacer(list);
  QCoreApplication::processEvents();
  run("chat list", bar, n);

  AppServices services;
  services.crm = std::make_shared<crm::CustomerCrmClient>("http://127.0.0.1:9", 1);  // never contacted
  services.restore_saved_login = false;
  CustomerChatApp window(services);
  window.show();
  window.login_frame->hide();
  window._screens->setCurrentWidget(window.chat_frame);
  std::vector<Json> messages;
  for (int i = 0; i < n; ++i)
    messages.push_back({{"id", i + 1}, {"sender", i % 3 == 0 ? "ai" : i % 3 == 1 ? "customer" : "support"},
                        {"body", body(i)}, {"created_at", "2024-03-05T14:07:00Z"}});
  window._reloads_outstanding = 1;
  window._show_reloaded(++window._reload_started_gen, messages);
  window._finish_render();
  while (window.messages_box->rows_waiting() > 0) QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  run("window", window.findChild<chat_ui::FindBar*>(QStringLiteral("find_bar")), n);
  std::_Exit(0);
}
