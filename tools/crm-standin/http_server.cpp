#include "http_server.h"

#include "expect_continue.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace standin {
namespace {

constexpr const char* RELAY_PATH = "/ws/desktop-call";

QString method_name(QHttpServerRequest::Method method) {
  switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "UNKNOWN";
  }
}

// The path is percent-decoded here, so routes compare plain text, and a "%0A" in the URL becomes a
// real line break that log_line has to replace.
Request to_request(const QHttpServerRequest& r) {
  Request request;
  request.method = method_name(r.method());
  request.path = r.url().path(QUrl::FullyDecoded);
  request.query = r.query();
  request.headers = r.headers();
  request.body = r.body();
  request.remote = r.remoteAddress();
  return request;
}

}  // namespace

StandinServer::StandinServer(StandinState& state, QObject* parent)
    : QAbstractHttpServer(parent),
      state_(state),
      expert_(state),
      relay_(state),
      api_(state, relay_, expert_),
      controls_(state, relay_, log_, forced_, [this] { reset_all(); }) {
  connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
    while (hasPendingWebSocketConnections()) relay_.accept(nextPendingWebSocketConnection());
  });
}

// Returns the port in use, or 0 on failure. The port is read back from the server because passing
// 0 lets the system choose one.
quint16 StandinServer::listen_loopback(quint16 port) {
  auto* server = new ContinueTcpServer(this);
  if (!server->listen(QHostAddress::LocalHost, port)) {
    std::fprintf(stderr, "crm-standin: cannot listen on 127.0.0.1:%u: %s\n", static_cast<unsigned>(port),
                 qPrintable(server->errorString()));
    delete server;
    return 0;
  }
  bind(server);
  state_.port = server->serverPort();
  return state_.port;
}

void StandinServer::reset_all() {
  relay_.reset();
  // The entries are guarded pointers: a socket deleted since it was hung reads as null and is
  // skipped.
  for (const auto& socket : hung_) {
    if (socket) socket->abort();
  }
  hung_.clear();
  forced_.clear();
  log_.clear();
  state_.reset();
}

