/*
 * Holds one call offer at a time and turns it into exactly one outcome. offer() records the caller
 * and the start time, shows the strip, and starts the time-out timer and, if wanted, the ring. A
 * button click, a shortcut or the time-out then leads to dismiss(), which clears that state before
 * the matching signal goes out. The _offering flag gates all of these paths, so whichever comes
 * first wins and later ones do nothing. The window activation filter moves the focus only while
 * that flag is set.
 */
#include "ui/calls/incoming_call_panel.h"
#include "ui/ui_text.h"

#include <chrono>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/theme.h"
#include "threads/ui_thread.h"
#include "voice/ringer.h"
#include "core/text_util.h"

namespace {

// The time-out is checked this often against the clock, so a test's clock can move it on.
constexpr int TIMEOUT_CHECK_MS = 250;

// Steady rather than wall-clock time, so setting the system clock neither shortens nor prolongs an
// offer.
std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The name serves as both object name and stylesheet selector, so the two have to match for the
// colours to apply.
QPushButton* panel_button(const QString& text, const char* name, const char* bg, const char* hover,
                          QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  b->setCursor(Qt::PointingHandCursor);
  b->setFixedHeight(30);
  b->setStyleSheet(QStringLiteral("#%1 { background-color: %2; color: #FFFFFF; border: none; border-radius: 6px;"
                                  " padding: 0 14px; font-size: 12px; font-weight: bold; }"
                                  "#%1:hover { background-color: %3; }"
                                  "#%1:focus { border: 2px solid %4; }")
                       .arg(QLatin1String(name), QLatin1String(bg), QLatin1String(hover),
                            QLatin1String(theme::FOCUS_BLUE)));
  return b;
}

}  // namespace

void IncomingCallPanel::focus_accept_on_activation() {
  if (!_offering) return;
  accept_button->setFocus(Qt::OtherFocusReason);
  // Drops the filter from an earlier call first, as the panel may since have moved to another
  // top-level window.
  if (_focus_window) _focus_window->removeEventFilter(this);
  _focus_window = window();
  if (_focus_window) _focus_window->installEventFilter(this);
}

// Works once per installation: the first activation removes the filter. The event itself is passed
// on, not consumed.
bool IncomingCallPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _focus_window.data() && event->type() == QEvent::WindowActivate) {
    _focus_window->removeEventFilter(this);
    _focus_window.clear();
    // Posted: the window's own focus handling (back to where the keys were) runs in this event.
    ui_thread::run_on_ui(this, 0, [self = QPointer<IncomingCallPanel>(this)] {
      // Checked again because the offer may have ended, or the panel been deleted, before the
      // posted step runs.
      if (self && self->_offering) self->accept_button->setFocus(Qt::OtherFocusReason);
    });
  }
  return QFrame::eventFilter(watched, event);
}

