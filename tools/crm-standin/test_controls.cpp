#include "test_controls.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace standin {

// Items are read and rebuilt in encoded form, so an encoded "&" inside a value (%26) does not turn
// into a separator. The name match ignores case: "Token=abc" is logged with its value replaced as
// well.
QString RequestLog::redacted_query(const Request& request) {
  QUrlQuery query;
  for (const auto& [key, value] : request.query.queryItems(QUrl::FullyEncoded)) {
    query.addQueryItem(key, key.compare("token", Qt::CaseInsensitive) == 0 ? QString("[redacted]") : value);
  }
  return query.toString(QUrl::FullyEncoded);
}

// Returns the sequence number that the caller later passes to set_status; until then the entry
// reads "pending". Whether the token is valid is the caller's finding, since the log has no access
// to the token tables.
qint64 RequestLog::add(const Request& request, bool token_valid) {
  QJsonObject headers;
  for (const auto& [name, value] : request.headers) {
    const QString key = QString::fromLatin1(name);
    QString text = QString::fromLatin1(value);
    // The scheme word is kept, so the log still shows whether the client sent a Bearer header or
    // something else.
    if (key.compare("Authorization", Qt::CaseInsensitive) == 0) {
      text = text.startsWith("Bearer ", Qt::CaseInsensitive) ? QString("Bearer [redacted]") : QString("[redacted]");
    }
    // A JSON object holds one value per key, so repeated headers are joined: two lines "a" and "b"
    // become "a, b" instead of the second replacing the first.
    headers.insert(key, headers.contains(key) ? headers.value(key).toString() + ", " + text : text);
  }
  const QString token = request.bearer_token();
  // Without a bearer token the result is "none", whatever token_valid says.
  const QString auth = token.isEmpty() ? "none" : (token_valid ? "valid" : "invalid");

  auto decoder = QStringDecoder(QStringDecoder::Utf8);
  // The limit is applied to the raw body before decoding. body_size still reports the full length,
  // and a body of exactly MAX_BODY_CHARS does not count as truncated.
  QString body = decoder(request.body.left(MAX_BODY_CHARS));
  QJsonObject entry{{"seq", next_seq_},
                    {"time", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                    {"method", request.method},
                    {"path", request.path},
                    {"query", redacted_query(request)},
                    {"headers", headers},
                    {"auth", auth},
                    {"body", body},
                    {"body_size", request.body.size()},
                    {"body_truncated", request.body.size() > MAX_BODY_CHARS},
                    {"status", "pending"}};
  // The oldest entries fall out first once the limit is passed. Numbers are not reused for them,
  // so a gap at the start of a listing means that entries were dropped.
  entries_.push_back(entry);
  while (entries_.size() > MAX_ENTRIES) entries_.pop_front();
  return next_seq_++;
}

// Searches from the newest entry, where a request still being answered is likely to be. If its
// entry has already been pushed out or cleared, the status is silently discarded.
void RequestLog::set_status(qint64 seq, const QString& status) {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->value("seq").toInteger() == seq) {
      it->insert("status", status);
      return;
    }
  }
}

// `since` is exclusive, so a poller can pass the last number it saw: since=5 returns entries from
// 6 on. An empty path matches every entry; any other must be equal in full.
QJsonArray RequestLog::entries(qint64 since, const QString& path) const {
  QJsonArray out;
  for (const auto& e : entries_) {
    if (e.value("seq").toInteger() <= since) continue;
    if (!path.isEmpty() && e.value("path").toString() != path) continue;
    out.append(e);
  }
  return out;
}

QJsonObject ForcedAnswer::to_json(const QString& path) const {
  return {{"path", path},
          {"method", method},
          {"status", status},
          {"content_type", QString::fromUtf8(content_type)},
          {"body", QString::fromUtf8(body)},
          {"hang", hang},
          {"delay_ms", delay_ms},
          {"run_handler", run_handler},
          {"remaining", remaining}};
}

