// How long the capture and playback callbacks of a call take per 20 ms block, over 10,000 blocks,
// while the socket thread is kept busy by a relay that floods it with audio; and how many heap
// allocations happen inside the callbacks (counted by replacing the global allocator).
//
// The callbacks are driven directly from one thread at full speed (not paced), as the audio system
// would drive them, on a session connected to an in-process relay.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QHostAddress>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include "voice/call_session.h"

namespace {

thread_local bool counting = false;
std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int BLOCKS = 10000;

// Streams that do nothing: the benchmark calls the callbacks itself.
class IdleStream : public audio_device::AudioStream {
 public:
  void start() override {}
  void stop() override {}
  void close() override {}
};

class IdleDevice : public audio_device::AudioDevice {
 public:
  std::unique_ptr<audio_device::AudioStream> open_capture(int, int, audio_device::CaptureCallback,
                                                          const std::string&) override {
    return std::make_unique<IdleStream>();
  }
  std::unique_ptr<audio_device::AudioStream> open_playback(int, int, audio_device::PlaybackCallback,
                                                           const std::string&) override {
    return std::make_unique<IdleStream>();
  }
  std::vector<audio_device::DeviceInfo> devices() override { return {{"idle", true, true}}; }
};

struct Figures {
  double p50, p99, max;
};

Figures figures(std::vector<double> ns) {
  std::sort(ns.begin(), ns.end());
  const auto at = [&](double q) { return ns[std::min(ns.size() - 1, std::size_t(q * double(ns.size())))]; };
  return {at(0.50) / 1e6, at(0.99) / 1e6, ns.back() / 1e6};  // ns to ms
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QWebSocketServer relay(QStringLiteral("bench relay"), QWebSocketServer::NonSecureMode);
  relay.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
  std::atomic<long> received{0};
  QByteArray frame(640, '\0');
  for (int i = 0; i < 320; ++i) {
    const auto v = static_cast<std::int16_t>(8000 * std::sin(i * 0.2));
    frame[2 * i] = char(v & 0xFF);
    frame[2 * i + 1] = char((v >> 8) & 0xFF);
  }
  // Frames the relay sends each millisecond (default 20: far more than a call carries).
  const int flood_frames = argc > 1 ? std::atoi(argv[1]) : 20;
  QTimer flood;
  flood.setInterval(1);
  QObject::connect(&relay, &QWebSocketServer::newConnection, &relay, [&] {
    while (QWebSocket* client = relay.nextPendingConnection()) {
      QObject::connect(client, &QWebSocket::binaryMessageReceived, client, [&](const QByteArray&) { ++received; });
      client->sendTextMessage(QStringLiteral(R"({"type":"peer_ready"})"));
      // Twenty frames a millisecond: far more than a call carries, so the socket thread is busy.
      QObject::connect(&flood, &QTimer::timeout, client, [client, &frame, flood_frames] {
        for (int i = 0; i < flood_frames; ++i) client->sendBinaryMessage(frame);
      });
      flood.start();
    }
  });

  call_session::Options options;
  auto device = std::make_shared<IdleDevice>();
  options.audio_factory = [device] { return device; };
  std::atomic<bool> talking{false};
  AppVoiceCall call("ws://127.0.0.1:" + std::to_string(relay.serverPort()) +
                        "/ws/desktop-call?call_id=1&role=customer&token=bench",
                    [&](const std::string& status) {
                      if (status == "Connected — speak now") talking = true;
                    },
                    {}, options);
  call.start();

  std::vector<double> mic_ns, speaker_ns;
  long mic_allocs = 0, speaker_allocs = 0;
  std::thread audio([&] {
    while (!talking) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the flood build up
    mic_ns.reserve(BLOCKS);
    speaker_ns.reserve(BLOCKS);
    std::vector<float> in(320), out(320);
    for (int i = 0; i < 320; ++i) in[i] = 0.4f * std::sin(float(i) * 0.1f);
    for (int b = 0; b < BLOCKS; ++b) {
      counting = true;
      long before = allocations.load();
      auto t0 = std::chrono::steady_clock::now();
      call.mic_callback(in.data(), 320, false);
      auto t1 = std::chrono::steady_clock::now();
      mic_allocs += allocations.load() - before;
      before = allocations.load();
      call.speaker_callback(out.data(), 320, false);
      auto t2 = std::chrono::steady_clock::now();
      speaker_allocs += allocations.load() - before;
      counting = false;
      mic_ns.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()));
      speaker_ns.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(t2 - t1).count()));
      // A little spacing so the socket thread sends the microphone blocks meanwhile.
      if (b % 50 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  });
  QTimer::singleShot(120000, &app, [] { QCoreApplication::quit(); });
  app.exec();
  audio.join();
  call.stop();

  if (mic_ns.size() < std::size_t(BLOCKS)) {
    std::fprintf(stderr, "the call never connected\n");
    return 1;
  }
  const Figures mic = figures(mic_ns);
  const Figures speaker = figures(speaker_ns);
  std::printf("audio callbacks, %d blocks of 20 ms each, socket thread flooded with relay audio\n", BLOCKS);
  std::printf("  capture  callback: p50 %.5f ms  p99 %.5f ms  max %.4f ms  heap allocations %ld\n", mic.p50,
              mic.p99, mic.max, mic_allocs);
  std::printf("  playback callback: p50 %.5f ms  p99 %.5f ms  max %.4f ms  heap allocations %ld\n", speaker.p50,
              speaker.p99, speaker.max, speaker_allocs);
  std::printf("  frames received by the relay: %ld, sent by the session: %llu\n", received.load(),
              static_cast<unsigned long long>(call.frames_sent()));
  std::fflush(stdout);
  std::_Exit(0);
}
