// The stand-in's whole world, in memory: seeded accounts, tokens, conversations, tickets, uploads,
// calls and the tunable settings. Everything runs on the one event-loop thread, so no locks.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace standin {

struct Settings {
  int expert_reply_ms = 2000;       // simulated expert's chat answer after a customer message
  int ring_ms = 1500;               // simulated expert joins an outgoing call after this ring
  QString call_audio = "tone";      // "tone", "echo" or "silence"
  int echo_delay_ms = 400;          // echo mode: customer audio comes back this much later
  bool simulate_call_expert = true; // false: calls wait for a real expert socket
  int hang_timeout_ms = 0;          // forced hangs are dropped after this; 0 = until reset

  QJsonObject to_json() const;
};

struct AppVersionInfo {
  QString min_version = "1.0.0";
  QString latest_version = "1.2.7";
  QString message;
  QString download_url;  // empty: the stand-in's own download page
};

struct Usage {
  QString package_name;
  int ai_remaining = 0;
  int human_remaining = 0;
  QString upgrade_message;
  QJsonObject to_json() const;
};

struct ContactProfile {
  QString name, phone, role, details;
  bool empty() const { return name.isEmpty() && phone.isEmpty() && role.isEmpty() && details.isEmpty(); }
  QJsonObject to_json() const;
};

struct Ticket {
  QString ticket_number;
  QString status = "Open";
  QString key;  // unguessable part of the ticket page's URL
  qint64 staff_user_id = 0;
};

struct Message {
  qint64 id = 0;
  QString sender, body, attachment_url, created_at, message_type;
  QJsonObject to_json() const;
};

struct Executive {
  qint64 staff_user_id = 0;
  QString name, title;
  QJsonObject to_json() const;
};

struct Customer {
  qint64 id = 0;
  QString name, email, phone, serial;
  Usage usage;
  std::vector<Message> messages;
  QString chat_mode = "ai";
  qint64 selected_staff = 0;   // chosen with select-executive
  qint64 connected_staff = 0;  // the expert who has the conversation in "human" mode
  std::optional<Ticket> ticket;
  ContactProfile contact;
  // Sends by their Idempotency-Key: a repeat gets the first answer and stores nothing.
  std::map<QString, QJsonObject> sent_by_key;

  QJsonObject to_json() const;  // the Customer record of the API
};

struct Upload {
  QByteArray data;
  QString mimetype, filename;
};

struct Call {
  qint64 id = 0;
  qint64 customer_id = 0;
  qint64 staff_user_id = 0;
  QString direction;  // "outgoing" (customer rang an expert) or "incoming" (offered by an expert)
  QString status;     // "ringing", "accepted", "declined", "cancelled" (offer given up), "active", "ended"
  QString created_at;
  QJsonObject to_json(const QString& staff_name) const;
};

class StandinState {
 public:
  StandinState();

  // Back to the seeded accounts; settings go back to `initial_settings`.
  void reset();

  Settings settings;
  Settings initial_settings;
  AppVersionInfo app_version;
  quint16 port = 0;
  qint64 last_customer_id = 0;  // who signed in last; the default target of test controls

  QString base_url() const;  // http://127.0.0.1:PORT

  Customer* customer(qint64 id);
  std::vector<Customer*> find_customers(const QString& identifier);
  const std::map<qint64, Customer>& customers() const { return customers_; }

  QString issue_token(qint64 customer_id);
  Customer* customer_for_token(const QString& token);
  QString issue_staff_token(qint64 staff_user_id);
  std::optional<qint64> staff_for_token(const QString& token) const;

  const std::vector<Executive>& executives() const { return executives_; }
  const Executive* executive(qint64 staff_user_id) const;

  Message& add_message(Customer& customer, const QString& sender, const QString& body,
                       const QString& attachment_url = {}, const QString& message_type = "text");
  Ticket& ensure_ticket(Customer& customer);
  const Ticket* find_ticket(const QString& ticket_number, const QString& key) const;

  QString store_upload(Upload upload);  // returns the URL path under which it is served
  const Upload* upload(const QString& id) const;

  Call& add_call(qint64 customer_id, qint64 staff_user_id, const QString& direction);
  Call* call(qint64 id);
  const std::map<qint64, Call>& calls() const { return calls_; }

  // Bumped by reset(), so timers started before a reset can tell that their world is gone.
  quint64 generation() const { return generation_; }

  static QString now_iso();  // ISO 8601 with the UAE offset, +04:00
  static QString random_hex(int bytes);

 private:
  std::map<qint64, Customer> customers_;
  std::vector<Executive> executives_;
  QHash<QString, qint64> tokens_;
  QHash<QString, qint64> staff_tokens_;
  QHash<QString, Upload> uploads_;
  std::map<qint64, Call> calls_;
  qint64 next_message_id_ = 1;
  qint64 next_call_id_ = 1;
  int next_ticket_ = 10001;
  quint64 generation_ = 0;
};

// Digits of a phone number with the country and trunk prefixes taken off, so "+971 50 123 4567",
// "00971501234567" and "050 123 4567" compare equal.
QString normalize_phone(const QString& phone);

}  // namespace standin
