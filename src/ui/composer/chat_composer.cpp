// The composer: sending a text (with the local Indian GST refusal and the echo), pasting a
// screenshot, and sending image files and voice notes. One send or upload at a time.
#include <algorithm>
#include <atomic>

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/outbox.h"
#include "session/session_renewal.h"
#include "ui/chat/chat_ui.h"
#include "ui/chat/delivery_mark.h"
#include "ui/composer/quota_banner.h"
#include "ui/customer_chat.h"
#include "ui/media/chat_media.h"
#include "ui/theme.h"
#include "ui/window_style.h"

using ui_thread::run_in_background;
using ui_thread::run_on_ui;

// Progress reports come from the upload worker at libcurl's pace; the UI thread gets at most one
// queued redraw at a time, which then shows the latest figures.
struct CustomerChatApp::UploadProgress {
  std::atomic<std::int64_t> sent{0};
  std::atomic<std::int64_t> total{0};
  std::atomic<bool> redraw_queued{false};
  bool ended = false;  // UI thread only
};

namespace {

constexpr int PROGRESS_STEPS = 1000;

template <class Fn>
// Results go to the session that sent: once it has ended (signed out, say), they are dropped,
// never shown in or resent for the customer who signed in next.
void post(const QPointer<SupportSession>& self, Fn fn, int delay_ms = 0) {
  CustomerChatApp::_post(self, delay_ms,
                         [fn = std::move(fn)](CustomerChatApp& w) mutable { fn(&w); });
}

// The current local date and time, ISO 8601 without a zone.
std::string now_text() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
}

}  // namespace

void CustomerChatApp::_send_text() {
  if (_send_in_progress()) return;
  // The stored conversation is shown, the sign-in has not answered: what is typed waits in the
  // entry (and its draft) until the session exists.
  if (_cached_customer != 0 && !_session->signed_in()) return;
  // Files waiting in the tray go first, with the entry's text as their caption.
  if (_tray && !_tray->empty()) {
    _send_tray();
    return;
  }
  const std::string text = msg_entry->text().trimmed().toStdString();
  if (text.empty()) return;

  if (const auto answer = Outbox::local_answer(text)) {
    msg_entry->clear();
    _append_local_answer(text, *answer);
    return;
  }
  if (_outbox()->has_queued()) {
    // Behind the messages already waiting, so they all go in the order written.
    msg_entry->clear();
    _outbox()->enqueue_text(text);
    return;
  }

  send_btn->setEnabled(false);
  msg_entry->clear();

  OutgoingText out;
  out.text = text;
  if (_undelivered() && _undelivered()->unanswered && _undelivered()->text == text) {
    // The same message again after an answer that never came: the server may have stored the
    // first attempt, so the resend carries the same key and the first echo makes way for the new.
    out.idempotency_key = _undelivered()->idempotency_key;
    out.since_id = _undelivered()->since_id;
    if (_undelivered()->echo) delete _undelivered()->echo.data();
    _finish_render();  // its rows point into the entries that this changes
    _conversation()->drop_echo(text);
    _undelivered().reset();
  } else {
    std::lock_guard<std::mutex> lock(_msg_lock());
    out.since_id = _last_message_id();
  }
  _pending_customer_text() = text;
  _append_bubble("customer", text, std::nullopt, now_text(), std::nullopt, true);
  const auto drawn = messages_box->rows();
  if (!drawn.empty()) out.echo = drawn.back();
  if (!_outbox()->start_text(out)) {
    _show_error(text, QT_TRANSLATE_NOOP("UiText", "Could not start a background task."));
    _finish_send();
  }
}

void CustomerChatApp::_show_sent(const Json& response, std::int64_t message_id) {
  // Without a usable id, the copy that a sync brings later is known by its text instead.
  if (message_id == 0 && _pending_customer_text() && _sending())
    _conversation()->await_copy(_sending()->text, _sending()->since_id);
  _pending_customer_text().reset();
  if (_sending() && _undelivered() && _undelivered()->text == _sending()->text)
    _undelivered().reset();
  _sending().reset();
  // The highest id is left alone: an expert's reply stored just before this message has a lower
  // id, and raising past it would keep every sync from fetching it. The rendered set skips the
  // customer's own copy instead.
  if (message_id != 0) {
    std::lock_guard<std::mutex> lock(_msg_lock());
    _rendered_message_ids().insert(MessageKey{message_id});
  }
  // A request that got through: the server is reachable again.
  _poll().note_reached();
  const Json* mode = json_util::find(response, "chat_mode");
  if (json_util::get_flag(response, "auto_connected") ||
      (mode && mode->is_string() && mode->get<std::string>() == "human")) {
    crm->set_chat_mode("human");
    _after_mode_change();
    _load_all_messages();
  }
  _refresh_usage_lines();
  _refresh_contact_ui();
  if (json_util::get_flag(response, "suggest_executive")) {
    post(_session_ref(), [](CustomerChatApp* w) { w->_prompt_connect_expert(); });
  }
  _sync_new_messages();
  post(
      _session_ref(), [](CustomerChatApp* w) { w->_scroll_messages(); }, 400);
}

