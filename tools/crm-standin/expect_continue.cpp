/*
 * Answers "Expect: 100-continue" by reading along on each accepted connection without taking bytes
 * from it. The server attaches a watcher to every socket before queueing it. On each readyRead the
 * watcher peeks at the new bytes and runs them through a small state machine that alternates
 * between collecting a head and counting down its body.
 */
#include "expect_continue.h"

#include <QList>

#include <algorithm>

namespace standin {

void ContinueTcpServer::incomingConnection(qintptr handle) {
  auto* socket = new QTcpSocket(this);
  if (!socket->setSocketDescriptor(handle)) {
    delete socket;
    return;
  }
  // Connected before the HTTP server's own reader, so it sees each chunk before it is read.
  new ExpectContinueWatcher(socket);
  addPendingConnection(socket);
}

// The socket is the parent, so the watcher is deleted with it and socket_ stays valid for the
// watcher's life.
ExpectContinueWatcher::ExpectContinueWatcher(QTcpSocket* socket) : QObject(socket), socket_(socket) {
  connect(socket, &QTcpSocket::readyRead, this, &ExpectContinueWatcher::on_ready_read);
}

void ExpectContinueWatcher::on_ready_read() {
  if (!active_) return;
  // peek() leaves the bytes for the HTTP parser, which reads everything it is given.
  consume(socket_->peek(socket_->bytesAvailable()));
  if (!active_) disconnect(socket_, nullptr, this, nullptr);
}

// One chunk may hold part of a head, or several requests. If a head with Content-Length 5000
// arrives with 1000 body bytes, the next pass leaves body_left_ at 4000, and only what follows
// those is read as a new head.
void ExpectContinueWatcher::consume(QByteArray data) {
  while (active_ && !data.isEmpty()) {
    if (body_left_ > 0) {
      const qint64 used = std::min<qint64>(body_left_, data.size());
      body_left_ -= used;
      data.remove(0, used);
      continue;
    }
    head_ += data;
    data.clear();
    const qsizetype end = head_.indexOf("\r\n\r\n");
    if (end < 0) {
      if (head_.size() > MAX_HEAD_BYTES) active_ = false;
      return;
    }
    bool expect_continue = false;
    qint64 length = 0;
    const QList<QByteArray> lines = head_.left(end).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      const qsizetype colon = line.indexOf(':');
      if (colon <= 0) continue;
      const QByteArray name = line.left(colon).trimmed().toLower();
      const QByteArray value = line.mid(colon + 1).trimmed().toLower();
      if (name == "expect" && value == "100-continue") expect_continue = true;
      if (name == "content-length") length = value.toLongLong();
      // Content-Length does not mark where such a message ends, so the next head could not be
      // found.
      if (name == "upgrade" || (name == "transfer-encoding" && value != "identity")) active_ = false;
    }
    if (expect_continue && active_) socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
    data = head_.mid(end + 4);
    head_.clear();
    body_left_ = std::max<qint64>(0, length);
  }
}

}  // namespace standin
