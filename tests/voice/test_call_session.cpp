// The call session against a real WebSocket relay on 127.0.0.1 and a scripted audio device.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

#if defined(__linux__)
#include <dlfcn.h>
#endif

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtCore/qtestsupport_core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "voice/call_session.h"
#include "voice/fake_audio_device.h"
#include "voice/test_relay.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Reads sample i of a PCM frame as signed 16-bit, low byte first. The bytes are taken as unsigned,
// so a low byte of 0x80 or more cannot spread its sign into the high byte; the last cast brings
// the sign back. Bytes 01 C0 join to 0xC001 and come out as -16383. There is no bounds check: the
// caller must know that the frame holds at least 2 * i + 2 bytes.
std::int16_t sample_at(const QByteArray& frame, std::size_t i) {
  const auto* b = reinterpret_cast<const unsigned char*>(frame.constData());
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[2 * i] | (b[2 * i + 1] << 8)));
}

// Runs the playback callback on the test's own thread and returns the block it filled. The buffer
// starts at 0.25, a value no test expects back, so a sample the callback fails to write shows up
// as a mismatch even where silence is expected.
std::vector<float> speaker_block(AppVoiceCall& call, bool flagged = false) {
  std::vector<float> out(AppVoiceCall::BLOCK_SIZE, 0.25f);
  call.speaker_callback(out.data(), out.size(), flagged);
  return out;
}

// Tests built on this fixture hold their session as a local, so it is destroyed before the
// recorder, relay and device below. The callbacks passed to the session come from rec, which must
// therefore outlive the socket thread.
class CallSessionTest : public ::testing::Test {
 protected:
  // Fills in the fake device only when the test gave no factory, so a test can pass nullptr there
  // and still set the durations that follow it in Options. The device is looked up at this moment:
  // a test that wants a scripted one must replace the member before calling make_call.
  std::unique_ptr<AppVoiceCall> make_call(std::string url, call_session::Options options = {}) {
    if (!options.audio_factory) options.audio_factory = FakeAudioDevice::factory_for(device);
    auto call = std::make_unique<AppVoiceCall>(std::move(url), rec.status_callback(),
                                               rec.ended_callback(), std::move(options));
    return call;
  }
  // Every session's socket thread must be gone before the recorder and the relay are.
  void finish(AppVoiceCall& call) {
    // The stop is followed by a wait, since the socket thread may still be winding down when it
    // returns. QTest::qWaitFor keeps handling this thread's events while it polls. An ASSERT in a
    // helper leaves only the helper, so after a timeout the test's remaining lines still run.
    call.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return call.finished(); }, 5000));
  }

  std::shared_ptr<FakeAudioDevice> device = std::make_shared<FakeAudioDevice>();
  TestRelay relay;
  CallRecorder rec;
};

