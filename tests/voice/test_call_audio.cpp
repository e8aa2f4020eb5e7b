// A call through real PortAudio streams, against the private PulseAudio server that
// scripts/test-audio.sh starts (null sink as the speaker, sine source as the microphone).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <cmath>
#include <cstdint>
#include <vector>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QtCore/qtestsupport_core.h>
#include <gtest/gtest.h>

#include "voice/call_session.h"
#include "voice/test_relay.h"

namespace {

int peak(const QByteArray& pcm) {
  int top = 0;
  for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
    const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(
        static_cast<unsigned char>(pcm[i]) | (static_cast<unsigned char>(pcm[i + 1]) << 8)));
    top = std::max(top, std::abs(int(v)));
  }
  return top;
}

constexpr double PI = 3.14159265358979323846;

// A 20 ms frame of a 1 kHz tone at about a quarter of full scale.
QByteArray tone_frame(int index) {
  QByteArray out;
  for (int i = 0; i < call_session::BLOCK_SIZE; ++i) {
    const double t = double(index * call_session::BLOCK_SIZE + i) / call_session::SAMPLE_RATE;
    const auto v = static_cast<std::int16_t>(8000 * std::sin(2 * PI * 1000 * t));
    const auto u = static_cast<std::uint16_t>(v);
    out.append(static_cast<char>(u & 0xFF));
    out.append(static_cast<char>(u >> 8));
  }
  return out;
}

TEST(CallAudio, StreamsTheMicrophoneAndPlaysTheRelay) {
#ifdef VELTO_UNDER_TSAN
  GTEST_SKIP() << "PortAudio, ALSA and PulseAudio are not built with ThreadSanitizer and report "
                  "their own lock-free code; under TSan the audio path is covered with the fake device";
#endif
  if (const QString why = qEnvironmentVariable("VELTO_AUDIO_UNAVAILABLE"); !why.isEmpty())
    GTEST_SKIP() << "no audio server: " << why.toStdString();
  if (qEnvironmentVariableIsEmpty("VELTO_TEST_AUDIO"))
    GTEST_SKIP() << "no private audio server: run scripts/test.sh, which sources scripts/test-audio.sh";
  const QString sink = qEnvironmentVariable("VELTO_TEST_AUDIO_SINK");

  // Listen to the speaker: the null sink's monitor.
  QProcess monitor;
  QByteArray heard;
  const bool can_listen = !sink.isEmpty() && !QStandardPaths::findExecutable("parec").isEmpty();
  if (can_listen) {
    QObject::connect(&monitor, &QProcess::readyReadStandardOutput, &monitor,
                     [&] { heard += monitor.readAllStandardOutput(); });
    monitor.start("parec", {"--raw", "--format=s16le", "--rate=16000", "--channels=1",
                            QStringLiteral("--device=%1.monitor").arg(sink)});
    ASSERT_TRUE(monitor.waitForStarted(5000));
  }

  TestRelay relay;
  QTimer sender;
  int sent = 0;
  std::vector<qint64> arrivals;
  QElapsedTimer clock;
  clock.start();
  relay.on_connect = [&](QWebSocket* client) {
    QObject::connect(client, &QWebSocket::binaryMessageReceived, client,
                     [&](const QByteArray&) { arrivals.push_back(clock.elapsed()); });
    TestRelay::send(client, {{"type", "peer_ready"}});
    QObject::connect(&sender, &QTimer::timeout, client,
                     [&, client] { client->sendBinaryMessage(tone_frame(sent++)); });
    sender.setTimerType(Qt::PreciseTimer);
    sender.start(20);
  };
  CallRecorder rec;
  AppVoiceCall call(relay.url(), rec.status_callback(), rec.ended_callback());  // real PortAudio
  call.start();
  ASSERT_TRUE(rec.wait_statuses(2));
  ASSERT_EQ(rec.statuses()[1], "Connected — speak now");

  constexpr std::size_t frames = 150;  // 3 s of audio
  ASSERT_TRUE(QTest::qWaitFor([&] { return relay.binary().size() >= 100; }, 15000))
      << "frames sent: " << relay.binary().size()
      << (rec.statuses().size() > 2 ? ", status: " + rec.statuses().back() : std::string());
  const std::size_t queued_before = call.queued_chunks();
  const int sent_before = sent;
  ASSERT_TRUE(QTest::qWaitFor([&] { return relay.binary().size() >= frames; }, 15000));
  const std::size_t queued_after = call.queued_chunks();
  const int sent_during = sent - sent_before;
  if (can_listen) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() >= 16000; }, 5000));
  }
  call.stop();
  sender.stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return call.finished(); }, 5000));
  if (can_listen) {
    monitor.kill();
    monitor.waitForFinished(5000);
  }

  // ~50 frames a second of 640 bytes, carrying the sine source.
  for (const QByteArray& frame : relay.binary()) ASSERT_EQ(frame.size(), 640);
  const double seconds = double(arrivals[frames - 1] - arrivals[10]) / 1000.0;
  const double rate = double(frames - 1 - 10) / seconds;
  EXPECT_GT(rate, 40.0);
  EXPECT_LT(rate, 60.0);
  int loudest = 0;
  for (const QByteArray& frame : relay.binary()) loudest = std::max(loudest, peak(frame));
  EXPECT_GT(loudest, 4000) << "the microphone gave silence";

  // The speaker takes what the relay sends as fast as it comes (the queue would grow by every
  // frame otherwise; what piled up while the streams were starting stays, by design)...
  EXPECT_GE(sent_during, 40);
  EXPECT_LE(queued_after, queued_before + 10) << "sent meanwhile: " << sent_during;
  // ...and the tone reached the sink.
  if (can_listen) {
    EXPECT_GT(peak(heard), 3000) << "nothing was played";
  }
  for (const std::string& s : rec.statuses()) EXPECT_EQ(s.find("error"), std::string::npos) << s;
}

}  // namespace

