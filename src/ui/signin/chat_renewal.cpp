// The window's side of the quiet re-sign-in: what it shows once the session's renewal has an outcome.
#include <QLabel>
#include <QStackedWidget>

#include "session/session_renewal.h"
#include "ui/customer_chat.h"

void CustomerChatApp::_after_session_renewed() {
  _refresh_usage_lines();
  ui_thread::guard([this] { _update_mode_ui(); });
  // A server that forgot the session may have renumbered the conversation too: read it whole.
  _load_all_messages();
}

void CustomerChatApp::_end_session() {
  // Already on the sign-in screen (signed out, say): nothing to end, and its status stays.
  if (_screens->currentWidget() != chat_frame) return;
  // The message entry keeps whatever the customer had typed, for after the next sign-in, and a
  // text still on its way goes back in front of it: that send's own answer, coming later, is
  // dropped with the session.
  if (_sending()) {
    _outbox()->return_sending();
    _keep_unsent(_sending()->text, false);
  }
  _close_session();
  chat_frame->hide();
  _screens->setCurrentWidget(login_frame);
  login_frame->show();
  _set_login_status(SessionRenewal::SESSION_ENDED);
}