// Takes the first entry in the path's queue that fits the method, so entries for other methods are
// passed over and keep their place. An entry with an empty method fits any request.
std::optional<ForcedAnswer> ForcedAnswers::take(const QString& method, const QString& path) {
  auto it = by_path_.find(path);
  if (it == by_path_.end()) return std::nullopt;
  auto& queue = it->second;
  for (auto a = queue.begin(); a != queue.end(); ++a) {
    if (!a->method.isEmpty() && a->method.compare(method, Qt::CaseInsensitive) != 0) continue;
    // Copied before the countdown, because the entry may be erased on the next line. The copy
    // therefore still shows the count from before this use.
    ForcedAnswer answer = *a;
    // With remaining at 2, the first take leaves 1 and the second reaches 0 and erases the entry.
    // A value of -1 fails the first test, so it is never counted down and stays until cleared.
    if (a->remaining > 0 && --a->remaining == 0) queue.erase(a);
    if (queue.empty()) by_path_.erase(it);
    return answer;
  }
  return std::nullopt;
}

QJsonArray ForcedAnswers::list() const {
  QJsonArray out;
  for (const auto& [path, queue] : by_path_) {
    for (const auto& a : queue) out.append(a.to_json(path));
  }
  return out;
}

TestControls::TestControls(StandinState& state, CallRelay& relay, RequestLog& log, ForcedAnswers& forced,
                           std::function<void()> reset_all)
    : state_(state), relay_(relay), log_(log), forced_(forced), reset_all_(std::move(reset_all)) {}

Reply TestControls::handle(const Request& request) {
  // Checked before the body is parsed, so a remote client gets the same 403 for any control name
  // or body.
  if (!request.remote.isLoopback()) return Reply::error(403, "Test controls answer loopback clients only");
  const QString name = request.path.mid(QString(PREFIX).size());
  const bool post = request.method == "POST";
  const bool get = request.method == "GET";
  JsonBody body;
  // Parsing comes before the name is looked at, so a malformed POST gets the parse error even when
  // the control is unknown. For a GET the body object stays empty.
  if (post) {
    body = parse_json_object(request, true);
    if (body.error) return *body.error;
  }
  // Yields a 405 reply to return, or nothing when the method fits. `when` wraps it for handlers
  // that are a single expression.
  auto need = [&](bool ok, const char* method) -> std::optional<Reply> {
    if (ok) return std::nullopt;
    return Reply::error(405, QString("Use %1 for /_standin/%2").arg(method, name));
  };
  // Runs `fn` only when the method fits.
  auto when = [&](bool ok, const char* method, auto fn) -> Reply {
    if (auto e = need(ok, method)) return *e;
    return fn();
  };

  // Answers any method, unlike the controls below, which each insist on theirs.
  if (name.isEmpty() || name == "help") {
    return Reply::ok({{"controls", QJsonArray{
        "POST /_standin/reset",
        "POST /_standin/inject-message {customer_id?, sender, body?, attachment_url?, message_type?, created_at?}",
        "POST /_standin/offer-call {customer_id?, staff_user_id?, cancel_after_ms?}",
        "POST /_standin/force {path, method?, status?, body?, content_type?, count?, hang?, delay_ms?, run_handler?}",
        "GET /_standin/forced, POST /_standin/force-clear",
        "POST /_standin/app-version {min_version?, latest_version?, message?, download_url?}",
        "GET /_standin/requests?since=&path=, POST /_standin/requests-clear",
        "GET|POST /_standin/settings {expert_reply_ms?, ring_ms?, call_audio?, echo_delay_ms?, simulate_call_expert?, hang_timeout_ms?}",
        "GET /_standin/calls?call_id=",
        "POST /_standin/call-event {call_id, type: ended|error, error?}",
        "POST /_standin/staff-token {staff_user_id}",
        "POST /_standin/usage {customer_id?, ai_remaining?, human_remaining?, package_name?, upgrade_message?}",
        "GET /_standin/conversation?customer_id="}}});
  }
  if (name == "reset") {
    if (auto e = need(post, "POST")) return *e;
    // Clearing is left to the callback given at construction, since a full reset can reach beyond
    // the objects held here.
    reset_all_();
    return Reply::ok({});
  }
  if (name == "inject-message") return when(post, "POST", [&] { return inject_message(body.object); });
  if (name == "offer-call") return when(post, "POST", [&] { return offer_call(body.object); });
  if (name == "force") return when(post, "POST", [&] { return force(body.object); });
  if (name == "force-clear") {
    if (auto e = need(post, "POST")) return *e;
    forced_.clear();
    return Reply::ok({});
  }
  if (name == "forced") return when(get, "GET", [&] { return Reply::ok({{"forced", forced_.list()}}); });
  if (name == "app-version") return when(post, "POST", [&] { return set_app_version(body.object); });
  if (name == "requests") {
    if (auto e = need(get, "GET")) return *e;
    const IntField since = int_query(request, "since", 0);
    if (since.error) return *since.error;
    // The filter is decoded first, so "%2Fapi" and "/api" select the same entries.
    return Reply::ok({{"requests", log_.entries(since.value, request.query.queryItemValue("path", QUrl::FullyDecoded))}});
  }
  if (name == "requests-clear") {
    if (auto e = need(post, "POST")) return *e;
    log_.clear();
    return Reply::ok({});
  }
  if (name == "settings") return when(get || post, "GET or POST", [&] { return settings(request, body.object); });
  if (name == "calls") return when(get, "GET", [&] { return calls(request); });
  if (name == "call-event") return when(post, "POST", [&] { return call_event(body.object); });
  if (name == "staff-token") return when(post, "POST", [&] { return staff_token(body.object); });
  if (name == "usage") return when(post, "POST", [&] { return set_usage(body.object); });
  if (name == "conversation") return when(get, "GET", [&] { return conversation(request); });
  return Reply::error(404, "Unknown test control: " + request.path);
}

