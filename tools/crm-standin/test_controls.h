// Test controls under /_standin/ (loopback only): script the stand-in from a test or by hand with
// curl, and read back what it received.
#pragma once

#include "http_types.h"
#include "relay.h"
#include "standin_state.h"

#include <QJsonArray>

#include <deque>
#include <functional>
#include <map>

namespace standin {

// Every request the stand-in received (test controls excepted), with the bearer token redacted.
class RequestLog {
 public:
  // Returns the entry's sequence number, for `set_status`.
  qint64 add(const Request& request, bool token_valid);
  void set_status(qint64 seq, const QString& status);
  QJsonArray entries(qint64 since, const QString& path) const;
  void clear() { entries_.clear(); }

  static QString redacted_query(const Request& request);
  static constexpr int MAX_ENTRIES = 5000;
  static constexpr int MAX_BODY_CHARS = 64 * 1024;

 private:
  std::deque<QJsonObject> entries_;
  qint64 next_seq_ = 1;
};

// Scripted answers that replace the next answer(s) of an endpoint.
struct ForcedAnswer {
  QString method;  // empty: any method
  int status = 200;
  QByteArray body;
  QByteArray content_type = "application/json";
  bool hang = false;         // accept the request and never answer
  int delay_ms = 0;          // answer this much later
  bool run_handler = false;  // run the real endpoint first (its effects stay); a JSON object body
                             // is then laid over the real answer's fields
  int remaining = 1;         // how many requests it applies to; -1: until cleared
  QJsonObject to_json(const QString& path) const;
};

class ForcedAnswers {
 public:
  void add(const QString& path, ForcedAnswer answer) { by_path_[path].push_back(std::move(answer)); }
  // Takes the next forced answer for this request, if any.
  std::optional<ForcedAnswer> take(const QString& method, const QString& path);
  QJsonArray list() const;
  void clear() { by_path_.clear(); }

 private:
  std::map<QString, std::deque<ForcedAnswer>> by_path_;
};

class TestControls {
 public:
  TestControls(StandinState& state, CallRelay& relay, RequestLog& log, ForcedAnswers& forced,
               std::function<void()> reset_all);

  Reply handle(const Request& request);
  static constexpr const char* PREFIX = "/_standin/";

 private:
  Customer* target_customer(const QJsonObject& body, std::optional<Reply>& error);
  Reply inject_message(const QJsonObject& body);
  Reply offer_call(const QJsonObject& body);
  Reply force(const QJsonObject& body);
  Reply set_app_version(const QJsonObject& body);
  Reply settings(const Request& request, const QJsonObject& body);
  Reply call_event(const QJsonObject& body);
  Reply staff_token(const QJsonObject& body);
  Reply set_usage(const QJsonObject& body);
  Reply conversation(const Request& request);
  Reply calls(const Request& request);

  StandinState& state_;
  CallRelay& relay_;
  RequestLog& log_;
  ForcedAnswers& forced_;
  std::function<void()> reset_all_;
};

}  // namespace standin