namespace {

std::int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int16_t to_pcm(float x) {
  return static_cast<std::int16_t>(std::clamp(double(x), -1.0, 1.0) * 32767.0);
}

std::int16_t pcm_at(const QByteArray& frame, int i) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(
      static_cast<unsigned char>(frame[2 * i]) | (static_cast<unsigned char>(frame[2 * i + 1]) << 8)));
}

// The relay's tone: 1 kHz, starting on its peak, with the frame's number in the first sample (the
// peak moved by a few steps), so each played block tells which frame it was.
constexpr double RELAY_TONE_HZ = 1000.0;
QByteArray marked_tone(int index) {
  QByteArray out(call_session::BLOCK_SIZE * 2, '\0');
  for (int i = 0; i < call_session::BLOCK_SIZE; ++i) {
    auto v = static_cast<std::int16_t>(8000 * std::cos(2 * PI * RELAY_TONE_HZ * i / call_session::SAMPLE_RATE));
    if (i == 0) v = static_cast<std::int16_t>(7000 + index % 1000);
    const auto u = static_cast<std::uint16_t>(v);
    out[2 * i] = static_cast<char>(u & 0xFF);
    out[2 * i + 1] = static_cast<char>(u >> 8);
  }
  return out;
}

// Frequency from the rising zero crossings (interpolated) of a signal.
double frequency(const std::vector<float>& s) {
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      const double at = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return double(crossings - 1) * call_session::SAMPLE_RATE / (last - first);
}

// The real PortAudio device, with what its callbacks saw recorded (test code: it may allocate).
class TappedDevice : public audio_device::AudioDevice {
 public:
  struct Block {
    std::int64_t at_us;
    std::vector<float> samples;
  };
  explicit TappedDevice(std::shared_ptr<audio_device::AudioDevice> real) : real_(std::move(real)) {}

  std::unique_ptr<audio_device::AudioStream> open_capture(int rate, int block, audio_device::CaptureCallback cb,
                                                          const std::string& name) override {
    return real_->open_capture(
        rate, block,
        [this, cb](const float* s, unsigned long n, bool flagged) {
          cb(s, n, flagged);
          if (flagged || !s) return;
          std::lock_guard lock(mutex_);
          if (captured_.size() < 2000) captured_.push_back({now_us(), std::vector<float>(s, s + n)});
        },
        name);
  }
  std::unique_ptr<audio_device::AudioStream> open_playback(int rate, int block, audio_device::PlaybackCallback cb,
                                                           const std::string& name) override {
    return real_->open_playback(
        rate, block,
        [this, cb](float* s, unsigned long n, bool flagged) {
          cb(s, n, flagged);
          std::lock_guard lock(mutex_);
          if (played_.size() < 2000) played_.push_back({now_us(), std::vector<float>(s, s + n)});
        },
        name);
  }
  std::vector<audio_device::DeviceInfo> devices() override { return real_->devices(); }

