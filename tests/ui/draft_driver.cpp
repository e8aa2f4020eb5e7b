// The real window in a process of its own, for the draft tests: signs in (CRM_BASE_URL) with the
// local store in the user-data folder (APPDATA), then
//   type  types a sentence, says "typed" once its draft has been written, and goes on typing one
//         key at a time until it is killed;
//   read  prints what the entry holds once the draft has come back, and ends;
//   send  sends "Is my VAT return due?" once the conversation is drawn, says "sending", and waits
//         (the test's server holds the answer) until it is killed.
#include <cstdio>
#include <memory>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "core/config.h"
#include "crm/http.h"
#include "session/local_store.h"
#include "support/end_process.h"
#include "ui/customer_chat.h"

int main(int argc, char** argv) {
  const std::string mode = argc < 2 ? std::string() : std::string(argv[1]);
  if (mode != "type" && mode != "read" && mode != "send") {
    std::fprintf(stderr, "usage: draft_driver type|read|send\n");
    return 2;
  }
  const bool typing = mode == "type";
  config::load_settings();
  http::global_init();
  QApplication app(argc, argv);
  auto store = std::make_shared<LocalStore>(local_store::default_file());
  AppServices services;
  services.store = store;
  services.restore_saved_login = false;
  auto* window = new CustomerChatApp(services);
  window->show();
  window->ensure_chat_screen();
  window->login_entry->setText(QStringLiteral("AB-1"));
  window->_do_login();
  if (!QTest::qWaitFor([&] { return window->_session->signed_in(); }, 20000)) {
    std::fprintf(stderr, "not signed in\n");
    return test_support::end_process(3);
  }
  if (mode == "send") {
    // After the first reload, so the send knows the conversation it follows.
    if (!QTest::qWaitFor([&] { return !window->_conversation()->entries().empty(); }, 20000)) {
      std::fprintf(stderr, "no conversation\n");
      return test_support::end_process(3);
    }
    window->msg_entry->setText(QStringLiteral("Is my VAT return due?"));
    window->_send_text();
    std::printf("sending\n");
    std::fflush(stdout);
    return QApplication::exec();
  }
  if (!typing) {
    (void)QTest::qWaitFor([&] { return !window->msg_entry->text().isEmpty(); }, 5000);
    std::printf("%s\n", window->msg_entry->text().toStdString().c_str());
    std::fflush(stdout);
    // Ends here, as the test programs do: under Wine a process that used sockets may otherwise
    // never leave its exit.
    return test_support::end_process(0);
  }
  QTest::keyClicks(window->msg_entry, QStringLiteral("half a sentence typed"));
  // Past the pause that saves it, and through the store's queue.
  QTest::qWait(700);
  store->flush();
  std::printf("typed\n");
  std::fflush(stdout);
  QTimer more;
  QObject::connect(&more, &QTimer::timeout, window,
                   [window] { QTest::keyClicks(window->msg_entry, QStringLiteral("x")); });
  more.start(30);
  return QApplication::exec();
}
