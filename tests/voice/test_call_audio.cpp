// A call through real PortAudio streams, against the private PulseAudio server that
// scripts/test-audio.sh starts (null sink as the speaker, sine source as the microphone).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QtCore/qtestsupport_core.h>
#include <gtest/gtest.h>

#include "app_voice/call_session.h"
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
