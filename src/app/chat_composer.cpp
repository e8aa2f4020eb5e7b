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

#include "app/chat_media.h"
#include "app/customer_chat.h"
#include "app/theme.h"
#include "tax_filter.h"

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
void post(const QPointer<QObject>& self, Fn fn, int delay_ms = 0) {
  run_on_ui(self, delay_ms, [self, fn = std::move(fn)]() mutable {
    if (auto* w = qobject_cast<CustomerChatApp*>(self.data())) fn(w);
  });
}

// The current local date and time, ISO 8601 without a zone.
std::string now_text() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
}

// A message_id that is present but not a whole number is a broken response.
std::int64_t read_message_id(const Json& response) {
  const Json* v = json_util::find(response, "message_id");
  if (!v || !json_util::is_set(*v)) return 0;
  const auto id = json_util::to_id(*v);
  if (!id) throw crm::CrmError("The server sent an invalid message id.");
  return *id;
}

}  // namespace

void CustomerChatApp::_send_text() {
  if (_send_in_progress) return;
  // Files waiting in the tray go first, with the entry's text as their caption.
  if (_tray && !_tray->empty()) {
    _send_tray();
    return;
  }
  const std::string text = msg_entry->text().trimmed().toStdString();
  if (text.empty()) return;

  if (tax_filter::is_indian_gst_question(text)) {
    msg_entry->clear();
    _append_bubble("customer", text, std::nullopt, now_text(), std::nullopt, true);
    _append_bubble("support", tax_filter::INDIAN_GST_REFUSAL_MESSAGE, std::nullopt, now_text(),
                   std::nullopt, true);
    return;
  }

  _send_in_progress = true;
  send_btn->setEnabled(false);
  msg_entry->clear();
  _pending_customer_text = text;
  _append_bubble("customer", text, std::nullopt, now_text(), std::nullopt, true);

  QPointer<QObject> self(this);
  const bool started = run_in_background([client = crm, self, text] {
    try {
      const Json response = client->send_message(text);
      const std::int64_t id = read_message_id(response);
      if (!json_util::is_set(response, "ok")) {
        // Stored but not handled: the reload shows the server's copy.
        const std::string error = json_util::get_text(response, "error", "Send failed");
        post(self, [id, error](CustomerChatApp* w) { w->_show_partial(id, error); });
        post(self, [](CustomerChatApp* w) { w->_load_all_messages(); });
      } else {
        post(self, [response, id](CustomerChatApp* w) { w->_show_sent(response, id); });
      }
    } catch (const std::exception& e) {
      const std::string error = e.what();
      post(self, [text, error](CustomerChatApp* w) { w->_show_error(text, error); });
      // A 402 refusal has updated the quotas.
      post(self, [](CustomerChatApp* w) {
        w->usage_label->setText(QString::fromStdString(w->_format_usage()));
      });
    }
    post(self, [](CustomerChatApp* w) { w->_finish_send(); });
  });
  if (!started) {
    _show_error(text, "Could not start a background task.");
    _finish_send();
  }
}

void CustomerChatApp::_show_sent(const Json& response, std::int64_t message_id) {
  _pending_customer_text.reset();
  // The highest id is left alone: an expert's reply stored just before this message has a lower
  // id, and raising past it would keep every sync from fetching it. The rendered set skips the
  // customer's own copy instead.
  if (message_id != 0) {
    std::lock_guard<std::mutex> lock(_msg_lock);
    _rendered_message_ids.insert(MessageKey{message_id});
  }
  // A request that got through: the server is reachable again.
  if (_poll_failed_ticks != 0) {
    _poll_failed_ticks = 0;
    _update_mode_ui();
  }
  const Json* mode = json_util::find(response, "chat_mode");
  if (json_util::get_flag(response, "auto_connected") ||
      (mode && mode->is_string() && mode->get<std::string>() == "human")) {
    crm->set_chat_mode("human");
    _after_mode_change();
    _load_all_messages();
  }
  usage_label->setText(QString::fromStdString(_format_usage()));
  _refresh_contact_ui();
  if (json_util::get_flag(response, "suggest_executive")) {
    post(QPointer<QObject>(this), [](CustomerChatApp* w) { w->_prompt_connect_expert(); });
  }
  _sync_new_messages();
  post(
      QPointer<QObject>(this), [](CustomerChatApp* w) { w->_scroll_messages(); }, 400);
}

