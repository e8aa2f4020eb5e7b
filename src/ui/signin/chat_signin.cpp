// Sign-in: the saved sign-in, the sign-in worker, the account picker, opening the chat screen and
// signing out again.

#include <algorithm>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/session_store.h"
#include "core/text_util.h"
#include "session/local_store.h"
#include "session/session_renewal.h"
#include "session/sign_in.h"
#include "ui/announcer.h"
#include "ui/calls/call_window.h"
#include "ui/composer/composer_tray.h"
#include "ui/composer/queued_sends.h"
#include "ui/customer_chat.h"
#include "ui/theme.h"
#include "ui/translated_dialogs.h"
#include "ui/ui_text.h"
#include "ui/window_style.h"

using json_util::get_text;
using json_util::is_set;

namespace {

std::string trimmed(const std::string& s) {
  return QString::fromStdString(s).trimmed().toStdString();
}

// A figure of the usage line: shown as sent (0 included); "?" when missing, null or empty.
std::string usage_figure(const Json& usage, const char* key) {
  const Json* v = json_util::find(usage, key);
  if (!v || v->is_null()) return "?";
  if (v->is_string())
    return v->get<std::string>().empty() ? "?" : text_util::isolate(v->get<std::string>());
  if (v->is_number()) return v->dump();
  return "?";
}

// Runs fn on the window's UI thread; dropped when the window is gone by then.
void post(const QPointer<QObject>& owner, int delay_ms, std::function<void(CustomerChatApp&)> fn) {
  ui_thread::run_on_ui(owner, delay_ms, [owner, fn = std::move(fn)] {
    if (auto* w = qobject_cast<CustomerChatApp*>(owner.data())) fn(*w);
  });
}

// The sign-in's own words for a server that cannot be reached: nothing retries a sign-in by itself.
constexpr const char* CANT_REACH_SIGN_IN = QT_TRANSLATE_NOOP(
    "UiText", "Can't reach Velto Support. Check your internet connection and try again.");

void set_status_colour(QLabel* label, const char* colour) {
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, QColor(QString::fromLatin1(colour)));
  label->setPalette(pal);
}

// Removes every widget of a layout, nested layouts included. The widgets go later, since one of
// them may be the button whose press is being handled right now; hidden at once, they can no
// longer be seen or pressed.
void clear_layout_widgets(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QLayout* inner = item->layout()) clear_layout_widgets(inner);
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

}  // namespace

void CustomerChatApp::_set_login_status(const std::string& text) {
  set_status_colour(login_status, theme::MUTED);
  login_status->setToolTip(QString());
  login_status->setText(QString::fromStdString(translated_dialogs::translate(text)));
  if (_announcer) _announcer->announce(login_status->text());
}

void CustomerChatApp::_set_login_error(const std::string& text, const std::string& details) {
  set_status_colour(login_status, theme::ERROR_TEXT);
  login_status->setToolTip(QString::fromStdString(details));
  login_status->setText(QString::fromStdString(translated_dialogs::translate(text)));
  if (_announcer) _announcer->announce(login_status->text());
}