TEST(CallSessionEncoding, ClampsScalesAndTruncates) {
  struct Row {
    float in;
    std::int16_t out;
  };
  // The value is clamped to -1..1, multiplied by 32767 and cut towards zero. 0.5 gives 16383.5 and
  // becomes 16383, where rounding would give 16384; -0.00005 gives about -1.64 and becomes -1,
  // where rounding down would give -2. The clamp is symmetric, so -1.5 ends at -32767 and not
  // -32768. NaN has to come out as silence.
  const Row rows[] = {{0.5f, 16383},     {-0.5f, -16383}, {0.99999f, 32766},
                      {1.5f, 32767},     {-1.5f, -32767}, {1.0f, 32767},
                      {-1.0f, -32767},   {0.0f, 0},       {std::numeric_limits<float>::quiet_NaN(), 0},
                      {1e-6f, 0},        {-0.00005f, -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    const QByteArray pcm = call_session::encode_block(&row.in, 1);
    ASSERT_EQ(pcm.size(), 2);
    EXPECT_EQ(sample_at(pcm, 0), row.out);
  }
}

// The relay's control messages in various orders, and what the customer is told.
TEST_F(CallSessionTest, ControlMessagesGiveTheirStatuses) {
  // One script for the relay and the exact list of statuses the customer must see for it, in
  // order.
  struct Row {
    const char* name;
    std::vector<Json> messages;
    bool relay_closes;  // the relay closes after its messages
    std::vector<std::string> statuses;
    // How often the ended callback runs. A plain close by the relay reports it once; an "ended" or
    // "error" message reports it for the message and again when the socket closes, which makes 2.
    int ended;
  };
  // The rows pin that statuses follow the messages in the order they arrive, with no fixed
  // sequence: "waiting_for_peer" after "peer_ready" takes the text back to "Ringing…". After
  // "ended" or "error" the close adds no "Call disconnected". A missing, null or empty error text
  // falls back to "Call error". In the last row the type must match exactly, so "JOINED", the
  // number 7 and the key "kind" change nothing, and the valid "joined" at the end shows that the
  // session survived them.
  const std::vector<Row> rows = {
      {"joined, then ringing",
       {{{"type", "joined"}}, {{"type", "waiting_for_peer"}}},
       true,
       {"Connecting…", "Waiting for other party…", "Ringing…", "Call disconnected"},
       1},
      {"ringing, then joined",
       {{{"type", "waiting_for_peer"}}, {{"type", "joined"}}},
       true,
       {"Connecting…", "Ringing…", "Waiting for other party…", "Call disconnected"},
       1},
      {"peer ready before ringing",
       {{{"type", "peer_ready"}}, {{"type", "waiting_for_peer"}}},
       true,
       {"Connecting…", "Connected — speak now", "Ringing…", "Call disconnected"},
       1},
      {"ended", {{{"type", "joined"}}, {{"type", "ended"}}}, false,
       {"Connecting…", "Waiting for other party…", "Call ended"}, 2},
      {"error with text", {{{"type", "error"}, {"error", "Call not found"}}}, false,
       {"Connecting…", "Call not found"}, 2},
      {"error without text", {{{"type", "error"}}}, false, {"Connecting…", "Call error"}, 2},
      {"error null", {{{"type", "error"}, {"error", nullptr}}}, false, {"Connecting…", "Call error"}, 2},
      {"error empty", {{{"type", "error"}, {"error", ""}}}, false, {"Connecting…", "Call error"}, 2},
      {"ignored frames",
       {"not json", "[1, 2]", "\"joined\"", {{"kind", "joined"}}, {{"type", "JOINED"}},
        {{"type", 7}}, {{"type", "hello"}}, {{"type", "joined"}}},
       true,
       {"Connecting…", "Waiting for other party…", "Call disconnected"},
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own recorder and relay, so its counts start at zero. Both are declared
    // before the call and so are destroyed after it, which the callbacks need.
    CallRecorder recorder;
    TestRelay server;
    server.on_connect = [&](QWebSocket* client) {
      for (const Json& m : row.messages) TestRelay::send(client, m);
      if (row.relay_closes) client->close();
    };
    // Options is filled by position: the audio factory, then the time between pings, then the time
    // allowed for an answer. With 20 and 10 seconds, pings stay out of these short exchanges.
    AppVoiceCall call(server.url(), recorder.status_callback(), recorder.ended_callback(),
                      {FakeAudioDevice::factory_for(device), std::chrono::seconds(20),
                       std::chrono::seconds(10), {}, {}, {}});
    call.start();
    // This returns once the count is reached, so it cannot see a surplus. The lists and counts are
    // compared after finished() as well, when a late status or an extra ended call would already
    // have been recorded.
    ASSERT_TRUE(recorder.wait_ended(row.ended));
    ASSERT_TRUE(QTest::qWaitFor([&] { return call.finished(); }, 5000));
    EXPECT_THAT(recorder.statuses(), ElementsAreArray(row.statuses));
    EXPECT_EQ(recorder.ended(), row.ended);
    // A count of 1 shows that the session does not connect again after the relay closes or reports
    // an error.
    EXPECT_EQ(server.connections(), 1);
  }
}

TEST_F(CallSessionTest, ConnectsWithTheUrlUnchanged) {
  relay.on_connect = [](QWebSocket* client) { TestRelay::send(client, {{"type", "joined"}}); };
  auto call = make_call(relay.url());
  call->start();
  ASSERT_TRUE(rec.wait_statuses(2));
  EXPECT_EQ(relay.last_request_url().path(), "/ws/desktop-call");
  EXPECT_EQ(relay.last_request_url().query().toStdString(),
            std::string("call_id=7&role=customer&token=") + TEST_TOKEN);
  QStringList headers;
  // Header names are not case sensitive and their order carries no meaning, so they are lowercased
  // here and sorted below. Comparing the complete list makes the test fail on any header that is
  // added, not just on the ones it could name.
  for (const QByteArray& h : relay.last_request_headers()) headers << QString::fromLatin1(h).toLower();
  // No extra headers, no subprotocol, no origin: the URL alone names the call and the customer.
  headers.sort();
  EXPECT_EQ(headers, QStringList({"connection", "host", "sec-websocket-key", "sec-websocket-version",
                                  "upgrade"}));
  finish(*call);
}

// The owner's own stop must not look like a lost connection: the status list stays as it was
// before the stop, and ended is reported once.
TEST_F(CallSessionTest, OwnersStopClosesWithoutDisconnectedStatus) {
  relay.on_connect = [](QWebSocket* client) { TestRelay::send(client, {{"type", "joined"}}); };
  auto call = make_call(relay.url());
  call->start();
  ASSERT_TRUE(rec.wait_statuses(2));
  call->stop();
  ASSERT_TRUE(rec.wait_ended(1));
  // The relay has to see the connection go before its close code is read. A normal close code
  // shows that the session went through the closing handshake instead of just dropping the socket.
  ASSERT_TRUE(QTest::qWaitFor([&] { return relay.open_connections() == 0; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return call->finished(); }, 5000));
  EXPECT_THAT(rec.statuses(), ElementsAre("Connecting…", "Waiting for other party…"));
  EXPECT_EQ(rec.ended(), 1);
  EXPECT_THAT(relay.close_codes(), ElementsAre(QWebSocketProtocol::CloseCodeNormal));
  call->stop();  // again: nothing happens
  EXPECT_FALSE(call->running());
}

TEST_F(CallSessionTest, StopBeforeTheConnectionLeavesNothingOpen) {
  // The relay would start the audio at once; a stopped session must never open it.
  relay.on_connect = [](QWebSocket* client) { TestRelay::send(client, {{"type", "peer_ready"}}); };
  // The stop races with the socket thread that start() has just set going. Ten rounds, with a
  // yield in the odd ones, let it land at different points: before the connection, during it or
  // just after. The number of connections the relay sees may differ from run to run, so it is not
  // checked.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    CallRecorder recorder;
    AppVoiceCall call(relay.url(), recorder.status_callback(), recorder.ended_callback(),
                      {FakeAudioDevice::factory_for(device), std::chrono::seconds(20),
                       std::chrono::seconds(10), {}, {}, {}});
    call.start();
    if (round % 2) std::this_thread::yield();
    call.stop();
    call.stop();
    ASSERT_TRUE(recorder.wait_ended(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return call.finished(); }, 5000));
    // Waiting for zero in every round ties a connection that was left open to the round that left
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay.open_connections() == 0; }, 5000));
    for (const std::string& status : recorder.statuses()) EXPECT_NE(status, "Connected — speak now");
  }
  // The device is shared by the ten rounds and its counters add up, so a single stream opened in
  // any of them would show here.
  EXPECT_EQ(device->capture().opened, 0);
  EXPECT_EQ(device->playback().opened, 0);

  // A session stopped before it was started never starts.
  const int before = relay.connections();
  auto call = make_call(relay.url());
  call->stop();
  call->start();
  EXPECT_FALSE(call->running());
  // A session that never ran must still count as finished, or an owner that waits for finished()
  // after a stop would wait until its timeout.
  EXPECT_TRUE(call->finished());
  EXPECT_EQ(relay.connections(), before);
}