void CustomerChatApp::_show_partial(std::int64_t message_id, const std::string& error) {
  _pending_customer_text().reset();
  _sending().reset();
  if (message_id != 0) {
    std::lock_guard<std::mutex> lock(_msg_lock());
    _rendered_message_ids().insert(MessageKey{message_id});
    if (message_id > _last_message_id()) _last_message_id() = message_id;
  }
  dialogs->error(this, QT_TRANSLATE_NOOP("UiText", "Send failed"), error);
}

void CustomerChatApp::_show_error(const std::string& text, const std::string& error,
                                  bool unanswered) {
  _keep_unsent(text, unanswered);
  // A send the server never answered is a connection problem, told in words a customer knows,
  // with the transport's own text under Details; a refusal is the server's own words.
  if (unanswered) {
    show_failure(*dialogs, this, QT_TRANSLATE_NOOP("UiText", "Send failed"),
                 FailureText{CANT_REACH_TEXT, error});
  } else {
    dialogs->error(this, QT_TRANSLATE_NOOP("UiText", "Send failed"), error);
  }
  _load_all_messages();
}

void CustomerChatApp::_keep_unsent(const std::string& text, bool unanswered) {
  _finish_render();  // a render step under way reads the sends as they were when it began
  _pending_customer_text().reset();
  OutgoingText failed = _sending().value_or(OutgoingText{});
  _sending().reset();
  failed.text = text;
  failed.unanswered = unanswered;
  chat_ui::set_row_not_delivered(qobject_cast<QWidget*>(failed.echo.data()), true);
  _conversation()->set_echo_delivery(text, true);
  _undelivered() = failed;
  // The customer's text is never lost: it goes back in front of anything typed since.
  const QString typed = msg_entry->text();
  const QString back = QString::fromStdString(text);
  msg_entry->clear();
  msg_entry->insert(typed.trimmed().isEmpty() ? back : back + QLatin1Char(' ') + typed);
}

void CustomerChatApp::_refresh_usage_lines() {
  usage_label->setText(QString::fromStdString(_format_usage()));
  ticket_label->setText(QString::fromStdString(_ticket_line()));
  _update_quota_banner();
}

void CustomerChatApp::_build_quota_banner() {
  _quota_banner = new QuotaBanner(_composer);
  _composer_layout->insertLayout(0, window_style::padded(_quota_banner, 8, 6, 8, 0));
  QObject::connect(_quota_banner, &QuotaBanner::call_requested, this,
                   ui_thread::guarded([this] { _call_support(); }));
}

void CustomerChatApp::_update_quota_banner() {
  if (!_quota_banner) return;
  _quota_banner->show_for(crm->session().usage.value_or(Json::object()), crm->chat_mode());
}

void CustomerChatApp::_finish_send() {
  _send_in_progress() = false;
  _upload_caption.clear();
  send_btn->setEnabled(true);
  _tray_upload_finished();
}

// A paste and the pickers put the file in the tray; it goes only when the customer sends.
void CustomerChatApp::_on_paste_image(const std::string& path) {
  _add_to_tray(path, composer_tray::Source::Paste);
}

void CustomerChatApp::_attach_image() {
  const auto path = dialogs->open_file(
      this, QT_TRANSLATE_NOOP("UiText", "Send image"),
      {{QT_TRANSLATE_NOOP("UiText", "Images"), "*.png *.jpg *.jpeg *.gif *.webp"},
       {QT_TRANSLATE_NOOP("UiText", "All files"), "*.*"}});
  if (!path) return;
  _add_to_tray(*path, composer_tray::Source::ImagePicker);
}

