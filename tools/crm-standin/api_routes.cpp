#include "api_routes.h"

#include "assistant.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace standin {
namespace {

// The MIME type decides first and the extension counts only when no type was sent. No type with
// "a.JPG" gives image, "application/pdf" with "x.png" gives file, and no type with "a.ogg" gives
// file too.
QString attachment_kind(const QString& mimetype, const QString& filename) {
  static const QRegularExpression image_ext(R"(\.(png|jpe?g|gif|webp|bmp)$)", QRegularExpression::CaseInsensitiveOption);
  if (mimetype.startsWith("image/", Qt::CaseInsensitive)) return "image";
  if (mimetype.startsWith("audio/", Qt::CaseInsensitive)) return "audio";
  if (mimetype.isEmpty() && image_ext.match(filename).hasMatch()) return "image";
  return "file";
}

// Backslashes become slashes first, so that the last part of a Windows path is found on every
// system: C:\pics\a.png gives a.png. Control characters are dropped, and a name with nothing left,
// such as "dir/", becomes "file".
QString safe_filename(const QString& filename) {
  QString name = QFileInfo(QString(filename).replace('\\', '/')).fileName();
  name.remove(QRegularExpression(R"([\x00-\x1f\x7f])"));
  return name.trimmed().isEmpty() ? QString("file") : name.trimmed();
}

QString html_escape(const QString& text) { return text.toHtmlEscaped(); }

}  // namespace

ApiRoutes::ApiRoutes(StandinState& state, CallRelay& relay, ChatExpert& expert)
    : state_(state), relay_(relay), expert_(expert) {
  // Wraps each member function so that all fit one handler type. The lambdas capture this, so the
  // table works only for this object and must not be carried over to a copy.
  auto bind = [this](auto method) {
    return [this, method](const Request& r, Customer& c) { return (this->*method)(r, c); };
  };
  routes_ = {
      {"usage", {"GET", bind(&ApiRoutes::usage)}},
      {"executives", {"GET", bind(&ApiRoutes::executives)}},
      {"select-executive", {"POST", bind(&ApiRoutes::select_executive)}},
      {"request-human", {"POST", bind(&ApiRoutes::request_human)}},
      {"switch-ai", {"POST", bind(&ApiRoutes::switch_ai)}},
      {"contact-profile", {"POST", bind(&ApiRoutes::contact_profile)}},
      {"call-info", {"GET", bind(&ApiRoutes::call_info)}},
      {"messages", {"GET", bind(&ApiRoutes::messages)}},
      {"send", {"POST", bind(&ApiRoutes::send)}},
      {"upload", {"POST", bind(&ApiRoutes::upload)}},
      {"request-call", {"POST", bind(&ApiRoutes::request_call)}},
      {"incoming-calls", {"GET", bind(&ApiRoutes::incoming_calls)}},
      {"call-respond", {"POST", bind(&ApiRoutes::call_respond)}},
      {"end-call", {"POST", bind(&ApiRoutes::end_call)}},
  };
}

// Returns nullopt only when public_page() does not know the path, which leaves the answer to the
// caller. For table endpoints the name is checked first, then the method, then the token: an
// unknown endpoint gives 404 and a wrong method 405 even without a sign-in.
std::optional<Reply> ApiRoutes::handle(const Request& request) {
  if (!request.path.startsWith(PREFIX)) return public_page(request);
  const QString name = request.path.mid(QString(PREFIX).size());
  // Handled outside the table because both must work before there is a token.
  if (name == "auth") {
    if (request.method != "POST") return Reply::error(405, "Use POST for auth");
    return auth(request);
  }
  if (name == "app-version") {
    if (request.method != "GET") return Reply::error(405, "Use GET for app-version");
    return app_version(request);
  }
  // The match is exact, so a trailing slash gives 404.
  auto it = routes_.find(name);
  if (it == routes_.end()) return Reply::error(404, "Unknown endpoint: " + request.path);
  if (request.method != it->second.method) {
    return Reply::error(405, QString("Use %1 for %2").arg(it->second.method, name));
  }
  Customer* customer = state_.customer_for_token(request.bearer_token());
  if (!customer) return Reply::error(401, "Not signed in: missing or invalid token");
  return it->second.handler(request, *customer);
}

