// Calls from the chat window: ringing the support line, calling the chosen expert in the app, and
// answering the calls that experts offer. Every request runs on a worker; the step that follows it
// (opening the call window, the next offer) is continued on the UI thread.
#include <QComboBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/phone_util.h"
#include "core/text_util.h"
#include "ui/calls/call_window.h"
#include "ui/calls/incoming_call_panel.h"
#include "ui/chat/chat_ui.h"
#include "ui/customer_chat.h"
#include "ui/language.h"
#include "ui/session_texts.h"
#include "ui/ui_text.h"

using ui_thread::run_on_ui;

namespace {

// A caller without a name is the window's own words for one.
std::string caller_of(const Json& call) {
  return session_texts::translate(CallDesk::caller_of(call)).toStdString();
}

}  // namespace

void CustomerChatApp::_update_call_button() {
  // The caption names the number that a press dials, never a different built-in one; without a
  // usable number a press only says so, and so does the caption.
  const std::string number = _calls().call_number();
  if (!phone_util::normalize_phone(number)) {
    ui_text::set_text(_call_btn, QT_TRANSLATE_NOOP("UiText", "📞 No phone number"));
    ui_text::set_tooltip(_call_btn,
                         QT_TRANSLATE_NOOP("UiText", "No valid phone number available."));
    return;
  }
  _call_btn->setText(
      UiText::tr("📞 Call %1").arg(language::keep_order(QString::fromStdString(number))));
  _call_btn->setToolTip(QString());
}

void CustomerChatApp::_call_support() {
  const std::string number = _calls().call_number();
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
    dialogs->info(this, QT_TRANSLATE_NOOP("UiText", "App Call Executive"),
                  QT_TRANSLATE_NOOP("UiText", "Select an executive first."));
    return;
  }
  std::string peer = _exec_choice();
  if (peer.empty()) peer = UiText::tr("Executive").toStdString();
  call_session::Options options = _call_options;
  {
    const auto prefs = _read_prefs();
    options.input_device = prefs->get_string(user_prefs::CALL_INPUT_DEVICE);
    options.output_device = prefs->get_string(user_prefs::CALL_OUTPUT_DEVICE);
  }
  _calls().call_expert(*id, std::move(peer), std::move(options));
}

void CustomerChatApp::_open_ready_call(const std::string& peer, const Json& call_id,
                                       const std::string& failure_title) {
  try {
    _open_in_app_call(peer, call_id);
  } catch (const std::exception& e) {
    // The server has the call, but no window could be opened for it.
    dialogs->warning(this, failure_title, e.what());
  }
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
  const std::string ws_url = _calls().relay_url(call_id);
  QPointer<QObject> self(this);
  // The hang-up goes out with the client of the session the call belongs to, even once it ended.
  auto on_hangup = [client = _session->client(), pending = _call_requests, call_id] {
    CallDesk::send_call_request(client, pending, call_id, "end");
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
  auto* window =
      new InAppCallWindow(this, peer_name, ws_url, std::move(on_hangup), options, extras);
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
                   ui_thread::guarded([this] { _calls().offer_missed(); }));
}

void CustomerChatApp::_show_incoming_call(const Json& call, std::function<void()> on_done) {
  // The offer waits its turn; whoever handed it over goes on at once.
  _calls().offer(call);
  if (on_done) on_done();
}

void CustomerChatApp::_show_current_offer() {
  if (!_incoming_panel) return;
  _incoming_panel->dismiss();
  if (const auto& offer = _calls().current_offer()) {
    const auto prefs = _read_prefs();
    IncomingCallPanel::Announce announce;
    announce.sound = prefs->get_bool(user_prefs::NOTIFY_SOUND, true);
    announce.popup = prefs->get_bool(user_prefs::NOTIFY_POPUP, true);
    announce.flash = prefs->get_bool(user_prefs::NOTIFY_FLASH, true);
    _incoming_panel->ring_output_device = prefs->get_string(user_prefs::CALL_OUTPUT_DEVICE);
    const bool in_front = isActiveWindow() && !_is_docked;
    _incoming_panel->offer(caller_of(*offer), in_front, announce);
  }
  _update_dock_ring();
}

void CustomerChatApp::_update_dock_ring() {
  if (!_dock) return;
  if (_is_docked && _calls().current_offer() && _incoming_panel && _incoming_panel->offering()) {
    _dock->show_ringing(QString::fromStdString(caller_of(*_calls().current_offer())));
  } else {
    _dock->stop_ringing();
  }
}

void CustomerChatApp::_note_missed_call(const std::string& caller) {
  // In English, as every note is kept; drawn in the window's language.
  _add_call_pill(QString::fromUtf8(QT_TRANSLATE_NOOP("UiText", "Missed call from %1"))
                     .arg(QString::fromStdString(text_util::isolate(caller)))
                     .toStdString());
  _dock_notify(1);
}

void CustomerChatApp::_answer_offer(bool accept) {
  _update_dock_ring();  // the panel has stopped ringing
  _calls().answer(accept);
}
