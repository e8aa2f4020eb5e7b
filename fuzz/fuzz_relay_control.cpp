// Relay text frames as the call session gets them: each input is sent as one text frame over a
// loopback WebSocket to a fresh session, followed by an "error" probe that must end the call. The
// session must never crash, hang, or put its token into a status text.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>

#include "voice/call_session.h"
#include "core/json_util.h"
#include "voice/fake_audio_device.h"

namespace {

constexpr const char* TOKEN = "tok-SECRET-6d1f";
constexpr const char* PROBE = R"({"type":"error","error":"probe-end"})";

QCoreApplication* g_app = nullptr;
QWebSocketServer* g_server = nullptr;
std::shared_ptr<FakeAudioDevice> g_audio;

struct Report {
  std::mutex lock;
  std::vector<std::string> statuses;
  std::atomic<bool> ended{false};
};

template <class Pred>
bool pump_until(Pred done, int ms) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  g_app = new QCoreApplication(*argc, *argv);
  g_server = new QWebSocketServer(QStringLiteral("fuzz-relay"), QWebSocketServer::NonSecureMode);
  if (!g_server->listen(QHostAddress::LocalHost, 0)) std::abort();
  FakeAudioDevice::Script script;
  script.period = std::chrono::microseconds(2000);
  g_audio = std::make_shared<FakeAudioDevice>(script);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string url = "ws://127.0.0.1:" + std::to_string(g_server->serverPort()) +
                          "/ws/desktop-call?call_id=1&role=customer&token=" + TOKEN;
  auto report = std::make_shared<Report>();
  AppVoiceCall::Options options;
  options.audio_factory = FakeAudioDevice::factory_for(g_audio);
  auto call = std::make_unique<AppVoiceCall>(
      url,
      [report](const std::string& text) {
        std::lock_guard g(report->lock);
        report->statuses.push_back(text);
      },
      [report] { report->ended.store(true); }, options);
  call->start();

  if (!pump_until([] { return g_server->hasPendingConnections(); }, 5000)) std::abort();
  std::unique_ptr<QWebSocket> peer(g_server->nextPendingConnection());
  peer->sendTextMessage(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
  peer->sendTextMessage(QString::fromUtf8(PROBE));
  // Either the input ended the call or the probe does; nothing may keep it running.
  if (!pump_until([&] { return report->ended.load(); }, 5000)) std::abort();

  call->stop();
  peer->abort();
  if (!pump_until([&] { return call->finished(); }, 5000)) std::abort();
  call.reset();
  peer.reset();
  // processEvents never runs deferred deletes outside an event loop, so the objects each input
  // leaves for deleteLater (sockets, the session's thread objects) would pile up in the posted
  // queue that every later processEvents walks: each input slower than the last.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // The token may show only where the input itself spelled it out (an "error" text is shown as is).
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const Json decoded = Json::parse(raw, nullptr, false);
  const bool input_has_token = raw.find(TOKEN) != std::string::npos ||
                               (!decoded.is_discarded() && decoded.dump().find(TOKEN) != std::string::npos);
  std::lock_guard g(report->lock);
  for (const std::string& s : report->statuses) {
    if (!input_has_token && s.find(TOKEN) != std::string::npos) std::abort();
  }
  return 0;
}