// JSON null when the customer has no ticket. assigned_to is left out when the ticket's staff id
// matches no executive.
QJsonValue ApiRoutes::ticket_json(const Customer& c) const {
  if (!c.ticket) return QJsonValue();
  const Ticket& t = *c.ticket;
  // The link carries the ticket's key, which public_page() needs to find the ticket, since a
  // browser sends no bearer token.
  QJsonObject json{{"ticket_number", t.ticket_number},
                   {"status", t.status},
                   {"url", state_.base_url() + "/tickets/" + t.ticket_number + "?key=" + t.key}};
  if (const Executive* e = state_.executive(t.staff_user_id)) json.insert("assigned_to", e->name);
  return json;
}

// The part of the sign-in answer that describes the customer. An empty contact profile is sent as
// null and not as an object of empty strings.
QJsonObject ApiRoutes::session_fields(const Customer& c) const {
  QJsonArray executives;
  for (const auto& e : state_.executives()) executives.append(e.to_json());
  return {{"customer", c.to_json()},
          {"usage", c.usage.to_json()},
          {"executives", executives},
          {"chat_mode", c.chat_mode},
          {"ticket", ticket_json(c)},
          {"contact_profile", c.contact.empty() ? QJsonValue() : QJsonValue(c.contact.to_json())}};
}

Reply ApiRoutes::auth(const Request& request) {
  const JsonBody body = parse_json_object(request, false);
  if (body.error) return *body.error;
  std::optional<Reply> error;
  const IntField user_id = int_field(body.object, "user_id");
  const TextField identifier = text_field(body.object, "identifier");
  const TextField device = text_field(body.object, "device_label");
  // The checks stop at the first bad field, so the reply is about that one even if several are
  // wrong.
  if (failed(user_id, error) || failed(identifier, error) || failed(device, error)) return *error;

  Customer* found = nullptr;
  // An id wins over the identifier. This is how a client gets past a 409: it posts again with the
  // user_id of one of the customers listed there.
  if (user_id.present) {
    found = state_.customer(user_id.value);
    if (!found) return Reply::error(404, QString("No customer account with id %1").arg(user_id.value));
  } else {
    const QString text = identifier.value.trimmed();
    if (text.isEmpty()) return Reply::error(400, "identifier or user_id is required");
    const auto matches = state_.find_customers(text);
    if (matches.empty()) {
      return Reply::error(404, "No Velto account found for \"" + text +
                                   "\". Check the serial number, e-mail or phone number.");
    }
    if (matches.size() > 1) {
      QJsonArray customers;
      for (const Customer* c : matches) customers.append(c->to_json());
      return Reply::json(409, {{"ok", false},
                               {"multiple", true},
                               {"customers", customers},
                               {"error", "Several accounts match; please choose one."}});
    }
    found = matches.front();
  }
  QJsonObject answer = session_fields(*found);
  // Issued last, so a refused sign-in creates no token.
  answer.insert("token", state_.issue_token(found->id));
  return Reply::ok(answer);
}

// A missing app name counts as "customer", and any other name gives 404. Without a configured
// download address the link leads to this server's own /download page.
Reply ApiRoutes::app_version(const Request& request) {
  const QString app = request.query.queryItemValue("app", QUrl::FullyDecoded).trimmed();
  if (!app.isEmpty() && app != "customer") return Reply::error(404, "Unknown app: " + app);
  const AppVersionInfo& v = state_.app_version;
  QJsonObject answer{{"app", app.isEmpty() ? QString("customer") : app},
                     {"min_version", v.min_version},
                     {"latest_version", v.latest_version},
                     {"download_url", v.download_url.isEmpty() ? state_.base_url() + "/download" : v.download_url}};
  if (!v.message.isEmpty()) answer.insert("message", v.message);
  return Reply::ok(answer);
}

Reply ApiRoutes::usage(const Request&, Customer& c) {
  return Reply::ok({{"usage", c.usage.to_json()}, {"chat_mode", c.chat_mode}, {"ticket", ticket_json(c)}});
}

Reply ApiRoutes::executives(const Request&, Customer&) {
  QJsonArray list;
  for (const auto& e : state_.executives()) list.append(e.to_json());
  return Reply::ok({{"executives", list}});
}