TEST_F(CallSessionTest, StartTwiceStartsOneSocketThread) {
  auto call = make_call(relay.url());
  call->start();
  call->start();
  // At least one connection is enough to go on. The exact count is checked at the end, after the
  // session has finished, so a second socket thread would have had time to show up.
  ASSERT_TRUE(QTest::qWaitFor([&] { return relay.connections() >= 1; }, 5000));
  TestRelay::send(relay.last(), {{"type", "ended"}});
  ASSERT_TRUE(rec.wait_ended(2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return call->finished(); }, 5000));
  EXPECT_EQ(relay.connections(), 1);
}

// Sound that arrives before the streams exist must wait in the queue and come out in order once
// "peer_ready" opens them. Each frame has 320 samples, exactly one block, so a frame and a played
// block match one to one.
TEST_F(CallSessionTest, FramesQueuedBeforePeerReadyArePlayedFirst) {
  relay.on_connect = [](QWebSocket* client) {
    client->sendBinaryMessage(TestRelay::pcm_frame(320, 1000));
    client->sendBinaryMessage(TestRelay::pcm_frame(320, -2000));
    TestRelay::send(client, {{"type", "peer_ready"}});
  };
  auto call = make_call(relay.url());
  call->start();
  // Three blocks are needed for two frames: the third shows that the stream goes on with silence
  // once the queue is empty.
  ASSERT_TRUE(QTest::qWaitFor([&] { return device->played().size() >= 3; }, 5000));
  const auto played = device->played();
  // Playback divides by 32767, the same factor the microphone side multiplies by, so 1000 comes
  // back as 1000 / 32767.
  EXPECT_THAT(played[0], ::testing::Each(::testing::FloatEq(1000 / 32767.0f)));
  EXPECT_THAT(played[1], ::testing::Each(::testing::FloatEq(-2000 / 32767.0f)));
  EXPECT_THAT(played[2], ::testing::Each(0.0f));
  finish(*call);
  EXPECT_EQ(device->capture().stopped, 1);
  EXPECT_EQ(device->playback().closed, 1);
}

// The play queue, drained by calling the playback callback directly.
TEST_F(CallSessionTest, PlayQueueKeepsTheNewest200Chunks) {
  // The relay sends "joined" and not "peer_ready", so no stream is opened and the test's own calls
  // to the callback are what drains the queue. With a running speaker the counts below would
  // change by themselves.
  relay.on_connect = [](QWebSocket* client) {
    for (int i = 0; i < 201; ++i) client->sendBinaryMessage(TestRelay::pcm_frame(320, std::int16_t(i)));
    TestRelay::send(client, {{"type", "joined"}});  // arrives after every frame
  };
  auto call = make_call(relay.url());
  call->start();
  ASSERT_TRUE(rec.wait_statuses(2));
  // The 201 frames carry the values 0 to 200. The last one pushes out the oldest, value 0, so the
  // first block played holds 1 and the second 2, and two taken from 200 leave 198.
  EXPECT_EQ(call->queued_chunks(), 200u);
  EXPECT_THAT(speaker_block(*call), ::testing::Each(::testing::FloatEq(1 / 32767.0f)));
  EXPECT_THAT(speaker_block(*call), ::testing::Each(::testing::FloatEq(2 / 32767.0f)));
  EXPECT_EQ(call->queued_chunks(), 198u);
  finish(*call);
  EXPECT_EQ(call->queued_chunks(), 198u);  // stop leaves the queue alone
}

