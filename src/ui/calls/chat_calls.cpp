// Calls from the chat window: ringing the support line, calling the chosen expert in the app, and
// answering the calls that experts offer. Every request runs on a worker; the step that follows it
// (opening the call window, the next offer) is continued on the UI thread.
#include <chrono>
#include "ui/ui_text.h"
#include "ui/language.h"
#include <condition_variable>

#include <QComboBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/chat/chat_ui.h"
#include "ui/customer_chat.h"
#include "ui/window_post.h"
#include "ui/calls/incoming_call_panel.h"
#include "ui/calls/call_window.h"
#include "core/config.h"
#include "core/phone_util.h"
#include "core/text_util.h"

using ui_thread::run_in_background;
using ui_thread::run_on_ui;

// Hang-ups and declines still on their way to the server. Closing the window waits a little for
// them, so the expert's side learns the call is over instead of ringing on.
struct PendingCallRequests {
  std::mutex lock;
  std::condition_variable done;
  int count = 0;
};

namespace {

using window_post::post;

std::string caller_of(const Json& call) {
  return json_util::get_text(call, "staff_name", UiText::tr("Support Executive").toStdString());
}

std::int64_t offer_id(const Json& call) {
  const Json* v = json_util::find(call, "id");
  if (!v || !json_util::is_set(*v)) return 0;
  return json_util::to_id(*v).value_or(0);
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
                                           std::shared_ptr<CallInfoSlot> slot, Json fallback,
                                           QPointer<QObject> owner) {
  const bool follow = !owner.isNull();
  run_in_background([client = std::move(client), slot = std::move(slot), fallback = std::move(fallback),
                     owner, follow] {
    Json info;
    try {
      info = client->fetch_call_info();
    } catch (...) {
      // Silent: the configured numbers stand in.
      info = fallback;
    }
    slot->set(std::move(info));
    if (follow) post(owner, [](CustomerChatApp* w) { w->_update_call_button(); });
  });
}

void CustomerChatApp::_load_call_info() {
  _load_call_info_into(crm, _call_info(), _call_info_from_settings(), QPointer<QObject>(this));
}

std::string CustomerChatApp::_call_number() const {
  const config::Settings& s = config::settings();
  std::string number = !s.SALES_PHONE.empty() ? s.SALES_PHONE : s.SUPPORT_PHONE;
  if (const auto info = _call_info()->get(); info && json_util::is_set(*info)) {
    const std::string sales = json_util::get_text(*info, "sales_phone");
    const std::string support = json_util::get_text(*info, "support_phone");
    if (!sales.empty()) {
      number = sales;
    } else if (!support.empty()) {
      number = support;
    }
  }
  return number;
}

void CustomerChatApp::_update_call_button() {
  // The caption names the number that a press dials, never a different built-in one; without a
  // usable number a press only says so, and so does the caption.
  const std::string number = _call_number();
  if (!phone_util::normalize_phone(number)) {
    ui_text::set_text(_call_btn, QT_TRANSLATE_NOOP("UiText", "📞 No phone number"));
    ui_text::set_tooltip(_call_btn, QT_TRANSLATE_NOOP("UiText", "No valid phone number available."));
    return;
  }
  _call_btn->setText(UiText::tr("📞 Call %1").arg(language::keep_order(QString::fromStdString(number))));
  _call_btn->setToolTip(QString());
}

void CustomerChatApp::_call_support() {
  const std::string number = _call_number();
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
  phone_util::dial_phone(number, QT_TRANSLATE_NOOP("UiText", "Call Sales / Support"), services);
}

std::shared_ptr<user_prefs::Preferences> CustomerChatApp::_read_prefs() const {
  // The window's one preferences file, which the notification switches also write.
  return prefs ? prefs : std::make_shared<user_prefs::Preferences>();
}

void CustomerChatApp::_call_executive() {
  const auto id = _chosen_exec_id();
  if (!id) {
    dialogs->info(this, QT_TRANSLATE_NOOP("UiText", "App Call Executive"), QT_TRANSLATE_NOOP("UiText", "Select an executive first."));
    return;
  }
  // One call at a time: a second press while the first is being set up does nothing.
  if (_call_starting) return;
  std::string peer = _exec_choice();
  if (peer.empty()) peer = UiText::tr("Executive").toStdString();
  call_session::Options options = _call_options;
  {
    const auto prefs = _read_prefs();
    options.input_device = prefs->get_string(user_prefs::CALL_INPUT_DEVICE);
    options.output_device = prefs->get_string(user_prefs::CALL_OUTPUT_DEVICE);
  }
  const QPointer<SupportSession> self = _session_ref();
  _call_starting = true;
  const bool started = run_in_background([client = crm, self, id = *id, peer, options] {
    try {
      // The expert is only rung when the customer can hear them.
      std::string problem;
      try {
        auto device = options.audio_factory ? options.audio_factory() : audio_device::open_portaudio();
        problem = device ? audio_device::check_call_devices(*device, call_session::SAMPLE_RATE,
                                                            call_session::BLOCK_SIZE, options.input_device,
                                                            options.output_device)
                         : UiText::tr("Microphone audio needs PortAudio, which is not available.").toStdString();
      } catch (const std::exception& e) {
        problem = UiText::tr("Microphone audio needs PortAudio, which is not available: %1").arg(QString::fromLocal8Bit(e.what())).toStdString();
      }
      // Without a microphone the call goes ahead: the expert can still talk, and the call window
      // says that they cannot hear the customer and offers the phone instead.
      if (problem == audio_device::NO_MICROPHONE) problem.clear();
      if (!problem.empty()) {
        post(self, [problem](CustomerChatApp* w) {
          w->_call_starting = false;
          w->dialogs->warning(w, QT_TRANSLATE_NOOP("UiText", "App Call Executive"), problem);
        });
        return;
      }
      const Json response = client->request_call(id);
      const Json* call = json_util::find(response, "call");
      const Json* call_id = call ? json_util::find(*call, "id") : nullptr;
      if (!call_id || !json_util::is_set(*call_id)) {
        throw crm::CrmError(UiText::tr("Call session was not created on the server.").toStdString());
      }
      post(self, [peer, call_id = *call_id](CustomerChatApp* w) {
        w->_call_starting = false;
        try {
          w->_open_in_app_call(peer, call_id);
        } catch (const std::exception& e) {
          // The server has the call, but no window could be opened for it.
          w->dialogs->warning(w, QT_TRANSLATE_NOOP("UiText", "App Call Executive"), e.what());
        }
      });
    } catch (const std::exception& e) {
      const std::string text = e.what();
      post(self, [text](CustomerChatApp* w) {
        w->_call_starting = false;
        w->dialogs->warning(w, QT_TRANSLATE_NOOP("UiText", "App Call Executive"), text);
      });
    }
  });
  if (!started) {
    _call_starting = false;
    dialogs->warning(this, QT_TRANSLATE_NOOP("UiText", "App Call Executive"), QT_TRANSLATE_NOOP("UiText", "Could not start a background task."));
  }
}

void CustomerChatApp::_send_call_request(const Json& call_id, const std::string& action) {
  auto pending = _call_requests;
  {
    std::lock_guard lock(pending->lock);
    ++pending->count;
  }
  const auto finished = [pending] {
    {
      std::lock_guard lock(pending->lock);
      --pending->count;
    }
    pending->done.notify_all();
  };
  const bool started = run_in_background([client = crm, call_id, action, finished] {
    try {
      if (action == "end") {
        client->end_call(call_id);
      } else {
        client->respond_call(call_id, action);
      }
    } catch (...) {
      // Silent: the server ends a call whose relay has gone quiet, and lets an offer lapse.
    }
    finished();
  });
  if (!started) finished();
}

void CustomerChatApp::_wait_for_call_requests(int timeout_ms) {
  if (!_call_requests) return;
  std::unique_lock lock(_call_requests->lock);
  _call_requests->done.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                [&] { return _call_requests->count == 0; });
}

