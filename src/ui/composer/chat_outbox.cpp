// The window's side of the outbox: the session's sends come back here as signals, and the sends
// waiting for the link show under the conversation with "Retry now" and "Cancel".
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/outbox.h"
#include "ui/chat/chat_ui.h"
#include "ui/composer/composer_tray.h"
#include "ui/composer/message_entry.h"
#include "ui/composer/queued_sends.h"
#include "ui/customer_chat.h"

void CustomerChatApp::_build_queued_sends() {
  if (_queued_sends) return;
  _queued_sends = new QueuedSends(_composer);
  // Between the conversation and the tray: the newest of the customer's messages, still to go.
  const int at = _tray ? _composer_layout->indexOf(_tray) : _composer_layout->count() - 1;
  _composer_layout->insertWidget(at, _queued_sends);
  QObject::connect(_queued_sends, &QueuedSends::retry_requested, this,
                   ui_thread::guarded([this] { _outbox()->retry_now(); }));
  QObject::connect(_queued_sends, &QueuedSends::cancel_requested, this,
                   ui_thread::guarded([this](const QString& id) { _outbox()->cancel(id); }));
  for (const OutboxItem& item : _outbox()->queued()) _show_queued(item.local_id);
}

void CustomerChatApp::_show_queued(const std::string& local_id) {
  const OutboxItem* item = _outbox()->find(local_id);
  if (!_queued_sends || !item) return;
  _queued_sends->add(QString::fromStdString(local_id), QString::fromStdString(item->text),
                     item->kind == OutboxKind::Upload);
  if (_outbox()->in_flight() == local_id)
    _queued_sends->set_sending(QString::fromStdString(local_id), true);
}

void CustomerChatApp::_bind_outbox() {
  Outbox* outbox = _outbox();
  const auto on = [this, outbox](auto signal, auto handler) {
    QObject::connect(outbox, signal, this, ui_thread::guarded(std::move(handler)));
  };
  on(&Outbox::item_queued, [this](const QString& id) {
    const std::string local_id = id.toStdString();
    const OutboxItem* item = _outbox()->find(local_id);
    if (!item) return;
    if (_sending() && _sending()->local_id == local_id) {
      // The send under way lost its link: its echo becomes the waiting bubble.
      if (_sending()->echo) delete _sending()->echo.data();
      _conversation()->drop_echo(item->text);
    }
    if (item->kind == OutboxKind::Upload && _send_in_progress()) {
      _end_upload_progress();
      if (_tray_sending) _tray_upload_queued = true;
    }
    _show_queued(local_id);
  });
  on(&Outbox::item_sending, [this](const QString& id) {
    if (_queued_sends) _queued_sends->set_sending(id, true);
  });
  on(&Outbox::item_waiting, [this](const QString& id) {
    if (_queued_sends) _queued_sends->set_sending(id, false);
  });
  on(&Outbox::item_delivered, [this](const QString& id) {
    if (_queued_sends) _queued_sends->remove(id);
    // The server's copy takes the bubble's place in the conversation.
    _sync_new_messages();
    _refresh_usage_lines();
  });
  on(&Outbox::item_refused, [this](const QString& id, const QString& text, const QString& error) {
    if (_queued_sends) _queued_sends->remove(id);
    _refresh_usage_lines();
    // The customer's text is never lost: it goes back in front of anything typed since.
    const QString typed = msg_entry->text();
    msg_entry->clear();
    msg_entry->insert(typed.trimmed().isEmpty() ? text : text + QLatin1Char(' ') + typed);
    dialogs->error(this, QT_TRANSLATE_NOOP("UiText", "Send failed"), error.toStdString());
  });
  on(&Outbox::item_cancelled, [this](const QString& id) {
    if (_queued_sends) _queued_sends->remove(id);
  });
  on(&Outbox::queue_changed, [this] {
    if (_chat_built) _update_mode_ui();
    // Sends wait for the link: the network's return sends them at once.
    if (_outbox()->has_queued()) _watch_network();
  });
  on(&Outbox::text_sent, [this](const Json& response, qint64 id) { _show_sent(response, id); });
  on(&Outbox::text_partial, [this](qint64 id, const QString& error) {
    _show_partial(id, error.toStdString());
    // Stored but not handled: the reload shows the server's copy.
    _load_all_messages();
  });
  on(&Outbox::text_refused, [this](const QString& text, const QString& error) {
    _show_error(text.toStdString(), error.toStdString());
    // A 402 refusal has updated the quotas.
    _refresh_usage_lines();
  });
  on(&Outbox::text_returned,
     [this](const QString& text) { _keep_unsent(text.toStdString(), false); });
  on(&Outbox::upload_done, [this](const Json& response) { _after_upload(response); });
  on(&Outbox::upload_refused,
     [this](const QString&, const QString& error) { _upload_refused(error.toStdString()); });
  on(&Outbox::send_finished, [this] { _finish_send(); });
}