// Chunks of 250 samples do not fit a 320-sample block evenly, so three of them are enough to show
// joining, the lost remainder and the padding. As above, "joined" keeps the audio closed and the
// test drains the queue itself.
TEST_F(CallSessionTest, PlaybackJoinsWholeChunksPadsAndDiscardsTheRest) {
  relay.on_connect = [](QWebSocket* client) {
    client->sendBinaryMessage(TestRelay::pcm_frame(250, 11));  // 500 bytes each
    client->sendBinaryMessage(TestRelay::pcm_frame(250, 22));
    client->sendBinaryMessage(TestRelay::pcm_frame(250, -32768));
    TestRelay::send(client, {{"type", "joined"}});
  };
  auto call = make_call(relay.url());
  call->start();
  ASSERT_TRUE(rec.wait_statuses(2));
  ASSERT_EQ(call->queued_chunks(), 3u);

  // A block the audio system flags is silence and takes nothing.
  EXPECT_THAT(speaker_block(*call, true), ::testing::Each(0.0f));
  EXPECT_EQ(call->queued_chunks(), 3u);

  // Two chunks taken: 250 samples of the first, 70 of the second; its other 180 are gone.
  auto block = speaker_block(*call);
  EXPECT_EQ(call->queued_chunks(), 1u);
  for (int i = 0; i < 320; ++i) {
    ASSERT_FLOAT_EQ(block[i], (i < 250 ? 11 : 22) / 32767.0f) << i;
  }
  // The last chunk, then silence; -32768 is not clamped.
  block = speaker_block(*call);
  // The most negative sample gives about -1.00003, slightly below -1, and the callback passes it
  // on as it is.
  EXPECT_FLOAT_EQ(block[0], -32768 / 32767.0f);
  EXPECT_FLOAT_EQ(block[249], -32768 / 32767.0f);
  EXPECT_FLOAT_EQ(block[250], 0.0f);
  EXPECT_THAT(speaker_block(*call), ::testing::Each(0.0f));  // empty queue
  finish(*call);
}

// Of a chunk longer than one block only the first block could ever be played, so only that is kept:
// large chunks cannot grow memory, and each one still plays from its start.
TEST_F(CallSessionTest, LargeChunksKeepOneBlockEach) {
  relay.on_connect = [](QWebSocket* client) {
    for (int i = 0; i < 10; ++i)
      client->sendBinaryMessage(TestRelay::pcm_frame(30000, std::int16_t(i)));  // 60000 bytes
    TestRelay::send(client, {{"type", "joined"}});
  };
  auto call = make_call(relay.url());
  call->start();
  ASSERT_TRUE(rec.wait_statuses(2));
  EXPECT_EQ(call->queued_chunks(), 10u);
  // Ten chunks of 60000 bytes take up ten blocks of 640 bytes, 6400 bytes in place of 600000. The
  // cut is made before playback, since nothing has been played at this point.
  EXPECT_EQ(call->queued_bytes(), 10u * call_session::BLOCK_BYTES);
  EXPECT_THAT(speaker_block(*call), ::testing::Each(::testing::FloatEq(0.0f)));
  // The first block, all zero, could also be mere silence. This one proves the step to the next
  // chunk: it holds 1, the value of the second chunk, so nothing of the first one's remainder is
  // played on.
  EXPECT_THAT(speaker_block(*call), ::testing::Each(::testing::FloatEq(1 / 32767.0f)));
  finish(*call);
}

TEST_F(CallSessionTest, OversizedFramesAreDropped) {
  // Two limits are tested. The session's own limit includes its boundary: a frame of exactly
  // MAX_INCOMING_MESSAGE bytes is kept and one byte more is dropped. The 4 MiB frame exceeds what
  // the socket itself takes, and that closes the connection.
  relay.on_connect = [](QWebSocket* client) {
    client->sendBinaryMessage(TestRelay::pcm_frame(320, 5));
    client->sendBinaryMessage(QByteArray(int(call_session::MAX_INCOMING_MESSAGE) + 1, '\x01'));
    client->sendBinaryMessage(QByteArray(int(call_session::MAX_INCOMING_MESSAGE), '\x01'));
    client->sendBinaryMessage(QByteArray(4 * 1024 * 1024, '\x02'));  // beyond what the socket takes
    TestRelay::send(client, {{"type", "joined"}});
  };
  auto call = make_call(relay.url());
  call->start();
  ASSERT_TRUE(rec.wait_ended(1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return call->finished(); }, 5000));
  // The frame just over the limit is dropped and the call goes on; the huge one ends the call.
  EXPECT_EQ(call->queued_chunks(), 2u);
  EXPECT_EQ(call->queued_bytes(), 2 * call_session::BLOCK_BYTES);
  const auto statuses = rec.statuses();
  // "joined" was sent after the 4 MiB frame. Its status must be missing, which shows that the
  // connection ended at that frame and not later.
  EXPECT_THAT(statuses, Not(::testing::Contains("Waiting for other party…")));
}

