// The customer-desktop REST API under /api/customer-desktop/, plus the public pages the API links
// to (uploaded files, ticket pages, the download page).
#pragma once

#include "http_types.h"
#include "relay.h"
#include "simulated_expert.h"
#include "standin_state.h"

#include <functional>
#include <map>

namespace standin {

class ApiRoutes {
 public:
  ApiRoutes(StandinState& state, CallRelay& relay, ChatExpert& expert);

  // nullopt: not a path these routes know.
  std::optional<Reply> handle(const Request& request);

  static constexpr const char* PREFIX = "/api/customer-desktop/";
  static constexpr qint64 MAX_UPLOAD_BYTES = 12 * 1024 * 1024;

 private:
  using Handler = std::function<Reply(const Request&, Customer&)>;
  struct Route {
    QString method;
    Handler handler;
  };

  Reply auth(const Request& request);
  Reply app_version(const Request& request);
  std::optional<Reply> public_page(const Request& request);

  Reply usage(const Request&, Customer& c);
  Reply executives(const Request&, Customer& c);
  Reply select_executive(const Request& request, Customer& c);
  Reply request_human(const Request& request, Customer& c);
  Reply switch_ai(const Request& request, Customer& c);
  Reply contact_profile(const Request& request, Customer& c);
  Reply call_info(const Request&, Customer& c);
  Reply messages(const Request& request, Customer& c);
  Reply send(const Request& request, Customer& c);
  Reply upload(const Request& request, Customer& c);
  Reply request_call(const Request& request, Customer& c);
  Reply incoming_calls(const Request& request, Customer& c);
  Reply call_respond(const Request& request, Customer& c);
  Reply end_call(const Request& request, Customer& c);

  QJsonObject session_fields(const Customer& c) const;  // the sign-in answer's account state
  QJsonValue ticket_json(const Customer& c) const;
  // The expert named by `staff_user_id`, else the one chosen earlier, else the first.
  const Executive* pick_expert(const QJsonObject& body, const Customer& c, std::optional<Reply>& error) const;
  // Hands the conversation to `e`: the notice, the greeting, the quota. False when no expert
  // chats are left.
  bool connect_expert(Customer& c, const Executive& e);
  Call* customer_call(const QJsonObject& body, const Customer& c, std::optional<Reply>& error);

  StandinState& state_;
  CallRelay& relay_;
  ChatExpert& expert_;
  std::map<QString, Route> routes_;
};

}  // namespace standin
