// Entry point: settings, version notice, main window, event loop.
#include <cstdio>
#include <cstdlib>

#include "ui/startup.h"
#include "crm/http.h"
#include "core/platform.h"
#include "core/startup_trace.h"

int main(int argc, char** argv) {
  startup_trace::mark("exec");
  platform::tune_heap();
#if defined(_WIN32)
  // Before any thread exists: the HTTP layer's one-time set-up. On Linux libcurl is loaded and set
  // up by the first request instead, on the version check's worker (crm/curl_lib.cpp).
  http::global_init();
  startup_trace::mark("curl init");
#endif
  const int status = startup::run(argc, argv);
  // Detached workers may still be using the client and the toolkit: end without running
  // destructors or joining them.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