IncomingCallPanel::IncomingCallPanel(QWidget* parent) : QFrame(parent), now_ms(steady_ms) {
  setObjectName(QStringLiteral("incomingCallPanel"));
  ui_text::set_accessible_name(this, QT_TRANSLATE_NOOP("UiText", "Incoming call"));
  setStyleSheet(QStringLiteral("#incomingCallPanel { background-color: %1; border-bottom: 1px solid %2; }")
                    .arg(QLatin1String(theme::PANEL), QLatin1String(theme::ACCENT)));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 8, 12, 8);
  row->setSpacing(8);
  auto* text = new QVBoxLayout;
  text->setSpacing(0);
  caller_label = new QLabel(this);
  caller_label->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; font-weight: bold;").arg(theme::TEXT));
  caption_label = new QLabel(UiText::tr("Incoming call"), this);
  caption_label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(theme::MUTED));
  text->addWidget(caller_label);
  text->addWidget(caption_label);
  row->addLayout(text, 1);
  accept_button = panel_button(UiText::tr("Accept"), "acceptCallButton", "#25A244", "#1E8A39", this);
  decline_button = panel_button(UiText::tr("Decline"), "declineCallButton", "#C0392B", "#E74C3C", this);
  row->addWidget(accept_button);
  row->addWidget(decline_button);
  // Answered from anywhere in the window while it rings, without first reaching the buttons.
  const auto keys = [this](QPushButton* button, const QString& caption, const QString& keys) {
    button->setToolTip(QStringLiteral("%1 (%2)").arg(caption, keys));
    button->setAccessibleDescription(keys);
    auto* shortcut = new QShortcut(QKeySequence(keys), this);
    shortcut->setContext(Qt::WindowShortcut);
    // Goes through click(), so a shortcut takes the same guarded path as the mouse.
    connect(shortcut, &QShortcut::activated, button, [this, button] {
      if (_offering && isVisible()) button->click();
    });
  };
  keys(accept_button, UiText::tr("Accept call"), QStringLiteral("Alt+A"));
  keys(decline_button, UiText::tr("Decline call"), QStringLiteral("Alt+D"));
  hide();

  _timeout_check = new QTimer(this);
  _timeout_check->setInterval(TIMEOUT_CHECK_MS);
  connect(_timeout_check, &QTimer::timeout, this, ui_thread::guarded([this] { _check_timeout(); }));
  connect(accept_button, &QPushButton::clicked, this, ui_thread::guarded([this](bool) {
            if (!_offering) return;
            // Dismissed before the signal: the chat's handler updates the dock from offering(),
            // which must already be false.
            dismiss();
            emit accepted();
          }));
  connect(decline_button, &QPushButton::clicked, this, ui_thread::guarded([this](bool) {
            if (!_offering) return;
            dismiss();
            emit declined();
          }));
  notify = [this](const QString& title, const QString& message) { _show_tray_message(title, message); };
  flash = [this] { QApplication::alert(window()); };
}

// Defined here, where Ringer is a complete type; the unique_ptr in the header could not destroy it
// otherwise.
IncomingCallPanel::~IncomingCallPanel() = default;

// The audio factory and output device are read here, so they must be set beforehand. The chat
// calls dismiss() first, which also ends any earlier ring.
void IncomingCallPanel::offer(const std::string& caller, bool window_in_front, Announce announce) {
  _caller = caller;
  _offering = true;
  _offered_at_ms = now_ms();
  caller_label->setText(QString::fromStdString(caller));
  show();
  _timeout_check->start();
  if (announce.sound) {
    _ringer = std::make_unique<Ringer>(audio_factory, ring_output_device);
    _ringer->start();
  }
  if (!window_in_front) {
    const QString name = QString::fromStdString(text_util::isolate(caller));
    if (announce.popup && notify) notify(UiText::tr("Incoming call"), UiText::tr("%1 is calling you.").arg(name));
    if (announce.flash && flash) flash();
  }
}

// Emits nothing, so callers can clear the panel without it counting as an answer. The caller's
// name is kept.
void IncomingCallPanel::dismiss() {
  _offering = false;
  _timeout_check->stop();
  _ringer.reset();
  if (_tray) _tray->hide();
  hide();
}

// No ringer exists when sound is off or nothing is offered, and the answer is then false.
bool IncomingCallPanel::ringing() const { return _ringer && _ringer->ringing(); }

bool IncomingCallPanel::ring_playing() const { return _ringer && _ringer->playing(); }

void IncomingCallPanel::_check_timeout() {
  // Offered at 10,000 ms, the call still stands at 54,999 and is given up at the first check from
  // 55,000 on.
  if (!_offering || now_ms() - _offered_at_ms < RING_TIMEOUT_MS) return;
  dismiss();
  emit timed_out();
}

void IncomingCallPanel::_show_tray_message(const QString& title, const QString& text) {
  if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages()) return;
  // Created at the first notification and reused afterwards; dismiss() only hides it.
  if (!_tray) {
    _tray = new QSystemTrayIcon(QApplication::windowIcon(), this);
    _tray->setToolTip(QStringLiteral("Velto Support"));
    connect(_tray, &QSystemTrayIcon::messageClicked, this, [this] {
      // Clicking the notification only brings the window forward; the call still waits for an
      // answer.
      if (QWidget* w = window()) {
        w->showNormal();
        w->raise();
        w->activateWindow();
      }
    });
  }
  // The icon has to be visible before it can show a message.
  _tray->show();
  _tray->showMessage(title, text, QSystemTrayIcon::Information, 10'000);
}
