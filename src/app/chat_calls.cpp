// Calls from the chat window: ringing the support line, calling the chosen expert in the app, and
// answering the calls that experts offer. Every request runs on a worker; the step that follows it
// (opening the call window, the next offer) is continued on the UI thread.
#include <QComboBox>

#include "app/customer_chat.h"
#include "app_voice/call_window.h"
#include "config.h"
#include "phone_util.h"

using ui_thread::run_in_background;
using ui_thread::run_on_ui;

namespace {

template <class Fn>
void post(const QPointer<QObject>& self, Fn fn) {
  run_on_ui(self, 0, [self, fn = std::move(fn)]() mutable {
    if (auto* w = qobject_cast<CustomerChatApp*>(self.data())) fn(w);
  });
}

}  // namespace

Json CustomerChatApp::_call_info_from_settings() {
  const config::Settings& s = config::settings();
  Json info = Json::object();
  info["support_phone"] = s.SUPPORT_PHONE;
  info["sales_phone"] = s.SALES_PHONE;
  return info;
}

void CustomerChatApp::_load_call_info_into(std::shared_ptr<crm::CustomerCrmClient> client,
                                           std::shared_ptr<CallInfoSlot> slot, Json fallback) {
  run_in_background(
      [client = std::move(client), slot = std::move(slot), fallback = std::move(fallback)] {
        Json info;
        try {
          info = client->fetch_call_info();
        } catch (...) {
          // Silent: the configured numbers stand in.
          info = fallback;
        }
        slot->set(std::move(info));
      });
}

void CustomerChatApp::_load_call_info() {
  _load_call_info_into(crm, _call_info, _call_info_from_settings());
}

void CustomerChatApp::_call_support() {
  const config::Settings& s = config::settings();
  std::string number = !s.SALES_PHONE.empty() ? s.SALES_PHONE : s.SUPPORT_PHONE;
  if (const auto info = _call_info->get(); info && json_util::is_set(*info)) {
    const std::string sales = json_util::get_text(*info, "sales_phone");
    const std::string support = json_util::get_text(*info, "support_phone");
    if (!sales.empty()) {
      number = sales;
    } else if (!support.empty()) {
      number = support;
    }
  }
  phone_util::DialServices services;
  auto opener = this->opener;
  auto dialogs = this->dialogs;
  QPointer<QWidget> parent(this);
  services.open_url = [opener](const std::string& url) { return opener && opener->open_url(url); };
  services.show_warning = [dialogs, parent](const std::string& title, const std::string& text) {
    dialogs->warning(parent.data(), title, text);
  };
  services.show_error = [dialogs, parent](const std::string& title, const std::string& text) {
    dialogs->error(parent.data(), title, text);
  };
  phone_util::dial_phone(number, "Call Sales / Support", services);
}

void CustomerChatApp::_call_executive() {
  const auto id = _chosen_exec_id();
  if (!id) {
    dialogs->info(this, "App Call Executive", "Select an executive first.");
    return;
  }
  std::string peer = _exec_choice();
  if (peer.empty()) peer = "Executive";
  QPointer<QObject> self(this);
  const bool started = run_in_background([client = crm, self, id = *id, peer] {
    try {
      const Json response = client->request_call(id);
      const Json* call = json_util::find(response, "call");
      const Json* call_id = call ? json_util::find(*call, "id") : nullptr;
      if (!call_id || !json_util::is_set(*call_id)) {
        throw crm::CrmError("Call session was not created on the server.");
      }
      post(self, [peer, call_id = *call_id](CustomerChatApp* w) {
        try {
          w->_open_in_app_call(peer, call_id);
        } catch (const std::exception& e) {
          // The server has the call, but no window could be opened for it.
          w->dialogs->warning(w, "App Call Executive", e.what());
        }
      });
    } catch (const std::exception& e) {
      const std::string text = e.what();
      post(self,
           [text](CustomerChatApp* w) { w->dialogs->warning(w, "App Call Executive", text); });
    }
  });
  if (!started) dialogs->warning(this, "App Call Executive", "Could not start a background task.");
}

void CustomerChatApp::_open_in_app_call(const std::string& peer_name, const Json& call_id) {
  // The old call's microphone and connection close before the new call starts.
  if (_call_window) {
    try {
      delete _call_window.data();
    } catch (...) {
      // Whatever the old window thinks of its destruction, the new call goes ahead.
    }
    _call_window.clear();
  }
  const std::string ws_url = crm->build_call_ws_url(call_id, "customer");
  // Hanging up tells the server on a worker; a failure there is silent.
  auto on_hangup = [client = crm, call_id] {
    run_in_background([client, call_id] {
      try {
        client->end_call(call_id);
      } catch (...) {
        // The server ends a call whose relay has gone quiet on its own.
      }
    });
  };
  _call_window = new InAppCallWindow(this, peer_name, ws_url, std::move(on_hangup), _call_options);
}

void CustomerChatApp::_show_incoming_call(const Json& call, std::function<void()> on_done) {
  // on_done runs exactly once, on the UI thread, after this offer's last step.
  auto done = std::make_shared<std::function<void()>>(std::move(on_done));
  const auto finish = [done] {
    if (*done) {
      auto fn = std::move(*done);
      *done = nullptr;
      fn();
    }
  };
  const std::string caller = json_util::get_text(call, "staff_name", "Support Executive");
  const Json call_id = call.is_object() && call.contains("id") ? call["id"] : Json();
  const bool answered = dialogs->ask_yes_no(
      this, "Incoming App Call",
      caller + " is calling you in the Velto Support app.\n\nAnswer this in-app call?");
  if (!json_util::is_set(call_id)) {
    finish();
    return;
  }
  QPointer<QObject> self(this);
  bool started = false;
  if (answered) {
    started = run_in_background([client = crm, self, call_id, caller, finish] {
      try {
        client->respond_call(call_id, "accept");
        post(self, [caller, call_id, finish](CustomerChatApp* w) {
          try {
            w->_open_in_app_call(caller, call_id);
          } catch (const std::exception& e) {
            w->dialogs->warning(w, "Incoming App Call", e.what());
          }
          finish();
        });
      } catch (const std::exception& e) {
        const std::string text = e.what();
        post(self, [text, finish](CustomerChatApp* w) {
          w->dialogs->warning(w, "Incoming App Call", text);
          finish();
        });
      }
    });
    if (!started) dialogs->warning(this, "Incoming App Call", "Could not start a background task.");
  } else {
    started = run_in_background([client = crm, self, call_id, finish] {
      try {
        client->respond_call(call_id, "decline");
      } catch (...) {
        // A failed decline is silent; the offer simply lapses on the server.
      }
      post(self, [finish](CustomerChatApp*) { finish(); });
    });
  }
  if (!started) finish();
}
