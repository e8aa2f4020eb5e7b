// "Expect: 100-continue" for the HTTP server. QAbstractHttpServer (Qt 6.4) never sends the interim
// "100 Continue", so clients that ask for it (libcurl does for bodies over 1 MiB) stall for their
// expect time-out, a second with libcurl, before every large upload. A real server answers at once;
// this listener does the same by watching each connection's request heads ahead of the HTTP parser.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

namespace standin {

class ContinueTcpServer : public QTcpServer {
  Q_OBJECT
 public:
  using QTcpServer::QTcpServer;

 protected:
  void incomingConnection(qintptr handle) override;
};

// Follows request boundaries on one connection (head, then Content-Length bytes of body) and
// writes "HTTP/1.1 100 Continue" when a head asks for it. It gives up on anything it does not
// need to follow: a WebSocket upgrade, a chunked body, an oversized head.
class ExpectContinueWatcher : public QObject {
  Q_OBJECT
 public:
  explicit ExpectContinueWatcher(QTcpSocket* socket);

  static constexpr qsizetype MAX_HEAD_BYTES = 64 * 1024;

 private:
  void on_ready_read();
  void consume(QByteArray data);

  QTcpSocket* socket_;
  QByteArray head_;
  qint64 body_left_ = 0;
  bool active_ = true;
};

}  // namespace standin
