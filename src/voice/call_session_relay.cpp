#include "voice/call_session_state.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <QEventLoop>
#include <QTimer>
#include <QUrl>

#include "core/json_util.h"
#include "voice/relay_socket.h"

namespace {

using namespace call_session;
using relay_socket::RelaySocket;

// Time given to the relay to answer our close frame before the socket is dropped.
constexpr int CLOSE_GRACE_MS = 2000;
// Audio is real time: when this much is still unsent, the network is stalling and a new block is
// dropped rather than queued behind it.
constexpr std::int64_t MAX_UNSENT_BYTES = 64 * 1024;
// How often the socket thread collects the microphone's blocks: well under one block, so a block
// waits at most this long, and the capture callback never has to wake the thread (which would be a
// system call and an allocation on the audio thread).
constexpr int SEND_POLL_MS = 4;
// The socket itself refuses (and ends the call on) anything larger; frames between the two limits
// are read and dropped.
constexpr std::uint64_t MAX_SOCKET_MESSAGE = 1024 * 1024;

}  // namespace

void AppVoiceCall::State::on_text(const QString& text) {
  const Json message = Json::parse(text.toStdString(), nullptr, false);
  if (message.is_discarded() || !message.is_object()) return;
  const auto type = json_util::get_string(message, "type");
  if (!type) return;
  if (*type == "joined") {
    _emit_status("Waiting for other party…");
  } else if (*type == "waiting_for_peer") {
    _emit_status("Ringing…");
  } else if (*type == "peer_ready") {
    _emit_status("Connected — speak now");
    _start_audio();
  } else if (*type == "ended") {
    if (_running.load()) _note_ending(Ending::Reason::peer_hung_up, {});
    _emit_status("Call ended");
    stop();
    _emit_ended();
  } else if (*type == "error") {
    const std::string error = json_util::get_text(message, "error", "Call error");
    if (_running.load()) _note_ending(Ending::Reason::failed, error);
    _emit_status(error);
    stop();
    _emit_ended();
  }
}

