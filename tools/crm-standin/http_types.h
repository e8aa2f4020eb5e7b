// Plain request/answer values shared by the stand-in's route handlers, so handlers stay free of
// socket plumbing and can be called the same way for real and forced answers.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <optional>

namespace standin {

struct Request {
  QString method;  // upper case: GET, POST, ...
  QString path;    // decoded path without the query
  QUrlQuery query;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  QHostAddress remote;

  QByteArray header(const QByteArray& name) const;
  // The token of an "Authorization: Bearer …" header, or empty.
  QString bearer_token() const;
};

struct Reply {
  int status = 200;
  QByteArray body;
  QByteArray content_type = "application/json";
  QList<QPair<QByteArray, QByteArray>> headers;  // further response headers

  static Reply json(int status, const QJsonObject& body);
  static Reply ok(QJsonObject body);  // adds "ok": true
  static Reply error(int status, const QString& message);
  static Reply html(int status, const QString& page);
};

// Result of reading a request body that must be a JSON object.
struct JsonBody {
  QJsonObject object;
  std::optional<Reply> error;  // set when the body is not acceptable
};

// An empty body reads as {} when `empty_ok`; anything that is not a JSON object is a 400.
JsonBody parse_json_object(const Request& request, bool empty_ok);

// Field readers for request bodies. Each returns an error answer when the field has the wrong type;
// a missing (or null) field is reported through `present`.
struct IntField {
  qint64 value = 0;
  bool present = false;
  std::optional<Reply> error;
};
struct TextField {
  QString value;
  bool present = false;
  std::optional<Reply> error;
};
IntField int_field(const QJsonObject& body, const QString& key);
TextField text_field(const QJsonObject& body, const QString& key);

// Query parameter that must be a non-negative integer when given; `fallback` when absent or empty.
IntField int_query(const Request& request, const QString& key, qint64 fallback);

// Applies `field`'s error to `error` and reports whether the caller must stop.
template <typename Field>
bool failed(const Field& field, std::optional<Reply>& error) {
  if (field.error) error = field.error;
  return field.error.has_value();
}

QString reason_phrase(int status);

}  // namespace standin
