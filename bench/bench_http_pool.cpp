// What the handle pool and the shared DNS/TLS cache save: 100 sequential requests, each from its
// own short-lived thread (the shape of the client's workers), to a local HTTPS server. Prints new
// connections, TLS handshakes and time, without and with reuse.
#include <chrono>
#include <cstdio>
#include <thread>

#include "crm/http.h"
#include "unit/crm/test_server.h"
#include "unit/crm/test_tls.h"

namespace {

constexpr int REQUESTS = 100;

void run(const char* label, bool reuse, const std::string& url) {
  http::set_connection_reuse_for_benchmarks(reuse);
  http::Request req;
  req.url = url;
  req.timeout_seconds = 10;
  if (reuse) http::perform(req);  // the first worker opens the connection the others reuse
  const http::Stats before = http::stats();
  int failures = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < REQUESTS; ++i) {
    std::thread([&] {
      try {
        if (http::perform(req).status != 200) ++failures;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "request failed: %s\n", e.what());
        ++failures;
      }
    }).join();
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const http::Stats after = http::stats();
  std::printf("%-22s requests %3llu  new connections %3llu  TLS handshakes %3llu  total %8.1f ms  "
              "per request %6.2f ms  failures %d\n",
              label, static_cast<unsigned long long>(after.requests - before.requests),
              static_cast<unsigned long long>(after.new_connections - before.new_connections),
              static_cast<unsigned long long>(after.tls_handshakes - before.tls_handshakes), ms,
              ms / REQUESTS, failures);
}

}  // namespace

int main() {
  http::global_init();
  crm_test::TestPki pki;
  http::set_ca_file_for_tests(pki.ca_file);
  crm_test::TestServer server(pki.cert_file, pki.key_file);
  server.set_keep_alive(true);
  server.on("/api/customer-desktop/usage", 200, R"({"ok":true,"usage":{"ai_remaining":5}})");
  const std::string url = server.base_url("https") + "/api/customer-desktop/usage";
  run("fresh handle, no share", false, url);
  run("pool + shared cache", true, url);
  return 0;
}
