/*
 * Pairs the two sides of a call and passes audio between them once both have joined. A socket goes
 * through accept() for its checks and join() for its handlers; maybe_peer_ready() then opens the
 * path for forward(), and finish() closes it for both sides. The methods share one session per
 * call id in sessions_, which stays after the call has ended, so that its counters can still be
 * read, until reset() clears the map. Call status lives in StandinState and is updated alongside.
 */
#include "relay.h"

#include <QJsonDocument>
#include <QUrlQuery>

#include <algorithm>

namespace standin {
namespace {

QJsonObject control(const QString& type) { return {{"type", type}}; }

// Closes politely and lets the socket live until the close has gone out, so a last control message
// is not thrown away with the socket's write buffer.
void close_and_forget(QWebSocket* socket, QWebSocketProtocol::CloseCode code, const QString& reason) {
  // If the peer never completes the close, disconnected may not come, and the timer below deletes
  // the socket after five seconds instead. The socket is the timer's context, so an earlier
  // deletion cancels it.
  QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
  QTimer::singleShot(5000, socket, [socket] { socket->deleteLater(); });
  // A WebSocket close frame has room for 123 bytes of reason, and 100 ASCII characters stay within
  // that.
  socket->close(code, reason.left(100));
}

QJsonObject error_message(const QString& text) {
  // The desktop client reads "error"; "message" is there for other consumers of the relay.
  return {{"type", "error"}, {"error", text}, {"message", text}};
}

}  // namespace

CallRelay::CallRelay(StandinState& state, QObject* parent) : QObject(parent), state_(state) {}

CallRelay::~CallRelay() { reset(); }

CallRelay::Session& CallRelay::session(qint64 call_id) {
  Session& s = sessions_[call_id];
  s.call_id = call_id;
  return s;
}

// The socket has no relay handlers yet, so its closing does not reach side_left(). A second
// customer socket for a running call is therefore turned away without ending that call.
void CallRelay::refuse(QWebSocket* socket, const QString& message) {
  socket->sendTextMessage(QString::fromUtf8(QJsonDocument(error_message(message)).toJson(QJsonDocument::Compact)));
  close_and_forget(socket, QWebSocketProtocol::CloseCodePolicyViolated, message);
}

void CallRelay::accept(std::unique_ptr<QWebSocket> owned) {
  QWebSocket* socket = owned.release();
  socket->setParent(this);
  socket->setMaxAllowedIncomingMessageSize(MAX_FRAME_BYTES);
  socket->setMaxAllowedIncomingFrameSize(MAX_FRAME_BYTES);

  const QUrlQuery query(socket->requestUrl());
  bool id_ok = false;
  const qint64 call_id = query.queryItemValue("call_id").toLongLong(&id_ok);
  const QString role_text = query.queryItemValue("role").toLower();
  const QString token = query.queryItemValue("token", QUrl::FullyDecoded);

  if (!id_ok || call_id <= 0) return refuse(socket, "Missing or invalid call_id");
  Role role;
  if (role_text == "customer") {
    role = Role::Customer;
  } else if (role_text == "expert" || role_text == "staff" || role_text == "executive" || role_text == "agent") {
    role = Role::Expert;
  } else {
    return refuse(socket, "Unknown role; use customer or expert");
  }
  Call* call = state_.call(call_id);
  if (!call) return refuse(socket, "Unknown call");
  if (role == Role::Customer) {
    const Customer* c = state_.customer_for_token(token);
    if (!c) return refuse(socket, "Not signed in (invalid token)");
    if (c->id != call->customer_id) return refuse(socket, "This call belongs to another customer");
  } else {
    const auto staff = state_.staff_for_token(token);
    if (!staff) return refuse(socket, "Invalid staff token");
    if (*staff != call->staff_user_id) return refuse(socket, "This call belongs to another expert");
  }
  // Catches calls that ended before a socket ever connected, which have a status but no session.
  if (call->status == "ended" || call->status == "declined") return refuse(socket, "This call has ended");
  Session& s = session(call_id);
  if (s.ended) return refuse(socket, "This call has ended");
  const Side& existing = side(s, role);
  if (existing.socket || existing.simulated) return refuse(socket, "This side of the call is already connected");

  join(s, role, socket);
}

void CallRelay::join(Session& s, Role role, QWebSocket* socket) {
  const qint64 call_id = s.call_id;
  Side& me = side(s, role);
  me.socket = socket;
  me.joined = true;
  connect(socket, &QWebSocket::binaryMessageReceived, this,
          [this, call_id, role](const QByteArray& frame) { forward(call_id, role, frame); });
  connect(socket, &QWebSocket::textMessageReceived, this, [this, call_id](const QString& text) {
    const QJsonObject msg = QJsonDocument::fromJson(text.toUtf8()).object();
    if (msg.value("type").toString() == "hangup") end_call(call_id);
  });
  connect(socket, &QWebSocket::disconnected, this, [this, call_id, role] { side_left(call_id, role); });

  send_control(s, role, QJsonObject{{"type", "joined"}, {"call_id", call_id},
                                    {"role", role == Role::Customer ? "customer" : "expert"}});
  Side& peer = side(s, role == Role::Customer ? Role::Expert : Role::Customer);
  if (!peer.joined) {
    send_control(s, role, control("waiting_for_peer"));
    Call* call = state_.call(call_id);
    // The ring timer is started for the customer alone, and not while one exists. If an offered
    // call was accepted first, the simulated expert has already joined, so this branch is skipped
    // and the customer gets joined and then peer_ready at once.
    if (role == Role::Customer && state_.settings.simulate_call_expert && call && !s.ring) {
      auto* ring = new QTimer(this);
      ring->setSingleShot(true);
      connect(ring, &QTimer::timeout, this, [this, call_id, ring] {
        ring->deleteLater();
        join_simulated(call_id);
      });
      s.ring = ring;
      ring->start(std::max(0, state_.settings.ring_ms));
    }
    return;
  }
  maybe_peer_ready(s);
}

// Reached from the ring timer and from call_accepted(), so it must tolerate being run twice: the
// second run finds the expert joined and returns. The status is checked here because the call may
// have ended during the ring.
void CallRelay::join_simulated(qint64 call_id) {
  const Call* call = state_.call(call_id);
  if (!call || call->status == "ended" || call->status == "declined") return;
  Session& s = session(call_id);
  if (s.ended || s.expert.joined) return;  // a real expert came first
  auto* peer = new SimulatedCallPeer(
      state_.settings.call_audio, state_.settings.echo_delay_ms,
      [this, call_id](const QByteArray& frame) { forward(call_id, Role::Expert, frame); }, this);
  s.expert.simulated = peer;
  // Kept apart from the simulated pointer, which turns null once the peer is deleted, so stats()
  // can still report the kind of expert after the call.
  s.expert.simulated_side = true;
  s.expert.joined = true;
  send_control(s, Role::Expert, QJsonObject{{"type", "joined"}, {"call_id", call_id}, {"role", "expert"}});
  if (s.customer.joined) {
    maybe_peer_ready(s);
  } else {
    send_control(s, Role::Expert, control("waiting_for_peer"));
  }
}

void CallRelay::call_accepted(qint64 call_id) {
  if (state_.settings.simulate_call_expert) join_simulated(call_id);
}

void CallRelay::maybe_peer_ready(Session& s) {
  if (s.peer_ready_sent || !s.customer.joined || !s.expert.joined) return;
  // Must be set before the sends below: peer_ready makes a simulated expert start and tick at
  // once, and forward() would drop that first frame if the flag were still false. The customer is
  // told first so that its peer_ready goes out ahead of the audio.
  s.peer_ready_sent = true;
  if (Call* call = state_.call(s.call_id)) call->status = "active";
  send_control(s, Role::Customer, control("peer_ready"));
  send_control(s, Role::Expert, control("peer_ready"));
}

void CallRelay::send_control(Session& s, Role role, const QJsonObject& message) {
  Side& target = side(s, role);
  // Recorded even if the side has no socket, so the list shows what the relay meant to say, not
  // what was delivered. A customer who drops out still gets "ended" added here.
  target.control_sent.append(message.value("type"));
  if (target.socket) {
    target.socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
  } else if (target.simulated && message.value("type") == "peer_ready") {
    target.simulated->start();
  }
}

void CallRelay::forward(qint64 call_id, Role from, const QByteArray& frame) {
  auto it = sessions_.find(call_id);
  if (it == sessions_.end()) return;
  Session& s = it->second;
  Side& src = side(s, from);
  Side& dst = side(s, from == Role::Customer ? Role::Expert : Role::Customer);
  // Counted before the drop check. Three 640-byte frames from a customer who is still waiting give
  // frames_in 3, bytes_in 1920 and frames_dropped 3, with the expert's frames_out at 0.
  ++src.frames_in;
  src.bytes_in += frame.size();
  // Audio before both sides are ready has nowhere to go.
  if (s.ended || !s.peer_ready_sent) {
    ++s.frames_dropped;
    return;
  }
  if (dst.socket) {
    dst.socket->sendBinaryMessage(frame);
  } else if (dst.simulated) {
    dst.simulated->receive(frame);
  } else {
    ++s.frames_dropped;
    return;
  }
  ++dst.frames_out;
  dst.bytes_out += frame.size();
}

void CallRelay::finish(Session& s, const QJsonObject& customer_message, const QJsonObject& expert_message) {
  if (s.ended) return;
  // Set before the sockets are closed, since their disconnected signal leads back through
  // side_left() to this method; the check above then stops the second pass, and neither side is
  // sent "ended" twice.
  s.ended = true;
  if (s.ring) {
    s.ring->stop();
    s.ring->deleteLater();
  }
  if (Call* call = state_.call(s.call_id)) call->status = "ended";
  for (Role role : {Role::Customer, Role::Expert}) {
    Side& who = side(s, role);
    if (!who.joined) continue;
    send_control(s, role, role == Role::Customer ? customer_message : expert_message);
    if (who.socket) close_and_forget(who.socket, QWebSocketProtocol::CloseCodeNormal, "Call ended");
    if (who.simulated) {
      who.simulated->stop();
      who.simulated->deleteLater();
    }
  }
}

void CallRelay::side_left(qint64 call_id, Role role) {
  auto it = sessions_.find(call_id);
  if (it == sessions_.end()) return;
  Session& s = it->second;
  Side& me = side(s, role);
  if (me.socket) me.socket->deleteLater();
  me.socket = nullptr;
  // Either side hanging up ends the call for the other.
  finish(s, control("ended"), control("ended"));
}

void CallRelay::end_call(qint64 call_id) {
  // Set here as well as in finish(), since a call nobody has connected to has no session; accept()
  // then refuses sockets that come later.
  if (Call* call = state_.call(call_id)) call->status = "ended";
  auto it = sessions_.find(call_id);
  if (it == sessions_.end()) return;
  finish(it->second, control("ended"), control("ended"));
}

void CallRelay::fail_call(qint64 call_id, const QString& message) {
  if (Call* call = state_.call(call_id)) call->status = "ended";
  auto it = sessions_.find(call_id);
  if (it == sessions_.end()) return;
  finish(it->second, error_message(message), control("ended"));
}

QJsonObject CallRelay::stats(qint64 call_id) const {
  QJsonObject out{{"call_id", call_id}};
  auto it = sessions_.find(call_id);
  const auto found = state_.calls().find(call_id);
  if (found != state_.calls().end()) {
    const Call* call = &found->second;
    out.insert("status", call->status);
    out.insert("direction", call->direction);
    out.insert("staff_user_id", call->staff_user_id);
    out.insert("customer_id", call->customer_id);
  }
  // joined stays true after a side has left, while connected follows the live socket and is false
  // for a simulated expert.
  auto side_json = [](const Side& s) {
    return QJsonObject{{"joined", s.joined},         {"connected", !s.socket.isNull()},
                       {"simulated", s.simulated_side},
                       {"frames_in", s.frames_in},   {"bytes_in", s.bytes_in},
                       {"frames_out", s.frames_out}, {"bytes_out", s.bytes_out},
                       {"control_sent", s.control_sent}};
  };
  if (it != sessions_.end()) {
    const Session& s = it->second;
    out.insert("customer", side_json(s.customer));
    out.insert("expert", side_json(s.expert));
    out.insert("frames_dropped", s.frames_dropped);
    out.insert("peer_ready", s.peer_ready_sent);
    if (s.expert.simulated) out.insert("simulated_frames_sent", s.expert.simulated->frames_sent());
  } else {
    out.insert("customer", side_json(Side{}));
    out.insert("expert", side_json(Side{}));
    out.insert("frames_dropped", 0);
    out.insert("peer_ready", false);
  }
  return out;
}

QJsonArray CallRelay::all_stats() const {
  QJsonArray out;
  for (const auto& [id, call] : state_.calls()) out.append(stats(id));
  return out;
}

void CallRelay::reset() {
  for (auto& [id, s] : sessions_) {
    if (s.ring) {
      s.ring->stop();
      s.ring->deleteLater();
    }
    for (Side* who : {&s.customer, &s.expert}) {
      if (who->socket) {
        // Cuts the handlers first, so that a disconnect signalled during the close cannot run
        // side_left() and finish() while this loop walks the sessions. No "ended" message goes
        // out, and call status is not touched here.
        who->socket->disconnect(this);
        close_and_forget(who->socket, QWebSocketProtocol::CloseCodeGoingAway, "Stand-in reset");
      }
      if (who->simulated) {
        who->simulated->stop();
        who->simulated->deleteLater();
      }
    }
  }
  sessions_.clear();
}

}  // namespace standin