// On failure returns null and fills `error`; callers test `error` and may use the pointer only
// when it is empty. An explicit customer_id wins over the last customer who signed in.
Customer* TestControls::target_customer(const QJsonObject& body, std::optional<Reply>& error) {
  const IntField id = int_field(body, "customer_id");
  if (failed(id, error)) return nullptr;
  const qint64 wanted = id.present ? id.value : state_.last_customer_id;
  // Zero means that nobody has signed in since the last reset. An explicit customer_id of 0 ends
  // here too, with a 400 rather than a 404.
  if (wanted == 0) {
    error = Reply::error(400, "customer_id is required (no customer has signed in yet)");
    return nullptr;
  }
  Customer* c = state_.customer(wanted);
  if (!c) error = Reply::error(404, QString("Unknown customer %1").arg(wanted));
  return c;
}

Reply TestControls::inject_message(const QJsonObject& body) {
  std::optional<Reply> error;
  Customer* c = target_customer(body, error);
  if (error) return *error;
  const TextField sender = text_field(body, "sender");
  const TextField text = text_field(body, "body");
  const TextField url = text_field(body, "attachment_url");
  const TextField type = text_field(body, "message_type");
  const TextField created = text_field(body, "created_at");
  if (failed(sender, error) || failed(text, error) || failed(url, error) || failed(type, error) ||
      failed(created, error))
    return *error;
  if (sender.value.isEmpty()) return Reply::error(400, "sender is required");
  // Without message_type, the attachment decides: "image" when a URL is given, "text" otherwise.
  // The message goes straight into the conversation, so neither chat_mode nor the usage counts
  // change.
  Message& m = state_.add_message(*c, sender.value, text.value, url.value,
                                  type.present ? type.value : (url.value.isEmpty() ? "text" : "image"));
  // An older message for a test or a demo (it keeps its id order, only its time is set).
  if (created.present) m.created_at = created.value;
  return Reply::ok({{"message", m.to_json()}});
}

