/*
 * Runs loopback WebSocket servers for call tests and records what reaches them. TestRelay accepts
 * TCP connections itself, sets a socket option and passes each socket to a QWebSocketServer that
 * never listens. Upgraded clients come back through that server's newConnection signal, where the
 * counters and last request are stored before on_connect runs. SilentRelay answers the upgrade by
 * hand over plain TCP and then goes quiet. CallRecorder hands out callbacks that take a mutex, so
 * they may run on other threads while the test thread polls the results.
 */
#include "voice/test_relay.h"

#include <cstdint>
#include <memory>
#include <utility>

#include <QCryptographicHash>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QtCore/qtestsupport_core.h>

void warm_up_sockets() {
#if QT_CONFIG(ssl)
  // The static initialiser runs once per process, even with several threads calling, so later
  // calls cost only a check.
  static const bool warmed = [] {
    (void)QSslConfiguration::defaultConfiguration();
    return true;
  }();
  (void)warmed;
#endif
}

TestRelay::TestRelay() : server_(QStringLiteral("test relay"), QWebSocketServer::NonSecureMode) {
  warm_up_sockets();
  // Port 0 lets the system pick a free port, and url() reads it back, so relays running side by
  // side do not clash.
  tcp_.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
  QObject::connect(&tcp_, &QTcpServer::newConnection, &tcp_, [this] {
    while (QTcpSocket* socket = tcp_.nextPendingConnection()) {
      // Set before the handover, because QWebSocket has no way to set socket options.
      socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      server_.handleConnection(socket);
    }
  });
  QObject::connect(&server_, &QWebSocketServer::newConnection, &server_, [this] {
    while (QWebSocket* client = server_.nextPendingConnection()) {
      ++connections_;
      last_url_ = client->requestUrl();
      last_headers_ = client->request().rawHeaderList();
      // Entries stay after a disconnect, so last() and open_connections() can still use the
      // pointers. The destructor frees them.
      clients_.append(client);
      QObject::connect(client, &QWebSocket::binaryMessageReceived, client,
                       [this](const QByteArray& data) { binary_.push_back(data); });
      // Codes are stored in the order clients disconnect, which may differ from the order they
      // connected.
      QObject::connect(client, &QWebSocket::disconnected, client, [this, client] {
        close_codes_.push_back(client->closeCode());
      });
      if (on_connect) on_connect(client);
    }
  });
}

TestRelay::~TestRelay() {
  for (QWebSocket* client : clients_) {
    // abort() can emit disconnected. Cutting the connections first keeps the lambdas here, and
    // those a test added, from running during teardown.
    QObject::disconnect(client, nullptr, nullptr, nullptr);
    client->abort();
    delete client;
  }
}

std::string TestRelay::url() const {
  return "ws://127.0.0.1:" + std::to_string(tcp_.serverPort()) +
         "/ws/desktop-call?call_id=7&role=customer&token=" + TEST_TOKEN;
}

int TestRelay::open_connections() const {
  int open = 0;
  for (QWebSocket* client : clients_)
    if (client->state() != QAbstractSocket::UnconnectedState) ++open;
  return open;
}

// A JSON string goes out as its bare text, without quotes, so a test can also send text that is
// not valid JSON.
void TestRelay::send(QWebSocket* client, const Json& message) {
  client->sendTextMessage(QString::fromStdString(message.is_string() ? message.get<std::string>()
                                                                     : message.dump()));
}

// Two bytes per sample, low byte first: the value -2 is 0xFFFE and becomes FE FF, and 480 samples
// give 960 bytes.
QByteArray TestRelay::pcm_frame(std::size_t samples, std::int16_t value) {
  QByteArray out;
  for (std::size_t i = 0; i < samples; ++i) {
    const auto u = static_cast<std::uint16_t>(value);
    out.append(static_cast<char>(u & 0xFF));
    out.append(static_cast<char>(u >> 8));
  }
  return out;
}

SilentRelay::SilentRelay(Mode mode, QByteArray reject_reason)
    : mode_(mode), reason_(std::move(reject_reason)) {
  server_.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
  QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      ++connections_;
      socket->setParent(&server_);
      // One buffer per connection, kept alive by the lambda. It also serves as the state: once it
      // holds the blank line, the upgrade has been answered.
      auto request = std::make_shared<QByteArray>();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
        if (request->endsWith("\r\n\r\n") || request->contains("\r\n\r\n")) {
          return;  // upgraded: from now on nothing is read or answered
        }
        // The request may arrive in pieces, so nothing is answered until the blank line that ends
        // the headers is in.
        request->append(socket->readAll());
        if (!request->contains("\r\n\r\n")) return;
        if (mode_ == Mode::reject) {
          socket->write("HTTP/1.1 403 " + reason_ + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          // Closes only after the pending 403 has been written.
          socket->disconnectFromHost();
          return;
        }
        QByteArray key;
        for (const QByteArray& line : request->split('\n')) {
          // 18 is the length of the header name with its colon. Only the comparison is
          // lower-cased, since the Base64 key is case-sensitive, and trimmed() drops the \r left
          // by the split.
          if (line.toLower().startsWith("sec-websocket-key:")) key = line.mid(18).trimmed();
        }
        // The client refuses the upgrade unless it gets the Base64 of the SHA-1 over its key and
        // the fixed WebSocket GUID.
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                     QCryptographicHash::Sha1)
                .toBase64();
        socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n");
      });
    }
  });
}

std::string SilentRelay::url() const {
  return "ws://127.0.0.1:" + std::to_string(server_.serverPort()) +
         "/ws/desktop-call?call_id=7&role=customer&token=" + TEST_TOKEN;
}

std::function<void(const std::string&)> CallRecorder::status_callback() {
  return [this](const std::string& text) {
    std::lock_guard lock(mutex_);
    statuses_.push_back(text);
  };
}

std::function<void()> CallRecorder::ended_callback() {
  return [this] {
    std::lock_guard lock(mutex_);
    ++ended_;
  };
}

std::vector<std::string> CallRecorder::statuses() const {
  std::lock_guard lock(mutex_);
  return statuses_;
}

int CallRecorder::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

bool CallRecorder::wait_statuses(std::size_t n, int timeout_ms) const {
  // Each poll takes the lock only inside statuses(). Holding it across the wait would block the
  // thread that reports.
  return QTest::qWaitFor([&] { return statuses().size() >= n; }, timeout_ms);
}

bool CallRecorder::wait_ended(int n, int timeout_ms) const {
  return QTest::qWaitFor([&] { return ended() >= n; }, timeout_ms);
}
