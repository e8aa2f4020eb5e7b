// The stand-in's one listening socket: REST API, public pages, test controls and the call relay.
// QAbstractHttpServer (Qt 6.4) hands a WebSocket upgrade over only when handleRequest() accepts
// it, so this class routes everything itself and accepts /ws/desktop-call without answering.
#pragma once

#include "api_routes.h"
#include "http_types.h"
#include "relay.h"
#include "simulated_expert.h"
#include "standin_state.h"
#include "test_controls.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>

#include <vector>

namespace standin {

class StandinServer : public QAbstractHttpServer {
  Q_OBJECT
 public:
  explicit StandinServer(StandinState& state, QObject* parent = nullptr);

  // Listens on 127.0.0.1 only; 0 picks a free port. Returns the port, or 0 on failure.
  quint16 listen_loopback(quint16 port);
  void reset_all();

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  Reply route(const Request& request);
  Reply apply_forced(const Request& request, const ForcedAnswer& forced);
  void write_reply(QTcpSocket* socket, const Request& request, const Reply& reply);
  void hang(QTcpSocket* socket);
  void log_line(const Request& request, const QString& outcome, qint64 elapsed_ms) const;

  StandinState& state_;
  ChatExpert expert_;
  CallRelay relay_;
  ApiRoutes api_;
  RequestLog log_;
  ForcedAnswers forced_;
  TestControls controls_;
  std::vector<QPointer<QTcpSocket>> hung_;
};

}  // namespace standin