void CustomerChatApp::_add_call_pill(const std::string& text) { _append_system_note(text); }

void CustomerChatApp::_open_in_app_call(const std::string& peer_name, const Json& call_id) {
  // The old call is hung up (the server hears of it) and its window destroyed, so its microphone
  // and connection close before the new call starts.
  if (_call_window) {
    InAppCallWindow* old = _call_window.data();
    _call_window.clear();
    ui_thread::guard([old] { old->_hang_up(); });
    try {
      delete old;
    } catch (...) {
      // Whatever the old window thinks of its destruction, the new call goes ahead.
    }
  }
  const std::string ws_url = crm->build_call_ws_url(call_id, "customer");
  QPointer<QObject> self(this);
  auto on_hangup = [self, call_id] {
    if (auto* w = qobject_cast<CustomerChatApp*>(self.data())) w->_send_call_request(call_id, "end");
  };
  call_session::Options options = _call_options;
  InAppCallWindow::Extras extras;
  extras.dialogs = dialogs;
  extras.prefs = _read_prefs();
  extras.now_ms = _call_clock;
  extras.call_support = [self] {
    if (auto* w = qobject_cast<CustomerChatApp*>(self.data())) w->_call_support();
  };
  options.input_device = extras.prefs->get_string(user_prefs::CALL_INPUT_DEVICE);
  options.output_device = extras.prefs->get_string(user_prefs::CALL_OUTPUT_DEVICE);
  auto* window = new InAppCallWindow(this, peer_name, ws_url, std::move(on_hangup), options, extras);
  // The chat keeps a line of every call: how long it was connected, or that it never was.
  QObject::connect(window, &InAppCallWindow::closed, this, ui_thread::guarded([self, window] {
                     auto* w = qobject_cast<CustomerChatApp*>(self.data());
                     if (!w) return;
                     if (w->_call_window.data() == window) w->_call_window.clear();
                     w->_add_call_pill(window->call_note());
                   }));
  _call_window = window;
}

