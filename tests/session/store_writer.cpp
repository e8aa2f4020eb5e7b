// A second client process on the same store: writes batches of messages for one customer, one
// flushed batch at a time, and says "ready" once the first is in. With a batch count it ends after
// that many; without one it writes until it is killed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QCoreApplication>

#include "session/local_store.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: store_writer FILE CUSTOMER [BATCHES]\n");
    return 2;
  }
  QCoreApplication app(argc, argv);
  LocalStore store(argv[1]);
  const std::int64_t customer = std::atoll(argv[2]);
  const long batches = argc > 3 ? std::atol(argv[3]) : -1;
  std::int64_t id = 1;
  for (long b = 0; batches < 0 || b < batches; ++b) {
    std::vector<Json> messages;
    for (int i = 0; i < 50; ++i, ++id) {
      messages.push_back(Json{{"id", id},
                              {"sender", "customer"},
                              {"body", "message " + std::to_string(id) + std::string(200, 'x')}});
    }
    store.save_messages(customer, std::move(messages));
    // Drafts and notes too, so a kill can land in any kind of write.
    store.save_draft(customer, "draft " + std::to_string(b), {});
    store.flush();
    if (b == 0) {
      std::printf("ready\n");
      std::fflush(stdout);
    }
  }
  return store.mode() == local_store::Mode::Disk ? 0 : 3;
}
