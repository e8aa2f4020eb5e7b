/*
 * Holds the in-memory records that the chat, call and test-control code work on. The constructor
 * and each reset() lay down the same seed accounts; after that, lookups hand out pointers into the
 * containers, while the add and issue methods create records under running ids or random keys.
 * Those pointers last no longer than the next reset(), which clears the maps, so code that waits
 * on a timer keeps an id and generation() and looks the record up again.
 */
#include "standin_state.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUrl>

namespace standin {

QJsonObject Settings::to_json() const {
  return {{"expert_reply_ms", expert_reply_ms}, {"ring_ms", ring_ms},
          {"call_audio", call_audio},           {"echo_delay_ms", echo_delay_ms},
          {"simulate_call_expert", simulate_call_expert}, {"hang_timeout_ms", hang_timeout_ms}};
}

QJsonObject Usage::to_json() const {
  return {{"package_name", package_name},
          {"ai_remaining", ai_remaining},
          {"human_remaining", human_remaining},
          {"upgrade_message", upgrade_message}};
}

QJsonObject ContactProfile::to_json() const {
  return {{"name", name}, {"phone", phone}, {"role", role}, {"details", details}};
}

QJsonObject Message::to_json() const {
  QJsonObject json{{"id", id},
                   {"sender", sender},
                   {"body", body},
                   {"created_at", created_at},
                   {"message_type", message_type}};
  // The key is present either way: an empty URL goes out as JSON null, not as "".
  json.insert("attachment_url", attachment_url.isEmpty() ? QJsonValue() : QJsonValue(attachment_url));
  return json;
}

QJsonObject Executive::to_json() const {
  return {{"staff_user_id", staff_user_id}, {"name", name}, {"title", title}};
}

QJsonObject Customer::to_json() const {
  return {{"id", id},         {"name", name},          {"email", email},
          {"phone", phone},   {"serial", serial},      {"velto_serial", serial}};
}

QJsonObject Call::to_json(const QString& staff_name) const {
  return {{"id", id},
          {"staff_user_id", staff_user_id},
          {"staff_name", staff_name},
          {"direction", direction},
          {"status", status},
          {"created_at", created_at}};
}

QString normalize_phone(const QString& phone) {
  QString digits;
  for (const QChar c : phone) {
    if (c.isDigit()) digits.append(c);
  }
  // This has to come first: "00971501234567" becomes "971501234567", and only then does the
  // country code stand at the front to be removed.
  if (digits.startsWith("00")) digits.remove(0, 2);
  // Zeros go last, so a trunk zero after the country code is dropped too: "+971 (0)50 123 4567"
  // gives 9710501234567, then 0501234567, then 501234567.
  if (digits.startsWith("971")) digits.remove(0, 3);
  while (digits.startsWith('0')) digits.remove(0, 1);
  return digits;
}

StandinState::StandinState() { reset(); }

// Leaves port and initial_settings alone, so both carry over from one reset to the next.
void StandinState::reset() {
  ++generation_;
  settings = initial_settings;
  app_version = AppVersionInfo{};
  last_customer_id = 0;
  tokens_.clear();
  staff_tokens_.clear();
  uploads_.clear();
  calls_.clear();
  customers_.clear();
  // Ids start over, so an id kept from before a reset can name a different record afterwards. The
  // two seeded messages take 1 and 2, and the next message gets 3.
  next_message_id_ = 1;
  next_call_id_ = 1;
  next_ticket_ = 10001;

  const Usage care_plus{"Velto Care Plus", 50, 5,
                        "Upgrade to Velto Care Premium for unlimited expert chats."};
  const Usage exhausted{"Velto Care Starter", 0, 0,
                        "Your Starter package is used up. Upgrade to Velto Care Plus to keep chatting."};
  auto seed = [&](qint64 id, QString name, QString email, QString phone, QString serial, Usage usage) {
    Customer c;
    c.id = id;
    c.name = std::move(name);
    c.email = std::move(email);
    c.phone = std::move(phone);
    c.serial = std::move(serial);
    c.usage = usage;
    customers_[id] = std::move(c);
  };
  seed(1, "Amira Haddad", "amira@example.com", "+971501234567", "VS-1001", care_plus);
  // Omar and Layla share the office number, so it matches two accounts.
  seed(2, "Omar Khalil", "omar@example.com", "+971509876543", "VS-1002", care_plus);
  seed(3, "Layla Khalil", "layla@example.com", "+971509876543", "VS-1003", care_plus);
  seed(4, "Ravi Menon", "ravi@example.com", "+971551112233", "VS-1004", exhausted);
  customers_[2].contact = ContactProfile{"Omar Khalil", "+971509876543", "owner", ""};
  // Omar has asked before: yesterday's question and answer, so the conversation spans two days.
  const QDateTime yesterday =
      QDateTime::currentDateTimeUtc().toOffsetFromUtc(4 * 3600).addDays(-1);
  // add_message stamps the current time, so the returned reference is used at once to put the
  // older time in its place.
  add_message(customers_[2], "customer", "How do I add a new VAT code?", {}, "text").created_at =
      yesterday.toString(Qt::ISODate);
  add_message(customers_[2], "ai",
              "You can add one in a few steps:\n\n"
              "1. Open **Settings → Taxes**.\n"
              "2. Press *New code* and enter a name such as `SR5`.\n"
              "3. Set the rate to **5%** and save.",
              {}, "text")
      .created_at = yesterday.addSecs(40).toString(Qt::ISODate);

  // offer_call falls back to the first entry, so the list must not be empty and its order matters.
  executives_ = {{7, "Sara Ahmed", "VAT specialist"},
                 {8, "Daniel Brooks", "E-invoicing specialist"},
                 {9, "Fatima Noor", "Corporate tax advisor"}};
}

QString StandinState::base_url() const { return QString("http://127.0.0.1:%1").arg(port); }

Customer* StandinState::customer(qint64 id) {
  auto it = customers_.find(id);
  return it == customers_.end() ? nullptr : &it->second;
}

std::vector<Customer*> StandinState::find_customers(const QString& identifier) {
  std::vector<Customer*> found;
  const QString text = identifier.trimmed();
  if (text.isEmpty()) return found;
  const QString phone = normalize_phone(text);
  // A phone match needs at least six digits after normalizing and nothing but digits, spaces and
  // "+-()" in the text. "0501" leaves three digits and fails; an e-mail address fails on its
  // letters, whatever digits it holds.
  bool phone_like = phone.size() >= 6;
  for (const QChar c : text) {
    if (!c.isDigit() && !QString(" +-()").contains(c)) phone_like = false;
  }
  for (auto& [id, c] : customers_) {
    // Both sides are normalized, so "050 987 6543" becomes 509876543 and finds accounts 2 and 3.
    // The map is ordered, so matches come back by ascending id.
    if (c.serial.compare(text, Qt::CaseInsensitive) == 0 ||
        c.email.compare(text, Qt::CaseInsensitive) == 0 ||
        (phone_like && normalize_phone(c.phone) == phone)) {
      found.push_back(&c);
    }
  }
  return found;
}

QString StandinState::random_hex(int bytes) {
  QByteArray raw(bytes, Qt::Uninitialized);
  for (char& b : raw) b = static_cast<char>(QRandomGenerator::system()->bounded(256));
  return QString::fromLatin1(raw.toHex());
}

// Earlier tokens of the same customer keep working until reset(). Staff tokens live in a separate
// table and leave last_customer_id untouched.
QString StandinState::issue_token(qint64 customer_id) {
  const QString token = random_hex(24);
  tokens_.insert(token, customer_id);
  last_customer_id = customer_id;
  return token;
}

Customer* StandinState::customer_for_token(const QString& token) {
  if (token.isEmpty()) return nullptr;
  auto it = tokens_.constFind(token);
  return it == tokens_.constEnd() ? nullptr : customer(it.value());
}

QString StandinState::issue_staff_token(qint64 staff_user_id) {
  const QString token = random_hex(24);
  staff_tokens_.insert(token, staff_user_id);
  return token;
}

std::optional<qint64> StandinState::staff_for_token(const QString& token) const {
  auto it = staff_tokens_.constFind(token);
  if (token.isEmpty() || it == staff_tokens_.constEnd()) return std::nullopt;
  return it.value();
}

const Executive* StandinState::executive(qint64 staff_user_id) const {
  for (const auto& e : executives_) {
    if (e.staff_user_id == staff_user_id) return &e;
  }
  return nullptr;
}

// The id counter is shared by all customers, so ids rise across conversations. The reference
// points into a vector: the next message for the same customer may move it, so use it before
// adding another. Usage counts are not touched here.
Message& StandinState::add_message(Customer& customer, const QString& sender, const QString& body,
                                   const QString& attachment_url, const QString& message_type) {
  Message m;
  m.id = next_message_id_++;
  m.sender = sender;
  m.body = body;
  m.attachment_url = attachment_url;
  m.created_at = now_iso();
  m.message_type = message_type;
  customer.messages.push_back(std::move(m));
  return customer.messages.back();
}

// Repeated calls return the same ticket with its number and key unchanged; a number is used up
// only when a ticket is created, starting at VT-10001.
Ticket& StandinState::ensure_ticket(Customer& customer) {
  if (!customer.ticket) {
    Ticket t;
    t.ticket_number = QString("VT-%1").arg(next_ticket_++);
    t.key = random_hex(8);
    customer.ticket = t;
  }
  return *customer.ticket;
}

const Ticket* StandinState::find_ticket(const QString& ticket_number, const QString& key) const {
  for (const auto& [id, c] : customers_) {
    if (c.ticket && c.ticket->ticket_number == ticket_number && c.ticket->key == key) return &*c.ticket;
  }
  return nullptr;
}

QString StandinState::store_upload(Upload upload) {
  const QString id = random_hex(12);
  // The name is copied before the upload is moved into the table. Only the random id is used for
  // lookup; the name is percent-encoded into the path, so "a b.png" ends as "a%20b.png".
  QString name = upload.filename;
  uploads_.insert(id, std::move(upload));
  return "/files/" + id + "/" + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

const Upload* StandinState::upload(const QString& id) const {
  auto it = uploads_.constFind(id);
  return it == uploads_.constEnd() ? nullptr : &it.value();
}

// The ids are stored as given, without a check that the customer or executive exists, so callers
// look them up first. A map element stays put when others are added, so the reference outlives
// later calls to add_call.
Call& StandinState::add_call(qint64 customer_id, qint64 staff_user_id, const QString& direction) {
  Call c;
  c.id = next_call_id_++;
  c.customer_id = customer_id;
  c.staff_user_id = staff_user_id;
  c.direction = direction;
  c.status = "ringing";
  c.created_at = now_iso();
  auto [it, inserted] = calls_.emplace(c.id, c);
  return it->second;
}

Call* StandinState::call(qint64 id) {
  auto it = calls_.find(id);
  return it == calls_.end() ? nullptr : &it->second;
}

// The instant is the current one, shown at a fixed four-hour offset and in whole seconds: 20:30
// UTC reads 00:30 on the next day, with +04:00 at the end.
QString StandinState::now_iso() {
  return QDateTime::currentDateTimeUtc().toOffsetFromUtc(4 * 3600).toString(Qt::ISODate);
}

}  // namespace standin