void CustomerChatApp::_build_incoming_call_panel() {
  _call_requests = std::make_shared<PendingCallRequests>();
  _incoming_panel = new IncomingCallPanel(chat_frame);
  _incoming_panel->audio_factory = _call_options.audio_factory;
  // At the top of the chat list, above the conversation.
  if (auto* column = qobject_cast<QVBoxLayout*>(chat_frame->layout())) {
    const int at = column->indexOf(messages_box);
    column->insertWidget(at < 0 ? 0 : at, _incoming_panel);
  }
  QObject::connect(_incoming_panel, &IncomingCallPanel::accepted, this,
                   ui_thread::guarded([this] { _answer_offer(true); }));
  QObject::connect(_incoming_panel, &IncomingCallPanel::declined, this,
                   ui_thread::guarded([this] { _answer_offer(false); }));
  QObject::connect(_incoming_panel, &IncomingCallPanel::timed_out, this,
                   ui_thread::guarded([this] { _offer_missed(); }));
}

void CustomerChatApp::_show_incoming_call(const Json& call, std::function<void()> on_done) {
  // The offer waits its turn; the poll tick goes on at once.
  if (json_util::is_set(call) && offer_id(call) != 0) {
    _call_offers().push_back(call);
    if (!_current_offer()) _present_next_offer();
  }
  if (on_done) on_done();
}

void CustomerChatApp::_present_next_offer() {
  _current_offer().reset();
  if (_call_offers().empty()) {
    _update_dock_ring();
    return;
  }
  _current_offer() = _call_offers().front();
  _call_offers().pop_front();
  const auto prefs = _read_prefs();
  IncomingCallPanel::Announce announce;
  announce.sound = prefs->get_bool(user_prefs::NOTIFY_SOUND, true);
  announce.popup = prefs->get_bool(user_prefs::NOTIFY_POPUP, true);
  announce.flash = prefs->get_bool(user_prefs::NOTIFY_FLASH, true);
  _incoming_panel->ring_output_device = prefs->get_string(user_prefs::CALL_OUTPUT_DEVICE);
  const bool in_front = isActiveWindow() && !_is_docked;
  _incoming_panel->offer(caller_of(*_current_offer()), in_front, announce);
  _update_dock_ring();
}