void CustomerChatApp::_attach_voice() {
  const auto path =
      dialogs->open_file(this, QT_TRANSLATE_NOOP("UiText", "Send voice note"),
                         {{QT_TRANSLATE_NOOP("UiText", "Audio"), "*.mp3 *.wav *.ogg *.m4a *.webm"},
                          {QT_TRANSLATE_NOOP("UiText", "All files"), "*.*"}});
  if (!path) return;
  _add_to_tray(*path, composer_tray::Source::AudioPicker);
}

void CustomerChatApp::_upload_path(const std::string& path, const std::string& mime,
                                   const std::string& label) {
  if (_send_in_progress()) return;
  if (_cached_customer != 0 && !_session->signed_in())
    return;  // as _send_text: not before the sign-in
  const std::string typed = msg_entry->text().trimmed().toStdString();
  if (!typed.empty()) msg_entry->clear();
  const std::string caption = typed.empty() ? label : typed;
  if (_outbox()->has_queued()) {
    // Behind the messages already waiting, so they all go in the order written.
    _outbox()->enqueue_upload(path, mime, caption);
    if (_tray_sending) _tray_upload_queued = true;
    _tray_upload_finished();
    return;
  }
  send_btn->setEnabled(false);
  _upload_caption = typed;
  _begin_upload_progress();

  const QPointer<SupportSession> self = _session_ref();
  auto progress = _upload_state;
  const auto on_progress = [self, progress](std::int64_t sent, std::int64_t total) {
    progress->sent.store(sent);
    progress->total.store(total);
    if (progress->redraw_queued.exchange(true)) return;
    post(self, [progress](CustomerChatApp* w) {
      progress->redraw_queued.store(false);
      if (progress->ended || w->_upload_state != progress) return;
      w->_show_upload_progress(progress->sent.load(), progress->total.load());
    });
  };
  if (!_outbox()->start_upload(path, mime, caption, on_progress)) {
    _end_upload_progress();
    dialogs->error(this, QT_TRANSLATE_NOOP("UiText", "Upload failed"),
                   QT_TRANSLATE_NOOP("UiText", "Could not start a background task."));
    _finish_send();
  }
}

void CustomerChatApp::_upload_refused(const std::string& error) {
  _end_upload_progress();
  // A typed caption is the customer's text: it goes back like a failed send's. A 402 refusal has
  // updated the quotas.
  if (!_upload_caption.empty() && msg_entry->text().isEmpty())
    msg_entry->setText(QString::fromStdString(_upload_caption));
  _upload_caption.clear();
  _refresh_usage_lines();
  dialogs->error(this, QT_TRANSLATE_NOOP("UiText", "Upload failed"), error);
}

void CustomerChatApp::_after_upload(const Json& response) {
  _end_upload_progress();
  _upload_caption.clear();
  _tray_upload_succeeded();
  const std::string reply =
      QString::fromStdString(json_util::get_text(response, "ai_reply")).trimmed().toStdString();
  if (json_util::is_set(response, "vision_note") && reply.empty()) {
    dialogs->info(this, QT_TRANSLATE_NOOP("UiText", "Screenshot"),
                  json_util::get_text(response, "vision_note"));
  }
  if (json_util::get_flag(response, "suggest_executive")) _prompt_connect_expert();
  _load_all_messages();
  _refresh_usage_lines();
}

void CustomerChatApp::_begin_upload_progress() {
  if (_upload_state) _upload_state->ended = true;
  _upload_state = std::make_shared<UploadProgress>();
  if (!_upload_progress) {
    _upload_progress = new QProgressBar(_composer);
    _upload_progress->setObjectName(QStringLiteral("upload_progress"));
    _upload_progress->setTextVisible(false);
    _upload_progress->setFixedHeight(3);
    _upload_progress->setRange(0, PROGRESS_STEPS);
    _upload_progress->setStyleSheet(
        QStringLiteral("QProgressBar { border: none; background: transparent; }"
                       "QProgressBar::chunk { background-color: %1; }")
            .arg(QLatin1String(theme::ACCENT)));
    if (_composer_layout) _composer_layout->insertWidget(0, _upload_progress);
  }
  _upload_progress->setValue(0);
  _upload_progress->show();
}

void CustomerChatApp::_show_upload_progress(std::int64_t sent, std::int64_t total) {
  if (!_upload_progress) return;
  const int value =
      total > 0
          ? static_cast<int>(std::clamp<std::int64_t>(sent, 0, total) * PROGRESS_STEPS / total)
          : 0;
  _upload_progress->setValue(value);
}

void CustomerChatApp::_end_upload_progress() {
  if (_upload_state) _upload_state->ended = true;
  if (_upload_progress) _upload_progress->hide();
}
