// The call relay of the stand-in: control messages in order, binary frames both ways, refusals,
// and the simulated expert's side of a call.
#include "standin/standin_process.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace standin_test {
namespace {

// One relay connection that records what it receives.
class RelayClient {
 public:
  // The handlers are connected before open() is called, so no signal is missed. They run only
  // while the event loop turns, which here means inside the wait functions. Text that is not a
  // JSON object is still recorded, as an empty object with an empty type, so it shows up in the
  // comparisons of types().
  RelayClient() {
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
      controls.push_back(QJsonDocument::fromJson(text.toUtf8()).object());
    });
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray& frame) { frames.push_back(frame); });
    QObject::connect(&socket, &QWebSocket::connected, [this] { opened = true; });
    QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
    QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), [this](QAbstractSocket::SocketError) { failed = true; });
  }

  // Returns at once; success or refusal shows later through the flags and messages. Role and token
  // go into one arg call, which fills %3 and %4 in a single pass, so a percent sign in the role
  // cannot be taken for a marker.
  void open(const StandinProcess& server, long long call_id, const std::string& role, const std::string& token) {
    const QString url = QString("ws://127.0.0.1:%1/ws/desktop-call?call_id=%2&role=%3&token=%4")
                            .arg(server.port())
                            .arg(call_id)
                            .arg(QString::fromStdString(role), QString::fromStdString(token));
    socket.open(QUrl(url));
  }

  std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (const auto& c : controls) out.push_back(c.value("type").toString().toStdString());
    return out;
  }
  // The count is a running total since the client was made, because controls is not cleared.
  // Waiting for 3 after 2 therefore waits for one more message, and returns at once if it is
  // already there.
  bool wait_types(size_t count, int ms = 5000) {
    return QTest::qWaitFor([&] { return controls.size() >= count; }, ms);
  }
  bool wait_frames(size_t count, int ms = 5000) {
    return QTest::qWaitFor([&] { return frames.size() >= count; }, ms);
  }
  bool wait_closed(int ms = 5000) {
    return QTest::qWaitFor([&] { return closed; }, ms);
  }

  QWebSocket socket;
  std::vector<QJsonObject> controls;
  std::vector<QByteArray> frames;
  bool opened = false;
  bool closed = false;
  bool failed = false;
};

// Builds 320 little-endian 16-bit samples, 640 bytes, with values that tell frames apart: seed 2
// gives 2000 to 2319. A lost, swapped or shifted frame then compares unequal. Seeds up to 32 fit a
// qint16 (32319 at most); 33 would pass 32767.
QByteArray pcm_frame(int seed) {
  QByteArray frame(640, Qt::Uninitialized);
  for (int i = 0; i < 320; ++i) {
    qToLittleEndian(static_cast<qint16>(seed * 1000 + i), reinterpret_cast<uchar*>(frame.data()) + 2 * i);
  }
  return frame;
}

// One server process serves the whole suite, and the reset before each test drops the settings and
// calls of the one before. A test therefore states every setting it needs changed.
class RelayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<StandinProcess>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    ASSERT_TRUE(server_->running());
    server_->reset();
  }

  const StandinProcess& server() { return *server_; }

  // A failed request is reported without stopping the test, and an answer that is not a JSON
  // object yields id 0, which stands for no call.
  long long request_call(const std::string& token, int staff) {
    const HttpResult r = server().post("/api/customer-desktop/request-call", {{"staff_user_id", staff}}, token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.data.is_object() ? r.data["call"].value("id", 0LL) : 0;
  }
  // Reads the server's own view of the call over plain HTTP, apart from the relay sockets, so it
  // also works after they have closed.
  json call_stats(long long call_id) {
    return server().get("/_standin/calls?call_id=" + std::to_string(call_id)).data["call"];
  }

  static std::unique_ptr<StandinProcess> server_;
};
std::unique_ptr<StandinProcess> RelayTest::server_;

