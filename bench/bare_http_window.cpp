// The floor for any client that must hear from its server before its first window: the bare Qt
// window of bare_qt_window.cpp, plus a worker started first thing that loads libcurl the way the
// client does (opened on first use, set up, one GET to CRM_BASE_URL), with the window shown only
// once the answer is in or a second has passed. Linux only (libcurl is opened by name).
#include <curl/curl.h>
#include <dlfcn.h>

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "bare_window.h"

namespace {

struct Answer {
  std::mutex lock;
  std::condition_variable ready;
  bool done = false;
};

void ask_server(Answer& answer, std::string url) {
  if (void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL)) {
    auto global_init = reinterpret_cast<CURLcode (*)(long)>(::dlsym(lib, "curl_global_init"));
    auto easy_init = reinterpret_cast<CURL* (*)()>(::dlsym(lib, "curl_easy_init"));
    auto setopt = reinterpret_cast<CURLcode (*)(CURL*, CURLoption, ...)>(::dlsym(lib, "curl_easy_setopt"));
    auto perform = reinterpret_cast<CURLcode (*)(CURL*)>(::dlsym(lib, "curl_easy_perform"));
    if (global_init && easy_init && setopt && perform && global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {
      if (CURL* easy = easy_init()) {
        setopt(easy, CURLOPT_URL, url.c_str());
        setopt(easy, CURLOPT_TIMEOUT_MS, 1000L);
        setopt(easy, CURLOPT_NOSIGNAL, 1L);
        perform(easy);
      }
    }
  }
  std::lock_guard hold(answer.lock);
  answer.done = true;
  answer.ready.notify_all();
}

}  // namespace

int main(int argc, char** argv) {
  auto* answer = new Answer;  // the worker may outlive a window closed early
  const char* base = std::getenv("CRM_BASE_URL");
  std::thread(ask_server, std::ref(*answer), std::string(base ? base : "http://127.0.0.1:9") + "/").detach();

  QApplication app(argc, argv);
  QWidget window;
  build_bare_window(window);
  {
    std::unique_lock hold(answer->lock);
    answer->ready.wait_for(hold, std::chrono::seconds(1), [&] { return answer->done; });
  }
  window.show();
  MapTrace trace;
  if (std::getenv("VELTO_STARTUP_TRACE")) window.windowHandle()->installEventFilter(&trace);
  return QApplication::exec();
}
