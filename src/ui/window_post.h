#pragma once
// How the window's flows hand a worker's answer back to the UI thread.
#include <QObject>
#include <QPointer>
#include <utility>

#include "session/support_session.h"
#include "threads/ui_thread.h"
#include "ui/customer_chat.h"

namespace window_post {

// Runs fn on the UI thread while the window behind self still exists.
template <class Fn>
void post(const QPointer<QObject>& self, Fn fn) {
  ui_thread::run_on_ui(self, 0, [self, fn = std::move(fn)]() mutable {
    if (auto* w = qobject_cast<CustomerChatApp*>(self.data())) fn(w);
  });
}

// A worker's answer for the session that started it: dropped once that customer is gone.
template <class Fn>
void post(const QPointer<SupportSession>& session, Fn fn) {
  CustomerChatApp::_post(session, 0, [fn = std::move(fn)](CustomerChatApp& w) mutable { fn(&w); });
}

}  // namespace window_post