Reply TestControls::offer_call(const QJsonObject& body) {
  std::optional<Reply> error;
  Customer* c = target_customer(body, error);
  if (error) return *error;
  const IntField staff = int_field(body, "staff_user_id");
  if (failed(staff, error)) return *error;
  // With no staff_user_id the offer comes from the first seeded executive. An id that matches
  // nobody gives null and the 404 below.
  const Executive* e = staff.present ? state_.executive(staff.value) : &state_.executives().front();
  if (!e) return Reply::error(404, QString("Unknown executive %1").arg(staff.value));
  const IntField cancel_after = int_field(body, "cancel_after_ms");
  if (failed(cancel_after, error)) return *error;
  // Tested before add_call, so a refused request leaves no ringing call behind.
  if (cancel_after.present && cancel_after.value < 0) return Reply::error(400, "cancel_after_ms must be >= 0");
  Call& call = state_.add_call(c->id, e->staff_user_id, "incoming");
  if (cancel_after.present) {
    // The expert gives up: an offer nobody answered stops ringing (and leaves incoming-calls).
    const qint64 id = call.id;
    // The timer keeps the id and the generation, not the Call reference. A reset destroys the call
    // and restarts the ids, so a new call could carry the same number; comparing generations stops
    // an old timer from cancelling it.
    const quint64 generation = state_.generation();
    // The interval is an int, so larger values are capped: 3000000000 becomes 2147483647 instead
    // of wrapping to a negative number. With the relay as context object, Qt drops the callback if
    // the relay is destroyed first.
    QTimer::singleShot(int(std::min<qint64>(cancel_after.value, INT_MAX)), &relay_, [this, id, generation] {
      if (generation != state_.generation()) return;
      Call* offered = state_.call(id);
      // Only a call that is still ringing is cancelled; one that was accepted, declined or ended
      // in the meantime keeps its status.
      if (offered && offered->status == "ringing") offered->status = "cancelled";
    });
  }
  return Reply::ok({{"call", call.to_json(e->name)}});
}

Reply TestControls::force(const QJsonObject& body) {
  std::optional<Reply> error;
  const TextField path = text_field(body, "path");
  const TextField method = text_field(body, "method");
  const TextField content_type = text_field(body, "content_type");
  const IntField status = int_field(body, "status");
  const IntField count = int_field(body, "count");
  const IntField delay = int_field(body, "delay_ms");
  if (failed(path, error) || failed(method, error) || failed(content_type, error) || failed(status, error) ||
      failed(count, error) || failed(delay, error)) {
    return *error;
  }
  // This also catches a missing path, whose value is empty and so has no leading slash.
  if (!path.value.startsWith('/')) return Reply::error(400, "path is required and must start with /");
  // Keeps entries for the controls out of the forced table, so that none can stand in front of
  // force-clear or reset.
  if (path.value.startsWith(PREFIX)) return Reply::error(400, "Test controls cannot be forced");
  ForcedAnswer answer;
  answer.method = method.value.toUpper();
  answer.status = status.present ? static_cast<int>(status.value) : 200;
  if (answer.status < 100 || answer.status > 599) return Reply::error(400, "status must be 100..599");
  // The JSON type of `body` picks the form: "oops" is sent as plain text, while an object or array
  // is sent as compact JSON. A missing or null body keeps the default of ForcedAnswer; a number or
  // boolean is refused.
  const QJsonValue raw = body.value("body");
  if (raw.isString()) {
    answer.body = raw.toString().toUtf8();
    answer.content_type = "text/plain; charset=utf-8";
  } else if (raw.isObject()) {
    answer.body = QJsonDocument(raw.toObject()).toJson(QJsonDocument::Compact);
  } else if (raw.isArray()) {
    answer.body = QJsonDocument(raw.toArray()).toJson(QJsonDocument::Compact);
  } else if (!raw.isUndefined() && !raw.isNull()) {
    return Reply::error(400, "body must be a string, an object or an array");
  }
  // Comes after the body handling so that an explicit content_type overrides the plain-text
  // default set for strings.
  if (content_type.present) answer.content_type = content_type.value.toUtf8();
  // toBool() gives false for anything but a JSON boolean, so "hang": "true" as a string does not
  // hang.
  answer.hang = body.value("hang").toBool();
  answer.run_handler = body.value("run_handler").toBool();
  answer.delay_ms = static_cast<int>(std::max<qint64>(0, delay.value));
  // One use is the default, and -1 means no limit. Zero is refused because take() removes an entry
  // only on the step down to 0, so one that began there would never be used up.
  answer.remaining = count.present ? static_cast<int>(count.value) : 1;
  if (answer.remaining == 0 || answer.remaining < -1) return Reply::error(400, "count must be positive, or -1 for always");
  // Built before the answer is moved into the table, since its body and method may be gone
  // afterwards.
  const QJsonObject listed = answer.to_json(path.value);
  forced_.add(path.value, std::move(answer));
  return Reply::ok({{"forced", listed}});
}