TEST_F(CallSessionTest, MicrophoneSendsConvertedFramesAndSkipsFlaggedBlocks) {
  FakeAudioDevice::Script script;
  script.period = std::chrono::milliseconds(2);
  // The capture script reads this array by reference from the device's side. finish() below stops
  // the streams before the array goes out of scope; that order has to stay.
  const float examples[] = {0.5f, -0.5f, 0.99999f, 1.5f, -1.5f};
  script.capture_sample = [&](std::size_t block, std::size_t i) -> float {
    // The added half protects the number from float rounding. Block 2 becomes 2.5 / 32767, is
    // scaled back to about 2.5 and cut to 2; without the half, a result a hair under 2 would be
    // cut to 1.
    if (i == 0) return float(block) / 32767.0f + 0.5f / 32767.0f;  // the block's number, exactly
    if (i <= 5) return examples[i - 1];
    return 0.0f;
  };
  // Odd blocks are flagged. Because sample 0 carries the block's number, a sent frame with an odd
  // number is a flagged block that got through.
  script.capture_flagged = [](std::size_t block) { return block % 2 == 1; };
  // Replaces the fixture's device before make_call, which takes its factory from whatever the
  // member holds then.
  device = std::make_shared<FakeAudioDevice>(script);
  relay.on_connect = [](QWebSocket* client) { TestRelay::send(client, {{"type", "peer_ready"}}); };
  auto call = make_call(relay.url());
  call->start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return relay.binary().size() >= 20; }, 5000));
  finish(*call);
  for (const QByteArray& frame : relay.binary()) {
    ASSERT_EQ(frame.size(), 640);
    EXPECT_EQ(sample_at(frame, 0) % 2, 0) << "a flagged block was sent";
    EXPECT_EQ(sample_at(frame, 1), 16383);
    EXPECT_EQ(sample_at(frame, 2), -16383);
    EXPECT_EQ(sample_at(frame, 3), 32766);
    EXPECT_EQ(sample_at(frame, 4), 32767);
    EXPECT_EQ(sample_at(frame, 5), -32767);
  }
  // In order, one frame per unflagged block.
  EXPECT_EQ(sample_at(relay.binary()[0], 0), 0);
  // The second frame sent is block 2, as block 1 was flagged. A gap is left out of the stream and
  // not filled with a silent frame.
  EXPECT_EQ(sample_at(relay.binary()[1], 0), 2);
}

TEST_F(CallSessionTest, RepeatedPeerReadyKeepsOnePairOfStreams) {
  relay.on_connect = [](QWebSocket* client) {
    TestRelay::send(client, {{"type", "peer_ready"}});
    TestRelay::send(client, {{"type", "peer_ready"}});
    TestRelay::send(client, {{"type", "joined"}});
  };
  auto call = make_call(relay.url());
  call->start();
  // The four are "Connecting…", one status for each "peer_ready" and one for "joined". Since
  // "joined" comes last, both "peer_ready" messages have been handled by the time this returns, so
  // the counts below do cover the repeat.
  ASSERT_TRUE(rec.wait_statuses(4));
  finish(*call);
  for (const auto& c : {device->capture(), device->playback()}) {
    EXPECT_EQ(c.opened, 1);
    EXPECT_EQ(c.started, 1);
    EXPECT_EQ(c.stopped, 1);
    EXPECT_EQ(c.closed, 1);
  }
}

TEST_F(CallSessionTest, AudioFailuresKeepTheCallConnected) {
  // A failure is scripted at one of three stages: creating the audio system, opening the speaker
  // or starting it. In each case the customer gets a status and the connection stays up.
  struct Row {
    const char* name;
    FakeAudioDevice::Script script;
    bool factory_fails;
    std::string status;
    // True where microphone frames must still reach the relay after the speaker failed. False
    // means that the row makes no check on them.
    bool mic_streams;
  };
  FakeAudioDevice::Script open_fails, start_fails;
  open_fails.fail_open_playback = "Device unavailable";
  start_fails.fail_start_playback = "Stream refused to start";
  start_fails.period = std::chrono::milliseconds(2);
  const std::vector<Row> rows = {
      {"no audio system", {}, true,
       "Microphone audio needs PortAudio, which is not available: no sound server", false},
      {"speaker cannot open", open_fails, false, "Microphone/speaker error: Device unavailable", false},
      {"speaker cannot start", start_fails, false, "Microphone/speaker error: Stream refused to start",
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto dev = std::make_shared<FakeAudioDevice>(row.script);
    CallRecorder recorder;
    TestRelay server;
    server.on_connect = [](QWebSocket* client) { TestRelay::send(client, {{"type", "peer_ready"}}); };
    call_session::Options options;
    // The cast gives the lambda the factory type, so that both branches of the conditional fit
    // together. The lambda throws when the session calls it, which stands for a machine with no
    // audio system at all.
    options.audio_factory = row.factory_fails
                                ? audio_device::AudioDeviceFactory([]() -> std::shared_ptr<audio_device::AudioDevice> {
                                    throw audio_device::AudioError("no sound server");
                                  })
                                : FakeAudioDevice::factory_for(dev);
    AppVoiceCall call(server.url(), recorder.status_callback(), recorder.ended_callback(), options);
    call.start();
    ASSERT_TRUE(recorder.wait_statuses(3));
    EXPECT_THAT(recorder.statuses(), ElementsAre("Connecting…", "Connected — speak now", row.status));
    // Still connected: the relay's next message is heard.
    TestRelay::send(server.last(), {{"type", "joined"}});
    ASSERT_TRUE(recorder.wait_statuses(4));
    EXPECT_EQ(recorder.statuses()[3], "Waiting for other party…");
    if (row.mic_streams) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return server.binary().size() >= 3; }, 5000));
    }
    call.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return call.finished(); }, 5000));
    // Whatever was opened is stopped and closed once.
    for (const auto& c : {dev->capture(), dev->playback()}) {
      // The comparison is with the number opened and not with 1, because a row may open one
      // stream, both or none. What matters is that closing matches opening.
      EXPECT_EQ(c.stopped, c.opened);
      EXPECT_EQ(c.closed, c.opened);
    }
  }
}