// Picks the executive named in the body, else the one the customer selected earlier, else the
// first in the list. An unknown id in the body is an error and does not fall through to the next
// choice. On failure the error is set and the pointer is null, so callers test the error.
const Executive* ApiRoutes::pick_expert(const QJsonObject& body, const Customer& c,
                                        std::optional<Reply>& error) const {
  const IntField staff = int_field(body, "staff_user_id");
  if (failed(staff, error)) return nullptr;
  if (staff.present) {
    const Executive* e = state_.executive(staff.value);
    if (!e) error = Reply::error(404, QString("Unknown executive %1").arg(staff.value));
    return e;
  }
  if (const Executive* e = state_.executive(c.selected_staff)) return e;
  // Relies on the list holding at least one executive.
  return &state_.executives().front();
}

// Stores the choice for the customer and the ticket only. The chat mode stays as it is and no
// expert chat is used up; connect_expert() does that.
Reply ApiRoutes::select_executive(const Request& request, Customer& c) {
  const JsonBody body = parse_json_object(request, false);
  if (body.error) return *body.error;
  std::optional<Reply> error;
  const IntField staff = int_field(body.object, "staff_user_id");
  if (failed(staff, error)) return *error;
  if (!staff.present) return Reply::error(400, "staff_user_id is required");
  const Executive* e = state_.executive(staff.value);
  if (!e) return Reply::error(404, QString("Unknown executive %1").arg(staff.value));
  c.selected_staff = e->staff_user_id;
  state_.ensure_ticket(c).staff_user_id = e->staff_user_id;
  return Reply::ok({{"ticket", ticket_json(c)}, {"executive", e->to_json()}});
}

Reply ApiRoutes::request_human(const Request& request, Customer& c) {
  const JsonBody body = parse_json_object(request, true);
  if (body.error) return *body.error;
  std::optional<Reply> error;
  const Executive* e = pick_expert(body.object, c, error);
  if (error) return *error;
  // Asking again for the expert already in the chat costs nothing. Asking for a different one
  // counts as a new chat.
  const bool already = c.chat_mode == "human" && c.connected_staff == e->staff_user_id;
  // connect_expert() changes state, so it must not run when the customer is already connected.
  if (!already && !connect_expert(c, *e)) {
    return Reply::json(402, {{"ok", false},
                             {"error", "Your support package has no expert chats left. " + c.usage.upgrade_message},
                             {"usage", c.usage.to_json()}});
  }
  return Reply::ok({{"chat_mode", c.chat_mode},
                    {"usage", c.usage.to_json()},
                    {"executive", e->to_json()},
                    {"ticket", ticket_json(c)}});
}

// Uses up one expert chat and moves the customer to the human chat. With none left it returns
// false and changes nothing: from 1 remaining, the first connect succeeds and leaves 0, and the
// next is refused.
bool ApiRoutes::connect_expert(Customer& c, const Executive& e) {
  if (c.usage.human_remaining <= 0) return false;
  --c.usage.human_remaining;
  c.chat_mode = "human";
  c.connected_staff = e.staff_user_id;
  c.selected_staff = e.staff_user_id;
  state_.ensure_ticket(c).staff_user_id = e.staff_user_id;
  state_.add_message(c, "system", "You are now connected with " + e.name + ".");
  // Comes last, so the expert greets a customer whose mode, ticket and system message are already
  // in place.
  expert_.greet(c.id);
  return true;
}

Reply ApiRoutes::switch_ai(const Request&, Customer& c) {
  // The client posts no body here; whatever comes is ignored.
  if (c.chat_mode != "ai") {
    // selected_staff is kept, so a later request-human without an id returns to the same expert,
    // at the cost of another expert chat. A repeated switch skips this block and adds no second
    // message.
    c.chat_mode = "ai";
    c.connected_staff = 0;
    state_.add_message(c, "ai", "You're back with Oria, the Velto AI assistant. How can I help?");
  }
  return Reply::ok({{"chat_mode", c.chat_mode}});
}

Reply ApiRoutes::contact_profile(const Request& request, Customer& c) {
  const JsonBody body = parse_json_object(request, false);
  if (body.error) return *body.error;
  std::optional<Reply> error;
  const TextField name = text_field(body.object, "name");
  const TextField phone = text_field(body.object, "phone");
  const TextField role = text_field(body.object, "role");
  const TextField details = text_field(body.object, "details");
  if (failed(name, error) || failed(phone, error) || failed(role, error) || failed(details, error)) return *error;
  // Replaces the whole profile, unlike send() and upload(), which overwrite only the details they
  // find in the text.
  c.contact = ContactProfile{name.value.trimmed(), phone.value.trimmed(), role.value.trimmed(),
                             details.value.trimmed()};
  return Reply::ok({{"contact_profile", c.contact.to_json()}});
}