Reply TestControls::set_app_version(const QJsonObject& body) {
  std::optional<Reply> error;
  const TextField min = text_field(body, "min_version");
  const TextField latest = text_field(body, "latest_version");
  const TextField message = text_field(body, "message");
  const TextField url = text_field(body, "download_url");
  if (failed(min, error) || failed(latest, error) || failed(message, error) || failed(url, error)) return *error;
  AppVersionInfo& v = state_.app_version;
  if (min.present) v.min_version = min.value;
  if (latest.present) v.latest_version = latest.value;
  if (message.present) v.message = message.value;
  if (url.present) v.download_url = url.value;
  return Reply::ok({{"min_version", v.min_version},
                    {"latest_version", v.latest_version},
                    {"message", v.message},
                    {"download_url", v.download_url}});
}

Reply TestControls::settings(const Request& request, const QJsonObject& body) {
  if (request.method == "POST") {
    // Changes are collected in a copy and stored at the end. If call_audio is invalid, a valid
    // ring_ms in the same request is not applied either.
    Settings next = state_.settings;
    std::optional<Reply> error;
    const IntField reply_ms = int_field(body, "expert_reply_ms");
    const IntField ring_ms = int_field(body, "ring_ms");
    const IntField echo_ms = int_field(body, "echo_delay_ms");
    const IntField hang_ms = int_field(body, "hang_timeout_ms");
    const TextField audio = text_field(body, "call_audio");
    if (failed(reply_ms, error) || failed(ring_ms, error) || failed(echo_ms, error) || failed(hang_ms, error) ||
        failed(audio, error)) {
      return *error;
    }
    // Negative times become 0 instead of being refused. For hang_timeout_ms that means no time
    // limit, as 0 stands for "until reset".
    if (reply_ms.present) next.expert_reply_ms = static_cast<int>(std::max<qint64>(0, reply_ms.value));
    if (ring_ms.present) next.ring_ms = static_cast<int>(std::max<qint64>(0, ring_ms.value));
    if (echo_ms.present) next.echo_delay_ms = static_cast<int>(std::max<qint64>(0, echo_ms.value));
    if (hang_ms.present) next.hang_timeout_ms = static_cast<int>(std::max<qint64>(0, hang_ms.value));
    if (audio.present) {
      if (audio.value != "tone" && audio.value != "echo" && audio.value != "silence") {
        return Reply::error(400, "call_audio must be tone, echo or silence");
      }
      next.call_audio = audio.value;
    }
    const QJsonValue simulate = body.value("simulate_call_expert");
    // Only a real boolean is taken: 1 or "true" gets a 400, while null counts as not given.
    if (simulate.isBool()) {
      next.simulate_call_expert = simulate.toBool();
    } else if (!simulate.isUndefined() && !simulate.isNull()) {
      return Reply::error(400, "Field 'simulate_call_expert' must be a boolean");
    }
    // Only the current settings change; initial_settings stays as it was, so a reset undoes this.
    state_.settings = next;
  }
  return Reply::ok({{"settings", state_.settings.to_json()}});
}

