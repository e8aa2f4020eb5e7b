#pragma once
// The call relay's WebSocket, behind an interface. On Linux the implementation (Qt WebSockets and
// Qt Network, with Kerberos, libproxy and the rest behind them) lives in a module loaded when the
// first call starts, so that a start without a call never loads any of it; elsewhere it is linked.
// Only QtCore types cross the seam. One socket belongs to the thread that made it, and its
// callbacks run on that thread's event loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace relay_socket {

class RelaySocket {
 public:
  enum class State { Unconnected, Connecting, Connected, Closing };

  struct Callbacks {
    std::function<void()> connected;
    // Also reported by a connect that fails, before its error.
    std::function<void()> disconnected;
    std::function<void(const std::string& description)> error;
    std::function<void(const QString& text)> text;
    std::function<void(const QByteArray& data)> binary;
    std::function<void()> pong;
  };

  virtual ~RelaySocket() = default;  // drops the connection without calling back

  // Before open(): what to call on each event.
  virtual void set_callbacks(Callbacks callbacks) = 0;
  // Frames and messages above these sizes end the connection with an error.
  virtual void set_size_limits(std::uint64_t max_frame, std::uint64_t max_message) = 0;
  // Whether a wss:// address can be opened at all.
  virtual bool supports_tls() const = 0;

  virtual void open(const QUrl& url) = 0;  // no origin, no subprotocol, no extra headers
  virtual void close() = 0;                // the close handshake
  virtual void abort() = 0;                // drops the connection at once
  virtual void ping() = 0;
  virtual void send_binary(const QByteArray& data) = 0;

  virtual State state() const = 0;
  virtual std::int64_t bytes_to_write() const = 0;
  virtual std::string error_text() const = 0;
};

// A new socket for the calling thread, or null with `error` saying what could not be loaded.
// `module_file`: where the implementation lives; empty: beside the running executable (Linux).
std::unique_ptr<RelaySocket> create(const std::string& module_file, std::string& error);

// The module's file name, and the one function it exports (ownership passes to the caller).
inline constexpr const char* MODULE_FILE = "libvelto-relay.so";
inline constexpr const char* FACTORY = "velto_relay_socket_create";
using Factory = RelaySocket* (*)();

}  // namespace relay_socket

extern "C" relay_socket::RelaySocket* velto_relay_socket_create();