// Body of the socket thread.
void AppVoiceCall::State::_run_ws(const std::shared_ptr<State>& self) {
  State& s = *self;
  const QUrl url(QString::fromStdString(s.ws_url));
  auto give_up = [&](const std::string& status) {
    s._note_ending(Ending::Reason::failed, status);
    s._emit_status(status);
    s._running.store(false);
    s._emit_ended();
  };

  QEventLoop loop;  // also the context of every handler below: none outlives the loop
  std::string load_error;
  const std::unique_ptr<RelaySocket> socket = relay_socket::create(s.options.relay_module, load_error);
  if (!socket) return give_up("Could not start the call: " + load_error);
  RelaySocket& ws = *socket;
  if (url.scheme() == QLatin1String("wss") && !ws.supports_tls())
    return give_up("In-app calls need secure WebSocket (TLS) support, which is not available.");
  ws.set_size_limits(MAX_SOCKET_MESSAGE, MAX_SOCKET_MESSAGE);
  QTimer ping_timer;
  ping_timer.setInterval(s.options.ping_interval);
  QTimer pong_deadline;
  pong_deadline.setSingleShot(true);
  pong_deadline.setInterval(s.options.pong_timeout);
  QTimer wake;  // started from other threads; see State
  wake.setSingleShot(true);
  wake.setInterval(0);
  QTimer send_timer;
  send_timer.setTimerType(Qt::PreciseTimer);
  send_timer.setInterval(SEND_POLL_MS);
  bool close_handled = false;

  auto on_close = [&] {
    if (close_handled) return;
    close_handled = true;
    ping_timer.stop();
    pong_deadline.stop();
    send_timer.stop();
    s.ws_open.store(false);
    if (s._running.load()) {
      s._note_ending(Ending::Reason::failed, "the connection was lost");
      s._emit_status("Call disconnected");
    }
    s._stop_audio();
    s._emit_ended();
    loop.quit();
  };
  // A socket that never connected, or was aborted, reports no disconnected().
  auto close_if_unconnected = [&] {
    if (ws.state() == RelaySocket::State::Unconnected) on_close();
  };
  auto on_error = [&](const std::string& description) {
    if (close_handled) return;
    if (s._running.load()) s._note_ending(Ending::Reason::failed, description);
    s._emit_status("Connection error: " + description);
    s.stop();
    s._emit_ended();
    QMetaObject::invokeMethod(&loop, [&] { guarded(close_if_unconnected); }, Qt::QueuedConnection);
  };
  auto close_connection = [&] {
    if (ws.state() == RelaySocket::State::Connected) {
      ws.close();
      QTimer::singleShot(CLOSE_GRACE_MS, &loop, [&] {
        guarded([&] {
          ws.abort();
          close_if_unconnected();
        });
      });
    } else {
      ws.abort();
    }
    close_if_unconnected();
  };

  RelaySocket::Callbacks events;
  events.connected = [&] {
    guarded([&] {
      s.ws_open.store(true, std::memory_order_release);
      send_timer.start();
      ping_timer.start();
      s._emit_status("Connecting…");
    });
  };
  // Queued: a failed connect reports disconnected() just before error(), and the error is what
  // the customer should see.
  events.disconnected = [&] {
    QMetaObject::invokeMethod(&loop, [&] { guarded(on_close); }, Qt::QueuedConnection);
  };
  events.error = [&](const std::string& description) { guarded([&] { on_error(description); }); };
  events.text = [&](const QString& text) { guarded([&] { s.on_text(text); }); };
  events.binary = [&](const QByteArray& data) { guarded([&] { s.queue_audio(data); }); };
  events.pong = [&] { pong_deadline.stop(); };
  ws.set_callbacks(std::move(events));
  QObject::connect(&ping_timer, &QTimer::timeout, &loop, [&] {
    guarded([&] {
      ws.ping();
      if (!pong_deadline.isActive()) pong_deadline.start();
    });
  });
  QObject::connect(&wake, &QTimer::timeout, &loop, [&] {
    if (s.close_requested.exchange(false)) guarded(close_connection);
  });
  QObject::connect(&send_timer, &QTimer::timeout, &loop, [&] {
    guarded([&] {
      unsigned char block[BLOCK_BYTES];
      for (long n = s.send_ring.pop(block); n >= 0; n = s.send_ring.pop(block)) {
        // A send that meets a closing or stalled connection loses the block; audio goes on.
        if (ws.state() != RelaySocket::State::Connected) return;
        if (ws.bytes_to_write() > MAX_UNSENT_BYTES) continue;
        ws.send_binary(QByteArray(reinterpret_cast<const char*>(block), qsizetype(n)));
        s.frames_sent.fetch_add(1, std::memory_order_relaxed);
      }
    });
  });
  QObject::connect(&pong_deadline, &QTimer::timeout, &loop, [&] {
    guarded([&] {
      const auto secs = std::chrono::duration<double>(s.options.pong_timeout).count();
      char text[96];
      std::snprintf(text, sizeof text, "no answer from the call server for %g s", secs);
      on_error(text);
      ws.abort();  // the connection is dead: no close handshake to wait for
      close_if_unconnected();
    });
  });

  {
    std::lock_guard lock(s.ws_app_lock);
    // A stop() that came before the connection existed: never connect.
    if (s._running.load()) {
      s._ws_app = &ws;
      s.wake = &wake;
    }
  }
  if (s._ws_app) {
    ws.open(url);
    loop.exec();
  } else {
    s._emit_ended();
  }
  {
    std::lock_guard lock(s.ws_app_lock);
    s._ws_app = nullptr;
    s.wake = nullptr;
  }
  s.ws_open.store(false);
  ws.set_callbacks({});
  ws.abort();
}