TEST_F(RelayTest, TwoSocketsGetControlMessagesInOrderAndFramesBothWays) {
  // With the simulated expert off, the expert side is left to this test's second socket.
  ASSERT_EQ(server().post("/_standin/settings", {{"simulate_call_expert", false}}).status, 200);
  const std::string token = server().sign_in("VS-1001");
  const long long call_id = request_call(token, 7);
  ASSERT_GT(call_id, 0);
  const std::string staff_token = server().post("/_standin/staff-token", {{"staff_user_id", 7}}).data.value("token", "");
  ASSERT_FALSE(staff_token.empty());

  RelayClient customer, expert;
  customer.open(server(), call_id, "customer", token);
  // The expert connects only after the customer has both messages. This fixes the order of
  // joining: the first to arrive hears waiting_for_peer, while the second goes straight from
  // joined to peer_ready.
  ASSERT_TRUE(customer.wait_types(2));
  EXPECT_EQ(customer.types(), (std::vector<std::string>{"joined", "waiting_for_peer"}));

  expert.open(server(), call_id, "expert", staff_token);
  ASSERT_TRUE(customer.wait_types(3));
  ASSERT_TRUE(expert.wait_types(2));
  EXPECT_EQ(customer.types(), (std::vector<std::string>{"joined", "waiting_for_peer", "peer_ready"}));
  EXPECT_EQ(expert.types(), (std::vector<std::string>{"joined", "peer_ready"}));

  // The two directions use different seeds, 0 to 2 and 10 to 11, so a frame sent back to its own
  // sender would not match.
  for (int i = 0; i < 3; ++i) customer.socket.sendBinaryMessage(pcm_frame(i));
  for (int i = 10; i < 12; ++i) expert.socket.sendBinaryMessage(pcm_frame(i));
  ASSERT_TRUE(expert.wait_frames(3));
  ASSERT_TRUE(customer.wait_frames(2));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(expert.frames[i], pcm_frame(i)) << "frame " << i;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(customer.frames[i], pcm_frame(10 + i)) << "frame " << i;

  // Counts are seen from the server: frames_in came from that side, frames_out went to it. The
  // customer's 3 in must equal the expert's 3 out. They are read after both waits, when all five
  // frames have been delivered.
  const json stats = call_stats(call_id);
  EXPECT_EQ(stats["customer"]["frames_in"], 3);
  EXPECT_EQ(stats["expert"]["frames_out"], 3);
  EXPECT_EQ(stats["expert"]["frames_in"], 2);
  EXPECT_EQ(stats["customer"]["frames_out"], 2);
  EXPECT_EQ(stats["status"], "active");

  // The customer hangs up through the API: both sides hear "ended" and are closed.
  EXPECT_EQ(server().post("/api/customer-desktop/end-call", {{"call_id", call_id}}, token).status, 200);
  ASSERT_TRUE(customer.wait_closed());
  ASSERT_TRUE(expert.wait_closed());
  EXPECT_EQ(customer.types().back(), "ended");
  EXPECT_EQ(expert.types().back(), "ended");
  EXPECT_EQ(call_stats(call_id)["status"], "ended");
}

TEST_F(RelayTest, ExpertLeavingEndsTheCallForTheCustomer) {
  ASSERT_EQ(server().post("/_standin/settings", {{"simulate_call_expert", false}}).status, 200);
  const std::string token = server().sign_in("VS-1001");
  const long long call_id = request_call(token, 8);
  const std::string staff_token = server().post("/_standin/staff-token", {{"staff_user_id", 8}}).data.value("token", "");
  RelayClient customer, expert;
  customer.open(server(), call_id, "customer", token);
  expert.open(server(), call_id, "expert", staff_token);
  ASSERT_TRUE(customer.wait_types(3));
  // Only the socket is closed and end-call is not used, so the server itself has to turn the
  // expert's leaving into "ended" for the customer.
  expert.socket.close();
  ASSERT_TRUE(customer.wait_closed());
  EXPECT_EQ(customer.types().back(), "ended");
}

TEST_F(RelayTest, RefusesBadTokenUnknownCallAndSomeoneElsesCall) {
  const std::string amira = server().sign_in("VS-1001");
  const std::string ravi = server().sign_in("VS-1004");
  const long long call_id = request_call(amira, 7);
  struct Case {
    const char* name;
    long long call_id;
    std::string role, token;
  };
  // Each row differs from a valid join in one respect. Only one call was requested since the
  // reset, so its id plus 100 names no call.
  const std::vector<Case> cases = {
      {"forged token", call_id, "customer", "not-a-token"},
      {"unknown call", call_id + 100, "customer", amira},
      {"another customer's call", call_id, "customer", ravi},
      {"customer token on the expert side", call_id, "expert", amira},
      {"unknown role", call_id, "spectator", amira},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelayClient client;
    client.open(server(), c.call_id, c.role, c.token);
    ASSERT_TRUE(client.wait_closed());
    // These refusals come as a control message on an open socket, followed by the close, unlike
    // the refused upgrade in the last test. Requiring exactly one message also guards the
    // controls[0] access below.
    ASSERT_EQ(client.types(), (std::vector<std::string>{"error"}));
    EXPECT_FALSE(client.controls[0].value("error").toString().isEmpty());
  }
  // The refusals touched nothing: the real customer still gets through.
  RelayClient customer;
  customer.open(server(), call_id, "customer", amira);
  ASSERT_TRUE(customer.wait_types(1));
  EXPECT_EQ(customer.types()[0], "joined");
}