  std::vector<Block> captured() const {
    std::lock_guard lock(mutex_);
    return captured_;
  }
  std::vector<Block> played() const {
    std::lock_guard lock(mutex_);
    return played_;
  }

 private:
  std::shared_ptr<audio_device::AudioDevice> real_;
  mutable std::mutex mutex_;
  std::vector<Block> captured_, played_;
};

// The p-th percentile (0..100) of v.
std::int64_t percentile(std::vector<std::int64_t> v, int p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[std::min(v.size() - 1, v.size() * std::size_t(p) / 100)];
}
std::int64_t median(std::vector<std::int64_t> v) { return percentile(std::move(v), 50); }

// Runs the event loop until done() holds. QTest::qWaitFor sleeps 10 ms between its passes: the
// relay's 20 ms timer and its writes would go out up to 10 ms late and in bunches, and a bunch
// leaves a queue at the speaker that would be counted as the client's delay.
bool run_until(const std::function<bool()>& done, int timeout_ms) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  check.start(5);
  QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
  if (!done()) loop.exec();
  return done();
}

}  // namespace

// A known tone each way: the microphone's sine reaches the relay at its frequency, the relay's tone
// is played sample for sample, and the client adds about one block to the relay's own delay.
TEST(CallAudio, KnownTonesArriveUnchangedAndOnTime) {
#ifdef VELTO_UNDER_TSAN
  GTEST_SKIP() << "PortAudio, ALSA and PulseAudio are not built with ThreadSanitizer";
#endif
  if (const QString why = qEnvironmentVariable("VELTO_AUDIO_UNAVAILABLE"); !why.isEmpty())
    GTEST_SKIP() << "no audio server: " << why.toStdString();
  if (qEnvironmentVariableIsEmpty("VELTO_TEST_AUDIO"))
    GTEST_SKIP() << "no private audio server: run scripts/test.sh, which sources scripts/test-audio.sh";

  TestRelay relay;
  QTimer sender;
  sender.setTimerType(Qt::PreciseTimer);
  int sent = 0;
  std::vector<std::int64_t> sent_at, received_at;
  relay.on_connect = [&](QWebSocket* client) {
    QObject::connect(client, &QWebSocket::binaryMessageReceived, client,
                     [&](const QByteArray&) { received_at.push_back(now_us()); });
    TestRelay::send(client, {{"type", "peer_ready"}});
    QObject::connect(&sender, &QTimer::timeout, client, [&, client] {
      client->sendBinaryMessage(marked_tone(sent++));
      client->flush();  // on the wire now, not when the event loop next comes round to the socket
      sent_at.push_back(now_us());
    });
    sender.start(20);
  };
  auto device = std::make_shared<TappedDevice>(audio_device::open_portaudio());
  call_session::Options options;
  options.audio_factory = [device] { return device; };
  CallRecorder rec;
  AppVoiceCall call(relay.url(), rec.status_callback(), rec.ended_callback(), options);
  call.start();
  // 8 s of the relay's tone: several seconds of playback once the backlog of the speaker's start is gone.
  ASSERT_TRUE(run_until([&] { return relay.binary().size() >= 200 && sent >= 400; }, 30000))
      << "frames: " << relay.binary().size() << ", sent: " << sent;
  call.stop();
  sender.stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return call.finished(); }, 5000));

  // Out: the microphone (the audio server's 440 Hz sine) reaches the relay at 440 Hz...
  const auto frames = relay.binary();
  std::vector<float> outbound;
  for (std::size_t f = 20; f < frames.size(); ++f)
    for (int i = 0; i < call_session::BLOCK_SIZE; ++i) outbound.push_back(pcm_at(frames[f], i) / 32767.0f);
  EXPECT_NEAR(frequency(outbound), 440.0, 4.4);
  // ...each frame within a block of its capture: frame f is the capture block with the same samples
  // that came last before it arrived.
  const auto captured = device->captured();
  std::vector<std::int64_t> out_delay;
  for (std::size_t f = 20; f < frames.size() && f < received_at.size(); ++f) {
    for (auto it = captured.rbegin(); it != captured.rend(); ++it) {
      if (it->at_us > received_at[f]) continue;
      bool same = true;
      for (int i = 0; i < 8 && same; ++i) same = to_pcm(it->samples[std::size_t(i)]) == pcm_at(frames[f], i);
      if (same) {
        out_delay.push_back(received_at[f] - it->at_us);
        break;
      }
    }
  }
  ASSERT_GT(out_delay.size(), frames.size() / 2) << "frames that match no capture block";

  // In: what the speaker played is the relay's tone, block for block, and at 1 kHz...
  const auto played = device->played();
  std::vector<float> inbound;
  std::vector<std::int64_t> in_delay;
  std::size_t tone_blocks = 0, exact = 0, silent_gaps = 0, skipped = 0;
  // What piled up while the speaker opened is dropped within its first second (see the playback
  // callback); delay and gaps count from then on.
  std::size_t first_tone = played.size();
  int last_marker = -1;
  for (std::size_t b = 0; b < played.size(); ++b) {
    const auto& block = played[b];
    const bool steady = first_tone < played.size() && b >= first_tone + 50;
    const int marker = std::lround(block.samples[0] * 32767.0f) - 7000;
    if (marker < 0 || marker >= 1000) {  // silence: before the first frame, or a frame came late
      if (steady) ++silent_gaps;
      continue;
    }
    first_tone = std::min(first_tone, b);
    ++tone_blocks;
    if (steady && marker > last_marker + 1) skipped += std::size_t(marker - last_marker - 1);
    last_marker = marker;
    const QByteArray expected = marked_tone(marker);
    bool same = true;
    for (int i = 0; i < call_session::BLOCK_SIZE && same; ++i)
      same = std::lround(block.samples[std::size_t(i)] * 32767.0f) == pcm_at(expected, i);
    if (same) ++exact;
    for (int i = 1; i < call_session::BLOCK_SIZE; ++i) inbound.push_back(block.samples[std::size_t(i)]);
    if (steady && std::size_t(marker) < sent_at.size()) in_delay.push_back(block.at_us - sent_at[std::size_t(marker)]);
  }
  ASSERT_GT(in_delay.size(), 150u);
  EXPECT_GE(exact * 100, tone_blocks * 99) << exact << " of " << tone_blocks << " played blocks are the sent ones";
  EXPECT_NEAR(frequency(inbound), RELAY_TONE_HZ, RELAY_TONE_HZ / 100);

  // Latency each way, the typical (median) block, from the relay's write to the callback that plays
  // it (or from the callback that captured it to the relay's read). What the audio server adds beyond
  // the callbacks (its buffers, the sink) is not ours and not in these figures.
  std::vector<std::int64_t> relay_gaps;
  for (std::size_t i = 1; i < sent_at.size(); ++i) relay_gaps.push_back(sent_at[i] - sent_at[i - 1]);
  std::printf("relay send gaps: p50 %lld us, p90 %lld us, max %lld us\n",
              static_cast<long long>(percentile(relay_gaps, 50)), static_cast<long long>(percentile(relay_gaps, 90)),
              static_cast<long long>(percentile(relay_gaps, 100)));
  std::printf("added latency: out %lld ms (p90 %lld), in %lld ms (p90 %lld), median of %zu and %zu blocks; "
              "%zu silent and %zu skipped blocks in the tone\n",
              static_cast<long long>(median(out_delay) / 1000), static_cast<long long>(percentile(out_delay, 90) / 1000),
              static_cast<long long>(median(in_delay) / 1000), static_cast<long long>(percentile(in_delay, 90) / 1000),
              out_delay.size(), in_delay.size(), silent_gaps, skipped);
  // Out: the socket thread collects the microphone's blocks every few milliseconds and sends them.
  EXPECT_LE(median(out_delay), 10'000);
  // In: a frame waits for the next playback callback, up to one block. When the relay is late (its
  // timer runs on this busy test thread), the frames behind it queue and the speaker keeps that one
  // extra block as a margin until half a second passes without it being needed.
  EXPECT_LE(median(in_delay), 2 * 20'000);
  // Each late frame costs a block of silence and, once the margin goes, one skipped block; more
  // than that would be the client losing or repeating audio on its own.
  EXPECT_LE((silent_gaps + skipped) * 10, in_delay.size()) << silent_gaps << " silent, " << skipped << " skipped";
}