// Returning true means the request is dealt with, or, for a relay upgrade, that Qt may go on with
// the WebSocket handshake. Returning false leads to missingHandler.
bool StandinServer::handleRequest(const QHttpServerRequest& raw, QTcpSocket* socket) {
  QElapsedTimer clock;
  clock.start();
  const Request request = to_request(raw);
  // Control requests skip the request log and the forced answers, so a forced answer cannot block
  // the controls that manage it. They are still printed by log_line.
  const bool control = request.path.startsWith(TestControls::PREFIX);
  qint64 seq = 0;
  if (!control) seq = log_.add(request, state_.customer_for_token(request.bearer_token()) != nullptr);

  if (!control) {
    if (auto forced = forced_.take(request.method, request.path)) {
      if (forced->hang) {
        log_.set_status(seq, "hang");
        log_line(request, "hang (forced)", clock.elapsed());
        hang(socket);
        return true;
      }
      // A requested handler runs here, before any delay: its changes to the state take effect at
      // once and only the answer is late. The logged time leaves the delay out too.
      const Reply reply = apply_forced(request, *forced);
      log_.set_status(seq, QString::number(reply.status));
      log_line(request, QString("%1 (forced)").arg(reply.status), clock.elapsed());
      if (forced->delay_ms > 0) {
        // The client may be gone when the timer fires, so the socket is held by a guarded pointer.
        // The reply and request are copied because the locals no longer exist by then.
        QPointer<QTcpSocket> target(socket);
        QTimer::singleShot(forced->delay_ms, this, [this, target, reply, request] {
          if (target) write_reply(target, request, reply);
        });
      } else {
        write_reply(socket, request, reply);
      }
      // A forced answer on the relay path refuses the upgrade; the socket must not reach the
      // WebSocket server after an HTTP answer.
      if (request.path == RELAY_PATH) socket->disconnectFromHost();
      return request.path != RELAY_PATH;
    }
  }

  if (request.path == RELAY_PATH &&
      raw.value("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
    log_.set_status(seq, "101");
    log_line(request, "upgrade", clock.elapsed());
    return true;  // the relay takes it from newWebSocketConnection
  }

  const Reply reply = route(request);
  // seq is still 0 for control requests, which have no log entry to update.
  if (seq) log_.set_status(seq, QString::number(reply.status));
  log_line(request, QString::number(reply.status), clock.elapsed());
  write_reply(socket, request, reply);
  return true;
}

void StandinServer::missingHandler(const QHttpServerRequest& raw, QTcpSocket* socket) {
  // Reached only when handleRequest declined a relay upgrade after writing a forced answer.
  Q_UNUSED(raw);
  Q_UNUSED(socket);
}

Reply StandinServer::route(const Request& request) {
  if (request.path.startsWith(TestControls::PREFIX) || request.path == "/_standin") {
    return controls_.handle(request);
  }
  if (request.path == RELAY_PATH) return Reply::error(400, "The call relay needs a WebSocket upgrade");
  if (auto reply = api_.handle(request)) return *reply;
  return Reply::error(404, "Not found: " + request.path);
}

// The forced status always wins. Without run_handler the forced body is sent as it is. With it,
// the real handler runs with all its effects, and an empty forced body lets the real body through.
// Two JSON objects are merged at the top level: real {"ok":true,"id":7} with forced {"ok":false}
// gives {"ok":false,"id":7}. Nested objects are replaced whole, and if either body is not an
// object the forced one stands.
Reply StandinServer::apply_forced(const Request& request, const ForcedAnswer& forced) {
  Reply reply;
  reply.status = forced.status;
  reply.body = forced.body;
  reply.content_type = forced.content_type;
  if (!forced.run_handler) return reply;
  const Reply real = route(request);
  const QJsonDocument real_doc = QJsonDocument::fromJson(real.body);
  const QJsonDocument forced_doc = QJsonDocument::fromJson(forced.body);
  if (forced.body.isEmpty()) {
    reply.body = real.body;
    reply.content_type = real.content_type;
  } else if (real_doc.isObject() && forced_doc.isObject()) {
    QJsonObject merged = real_doc.object();
    const QJsonObject over = forced_doc.object();
    for (auto it = over.begin(); it != over.end(); ++it) merged.insert(it.key(), it.value());
    reply.body = QJsonDocument(merged).toJson(QJsonDocument::Compact);
  }
  return reply;
}

void StandinServer::write_reply(QTcpSocket* socket, const Request& request, const Reply& reply) {
  if (socket->state() != QAbstractSocket::ConnectedState) return;
  // Header values can come from uploads and test controls; a line break must not start a header.
  auto clean = [](QByteArray value) { return value.replace('\r', ' ').replace('\n', ' '); };
  QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason_phrase(reply.status).toLatin1() +
                   "\r\n";
  if (!reply.content_type.isEmpty()) out += "Content-Type: " + clean(reply.content_type) + "\r\n";
  out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
  for (const auto& [name, value] : reply.headers) out += clean(name) + ": " + clean(value) + "\r\n";
  out += "Cache-Control: no-store\r\n\r\n";
  // A HEAD answer keeps the Content-Length of the body it leaves out.
  if (request.method != "HEAD") out += reply.body;
  socket->write(out);
}

// Leaves the request unanswered with its connection open. Entries for deleted sockets are dropped
// first so the list does not keep growing. With a time-out of 0 or less, this side keeps the
// connection open until reset_all aborts it.
void StandinServer::hang(QTcpSocket* socket) {
  hung_.erase(std::remove_if(hung_.begin(), hung_.end(), [](const auto& s) { return s.isNull(); }), hung_.end());
  hung_.emplace_back(socket);
  if (state_.settings.hang_timeout_ms > 0) {
    QPointer<QTcpSocket> target(socket);
    QTimer::singleShot(state_.settings.hang_timeout_ms, this, [target] {
      if (target) target->abort();
    });
  }
}

void StandinServer::log_line(const Request& request, const QString& outcome, qint64 elapsed_ms) const {
  // The relay URL carries the bearer token in its query; the log never shows it.
  const QString query = RequestLog::redacted_query(request);
  QString target = request.path + (query.isEmpty() ? QString() : "?" + query);
  // One line per request, whatever the path holds.
  for (QChar& c : target) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = '?';
  }
  const QString line = QString("%1 %2 %3 -> %4 (%5 ms)\n")
                           .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODate), request.method, target, outcome)
                           .arg(elapsed_ms);
  std::fputs(line.toUtf8().constData(), stdout);
  // Flushing makes each line appear at once even when stdout is a pipe or a file.
  std::fflush(stdout);
}

}  // namespace standin
