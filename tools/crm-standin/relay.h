// The call relay at /ws/desktop-call: pairs the customer's socket with the expert's side (a real
// socket or the simulated expert), reports progress as JSON text messages and forwards binary audio
// frames between the two. Per-call counters feed the test controls.
#pragma once

#include "simulated_expert.h"
#include "standin_state.h"

#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

#include <map>
#include <memory>

namespace standin {

class CallRelay : public QObject {
  Q_OBJECT
 public:
  explicit CallRelay(StandinState& state, QObject* parent = nullptr);
  ~CallRelay() override;

  // Takes a socket that has finished its upgrade; checks its call, role and token.
  void accept(std::unique_ptr<QWebSocket> socket);

  // The call was ended through the REST API or a test control: both sides hear "ended".
  void end_call(qint64 call_id);
  // Sends {"type":"error"} to the customer's side and ends the call.
  void fail_call(qint64 call_id, const QString& message);
  // An offered call was accepted: the calling (simulated) expert is already on the line.
  void call_accepted(qint64 call_id);

  QJsonObject stats(qint64 call_id) const;
  QJsonArray all_stats() const;
  void reset();

  // Largest binary frame accepted from a side; audio frames are 640 bytes.
  static constexpr qint64 MAX_FRAME_BYTES = 64 * 1024;

 private:
  enum class Role { Customer, Expert };
  struct Side {
    QPointer<QWebSocket> socket;                 // a real connection, or
    QPointer<SimulatedCallPeer> simulated;       // the simulated expert
    bool joined = false;
    bool simulated_side = false;
    qint64 frames_in = 0, bytes_in = 0, frames_out = 0, bytes_out = 0;
    QJsonArray control_sent;                     // the "type" of each control message, in order
  };
  struct Session {
    qint64 call_id = 0;
    Side customer, expert;
    bool ended = false;
    bool peer_ready_sent = false;
    qint64 frames_dropped = 0;
    QPointer<QTimer> ring;
  };

  Session& session(qint64 call_id);
  Side& side(Session& s, Role role) { return role == Role::Customer ? s.customer : s.expert; }
  void refuse(QWebSocket* socket, const QString& message);
  void join(Session& s, Role role, QWebSocket* socket);
  void join_simulated(qint64 call_id);
  void maybe_peer_ready(Session& s);
  void send_control(Session& s, Role role, const QJsonObject& message);
  void forward(qint64 call_id, Role from, const QByteArray& frame);
  void side_left(qint64 call_id, Role role);
  void finish(Session& s, const QJsonObject& customer_message, const QJsonObject& expert_message);

  StandinState& state_;
  std::map<qint64, Session> sessions_;
};

}  // namespace standin