void CustomerChatApp::_clear_customer_picker() {
  // Every item but the closing stretch is a button row.
  while (_pick_layout->count() > 1) {
    QLayoutItem* item = _pick_layout->takeAt(0);
    if (QLayout* inner = item->layout()) clear_layout_widgets(inner);
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

void CustomerChatApp::_try_restore_saved_login() {
  std::optional<Json> saved = session_store::load_saved_login();
  if (!saved || !saved->is_object() || saved->empty()) return;

  std::string identifier;
  if (const Json* v = json_util::find(*saved, "identifier"); v && !v->is_null()) {
    identifier = trimmed(v->is_string() ? v->get<std::string>() : v->dump());
  }
  if (!identifier.empty()) login_entry->setText(QString::fromStdString(identifier));

  if (is_set(*saved, "user_id")) {
    _set_login_status(QT_TRANSLATE_NOOP("UiText", "Restoring your session…"));
    // An id that is neither an integer nor a text holding one cannot be signed in with; the
    // status keeps saying so rather than guessing another account.
    std::optional<std::int64_t> id = json_util::to_id(*json_util::find(*saved, "user_id"));
    if (!id) return;
    _restore_user_id = id;
    _load_cached_conversation(*id);
    _restore_pending = true;
    _do_login(*id);
    return;
  }
  if (!identifier.empty()) {
    _set_login_status(QT_TRANSLATE_NOOP("UiText", "Restoring your session…"));
    _restore_user_id.reset();
    _restore_pending = true;
    _do_login();
  }
}

void CustomerChatApp::_do_login(std::optional<std::int64_t> user_id) {
  ensure_chat_screen();
  // A sign-in the customer starts replaces the saved one's retries.
  const bool restoring = std::exchange(_restore_pending, false);
  if (!restoring) _cancel_restore_retry();
  const std::string identifier = trimmed(login_entry->text().toStdString());
  if (identifier.empty() && !user_id) {
    _set_login_status(QT_TRANSLATE_NOOP("UiText", "Enter serial, email, or phone"));
    return;
  }
  _set_login_status(QT_TRANSLATE_NOOP("UiText", "Signing in…"));
  customer_pick_frame->hide();
  _clear_customer_picker();
  if (_pick_gap) _pick_gap->changeSize(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);

  QPointer<QObject> owner(this);
  auto client = _sign_in_client();
  const bool started =
      ui_thread::run_in_background([owner, client, identifier, user_id, restoring] {
        sign_in::Outcome outcome = sign_in::attempt(*client, identifier, user_id);
        switch (outcome.kind) {
          case sign_in::Outcome::Kind::SeveralAccounts:
            post(owner, 0, [customers = std::move(outcome.customers)](CustomerChatApp& w) {
              w._pending_customers = customers;
              w._show_customer_picker();
            });
            return;
          case sign_in::Outcome::Kind::SignedIn:
            // This customer's session starts here: whatever the last one still has under way is
            // dropped rather than landing in this one.
            post(owner, 0,
                 [save_id = outcome.user_id, identifier = outcome.identifier,
                  client](CustomerChatApp& w) {
                   w._start_session(save_id, identifier, client);
                   w._show_chat();
                 });
            if (outcome.not_saved) {
              post(owner, 0, [reason = *outcome.not_saved](CustomerChatApp& w) {
                w.dialogs->warning(&w, QT_TRANSLATE_NOOP("UiText", "Saved sign-in"),
                                   UiText::tr("You are signed in, but this sign-in could not be "
                                              "saved on this computer, so it "
                                              "will not be remembered next time.")
                                           .toStdString() +
                                       "\n\n" + reason);
              });
            }
            return;
          case sign_in::Outcome::Kind::Failed:
            post(owner, 0, [failure = outcome.failure, restoring](CustomerChatApp& w) {
              // The saved sign-in that could not reach the server is tried again; only the server's
              // refusal of the account brings back the sign-in screen.
              if (restoring && !failure.details.empty() && w._retry_restore(failure.details))
                return;
              if (restoring) w._leave_cached();
              if (failure.details.empty()) {
                w._set_login_error(failure.text);
              } else {
                w._set_login_error(CANT_REACH_SIGN_IN, failure.details);
              }
            });
            return;
        }
      });
  if (!started) _set_login_error(QT_TRANSLATE_NOOP("UiText", "Could not start the sign-in"));
}

void CustomerChatApp::_show_customer_picker() {
  _set_login_status(QT_TRANSLATE_NOOP("UiText", "Multiple accounts — select yours:"));

  _clear_customer_picker();
  customer_pick_frame->show();
  if (_pick_gap) _pick_gap->changeSize(0, 8, QSizePolicy::Minimum, QSizePolicy::Fixed);

  const QString style = QStringLiteral(
                            "QPushButton { background: %1; color: %2; border: none; text-align: "
                            "left; padding: 4px 8px; }"
                            "QPushButton:hover { background: %3; }")
                            .arg(theme::BG, theme::TEXT, theme::BUBBLE_THEM);
  QWidget* content = customer_pick_frame->widget();
  int row = 0;
  for (const Json& record : _pending_customers.value_or(std::vector<Json>{})) {
    std::string name;
    if (const Json* v = json_util::find(record, "name"); v && !v->is_null()) {
      name = v->is_string() ? v->get<std::string>() : v->dump();
    }
    const std::string contact = get_text(record, "email", get_text(record, "phone", ""));
    auto* button = new QPushButton(
        QString::fromStdString(text_util::isolate(name) + " · " + text_util::isolate(contact)),
        content);
    button->setStyleSheet(style);
    button->setCursor(Qt::PointingHandCursor);
    const std::int64_t id = json_util::get_id(record, "id");
    // An account without an id cannot be signed in with; it is listed but cannot be picked.
    button->setEnabled(id != 0);
    QObject::connect(button, &QPushButton::clicked, this,
                     ui_thread::guarded([this, id](bool) { _do_login(id); }));
    _pick_layout->insertLayout(row++, window_style::padded(button, 0, 2, 0, 2));
  }
}

void CustomerChatApp::_show_chat() {
  ensure_chat_screen();
  // Each step runs on its own: a failure in one (reported on stderr) does not keep the chat screen
  // from loading the conversation and starting the poll loop.
  ui_thread::guard([this] {
    login_frame->hide();
    _screens->setCurrentWidget(chat_frame);
    chat_frame->show();
  });
  ui_thread::guard([this] {
    const crm::Session session = crm->session();
    const std::string name =
        session.customer ? get_text(*session.customer, "name", UiText::tr("Customer").toStdString())
                         : UiText::tr("Customer").toStdString();
    header_title->setText(QString::fromStdString("Velto Support — " + text_util::isolate(name)));
  });
  ui_thread::guard([this] { _refresh_exec_menu(); });
  ui_thread::guard([this] { _update_mode_ui(); });
  ui_thread::guard([this] { _refresh_usage_lines(); });
  ui_thread::guard([this] { _refresh_contact_ui(); });
  ui_thread::guard([this] { ticket_label->setText(QString::fromStdString(_ticket_line())); });
  ui_thread::guard([this] { _load_call_info(); });
  ui_thread::guard([this] { _load_all_messages(); });
  ui_thread::guard([this] { _poll().start(); });
  ui_thread::guard([this] { _show_store_note(); });
  ui_thread::run_on_ui(this, 200, [this] { _scroll_messages(); });
}

std::string CustomerChatApp::_format_usage() const {
  const Json usage = crm->session().usage.value_or(Json::object());
  std::string line =
      text_util::isolate(get_text(usage, "package_name", UiText::tr("Standard").toStdString())) +
      " · " +
      UiText::tr("Support messages left: %1")
          .arg(QString::fromStdString(usage_figure(usage, "ai_remaining")))
          .toStdString() +
      " · " +
      UiText::tr("Expert chats left: %1")
          .arg(QString::fromStdString(usage_figure(usage, "human_remaining")))
          .toStdString();
  if (is_set(usage, "upgrade_message"))
    line += " · " + text_util::isolate(get_text(usage, "upgrade_message"));
  return line;
}

std::string CustomerChatApp::_ticket_line() const {
  const std::optional<Json> ticket = crm->session().ticket;
  // Until the server names one, none exists: nothing claims it is on its way.
  if (!ticket || !is_set(*ticket, "ticket_number"))
    return UiText::tr("No ticket yet").toStdString();
  return UiText::tr("Support ticket: %1 (%2)")
      .arg(QString::fromStdString(text_util::isolate(get_text(*ticket, "ticket_number"))),
           QString::fromStdString(text_util::isolate(
               get_text(*ticket, "status", UiText::tr("Open", "ticket status").toStdString()))))
      .toStdString();
}

void CustomerChatApp::_install_sign_out_action() {
  QAction* sign_out = header_menu->addAction(UiText::tr("Sign out"));
  sign_out->setObjectName(QStringLiteral("sign_out_action"));
  QObject::connect(sign_out, &QAction::triggered, this,
                   ui_thread::guarded([this](bool) { _sign_out(); }));
}

void CustomerChatApp::_sign_out() {
  // Queued messages would go with the customer's data: asked first.
  const auto may_discard = [this](std::size_t waiting) {
    if (waiting == 0) return true;
    const QString text =
        waiting == 1 ? UiText::tr("1 message has not been sent yet. Sign out and discard it?")
                     : UiText::tr("%1 messages have not been sent yet. Sign out and discard them?")
                           .arg(waiting);
    return dialogs->ask_yes_no(this, QT_TRANSLATE_NOOP("UiText", "Sign out"), text.toStdString());
  };
  const std::int64_t customer = _store_customer();
  if (!_store || customer == 0) {
    if (may_discard(_outbox()->queued().size())) _sign_out_now();
    return;
  }
  // The store's own count: it holds the items the outbox has not loaded yet as well.
  _store->load_outbox(customer, this,
                      [this, customer, may_discard](std::vector<local_store::OutboxItem> queued) {
                        if (_store_customer() != customer) return;
                        if (may_discard(std::max(queued.size(), _outbox()->queued().size())))
                          _sign_out_now();
                      });
}

void CustomerChatApp::_sign_out_now() {
  const std::int64_t customer = _store_customer();
  session_store::clear_saved_login();
  _close_session();
  // What was typed or put in the tray is this customer's too.
  msg_entry->clear();
  if (_tray) _tray->clear();

  chat_frame->hide();
  _screens->setCurrentWidget(login_frame);
  login_frame->show();
  login_entry->clear();
  _pending_customers.reset();
  _clear_customer_picker();
  customer_pick_frame->hide();
  if (_pick_gap) _pick_gap->changeSize(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
  _set_login_status(QT_TRANSLATE_NOOP("UiText", "You are signed out."));
  login_entry->setFocus();
  _cached_customer = 0;
  _restore_user_id.reset();
  _cancel_restore_retry();
  _signed_out_store(customer);
}

std::shared_ptr<crm::CustomerCrmClient> CustomerChatApp::_sign_in_client() {
  if (_client_taken != crm.get()) {
    _client_taken = crm.get();
    return crm;
  }
  return crm->blank_copy();
}

void CustomerChatApp::_start_session(std::optional<std::int64_t> user_id,
                                     const std::string& identifier,
                                     std::shared_ptr<crm::CustomerCrmClient> client) {
  if (!client) client = crm;
  SessionRecord record = sign_in::record_of(*client, user_id, identifier);
  // Signing in over a live session (another account picked, say) ends that one first.
  if (_session->signed_in()) _close_session();
  // The stored conversation on screen, if it is this customer's, becomes the session's: the
  // reload then brings it up to date in place, its rows reused.
  const std::int64_t previous_cached = _cached_customer;
  std::vector<LocalNote> cached_notes;
  if (previous_cached != 0 && _store_key(record) == previous_cached)
    cached_notes = _local_notes().notes();
  _session->end();
  // The session signed in on this client keeps it: the next sign-in uses another one.
  crm = client;
  _client_taken = crm.get();
  _session = new SupportSession(crm, std::move(record), this, _version_check, _outbox_store);
  _bind_session();
  for (auto& note : cached_notes) _local_notes().add(std::move(note));
  ui_thread::guard([this, previous_cached] { _adopt_store_for_session(previous_cached); });
  SessionRenewal* renewal = _session->renewal();
  renewal->on_renewed = [this] { _after_session_renewed(); };
  renewal->on_ended = [this] { _end_session(); };
  // Its sends left waiting last time come back queued and go out.
  _bind_outbox();
  _outbox()->start();
}

void CustomerChatApp::_close_session() {
  if (_chat_built) {
    // A call in progress is hung up, which also tells the server.
    if (_call_window) {
      _call_window->_hang_up();
      _call_window.clear();
    }
    // An offer still ringing was for this customer, not for whoever signs in next.
    ui_thread::guard([this] { _calls().drop_offers(); });
  }
  // Its poll tick, its workers' results and its renewal end with it. Its client stays its own:
  // whatever comes next signs in on a fresh one.
  _session->end();
  crm = crm->blank_copy();
  _session = new SupportSession(this, crm, _version_check);
  _bind_session();
  if (!_chat_built) return;

  // Nothing of this customer's stays on the chat screen for whoever signs in next.
  ui_thread::guard([this] { _clear_messages_ui(); });
  if (_queued_sends) _queued_sends->clear();
  contact_name_entry->clear();
  contact_phone_entry->clear();
  contact_role_entry->clear();
  header_title->setText(QStringLiteral("Velto Support"));
  usage_label->clear();
  ticket_label->clear();
  // A send or upload of that session never reports back: the composer is free again.
  _end_upload_progress();
  _tray_sending = false;
  if (_tray) _tray->set_busy(false);
  send_btn->setEnabled(true);
}

void CustomerChatApp::_post(const QPointer<SupportSession>& session, int delay_ms,
                            std::function<void(CustomerChatApp&)> fn) {
  SupportSession::deliver(session, delay_ms, [fn = std::move(fn)](SupportSession& s) {
    auto* w = qobject_cast<CustomerChatApp*>(s.parent());
    if (w && w->_session == &s) fn(*w);
  });
}