void CustomerChatApp::_update_dock_ring() {
  if (!_dock) return;
  if (_is_docked && _current_offer() && _incoming_panel && _incoming_panel->offering()) {
    _dock->show_ringing(QString::fromStdString(caller_of(*_current_offer())));
  } else {
    _dock->stop_ringing();
  }
}

void CustomerChatApp::_note_missed_call(const std::string& caller) {
  _add_call_pill(UiText::tr("Missed call from %1").arg(QString::fromStdString(text_util::isolate(caller))).toStdString());
  _dock_notify(1);
}

void CustomerChatApp::_answer_offer(bool accept) {
  if (!_current_offer()) return;
  const Json call = *_current_offer();
  const std::string caller = caller_of(call);
  const Json call_id = call["id"];
  _update_dock_ring();  // the panel has stopped ringing
  if (!accept) {
    _send_call_request(call_id, "decline");
    _present_next_offer();
    return;
  }
  const QPointer<SupportSession> self = _session_ref();
  const bool started = run_in_background([client = crm, self, call_id, caller] {
    try {
      client->respond_call(call_id, "accept");
      post(self, [caller, call_id](CustomerChatApp* w) {
        try {
          w->_open_in_app_call(caller, call_id);
        } catch (const std::exception& e) {
          w->dialogs->warning(w, QT_TRANSLATE_NOOP("UiText", "Incoming App Call"), e.what());
        }
        w->_present_next_offer();
      });
    } catch (const std::exception& e) {
      // Usually the offer ended before it could be taken (the expert gave up, or it lapsed): the
      // chat records the missed call, and the server's reason is shown.
      const std::string text = e.what();
      post(self, [caller, text](CustomerChatApp* w) {
        w->_note_missed_call(caller);
        w->_present_next_offer();
        w->dialogs->warning(w, QT_TRANSLATE_NOOP("UiText", "Incoming App Call"), text);
      });
    }
  });
  if (!started) {
    dialogs->warning(this, QT_TRANSLATE_NOOP("UiText", "Incoming App Call"), QT_TRANSLATE_NOOP("UiText", "Could not start a background task."));
    _present_next_offer();
  }
}

void CustomerChatApp::_offer_missed() {
  if (!_current_offer()) return;
  const Json call = *_current_offer();
  _incoming_panel->dismiss();
  // A decline would tell the expert the customer refused; an offer nobody answered is not that.
  _note_missed_call(caller_of(call));
  _present_next_offer();
}

void CustomerChatApp::_drop_call_offers() {
  _call_offers().clear();
  _current_offer().reset();
  if (_incoming_panel) _incoming_panel->dismiss();
  _update_dock_ring();
}

std::int64_t CustomerChatApp::_incoming_since_id() const {
  std::int64_t since = _last_call_id();
  const auto lower = [&](const Json& call) {
    const std::int64_t id = offer_id(call);
    if (id > 0) since = std::min(since, id - 1);
  };
  if (_current_offer()) lower(*_current_offer());
  for (const Json& call : _call_offers()) lower(call);
  return since;
}

void CustomerChatApp::_note_ringing_calls(const std::vector<Json>& calls) {
  std::set<std::int64_t> listed;
  for (const Json& call : calls) listed.insert(offer_id(call));
  // Waiting offers that stopped ringing are missed too, in their turn, without being shown.
  for (auto it = _call_offers().begin(); it != _call_offers().end();) {
    if (listed.count(offer_id(*it))) {
      ++it;
      continue;
    }
    _note_missed_call(caller_of(*it));
    it = _call_offers().erase(it);
  }
  if (_current_offer() && !listed.count(offer_id(*_current_offer()))) _offer_missed();
}