TEST_F(CallSessionTest, UnansweredPingEndsTheCall) {
  SilentRelay silent(SilentRelay::Mode::accept);
  // The nullptr makes make_call put in the fake device. A ping goes out after 100 ms and its
  // answer is given 200 ms, so the call should fail within a fraction of a second.
  auto call = make_call(silent.url(), {nullptr, std::chrono::milliseconds(100),
                                       std::chrono::milliseconds(200), {}, {}, {}});
  call->start();
  ASSERT_TRUE(rec.wait_ended(2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return call->finished(); }, 5000));
  const auto statuses = rec.statuses();
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0], "Connecting…");
  // Only the prefix is fixed here; the reason that follows it is left open.
  EXPECT_THAT(statuses[1], StartsWith("Connection error: "));
  EXPECT_FALSE(call->running());
}

TEST_F(CallSessionTest, AnsweredPingsKeepTheCallUp) {
  relay.on_connect = [](QWebSocket* client) {
    // Some 30 pings go by before this.
    QTimer::singleShot(1500, client, [client] { TestRelay::send(client, {{"type", "joined"}}); });
  };
  // Pings every 50 ms make about 30 in the 1500 ms before "joined". That delay is also three times
  // the 500 ms allowed for an answer, so if answers were not recognised the call would end before
  // the second status could arrive.
  auto call = make_call(relay.url(), {nullptr, std::chrono::milliseconds(50),
                                      std::chrono::milliseconds(500), {}, {}, {}});
  call->start();
  ASSERT_TRUE(rec.wait_statuses(2));
  EXPECT_THAT(rec.statuses(), ElementsAre("Connecting…", "Waiting for other party…"));
  EXPECT_EQ(rec.ended(), 0);
  finish(*call);
}

// The token is part of the URL, and network errors like to quote URLs or server replies. Two kinds
// of failure are tried: a port nobody listens on, and a relay that refuses the handshake.
TEST_F(CallSessionTest, ConnectionFailuresNeverShowTheToken) {
  QTcpServer closed_port;
  // Port 0 lets the system choose a free port. Its number must be read while the server is
  // listening, as below; closing it afterwards leaves an address that refuses connections.
  closed_port.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
  const std::string refused = "ws://127.0.0.1:" + std::to_string(closed_port.serverPort()) +
                              "/ws/desktop-call?call_id=7&role=customer&token=" + TEST_TOKEN;
  closed_port.close();
  // The refusal carries the token in its own text, so a status that copied the server's words
  // would give it away even if the URL was left out.
  SilentRelay rejecting(SilentRelay::Mode::reject, QByteArray("Forbidden ") + TEST_TOKEN);

  for (const std::string& url : {refused, rejecting.url()}) {
    SCOPED_TRACE(url);
    CallRecorder recorder;
    AppVoiceCall call(url, recorder.status_callback(), recorder.ended_callback());
    call.start();
    ASSERT_TRUE(recorder.wait_ended(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return call.finished(); }, 5000));
    const auto statuses = recorder.statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_THAT(statuses.back(), StartsWith("Connection error: "));
    for (const std::string& s : statuses) EXPECT_THAT(s, Not(HasSubstr(TEST_TOKEN)));
  }
  // One attempt in total: a refused handshake is not tried again.
  EXPECT_EQ(rejecting.connections(), 1);
}

#if defined(__linux__)
// The socket comes from a module loaded with the first call. Without it (a missing file, or a
// library that is not the module) the call ends with a status naming what is missing, and a later
// call with the module still works.
TEST_F(CallSessionTest, UnloadableRelayModuleEndsTheCallWithItsName) {
  Dl_info qt_core{};
  // dladdr tells from which file the address of qVersion was loaded, which is the Qt core library.
  // That is a library sure to load here, yet not a relay module, so it serves as the second case.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&qVersion), &qt_core), 0);
  // The two cases fail at different steps. The first file cannot be loaded, so the status must
  // name the path; the second loads but lacks the function the session looks up, so the status
  // must name that function.
  const struct {
    std::string file, named;
  } cases[] = {
      {"/nonexistent/libvelto-relay.so", "/nonexistent/libvelto-relay.so"},
      {qt_core.dli_fname, "velto_relay_socket_create"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    CallRecorder recorder;
    call_session::Options options;
    options.relay_module = c.file;
    AppVoiceCall call(relay.url(), recorder.status_callback(), recorder.ended_callback(), options);
    call.start();
    ASSERT_TRUE(recorder.wait_ended(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return call.finished(); }, 5000));
    EXPECT_FALSE(call.running());
    // The load failure is the only status: the call ends before "Connecting…" is shown, and the
    // relay sees no connection, as checked after the loop.
    ASSERT_EQ(recorder.statuses().size(), 1u);
    EXPECT_THAT(recorder.statuses()[0], StartsWith("Could not start the call: The call relay module"));
    EXPECT_THAT(recorder.statuses()[0], HasSubstr(c.named));
  }
  EXPECT_EQ(relay.connections(), 0);

  relay.on_connect = [](QWebSocket* client) { TestRelay::send(client, {{"type", "joined"}}); };
  auto call = make_call(relay.url());
  call->start();
  ASSERT_TRUE(rec.wait_statuses(2));
  EXPECT_THAT(rec.statuses(), ElementsAre("Connecting…", "Waiting for other party…"));
  finish(*call);
}
#endif