TEST_F(RelayTest, SimulatedExpertJoinsAfterTheRingAndSendsAudibleTone) {
  ASSERT_EQ(server().post("/_standin/settings", {{"call_audio", "tone"}}).status, 200);
  const std::string token = server().sign_in("amira@example.com");
  const long long call_id = request_call(token, 7);
  RelayClient customer;
  customer.open(server(), call_id, "customer", token);
  ASSERT_TRUE(customer.wait_types(3));
  EXPECT_EQ(customer.types(), (std::vector<std::string>{"joined", "waiting_for_peer", "peer_ready"}));
  ASSERT_TRUE(customer.wait_frames(10));
  // The size is checked first because the loop below reads 320 samples, 640 bytes, straight from
  // the frame's memory.
  for (const QByteArray& frame : customer.frames) ASSERT_EQ(frame.size(), 640);
  int peak = 0;
  for (int i = 0; i < 320; ++i) {
    // The peak is the largest distance from zero in either direction, so a tone counts by its
    // loudness and silence would give 0. Index 5 exists because ten frames were waited for.
    peak = std::max(peak, std::abs(static_cast<int>(qFromLittleEndian<qint16>(customer.frames[5].constData() + 2 * i))));
  }
  EXPECT_GT(peak, 1000) << "the tone should be clearly audible";
  EXPECT_TRUE(call_stats(call_id)["expert"]["simulated"].get<bool>());
}

TEST_F(RelayTest, SimulatedExpertEchoesTheCustomersAudio) {
  ASSERT_EQ(server().post("/_standin/settings", {{"call_audio", "echo"}, {"echo_delay_ms", 60}}).status, 200);
  const std::string token = server().sign_in("VS-1001");
  const long long call_id = request_call(token, 9);
  RelayClient customer;
  customer.open(server(), call_id, "customer", token);
  // The third message is peer_ready. Frames are sent only then, when the simulated expert is there
  // to echo them.
  ASSERT_TRUE(customer.wait_types(3));
  for (int i = 0; i < 4; ++i) customer.socket.sendBinaryMessage(pcm_frame(i + 1));
  ASSERT_TRUE(customer.wait_frames(4));
  // The first frame received must already be the first one sent, so nothing may precede the echo.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(customer.frames[i], pcm_frame(i + 1)) << "frame " << i;
  EXPECT_EQ(call_stats(call_id)["customer"]["frames_in"], 4);
}

TEST_F(RelayTest, AcceptedOfferHasTheExpertWaitingAndRelayErrorReachesTheCustomer) {
  const std::string token = server().sign_in("VS-1001");
  const long long call_id = server().post("/_standin/offer-call", {{"staff_user_id", 8}}).data["call"].value("id", 0LL);
  ASSERT_GT(call_id, 0);
  // Here the call starts as an expert's offer and the customer accepts it before connecting. The
  // expert is then already present, so waiting_for_peer is left out.
  ASSERT_EQ(server().post("/api/customer-desktop/call-respond", {{"call_id", call_id}, {"action", "accept"}}, token).status, 200);

  RelayClient customer;
  customer.open(server(), call_id, "customer", token);
  ASSERT_TRUE(customer.wait_types(2));
  EXPECT_EQ(customer.types(), (std::vector<std::string>{"joined", "peer_ready"}));

  // The event's text must arrive unchanged in the control message, and "error" must be the last
  // message before the close, with no "ended" after it.
  ASSERT_EQ(server().post("/_standin/call-event", {{"call_id", call_id}, {"type", "error"}, {"error", "Expert lost connection"}}).status, 200);
  ASSERT_TRUE(customer.wait_closed());
  EXPECT_EQ(customer.types().back(), "error");
  EXPECT_EQ(customer.controls.back().value("error").toString(), "Expert lost connection");
}

TEST_F(RelayTest, ForcedAnswerRefusesTheUpgradeOnce) {
  const std::string token = server().sign_in("VS-1001");
  const long long call_id = request_call(token, 7);
  // The forced status replaces the upgrade for the next request to this path only, so the second
  // client below gets through with the same call and token.
  ASSERT_EQ(server().post("/_standin/force", {{"path", "/ws/desktop-call"}, {"status", 403}, {"body", {{"ok", false}, {"error", "Forbidden"}}}}).status, 200);
  RelayClient refused;
  refused.open(server(), call_id, "customer", token);
  // A refused handshake may show as an error or as a disconnect, so either ends the wait. That
  // opened stays false is what proves the upgrade did not happen.
  ASSERT_TRUE(QTest::qWaitFor([&] { return refused.failed || refused.closed; }, 5000));
  EXPECT_FALSE(refused.opened);
  EXPECT_TRUE(refused.controls.empty());

  RelayClient customer;
  customer.open(server(), call_id, "customer", token);
  ASSERT_TRUE(customer.wait_types(1));
  EXPECT_EQ(customer.types()[0], "joined");
  EXPECT_NE(server().stdout_text().find("GET /ws/desktop-call?call_id=" + std::to_string(call_id) +
                                        "&role=customer&token=[redacted] -> upgrade"), std::string::npos);
  // The search covers everything printed so far, so neither the sign-in, the call request nor the
  // refused attempt may have printed the token either.
  EXPECT_EQ(server().stdout_text().find(token), std::string::npos);
}

}  // namespace
}  // namespace standin_test
