// The relay socket on Qt WebSockets. On Linux this file is the whole of the relay module
// (libvelto-relay.so); elsewhere it is part of the program.
#include <utility>

#include <QAbstractSocket>
#include <QSslSocket>
#include <QWebSocket>

#include "voice/relay_socket.h"

namespace {

using relay_socket::RelaySocket;

// Adapts a QWebSocket to the RelaySocket interface: commands go straight to the Qt socket, and its
// signals come back through the stored callbacks. Handlers look up the callback when a signal
// fires, so a later set_callbacks() takes effect without reconnecting, and an event whose callback
// is empty is dropped.
class QtRelaySocket final : public RelaySocket {
 public:
  QtRelaySocket() {
    QObject::connect(&ws_, &QWebSocket::connected, &ws_, [this] {
      if (callbacks_.connected) callbacks_.connected();
    });
    QObject::connect(&ws_, &QWebSocket::disconnected, &ws_, [this] {
      if (callbacks_.disconnected) callbacks_.disconnected();
    });
    // QOverload picks the signal, because QWebSocket also has a getter named error(). The code is
    // ignored; callers get only the text.
    QObject::connect(&ws_, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), &ws_,
                     [this](QAbstractSocket::SocketError) {
                       if (callbacks_.error) callbacks_.error(ws_.errorString().toStdString());
                     });
    QObject::connect(&ws_, &QWebSocket::textMessageReceived, &ws_, [this](const QString& text) {
      if (callbacks_.text) callbacks_.text(text);
    });
    QObject::connect(&ws_, &QWebSocket::binaryMessageReceived, &ws_, [this](const QByteArray& data) {
      if (callbacks_.binary) callbacks_.binary(data);
    });
    QObject::connect(&ws_, &QWebSocket::pong, &ws_, [this] {
      if (callbacks_.pong) callbacks_.pong();
    });
  }

  // Disconnecting comes first because abort() can emit disconnected() at once, which would run a
  // callback whose captured objects may already be gone.
  ~QtRelaySocket() override {
    QObject::disconnect(&ws_, nullptr, nullptr, nullptr);
    ws_.abort();
  }

  // Replaces the whole set, so _run_ws passes {} to silence its final abort(). Calling this from
  // inside a callback would destroy the function still running.
  void set_callbacks(Callbacks callbacks) override { callbacks_ = std::move(callbacks); }

  void set_size_limits(std::uint64_t max_frame, std::uint64_t max_message) override {
    ws_.setMaxAllowedIncomingFrameSize(max_frame);
    ws_.setMaxAllowedIncomingMessageSize(max_message);
  }

  bool supports_tls() const override { return QSslSocket::supportsSsl(); }

  void open(const QUrl& url) override { ws_.open(url); }
  void close() override { ws_.close(); }
  void abort() override { ws_.abort(); }
  void ping() override { ws_.ping(); }
  void send_binary(const QByteArray& data) override { ws_.sendBinaryMessage(data); }

  State state() const override {
    switch (ws_.state()) {
      case QAbstractSocket::ConnectedState:
        return State::Connected;
      case QAbstractSocket::ClosingState:
        return State::Closing;
      case QAbstractSocket::UnconnectedState:
        return State::Unconnected;
      // A connection still being set up counts as Connecting, so close_connection() in _run_ws
      // aborts it instead of starting a close handshake.
      default:  // host lookup, connecting, bound
        return State::Connecting;
    }
  }

  std::int64_t bytes_to_write() const override { return ws_.bytesToWrite(); }
  std::string error_text() const override { return ws_.errorString().toStdString(); }

 private:
  Callbacks callbacks_;
  QWebSocket ws_;  // after callbacks_: its signals may call them until it is gone
};

}  // namespace

// The module is built with hidden symbols: this is the one it exports.
#if defined(__GNUC__)
#define VELTO_RELAY_EXPORT __attribute__((visibility("default")))
#else
#define VELTO_RELAY_EXPORT
#endif

// C linkage keeps the name unmangled, so the lookup by FACTORY finds it. create() takes the raw
// pointer into a unique_ptr.
extern "C" VELTO_RELAY_EXPORT RelaySocket* velto_relay_socket_create() {
  return new QtRelaySocket;
}