// wss: TLS with the certificate checked. A self-signed certificate is refused until it is trusted.
TEST_F(CallSessionTest, SecureRelayNeedsATrustedCertificate) {
#ifdef VELTO_UNDER_TSAN
  GTEST_SKIP() << "OpenSSL is not built with ThreadSanitizer; the TLS path is tested in the other builds";
#endif
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  if (QStandardPaths::findExecutable("openssl").isEmpty()) GTEST_SKIP() << "openssl is not installed";
  QProcess openssl;
  openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                            "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                            dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
  ASSERT_TRUE(openssl.waitForFinished(30000));
  ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
  QFile cert_file(dir.filePath("cert.pem")), key_file(dir.filePath("key.pem"));
  ASSERT_TRUE(cert_file.open(QIODevice::ReadOnly) && key_file.open(QIODevice::ReadOnly));
  const QSslCertificate cert(&cert_file, QSsl::Pem);
  const QSslKey key(&key_file, QSsl::Rsa, QSsl::Pem);

  QWebSocketServer server(QStringLiteral("tls relay"), QWebSocketServer::SecureMode);
  QSslConfiguration server_tls = QSslConfiguration::defaultConfiguration();
  server_tls.setLocalCertificate(cert);
  server_tls.setPrivateKey(key);
  server.setSslConfiguration(server_tls);
  ASSERT_TRUE(server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
  // Counts connections that got through TLS and the WebSocket handshake. It stays 0 when the
  // client turns the certificate down.
  int accepted = 0;
  QObject::connect(&server, &QWebSocketServer::newConnection, &server, [&] {
    while (QWebSocket* client = server.nextPendingConnection()) {
      ++accepted;
      client->setParent(&server);
      TestRelay::send(client, {{"type", "joined"}});
    }
  });
  const std::string url = "wss://127.0.0.1:" + std::to_string(server.serverPort()) +
                          "/ws/desktop-call?call_id=7&role=customer&token=" + TEST_TOKEN;

  {
    CallRecorder untrusted;
    AppVoiceCall call(url, untrusted.status_callback(), untrusted.ended_callback());
    call.start();
    ASSERT_TRUE(untrusted.wait_ended(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return call.finished(); }, 5000));
    // The error is the only status. "Connecting…" does not appear for a connection whose
    // certificate was refused.
    ASSERT_EQ(untrusted.statuses().size(), 1u);
    EXPECT_THAT(untrusted.statuses()[0], StartsWith("Connection error: "));
    EXPECT_EQ(accepted, 0);
  }

  // The default TLS configuration belongs to the whole process, so the old one is kept and put
  // back. Otherwise later tests would trust this certificate as well.
  const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
  QSslConfiguration trusting = saved;
  trusting.addCaCertificate(cert);
  QSslConfiguration::setDefaultConfiguration(trusting);
  {
    CallRecorder trusted;
    AppVoiceCall call(url, trusted.status_callback(), trusted.ended_callback());
    call.start();
    // The result is kept in a variable and asserted further down. An ASSERT here would leave the
    // test on failure with the trusting configuration still in place. It is restored after the
    // wait for the socket thread, so the call is not left running under changed settings.
    const bool joined = trusted.wait_statuses(2);
    call.stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return call.finished(); }, 5000));
    QSslConfiguration::setDefaultConfiguration(saved);
    ASSERT_TRUE(joined) << (trusted.statuses().empty() ? "" : trusted.statuses().back());
    EXPECT_THAT(trusted.statuses(), ElementsAre("Connecting…", "Waiting for other party…"));
    EXPECT_EQ(accepted, 1);
  }
}

// Stops from the UI thread, another thread and the relay's "ended" at once, while both audio
// callbacks and the socket thread are busy. Each stream is stopped and closed exactly once.
TEST_F(CallSessionTest, StopWhileAudioAndSocketAreBusy) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    FakeAudioDevice::Script script;
    script.period = std::chrono::milliseconds(1);
    script.capture_sample = [](std::size_t b, std::size_t i) { return float((b + i) % 100) / 100.0f; };
    auto dev = std::make_shared<FakeAudioDevice>(script);
    CallRecorder recorder;
    TestRelay server;
    // Declared after the relay and before the call, so the timer is destroyed while the relay
    // still exists. Its connection below uses the client as context, and Qt drops it when that
    // socket is deleted.
    QTimer pump;
    server.on_connect = [&](QWebSocket* client) {
      TestRelay::send(client, {{"type", "peer_ready"}});
      QObject::connect(&pump, &QTimer::timeout, client,
                       [client] { client->sendBinaryMessage(TestRelay::pcm_frame(320, 1234)); });
      pump.start(1);
    };
    // Pings every 20 ms add a third kind of traffic to the microphone and speaker frames.
    AppVoiceCall call(server.url(), recorder.status_callback(), recorder.ended_callback(),
                      {FakeAudioDevice::factory_for(dev), std::chrono::milliseconds(20),
                       std::chrono::seconds(10), {}, {}, {}});
    call.start();
    // At least 30 frames sent and 30 blocks played prove that both callbacks are really running.
    // Without this wait the stops could come before the streams were open and the test would show
    // little.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server.binary().size() >= 30 && dev->playback().blocks >= 30; }, 5000));
    TestRelay::send(server.last(), {{"type", "ended"}});
    std::thread other([&] { call.stop(); });
    call.stop();
    other.join();
    pump.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return call.finished(); }, 5000));
    for (const auto& c : {dev->capture(), dev->playback()}) {
      EXPECT_EQ(c.opened, 1);
      EXPECT_EQ(c.stopped, 1);
      EXPECT_EQ(c.closed, 1);
    }
    // Which of the three stops comes first differs from run to run, so there is no exact count,
    // just a lower bound. None of them is a lost connection, so "Call disconnected" must not
    // appear whichever wins.
    EXPECT_GE(recorder.ended(), 1);
    for (const std::string& s : recorder.statuses()) EXPECT_NE(s, "Call disconnected");
  }
}

}  // namespace