Reply ApiRoutes::call_info(const Request&, Customer&) {
  return Reply::ok({{"support_phone", "+971 4 555 0100"}, {"sales_phone", "+971 4 555 0199"}});
}

// since_id is exclusive: with messages 3, 4 and 5 stored, since_id=4 returns only 5. The default
// of 0 returns every message with a positive id.
Reply ApiRoutes::messages(const Request& request, Customer& c) {
  const IntField since = int_query(request, "since_id", 0);
  if (since.error) return *since.error;
  QJsonArray list;
  for (const auto& m : c.messages) {
    if (m.id > since.value) list.append(m.to_json());
  }
  return Reply::ok({{"chat_mode", c.chat_mode}, {"messages", list}});
}

Reply ApiRoutes::send(const Request& request, Customer& c) {
  const JsonBody body = parse_json_object(request, false);
  if (body.error) return *body.error;
  std::optional<Reply> error;
  const TextField message = text_field(body.object, "message");
  const TextField type = text_field(body.object, "message_type");
  if (failed(message, error) || failed(type, error)) return *error;
  // The trimmed text is used for the checks and the assistant, while the message is stored as it
  // was typed.
  const QString text = message.value.trimmed();
  if (text.isEmpty()) return Reply::error(400, "message is required");
  // A resend after a lost answer carries the same key: answer as the first time, store nothing.
  const QString key = QString::fromLatin1(request.header("Idempotency-Key").trimmed()).left(200);
  // Looked up before the allowance is checked. Otherwise a resend of the message that used the
  // last credit would get 402 in place of its first answer. Keys are kept per customer, and
  // without a key each request counts as new.
  if (!key.isEmpty()) {
    if (auto it = c.sent_by_key.find(key); it != c.sent_by_key.end()) return Reply::ok(it->second);
  }

  // Fixed here because connect_expert() below can change chat_mode, while the rest of this request
  // must follow the mode it started in.
  const bool with_ai = c.chat_mode != "human";
  // Only the AI chat is limited by this counter; messages to a human expert are free.
  if (with_ai && c.usage.ai_remaining <= 0) {
    return Reply::json(402, {{"ok", false},
                             {"error", "Your support package has no messages left. " + c.usage.upgrade_message},
                             {"usage", c.usage.to_json()}});
  }
  const Message& stored = state_.add_message(c, "customer", message.value, {}, type.present ? type.value : "text");
  // Copied out because later add_message() calls add to the same list, after which the reference
  // may no longer be valid.
  const qint64 message_id = stored.id;
  state_.ensure_ticket(c);

  const assistant::ContactHints hints = assistant::extract_contact(text);
  // Only details found in the text replace the stored ones. A message that mentions just a phone
  // number leaves name and role alone.
  if (!hints.name.isEmpty()) c.contact.name = hints.name;
  if (!hints.phone.isEmpty()) c.contact.phone = hints.phone;
  if (!hints.role.isEmpty()) c.contact.role = hints.role;

  bool suggest = false;
  bool auto_connected = false;
  if (with_ai) {
    // The message that triggers a handover is charged as well, on top of the expert chat that
    // connect_expert() takes.
    --c.usage.ai_remaining;
    std::optional<Reply> unused;
    // Without an expert chat left, an urgent request gets the normal AI answer. The empty body
    // names no executive, so pick_expert() has no id to refuse and its error can be ignored.
    const Executive* urgent = assistant::asks_for_human_urgently(text) && c.usage.human_remaining > 0
                                  ? pick_expert({}, c, unused)
                                  : nullptr;
    if (urgent) {
      // Added before connecting, so the chat shows the handover first and the "now connected" line
      // after it.
      state_.add_message(c, "ai", "I'm handing you over to " + urgent->name + " right away.");
      auto_connected = connect_expert(c, *urgent);
    } else {
      state_.add_message(c, "ai", assistant::answer(text, hints));
      suggest = assistant::asks_for_human(text);
    }
  } else {
    // In a human chat the text is passed on, and this answer carries no reply to it.
    expert_.customer_wrote(c.id, text);
  }
  // Built after all changes, so usage shows the reduced count, and chat_mode is already "human"
  // after a handover.
  QJsonObject answer{{"message_id", message_id},
                     {"usage", c.usage.to_json()},
                     {"chat_mode", c.chat_mode},
                     {"suggest_executive", suggest},
                     {"auto_connected", auto_connected},
                     {"ticket", ticket_json(c)}};
  if (!c.contact.empty()) answer.insert("contact_profile", c.contact.to_json());
  // Only successful answers are kept. A request refused with 400 or 402 can be sent again under
  // the same key and is handled afresh.
  if (!key.isEmpty()) c.sent_by_key[key] = answer;
  return Reply::ok(answer);
}

