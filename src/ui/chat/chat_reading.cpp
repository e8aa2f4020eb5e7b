// Reading and keeping the conversation: the day separators and the "New" divider, the
// new-messages button, and "Save conversation…" in the header menu, wired to the window.
#include <QDateTime>
#include <QEvent>
#include <QMenu>

#include "core/json_util.h"
#include "ui/chat/chat_separators.h"
#include "ui/chat/chat_ui.h"
#include "ui/customer_chat.h"
#include "ui/chat/new_messages_button.h"

namespace {

// Watches the window leave for the dock and come back: replies drawn meanwhile are the unread ones.
class DockWatch : public QObject {
 public:
  explicit DockWatch(CustomerChatApp* window) : QObject(window), window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || !window_->_marks) return false;
    if (event->type() == QEvent::Hide && window_->_is_docked && !docked_) {
      docked_ = true;
      std::int64_t seen = 0;
      {
        std::lock_guard<std::mutex> lock(window_->_msg_lock());
        seen = window_->_last_message_id();
      }
      window_->_marks->window_docked(seen);
    } else if (event->type() == QEvent::Show && docked_ && !window_->_is_docked) {
      docked_ = false;
      window_->_marks->window_restored();
      // Once the window is laid out again: the first unread reply in view, not the last one.
      QPointer<CustomerChatApp> w(window_);
      ui_thread::run_on_ui(window_, 0, [w] {
        if (w && w->_new_messages && w->_marks && w->_marks->new_divider())
          w->_new_messages->show_from(w->_marks->new_divider());
      });
    }
    return false;
  }

 private:
  CustomerChatApp* window_;
  bool docked_ = false;
};

}  // namespace

void CustomerChatApp::_init_reading() {
  _marks = std::make_unique<chat_separators::ConversationMarks>(messages_box);
  _new_messages = new NewMessagesButton(messages_box);
  installEventFilter(new DockWatch(this));
  QPointer<CustomerChatApp> self(this);
  transcript_export::add_save_action(header_menu, this, dialogs, [self] {
    transcript_export::Transcript transcript;
    if (!self) return transcript;
    transcript.entries = self->_transcript.entries();
    if (self->crm) {
      const crm::Session session = self->crm->session();
      if (session.customer) transcript.account.customer = json_util::get_text(*session.customer, "name");
      transcript.account.ticket = self->_ticket_line();
    }
    return transcript;
  });
}

void CustomerChatApp::_note_drawn_message(const chat_ui::BubbleArgs& args,
                                          const std::optional<std::string>& created_at) {
  // The same test as the bubble's own: a message without text or attachment shows nothing.
  const QString text = QString::fromStdString(args.body).trimmed();
  const bool attachment = args.attachment_url && !args.attachment_url->empty();
  if (text.isEmpty() && !attachment) return;
  if (_marks && !_transcript_only) _marks->before_message(chat_separators::message_day(created_at));
  if (_drawing_earlier) return;

  transcript_export::Entry entry;
  if (args.sender_label && !args.sender_label->empty())
    entry.sender = *args.sender_label;
  else
    entry.sender = args.outgoing && !args.system ? "You" : "Velto Support";
  // A message without a time (the echo, a local answer) is from now: keep the time it was drawn.
  entry.created_at = created_at ? created_at
                                : std::optional<std::string>(
                                      QDateTime::currentDateTime()
                                          .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))
                                          .toStdString());
  entry.text = text.toStdString();
  if (attachment && !args.system) entry.attachment_url = args.attachment_url;
  entry.system = args.system;
  entry.markdown = args.markdown;
  _transcript.record(std::move(entry));
}
