// The chat screen built apart from the sign-in card: at once, or (the client's own start) in the
// first event-loop pass after the window is first exposed, so the card is painted sooner.
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <utility>

#include "ui/accessibility.h"
#include "ui/announcer.h"
#include "ui/chat/find_bar.h"
#include "ui/customer_chat.h"
#include "ui/keyboard_nav.h"
#include "ui/theme.h"
#include "threads/ui_thread.h"

void CustomerChatApp::ensure_chat_screen() {
  if (_chat_built) return;
  _chat_built = true;
  _build_chat();
  _install_sign_out_action();
  _install_language_menu();
  _install_expert_extras();
  _build_incoming_call_panel();
  _build_quota_banner();
  _init_reading();
  _init_minimize_dock(this, theme::ACCENT, QStringLiteral("VS"), QStringLiteral("Velto Support"));
  _init_notifications(std::exchange(_notifier_effects_to_install, nullptr));
  accessibility::name_main_window(this);
  _announcer = new Announcer(this);
  _keyboard = new KeyboardNav(this);
  _bind_find(chat_ui::FindBar::install(messages_box, msg_entry));
  _bind_store();
}

namespace {

// Builds the chat screen in the first event-loop pass after the window's first exposure, so the
// sign-in card is painted first. A window that is never exposed gets it shortly after anyway.
class BuildAfterFirstShow : public QObject {
 public:
  BuildAfterFirstShow(CustomerChatApp* app, std::function<void()> on_show)
      : QObject(app), _app(app), _on_show(std::move(on_show)) {
    app->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == _app && event->type() == QEvent::Show && !_hooked) {
      _hooked = true;
      if (QWindow* handle = _app->windowHandle()) handle->installEventFilter(this);
      QTimer::singleShot(CHAT_BUILD_FALLBACK_MS, this, [this] { _build(); });
      if (_on_show) std::exchange(_on_show, nullptr)();
    } else if (event->type() == QEvent::Expose && qobject_cast<QWindow*>(watched) &&
               static_cast<QWindow*>(watched)->isExposed()) {
      QTimer::singleShot(0, this, [this] { _build(); });
    }
    return false;
  }

 private:
  static constexpr int CHAT_BUILD_FALLBACK_MS = 250;

  void _build() {
    QPointer<BuildAfterFirstShow> self(this);
    ui_thread::guard([this] { _app->ensure_chat_screen(); });
    if (self) deleteLater();
  }

  CustomerChatApp* _app;
  std::function<void()> _on_show;
  bool _hooked = false;
};

}  // namespace

void CustomerChatApp::_build_chat_after_first_show(std::function<void()> on_show) {
  new BuildAfterFirstShow(this, std::move(on_show));
}
