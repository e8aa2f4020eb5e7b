#pragma once
// Servers on 127.0.0.1 that stand in for the call relay in tests. They live on the test's thread
// and run while the test waits (QTest::qWaitFor).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include "core/json_util.h"

// Built with ThreadSanitizer. Libraries that are not (OpenSSL, PortAudio, ALSA, PulseAudio) make
// it report their own lock-free code, so the tests that load them skip under it.
#if defined(__SANITIZE_THREAD__)
#define VELTO_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELTO_UNDER_TSAN 1
#endif
#endif

inline constexpr const char* TEST_TOKEN = "SECRET-TOKEN-5f3a";

// On Windows a process's first QWebSocket loads the TLS backend and reads the system's root
// certificates (seconds under Wine), even for ws://. Done once here, before a test's timed waits,
// so that those measure the call and not that. Elsewhere it costs nothing worth noting.
void warm_up_sockets();

// A WebSocket relay scripted per test: on_connect runs for each new client. Like a real-time relay it
// sends each frame at once (TCP_NODELAY), never held back until the client acknowledges the last.
class TestRelay {
 public:
  TestRelay();
  ~TestRelay();

  std::string url() const;
  std::function<void(QWebSocket*)> on_connect;

  int connections() const { return connections_; }
  int open_connections() const;
  QWebSocket* last() const { return clients_.isEmpty() ? nullptr : clients_.last(); }
  const std::vector<QByteArray>& binary() const { return binary_; }
  QUrl last_request_url() const { return last_url_; }
  QList<QByteArray> last_request_headers() const { return last_headers_; }
  std::vector<QWebSocketProtocol::CloseCode> close_codes() const { return close_codes_; }

  static void send(QWebSocket* client, const Json& message);
  static QByteArray pcm_frame(std::size_t samples, std::int16_t value);

 private:
  QTcpServer tcp_;  // declared first: the sockets it accepted go after the WebSocket server is gone
  QWebSocketServer server_;
  QList<QWebSocket*> clients_;
  int connections_ = 0;
  std::vector<QByteArray> binary_;
  std::vector<QWebSocketProtocol::CloseCode> close_codes_;
  QUrl last_url_;
  QList<QByteArray> last_headers_;
};

// A TCP server that speaks just enough HTTP to accept (or refuse) the WebSocket upgrade and then
// never reads again: no pong ever comes back.
class SilentRelay {
 public:
  enum class Mode { accept, reject };
  explicit SilentRelay(Mode mode, QByteArray reject_reason = "Forbidden");
  std::string url() const;
  int connections() const { return connections_; }

 private:
  QTcpServer server_;
  Mode mode_;
  QByteArray reason_;
  int connections_ = 0;
};

// Collects what a session reports, from any thread.
class CallRecorder {
 public:
  std::function<void(const std::string&)> status_callback();
  std::function<void()> ended_callback();
  std::vector<std::string> statuses() const;
  int ended() const;
  // Waits (processing events) until n statuses have arrived.
  bool wait_statuses(std::size_t n, int timeout_ms = 5000) const;
  bool wait_ended(int n, int timeout_ms = 5000) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> statuses_;
  int ended_ = 0;
};