Reply TestControls::call_event(const QJsonObject& body) {
  std::optional<Reply> error;
  const IntField id = int_field(body, "call_id");
  const TextField type = text_field(body, "type");
  const TextField text = text_field(body, "error");
  if (failed(id, error) || failed(type, error) || failed(text, error)) return *error;
  // The call is checked before the type, so an unknown call with a bad type gets the 404.
  if (!id.present || !state_.call(id.value)) return Reply::error(404, "Unknown call");
  if (type.value == "ended") {
    relay_.end_call(id.value);
  } else if (type.value == "error") {
    relay_.fail_call(id.value, text.value);
  } else {
    return Reply::error(400, "type must be ended or error");
  }
  // Read after the event has been passed to the relay, so the reply reflects the relay's view
  // following it.
  return Reply::ok({{"call", relay_.stats(id.value)}});
}

Reply TestControls::staff_token(const QJsonObject& body) {
  std::optional<Reply> error;
  const IntField staff = int_field(body, "staff_user_id");
  if (failed(staff, error)) return *error;
  // The executive must exist, because issue_staff_token stores whatever id it is given. Each
  // request adds a new token, and earlier ones stay valid until reset.
  if (!staff.present || !state_.executive(staff.value)) return Reply::error(404, "Unknown executive");
  return Reply::ok({{"token", state_.issue_staff_token(staff.value)}, {"staff_user_id", staff.value}});
}

Reply TestControls::set_usage(const QJsonObject& body) {
  std::optional<Reply> error;
  Customer* c = target_customer(body, error);
  if (error) return *error;
  const IntField ai = int_field(body, "ai_remaining");
  const IntField human = int_field(body, "human_remaining");
  const TextField package = text_field(body, "package_name");
  const TextField upgrade = text_field(body, "upgrade_message");
  if (failed(ai, error) || failed(human, error) || failed(package, error) || failed(upgrade, error)) return *error;
  // The number replaces the old count and is not added to it: with 50 left, ai_remaining 3 leaves
  // 3. Each customer holds a separate copy of the usage, so accounts seeded from the same package
  // are unaffected.
  if (ai.present) c->usage.ai_remaining = static_cast<int>(ai.value);
  if (human.present) c->usage.human_remaining = static_cast<int>(human.value);
  if (package.present) c->usage.package_name = package.value;
  if (upgrade.present) c->usage.upgrade_message = upgrade.value;
  return Reply::ok({{"usage", c->usage.to_json()}});
}

Reply TestControls::conversation(const Request& request) {
  // The query value is put into a small JSON object so that target_customer applies the same rules
  // as for POST bodies, including the fallback to the last customer who signed in.
  QJsonObject selector;
  const IntField id = int_query(request, "customer_id", 0);
  if (id.error) return *id.error;
  if (id.present) selector.insert("customer_id", id.value);
  std::optional<Reply> error;
  Customer* c = target_customer(selector, error);
  if (error) return *error;
  QJsonArray messages;
  for (const auto& m : c->messages) messages.append(m.to_json());
  // Stays an empty object when the customer has no ticket. The ticket's key is left out of the
  // answer.
  QJsonObject ticket;
  if (c->ticket) ticket = {{"ticket_number", c->ticket->ticket_number}, {"status", c->ticket->status}};
  return Reply::ok({{"customer", c->to_json()},
                    {"chat_mode", c->chat_mode},
                    {"connected_staff", c->connected_staff},
                    {"selected_staff", c->selected_staff},
                    {"usage", c->usage.to_json()},
                    {"contact_profile", c->contact.to_json()},
                    {"ticket", ticket},
                    {"messages", messages}});
}

Reply TestControls::calls(const Request& request) {
  const IntField id = int_query(request, "call_id", 0);
  if (id.error) return *id.error;
  // With call_id the reply has a single "call"; without it, a "calls" list. The id is looked up in
  // the state first, so the relay is asked only about calls that exist.
  if (id.present) {
    if (!state_.call(id.value)) return Reply::error(404, "Unknown call");
    return Reply::ok({{"call", relay_.stats(id.value)}});
  }
  return Reply::ok({{"calls", relay_.all_stats()}});
}

}  // namespace standin
