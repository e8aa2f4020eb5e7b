/*
 * Turns request data into typed values and builds the JSON or HTML replies that handlers return.
 * The readers send nothing themselves: on bad input they put a ready 400 reply in the result's
 * error field, which the caller must check before using the value. A missing or null body field is
 * no error; it leaves present false, so a handler can tell it from a given zero or empty string.
 */
#include "http_types.h"

#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>

namespace standin {

// The first match wins when a header is repeated. An absent header and one with an empty value
// both come back empty.
QByteArray Request::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

QString Request::bearer_token() const {
  const QByteArray value = header("Authorization").trimmed();
  static const QByteArray prefix = "bearer ";
  // The prefix has seven characters including its space. A bare "Bearer " is trimmed to six and so
  // gives an empty token, as does another scheme.
  if (value.size() <= prefix.size() || value.left(prefix.size()).toLower() != prefix) return {};
  return QString::fromUtf8(value.mid(prefix.size()).trimmed());
}

Reply Reply::json(int status, const QJsonObject& body) {
  Reply reply;
  reply.status = status;
  reply.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
  return reply;
}

Reply Reply::ok(QJsonObject body) {
  // Overwrites an ok key that the caller may have set; the parameter is a copy, so the caller's
  // own object stays as it was.
  body.insert("ok", true);
  return json(200, body);
}

Reply Reply::error(int status, const QString& message) {
  return json(status, QJsonObject{{"ok", false}, {"error", message}});
}

Reply Reply::html(int status, const QString& page) {
  Reply reply;
  reply.status = status;
  reply.body = page.toUtf8();
  reply.content_type = "text/html; charset=utf-8";
  return reply;
}

JsonBody parse_json_object(const Request& request, bool empty_ok) {
  JsonBody result;
  if (request.body.trimmed().isEmpty()) {
    if (!empty_ok) result.error = Reply::error(400, "Request body must be a JSON object");
    return result;
  }
  QJsonParseError parse_error{};
  const QJsonDocument doc = QJsonDocument::fromJson(request.body, &parse_error);
  if (parse_error.error != QJsonParseError::NoError) {
    result.error = Reply::error(400, "Invalid JSON: " + parse_error.errorString());
  } else if (!doc.isObject()) {
    result.error = Reply::error(400, "Request body must be a JSON object");
  } else {
    result.object = doc.object();
  }
  return result;
}

IntField int_field(const QJsonObject& body, const QString& key) {
  IntField field;
  const QJsonValue value = body.value(key);
  if (value.isUndefined() || value.isNull()) return field;
  const double number = value.toDouble();
  if (!value.isDouble() || std::floor(number) != number || std::fabs(number) > 9.0e15) {
    field.error = Reply::error(400, QString("Field '%1' must be an integer").arg(key));
    return field;
  }
  field.present = true;
  field.value = static_cast<qint64>(number);
  return field;
}

TextField text_field(const QJsonObject& body, const QString& key) {
  TextField field;
  const QJsonValue value = body.value(key);
  if (value.isUndefined() || value.isNull()) return field;
  if (!value.isString()) {
    field.error = Reply::error(400, QString("Field '%1' must be a string").arg(key));
    return field;
  }
  field.present = true;
  field.value = value.toString();
  return field;
}

IntField int_query(const Request& request, const QString& key, qint64 fallback) {
  IntField field;
  field.value = fallback;
  const QString text = request.query.queryItemValue(key, QUrl::FullyDecoded).trimmed();
  if (text.isEmpty()) return field;
  bool ok = false;
  const qint64 value = text.toLongLong(&ok);
  // Text that overflows qint64 also clears ok. So "12" gives 12 with present set, while "-1" and
  // "abc" give a 400.
  if (!ok || value < 0) {
    field.error = Reply::error(400, QString("Query parameter '%1' must be a non-negative integer").arg(key));
    return field;
  }
  field.present = true;
  field.value = value;
  return field;
}

QString reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
  }
}

}  // namespace standin