void CustomerChatApp::_show_partial(std::int64_t message_id, const std::string& error) {
  _pending_customer_text.reset();
  if (message_id != 0) {
    std::lock_guard<std::mutex> lock(_msg_lock);
    _rendered_message_ids.insert(MessageKey{message_id});
    if (message_id > _last_message_id) _last_message_id = message_id;
  }
  dialogs->error(this, "Send failed", error);
}

void CustomerChatApp::_show_error(const std::string& text, const std::string& error) {
  _pending_customer_text.reset();
  // The customer's text is never lost: it goes back into the entry.
  msg_entry->clear();
  msg_entry->insert(QString::fromStdString(text));
  dialogs->error(this, "Send failed", error);
  _load_all_messages();
}

void CustomerChatApp::_finish_send() {
  _send_in_progress = false;
  send_btn->setEnabled(true);
  _tray_upload_finished();
}

// A paste and the pickers put the file in the tray; it goes only when the customer sends.
void CustomerChatApp::_on_paste_image(const std::string& path) {
  _add_to_tray(path, composer_tray::Source::Paste);
}

void CustomerChatApp::_attach_image() {
  const auto path = dialogs->open_file(
      this, "Send image", {{"Images", "*.png *.jpg *.jpeg *.gif *.webp"}, {"All files", "*.*"}});
  if (!path) return;
  _add_to_tray(*path, composer_tray::Source::ImagePicker);
}

void CustomerChatApp::_attach_voice() {
  const auto path = dialogs->open_file(
      this, "Send voice note", {{"Audio", "*.mp3 *.wav *.ogg *.m4a *.webm"}, {"All files", "*.*"}});
  if (!path) return;
  _add_to_tray(*path, composer_tray::Source::AudioPicker);
}

void CustomerChatApp::_upload_path(const std::string& path, const std::string& mime,
                                   const std::string& label) {
  if (_send_in_progress) return;
  _send_in_progress = true;
  send_btn->setEnabled(false);
  const std::string caption = msg_entry->text().trimmed().toStdString();
  if (!caption.empty()) msg_entry->clear();
  _begin_upload_progress();

  QPointer<QObject> self(this);
  auto progress = _upload_state;
  const bool started = run_in_background([client = crm, self, progress, path, mime, typed = caption,
                                          caption = caption.empty() ? label : caption] {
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
    try {
      const Json response = client->upload_file(path, mime, caption, on_progress);
      post(self, [response](CustomerChatApp* w) {
        w->_end_upload_progress();
        w->_after_upload(response);
      });
    } catch (const std::exception& e) {
      const std::string error = e.what();
      post(self, [error, typed](CustomerChatApp* w) {
        w->_end_upload_progress();
        // A typed caption is the customer's text: it goes back like a failed send's. A 402
        // refusal has updated the quotas.
        if (!typed.empty() && w->msg_entry->text().isEmpty())
          w->msg_entry->setText(QString::fromStdString(typed));
        w->usage_label->setText(QString::fromStdString(w->_format_usage()));
        w->dialogs->error(w, "Upload failed", error);
      });
    }
    post(self, [](CustomerChatApp* w) { w->_finish_send(); });
  });
  if (!started) {
    _end_upload_progress();
    dialogs->error(this, "Upload failed", "Could not start a background task.");
    _finish_send();
  }
}

void CustomerChatApp::_after_upload(const Json& response) {
  _tray_upload_succeeded();
  const std::string reply =
      QString::fromStdString(json_util::get_text(response, "ai_reply")).trimmed().toStdString();
  if (json_util::is_set(response, "vision_note") && reply.empty()) {
    dialogs->info(this, "Screenshot", json_util::get_text(response, "vision_note"));
  }
  if (json_util::get_flag(response, "suggest_executive")) _prompt_connect_expert();
  _load_all_messages();
  usage_label->setText(QString::fromStdString(_format_usage()));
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