Reply ApiRoutes::upload(const Request& request, Customer& c) {
  const JsonBody body = parse_json_object(request, false);
  if (body.error) return *body.error;
  std::optional<Reply> error;
  const TextField filename = text_field(body.object, "filename");
  const TextField mimetype = text_field(body.object, "mimetype");
  const TextField data = text_field(body.object, "data_base64");
  const TextField caption = text_field(body.object, "caption");
  if (failed(filename, error) || failed(mimetype, error) || failed(data, error) || failed(caption, error)) {
    return *error;
  }
  // Tested on the raw value, because safe_filename() would turn an empty name into "file".
  if (filename.value.trimmed().isEmpty()) return Reply::error(400, "filename is required");
  if (!data.present) return Reply::error(400, "data_base64 is required");
  // By default Qt skips characters that are not Base64. With this option they make the decoding
  // fail. Characters outside Latin-1 become '?', which is refused too.
  const auto decoded = QByteArray::fromBase64Encoding(data.value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return Reply::error(400, "data_base64 is not valid Base64");
  // The limit applies to the decoded bytes; the Base64 text is about a third longer. A file of
  // exactly the limit passes.
  if (decoded.decoded.size() > MAX_UPLOAD_BYTES) return Reply::error(413, "File too large (max 12 MB)");

  const bool with_ai = c.chat_mode != "human";
  // Uploads draw on the same counter as AI messages.
  if (with_ai && c.usage.ai_remaining <= 0) {
    return Reply::json(402, {{"ok", false},
                             {"error", "Your support package has no uploads left. " + c.usage.upgrade_message},
                             {"usage", c.usage.to_json()}});
  }
  const QString name = safe_filename(filename.value);
  const QString mime = mimetype.value.trimmed().isEmpty() ? QString("application/octet-stream") : mimetype.value.trimmed();
  // Given the type as it was sent and not the filled-in default, since attachment_kind() looks at
  // the extension only when the type is empty.
  const QString kind = attachment_kind(mimetype.value.trimmed(), name);
  const qint64 size = decoded.decoded.size();
  const QString url = state_.base_url() + state_.store_upload(Upload{decoded.decoded, mime, name});
  const qint64 message_id = state_.add_message(c, "customer", caption.value, url, kind).id;
  state_.ensure_ticket(c);

  // The caption takes the place of the message text: contact details are read from it, and the
  // assistant answers it.
  const QString note_text = caption.value.trimmed();
  const assistant::ContactHints hints = assistant::extract_contact(note_text);
  if (!hints.name.isEmpty()) c.contact.name = hints.name;
  if (!hints.phone.isEmpty()) c.contact.phone = hints.phone;
  if (!hints.role.isEmpty()) c.contact.role = hints.role;

  // An image fills vision_note, and ai_reply too if it has a caption. Other files fill only
  // ai_reply. In a human chat both stay empty and go out as empty strings.
  QString ai_reply, vision_note;
  if (with_ai) {
    --c.usage.ai_remaining;
    if (kind == "image") {
      vision_note = assistant::vision_note(name, size);
      if (!note_text.isEmpty()) ai_reply = assistant::answer(note_text, hints);
    } else {
      ai_reply = "Thanks, I received " + name + ". An expert can review it if you connect with one.";
    }
    if (kind == "audio") {
      // A voice note is answered with one, so clients have incoming audio to play.
      const QString reply_url =
          state_.base_url() + state_.store_upload(Upload{assistant::voice_reply_wav(), "audio/wav", "oria-reply.wav"});
      state_.add_message(c, "ai", ai_reply, reply_url, "audio");
    } else {
      // Falls back to the vision note only for an image without a caption, since other kinds have
      // a reply by now.
      state_.add_message(c, "ai", ai_reply.isEmpty() ? vision_note : ai_reply);
    }
  } else {
    // Without a caption the expert is told about the file by name, for example "the file
    // scan.pdf".
    expert_.customer_wrote(c.id, note_text.isEmpty() ? "the file " + name : note_text);
  }
  // suggest_executive depends on the caption alone and stays false in a human chat.
  QJsonObject answer{{"message_id", message_id},
                     {"attachment_url", url},
                     {"message_type", kind},
                     {"usage", c.usage.to_json()},
                     {"chat_mode", c.chat_mode},
                     {"ai_reply", ai_reply},
                     {"vision_note", vision_note},
                     {"suggest_executive", with_ai && assistant::asks_for_human(note_text)},
                     {"ticket", ticket_json(c)}};
  if (!c.contact.empty()) answer.insert("contact_profile", c.contact.to_json());
  return Reply::ok(answer);
}

// Only creates the call record; the relay is not told here and no allowance is used. The direction
// is seen from the customer's side, so "outgoing" keeps the call out of incoming_calls().
Reply ApiRoutes::request_call(const Request& request, Customer& c) {
  const JsonBody body = parse_json_object(request, true);
  if (body.error) return *body.error;
  std::optional<Reply> error;
  const Executive* e = pick_expert(body.object, c, error);
  if (error) return *error;
  Call& call = state_.add_call(c.id, e->staff_user_id, "outgoing");
  return Reply::ok({{"call", call.to_json(e->name)}});
}

// Lists this customer's incoming calls that still ring and are newer than since_id. A call drops
// out once it is accepted or declined, and also once the client passes its id, even if it still
// rings.
Reply ApiRoutes::incoming_calls(const Request& request, Customer& c) {
  const IntField since = int_query(request, "since_id", 0);
  if (since.error) return *since.error;
  QJsonArray list;
  for (const auto& [id, call] : state_.calls()) {
    if (call.customer_id != c.id || call.direction != "incoming" || call.status != "ringing" || id <= since.value) {
      continue;
    }
    const Executive* e = state_.executive(call.staff_user_id);
    list.append(call.to_json(e ? e->name : QString()));
  }
  return Reply::ok({{"calls", list}});
}

// Finds the call named in the body for this customer. Another customer's call gives the same 404
// as one that does not exist, so the reply does not reveal it. On failure the error is set and the
// result is null.
Call* ApiRoutes::customer_call(const QJsonObject& body, const Customer& c, std::optional<Reply>& error) {
  const IntField id = int_field(body, "call_id");
  if (failed(id, error)) return nullptr;
  if (!id.present) {
    error = Reply::error(400, "call_id is required");
    return nullptr;
  }
  Call* call = state_.call(id.value);
  if (!call || call->customer_id != c.id) {
    error = Reply::error(404, QString("Unknown call %1").arg(id.value));
    return nullptr;
  }
  return call;
}

Reply ApiRoutes::call_respond(const Request& request, Customer& c) {
  const JsonBody body = parse_json_object(request, false);
  if (body.error) return *body.error;
  std::optional<Reply> error;
  Call* call = customer_call(body.object, c, error);
  if (error) return *error;
  const TextField action = text_field(body.object, "action");
  if (failed(action, error)) return *error;
  if (action.value != "accept" && action.value != "decline") {
    return Reply::error(400, "action must be \"accept\" or \"decline\"");
  }
  // Only a ringing call can be answered, so a second accept or a late decline gets 409 with the
  // current status.
  if (call->status != "ringing") return Reply::error(409, "This call is no longer ringing (" + call->status + ")");
  if (action.value == "accept") {
    // Set before the relay is told, so the call already counts as accepted when the relay acts on
    // it.
    call->status = "accepted";
    relay_.call_accepted(call->id);
  } else {
    call->status = "declined";
    relay_.end_call(call->id);
    // Set again because end_call() works on the same call: whatever status it leaves, the client
    // must read "declined".
    call->status = "declined";
  }
  const Executive* e = state_.executive(call->staff_user_id);
  return Reply::ok({{"call", call->to_json(e ? e->name : QString())}});
}

Reply ApiRoutes::end_call(const Request& request, Customer& c) {
  const JsonBody body = parse_json_object(request, false);
  if (body.error) return *body.error;
  std::optional<Reply> error;
  Call* call = customer_call(body.object, c, error);
  if (error) return *error;
  // Unlike call_respond() this accepts a call in any status, so ending one twice is not an error.
  // A declined call is left alone to keep its status.
  if (call->status != "declined") relay_.end_call(call->id);
  const Executive* e = state_.executive(call->staff_user_id);
  return Reply::ok({{"call", call->to_json(e ? e->name : QString())}});
}

// Serves pages that a browser opens without a token. nullopt means the path or method does not
// belong here. HEAD builds the same reply as GET, body included.
std::optional<Reply> ApiRoutes::public_page(const Request& request) {
  if (request.method != "GET" && request.method != "HEAD") return std::nullopt;
  const QStringList parts = request.path.split('/', Qt::SkipEmptyParts);
  // Only the part after "files" is looked up, so a link may go on with a readable name:
  // /files/ID/photo.png finds ID.
  if (parts.size() >= 2 && parts[0] == "files") {
    const Upload* u = state_.upload(parts[1]);
    if (!u) return Reply::error(404, "No such file");
    Reply reply;
    reply.body = u->data;
    // Holds the browser to the declared type. Without it, a download or plain text could be
    // guessed to be a page, which would defeat the choice below.
    reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
    // Uploads come from customers: anything a browser would run or render as a page on this
    // origin (the test controls live here too) is served as a download instead.
    static const QStringList inline_types = {"image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp",
                                             "text/plain", "application/pdf"};
    // Parameters and letter case are dropped before the comparison: "Text/Plain; charset=utf-8"
    // becomes "text/plain".
    const QString mime = u->mimetype.section(';', 0, 0).trimmed().toLower();
    // An audio type is sent back in a header as the uploader wrote it, so it may contain only
    // plain type characters. "audio/ogg" passes, while one with a space or line break is served as
    // a download.
    if (inline_types.contains(mime) || (mime.startsWith("audio/") && !mime.contains(QRegularExpression("[^a-z0-9./+-]")))) {
      reply.content_type = mime.toUtf8();
    } else {
      reply.content_type = "application/octet-stream";
      reply.headers.emplace_back("Content-Disposition", "attachment");
    }
    return reply;
  }
  if (parts.size() == 2 && parts[0] == "tickets") {
    // An unknown number and a wrong key end in the same 404 page, so the reply does not show which
    // tickets exist.
    const Ticket* t = state_.find_ticket(parts[1], request.query.queryItemValue("key"));
    if (!t) return Reply::html(404, "<!doctype html><title>Ticket not found</title><p>Ticket not found.</p>");
    const Executive* e = state_.executive(t->staff_user_id);
    // Each value is escaped before it enters the page. The call to arg() with several values
    // replaces all markers in one pass, so a "%2" inside a value is not filled in again.
    return Reply::html(200, QString("<!doctype html><html><head><meta charset=\"utf-8\"><title>Support ticket %1</title>"
                                    "</head><body><h1>Support ticket %1</h1><p>Status: %2</p><p>Expert: %3</p>"
                                    "<p>Velto support desk (stand-in server)</p></body></html>")
                                .arg(html_escape(t->ticket_number), html_escape(t->status),
                                     html_escape(e ? e->name : QString("not assigned yet"))));
  }
  if (parts.size() == 1 && parts[0] == "download") {
    return Reply::html(200, QString("<!doctype html><html><head><meta charset=\"utf-8\"><title>Velto Support download"
                                    "</title></head><body><h1>Velto Support %1</h1><p>This stand-in server has no "
                                    "installer to offer.</p></body></html>")
                                .arg(html_escape(state_.app_version.latest_version)));
  }
  // Empty parts are skipped in the split, so "/" ends up here with an empty list.
  if (parts.isEmpty()) {
    return Reply::html(200, "<!doctype html><title>CRM stand-in</title><p>Velto CRM stand-in server. API under "
                            "/api/customer-desktop/, relay at /ws/desktop-call, test controls under /_standin/.</p>");
  }
  return std::nullopt;
}

}  // namespace standin