namespace {

// True for an empty frame too, so callers that need real silence check the size first.
bool all_zero(const QByteArray& frame) {
  return std::all_of(frame.begin(), frame.end(), [](char c) { return c == 0; });
}

}  // namespace

// Muted, every microphone block still goes out, as silence: one frame per block, no gap.
TEST_F(CallSessionTest, MutedMicrophoneKeepsSendingSilentFrames) {
  FakeAudioDevice::Script script;
  script.capture_sample = [](std::size_t, std::size_t i) { return i % 2 ? 0.25f : -0.25f; };
  device = std::make_shared<FakeAudioDevice>(script);
  relay.on_connect = [](QWebSocket* client) { TestRelay::send(client, {{"type", "peer_ready"}}); };
  auto call = make_call(relay.url());
  // Muted before the start, so the very first frame is already covered by the check for silence.
  call->set_muted(true);
  call->start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return relay.binary().size() >= 25; }, 5000));
  // The block count is read before the frame count. Blocks captured in between can then not make
  // it look as if frames were missing.
  const std::size_t blocks = device->capture().blocks;
  const std::size_t received = relay.binary().size();
  // Every block made a frame; only the few still on their way may be missing.
  EXPECT_GE(received + call_session::MAX_WAITING_FRAMES + 2, blocks);
  for (const QByteArray& frame : relay.binary()) {
    ASSERT_EQ(frame.size(), 640);
    ASSERT_TRUE(all_zero(frame));
  }
  // The samples alternate between -0.25 and 0.25, so the level has to be near 0.25. It is measured
  // on the sound before muting takes it away.
  EXPECT_GT(call->mic_level(), 0.2f);  // the meter still shows the microphone works

  call->set_muted(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !all_zero(relay.binary().back()); }, 5000));
  finish(*call);
  // Compared after the session has finished, when nothing is on its way any more. Equal counts
  // mean that what the session reports as sent did arrive.
  EXPECT_EQ(call->frames_sent(), relay.binary().size());
}

TEST_F(CallSessionTest, SwitchingDevicesReopensBothStreams) {
  relay.on_connect = [](QWebSocket* client) { TestRelay::send(client, {{"type", "peer_ready"}}); };
  call_session::Options options;
  options.input_device = "Fake Microphone";
  auto call = make_call(relay.url(), options);
  call->start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return device->playback().started == 1; }, 5000));
  call->switch_devices("USB Headset", "USB Headset");
  // Checked right after the call with no wait, so the switch must be complete when switch_devices
  // returns. The playback list starts with an empty name because the options named just an input
  // device.
  EXPECT_EQ(device->capture_opens(), (std::vector<std::string>{"Fake Microphone", "USB Headset"}));
  EXPECT_EQ(device->playback_opens(), (std::vector<std::string>{"", "USB Headset"}));
  EXPECT_EQ(device->capture().stopped, 1);
  EXPECT_EQ(device->capture().closed, 1);
  EXPECT_EQ(device->capture().started, 2);
  // Started counters alone would not prove that sound flows. More than two further blocks after
  // the switch show that the new speaker stream is being served.
  const std::size_t played = device->playback().blocks;
  ASSERT_TRUE(QTest::qWaitFor([&] { return device->playback().blocks > played + 2; }, 5000));
  finish(*call);
  // Two closed streams per direction: the pair replaced by the switch and the pair ended by
  // finish().
  EXPECT_EQ(device->capture().closed, 2);
  EXPECT_EQ(device->playback().closed, 2);
}

TEST(CallTime, Text) {
  // The hour part appears from 3600 seconds on, and then the minutes get two digits: 3723 is 3600
  // + 2 * 60 + 3, so "1:02:03". Below that the minutes are not padded, as in 192 = 3 * 60 + 12. A
  // negative time counts as zero.
  const std::pair<std::int64_t, const char*> rows[] = {
      {0, "0:00"}, {7, "0:07"}, {192, "3:12"}, {3599, "59:59"}, {3723, "1:02:03"}, {-5, "0:00"}};
  for (const auto& [seconds, text] : rows) EXPECT_EQ(call_session::format_call_time(seconds), text) << seconds;
}
