/*
 * Shows and controls one in-app voice call, from the moment the window is built until it deletes
 * itself. The session's status and end reports are posted from its thread to the UI thread, where
 * they set the status line, start the call clock and decide how the window closes. A ticker
 * refreshes the timer and the microphone level in between. Three flags carry the shutdown: _closed
 * means the session has been stopped, _close_reported that closed() has been or is being emitted,
 * _lingering that the window stays up to say why the call ended.
 */
#include "ui/calls/call_window.h"
#include "ui/session_texts.h"
#include "ui/ui_text.h"

#include <chrono>
#include <set>
#include <utility>

#include <QActionGroup>
#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/text_util.h"
#include "core/user_prefs.h"
#include "threads/ui_thread.h"
#include "ui/accessibility.h"
#include "ui/announcer.h"
#include "ui/dialogs.h"
#include "ui/theme.h"

namespace {

namespace palette = theme::call_window;

// Sizes are in pixels rather than points, in step with the window's fixed pixel layout.
QFont pixel_font(int px, bool bold = false) {
  QFont font;
  font.setPixelSize(px);
  font.setBold(bold);
  return font;
}

QLabel* centred_label(const QString& text, int px, bool bold, const char* colour, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(pixel_font(px, bold));
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
  return label;
}

// A steady clock does not jump when the system time is changed, so differences between two
// readings are true durations. A single reading is not a time of day.
std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The rules select by object name, so name must equal the button's objectName or the style does
// not apply: "muteButton" gives "#muteButton { … }". The :checked colour shows on checkable
// buttons only, here the mute button.
QString small_button_style(const char* name) {
  return QStringLiteral(
             "#%1 { background-color: #2D3A5A; color: #EAEAEA; border: none; border-radius: 6px;"
             " padding: 4px 10px; font-size: 12px; }"
             "#%1:hover { background-color: #3B4B73; }"
             "#%1:checked { background-color: #B7791F; color: #FFFFFF; }")
      .arg(QLatin1String(name));
}

// Compared with the session's report as well as shown, so it must match that English text exactly.
// If the two differed, the call clock would not start and "Muted" would not appear.
constexpr const char* CONNECTED_STATUS = QT_TRANSLATE_NOOP("UiText", "Connected — speak now");
// Ten refreshes a second keep the level meter lively; the timer needs far fewer, as it counts
// whole seconds.
constexpr int TICK_MS = 100;

}  // namespace

// Builds the controls first, then the session, and starts the call last, so that reports find
// their widgets in place. The window later frees itself with deleteLater, so a plain pointer kept
// by the creator goes stale some time after closed().
InAppCallWindow::InAppCallWindow(QWidget* master, const std::string& peer_name,
                                 const std::string& ws_url, std::function<void()> on_hangup,
                                 AppVoiceCall::Options voice_options, Extras extras)
    : QWidget(master, Qt::Window | Qt::WindowStaysOnTopHint),
      _on_hangup(std::move(on_hangup)),
      _peer_name(peer_name),
      _extras(std::move(extras)),
      _input_name(voice_options.input_device),
      _output_name(voice_options.output_device),
      _audio_factory(voice_options.audio_factory) {
  // Both fallbacks are filled in here so that later code can call the clock and the audio factory
  // without testing them.
  if (!_extras.now_ms) _extras.now_ms = steady_ms;
  if (!_audio_factory) _audio_factory = [] { return audio_device::open_portaudio(); };
  ui_text::set_window_title(this, QT_TRANSLATE_NOOP("UiText", "In-app call"));
  // Taller than a bare status card: the timer, the level meter and the mute and device buttons
  // need their own rows.
  setFixedSize(320, 300);
  setObjectName(QStringLiteral("inAppCallWindow"));
  // Without this attribute a plain QWidget subclass does not paint the background set in its style
  // sheet.
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("#inAppCallWindow { background-color: %1; }").arg(palette::BG));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(16, 16, 16, 16);
  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("callCard"));
  card->setStyleSheet(QStringLiteral("#callCard { background-color: %1; border-radius: 14px; }")
                          .arg(palette::PANEL));
  outer->addWidget(card);

  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addSpacing(16);
  column->addWidget(centred_label(UiText::tr("App call"), 12, false, palette::MUTED, card));
  column->addSpacing(4);
  column->addWidget(
      centred_label(QString::fromStdString(peer_name), 18, true, palette::TEXT, card));
  column->addSpacing(8);
  status_label = centred_label(UiText::tr("Starting…"), 12, false, palette::MUTED, card);
  // A long failure reason wraps within 260 px instead of being cut off at the edges of the
  // fixed-width window.
  status_label->setWordWrap(true);
  status_label->setFixedWidth(260);
  column->addWidget(status_label, 0, Qt::AlignHCenter);
  column->addSpacing(4);
  timer_label = centred_label(QString(), 14, true, palette::TEXT, card);
  timer_label->setObjectName(QStringLiteral("callTimer"));
  ui_text::set_accessible_name(timer_label, QT_TRANSLATE_NOOP("UiText", "Call time"));
  column->addWidget(timer_label);
  column->addSpacing(8);

  level_meter = new QProgressBar(card);
  level_meter->setObjectName(QStringLiteral("micLevel"));
  ui_text::set_accessible_name(level_meter, QT_TRANSLATE_NOOP("UiText", "Microphone level"));
  level_meter->setRange(0, 100);
  level_meter->setValue(0);
  level_meter->setTextVisible(false);
  level_meter->setFixedHeight(6);
  level_meter->setStyleSheet(
      QStringLiteral("QProgressBar { background-color: #0F172A; border: none; border-radius: 3px; }"
                     "QProgressBar::chunk { background-color: #38A169; border-radius: 3px; }"));
  auto* meter_row = new QHBoxLayout;
  meter_row->setContentsMargins(20, 0, 20, 0);
  meter_row->addWidget(level_meter);
  column->addLayout(meter_row);
  column->addSpacing(10);

  mute_button = new QPushButton(UiText::tr("🎤 Mute"), card);
  mute_button->setObjectName(QStringLiteral("muteButton"));
  mute_button->setCheckable(true);
  mute_button->setCursor(Qt::PointingHandCursor);
  ui_text::set_tooltip(mute_button, QT_TRANSLATE_NOOP("UiText", "Mute the microphone (M)"));
  mute_button->setStyleSheet(small_button_style("muteButton"));
  devices_button = new QToolButton(card);
  devices_button->setObjectName(QStringLiteral("devicesButton"));
  ui_text::set_text(devices_button, QT_TRANSLATE_NOOP("UiText", "🎧 Devices"));
  ui_text::set_accessible_name(devices_button, QT_TRANSLATE_NOOP("UiText", "Audio devices"));
  devices_button->setPopupMode(QToolButton::InstantPopup);
  devices_button->setCursor(Qt::PointingHandCursor);
  devices_button->setStyleSheet(small_button_style("devicesButton") +
                                QStringLiteral("#devicesButton::menu-indicator { image: none; }"));
  devices_menu = new QMenu(devices_button);
  devices_button->setMenu(devices_menu);
  // The list is built anew at each opening, so a headset plugged in during the call can appear in
  // it.
  connect(devices_menu, &QMenu::aboutToShow, this,
          ui_thread::guarded([this] { _fill_devices_menu(); }));
  auto* control_row = new QHBoxLayout;
  control_row->setContentsMargins(20, 0, 20, 0);
  control_row->setSpacing(8);
  control_row->addWidget(mute_button, 1);
  control_row->addWidget(devices_button, 1);
  support_button = new QPushButton(UiText::tr("📞 Ring the support line instead"), card);
  support_button->setObjectName(QStringLiteral("ringSupportButton"));
  support_button->setCursor(Qt::PointingHandCursor);
  support_button->setStyleSheet(small_button_style("ringSupportButton"));
  // Stays hidden until _on_status learns that there is no microphone, and then appears only if a
  // call_support callback was given.
  support_button->hide();
  control_row->addWidget(support_button, 2);
  connect(support_button, &QPushButton::clicked, this, ui_thread::guarded([this](bool) {
            // The phone call replaces this one, which the expert could not hear anyway.
            auto call_support = _extras.call_support;
            // call_support was copied out first because hanging up emits closed() and schedules
            // this window's deletion; the phone call then relies on no member of it.
            _hang_up();
            if (call_support) call_support();
          }));
  column->addLayout(control_row);
  column->addSpacing(10);
  connect(mute_button, &QPushButton::toggled, this,
          ui_thread::guarded([this](bool on) { _set_muted(on); }));

  end_button = new QPushButton(UiText::tr("End Call"), card);
  end_button->setObjectName(QStringLiteral("endCallButton"));
  end_button->setFixedHeight(38);
  end_button->setFont(pixel_font(14, true));
  end_button->setCursor(Qt::PointingHandCursor);
  end_button->setStyleSheet(
      QStringLiteral("#endCallButton { background-color: %1; color: #FFFFFF; border: none;"
                     " border-radius: 8px; font-size: 14px; font-weight: bold; }"
                     "#endCallButton:hover { background-color: %2; }")
          .arg(palette::END_CALL, palette::END_CALL_HOVER));
  auto* button_row = new QHBoxLayout;
  button_row->setContentsMargins(20, 0, 20, 0);
  button_row->addWidget(end_button);
  column->addLayout(button_row);
  column->addSpacing(16);
  column->addStretch(1);
  connect(end_button, &QPushButton::clicked, this, ui_thread::guarded([this] { _hang_up(); }));

  _ticker = new QTimer(this);
  _ticker->setInterval(TICK_MS);
  connect(_ticker, &QTimer::timeout, this, ui_thread::guarded([this] { _tick(); }));

  // The session reports on its socket thread; only posting to the UI thread happens there. The
  // pointer is taken here, on the UI thread, so a report arriving after the window is gone is
  // dropped by run_on_ui.
  const QPointer<QObject> owner(this);
  auto on_status = [owner](const std::string& text) {
    ui_thread::run_on_ui(owner, 0, [owner, text = QString::fromStdString(text)] {
      if (auto* window = qobject_cast<InAppCallWindow*>(owner.data())) {
        window->_on_status(text);
        // Reads the label back instead of using the report, so that the words announced are those
        // on screen, translated or replaced by "Muted".
        announcer::announce_on(window->status_label, window->status_label->text());
      }
    });
  };
  auto on_ended = [owner] {
    ui_thread::run_on_ui(owner, 0, [owner] {
      if (auto* window = qobject_cast<InAppCallWindow*>(owner.data())) window->_on_ended();
    });
  };
  // voice_options is moved from here, which is why the device names and the audio factory were
  // copied in the initialiser list.
  _voice = std::make_unique<AppVoiceCall>(ws_url, std::move(on_status), std::move(on_ended),
                                          std::move(voice_options));
  _place_beside(master);
  accessibility::name_call_window(this);
  show();
  // _tick reads _voice, so the ticker may start only once the session object exists.
  _ticker->start();
  _voice->start();
}

// Covers a window destroyed while the call still runs, for example together with its parent. It
// only stops the session: on_hangup is not called and closed() is not emitted. Wherever _closed is
// set the session is stopped as well, so a true flag leaves nothing to do here.
InAppCallWindow::~InAppCallWindow() {
  if (!_closed) {
    _closed = true;
    _voice->stop();
  }
}

// Leaves the position to the window system when there is no visible main window to stand beside.
void InAppCallWindow::_place_beside(QWidget* master) {
  if (!master || !master->isVisible()) return;
  const QRect main = master->frameGeometry();
  QScreen* screen = master->screen();
  const QRect area = screen ? screen->availableGeometry() : QRect();
  const int gap = 12;
  QPoint at(main.right() + gap, main.top());
  if (area.isValid()) {
    // Beside the main window on its own screen: right of it, else left of it, always on screen.
    if (at.x() + width() > area.right()) at.setX(main.left() - gap - width());
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow, on a screen smaller than the window. Example: screen x 0 to 1279, main window x
    // 100 to 1099. The right side gives 1111, and 1111 + 320 passes 1279; the left side gives 100
    // - 12 - 320 = -232, which is clamped to 0, so the call window then overlaps the main one.
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
  }
  move(at);
}

void InAppCallWindow::_on_status(const QString& text) {
  // A call that has ended keeps saying why; late reports of the session change nothing.
  if (_lingering) return;
  // Kept as reported, in English, because later comparisons need the source text and a language
  // switch has to translate it afresh.
  _last_status = text;
  _show_status();
  // A negative _connected_at_ms means not connected yet. Only the first connected report sets it,
  // so a repeated one does not restart the timer.
  if (text == QString::fromUtf8(CONNECTED_STATUS) && _connected_at_ms < 0) {
    _connected_at_ms = _extras.now_ms();
    _tick();
  }
  if (text == QString::fromUtf8(call_session::NO_MICROPHONE_STATUS)) {
    // Nothing to mute or meter; the customer may rather talk on the phone.
    mute_button->hide();
    level_meter->hide();
    if (_extras.call_support) {
      devices_button->hide();
      support_button->show();
    }
  }
}

// "Muted" replaces only the connected status. Any other report, such as an error, stays readable
// while the microphone is muted.
void InAppCallWindow::_show_status() {
  const bool muted_talk = _voice->muted() && _last_status == QString::fromUtf8(CONNECTED_STATUS);
  status_label->setText(muted_talk ? UiText::tr("Muted")
                                   : session_texts::translate(_last_status.toStdString()));
}

// Counts up to now during the call and up to _ended_at_ms afterwards, so the length stays fixed
// while the window lingers. Part seconds are dropped: connected at 5000 and ended at 67900 gives
// 62900 / 1000 = 62. A clock that runs backwards yields 0, not a negative time.
std::int64_t InAppCallWindow::connected_seconds() const {
  if (_connected_at_ms < 0) return 0;
  const std::int64_t end = _ended_at_ms >= 0 ? _ended_at_ms : _extras.now_ms();
  return std::max<std::int64_t>(0, (end - _connected_at_ms) / 1000);
}

// Joins the parts with " · ": the peer, the call time if it connected, then the end note. "not
// answered" is added only when there is neither a connection nor an end note, so a call that
// failed before connecting shows its failure instead. The note is complete once closed() is
// emitted.
std::string InAppCallWindow::call_note() const {
  // In English, as the chat keeps its notes; each part is drawn in the window's language.
  std::string line = QString::fromUtf8(QT_TRANSLATE_NOOP("UiText", "📞 Call with %1"))
                         .arg(QString::fromStdString(text_util::isolate(_peer_name)))
                         .toStdString();
  if (was_connected()) line += " · " + call_session::format_call_time(connected_seconds());
  if (!_end_note.empty()) {
    line += " · " + _end_note;
  } else if (!was_connected()) {
    line += std::string(" · ") + QT_TRANSLATE_NOOP("UiText", "not answered");
  }
  return line;
}

void InAppCallWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::LanguageChange) return;
  // The status line is made from what the call reported, so it follows a switch of language.
  if (_lingering && !_end_note.empty()) {
    status_label->setText(session_texts::translate(_end_note));
  } else if (!_last_status.isEmpty()) {
    _show_status();
  }
}

void InAppCallWindow::_tick() {
  if (_connected_at_ms >= 0)
    timer_label->setText(
        QString::fromStdString(call_session::format_call_time(connected_seconds())));
  // Turns a level of 0 to 1 into a rounded percentage: 0.426 becomes 42.6 + 0.5, cut to 43.
  // QProgressBar ignores a value outside its range of 0 to 100.
  level_meter->setValue(_voice->muted() ? 0
                                        : static_cast<int>(_voice->mic_level() * 100.0f + 0.5f));
}

// Reached from the button's toggled signal and from the M key. The session is changed first
// because _show_status and _tick read the state back from it.
void InAppCallWindow::_set_muted(bool muted) {
  _voice->set_muted(muted);
  // After the M key the button is still in its old state, and setChecked emits toggled, which
  // enters this method once more. By then the states agree, so it goes no deeper.
  if (mute_button->isChecked() != muted) mute_button->setChecked(muted);
  mute_button->setText(muted ? UiText::tr("🔇 Unmute") : UiText::tr("🎤 Mute"));
  // The M key still works while the window lingers, and must not replace the reason the call
  // ended.
  if (!_lingering && !_last_status.isEmpty()) _show_status();
  _tick();
}

// An empty name stands for the system default. The side that was not changed arrives as a
// reference to the member itself, so one of the two assignments copies a string onto itself, which
// std::string permits. The choice is stored only if preferences were given.
void InAppCallWindow::_choose_devices(const std::string& input_name,
                                      const std::string& output_name) {
  _input_name = input_name;
  _output_name = output_name;
  _voice->switch_devices(input_name, output_name);
  if (_extras.prefs) {
    _extras.prefs->set(user_prefs::CALL_INPUT_DEVICE, input_name);
    _extras.prefs->set(user_prefs::CALL_OUTPUT_DEVICE, output_name);
  }
}

void InAppCallWindow::_fill_devices_menu() {
  devices_menu->clear();
  std::vector<audio_device::DeviceInfo> devices;
  try {
    // Opens an audio device object of its own just to list the devices; it is released at the end
    // of this statement. An empty result or a thrown std::exception leaves the list empty.
    if (auto device = _audio_factory()) devices = device->devices();
  } catch (const std::exception&) {
    // No audio system: the menu says so below.
  }
  for (const bool input : {true, false}) {
    devices_menu->addSection(input ? UiText::tr("Microphone") : UiText::tr("Speaker"));
    // One group per direction: actions in a group exclude each other, so choosing a speaker does
    // not uncheck the microphone.
    auto* group = new QActionGroup(devices_menu);
    const std::string& chosen = input ? _input_name : _output_name;
    auto add = [&](const QString& label, const std::string& name) {
      QAction* action = devices_menu->addAction(label);
      action->setCheckable(true);
      action->setChecked(name == chosen);
      group->addAction(action);
      // input and name are captured by value because the action fires long after the loop has
      // ended. The other direction's name is read from its member at that moment, so it keeps its
      // latest choice.
      connect(action, &QAction::triggered, this, ui_thread::guarded([this, input, name](bool) {
                _choose_devices(input ? name : _input_name, input ? _output_name : name);
              }));
    };
    add(UiText::tr("System default"), std::string());
    bool any = false;
    std::set<std::string> shown;
    for (const auto& d : devices) {
      if (!(input ? d.input : d.output)) continue;
      // Set before the filtering below, so a system whose only entries are aliases of the default
      // is not said to have no device.
      any = true;
      const std::string label = audio_device::device_label(d.name);
      // Aliases of the default are "System default" already; a chosen one stays listed.
      if ((label.empty() && d.name != chosen) ||
          !shown.insert(label.empty() ? d.name : label).second)
        continue;
      add(QString::fromStdString(label.empty() ? d.name : label), d.name);
    }
    if (!any)
      devices_menu
          ->addAction(input ? UiText::tr("No microphone found") : UiText::tr("No speaker found"))
          ->setEnabled(false);
  }
}

void InAppCallWindow::_confirm_hang_up() {
  // Once the call is over there is nothing left to confirm, so Escape does nothing while the
  // window lingers; the Close button, the close box or the timer ends it.
  if (_closed) return;
  const std::string title = QT_TRANSLATE_NOOP("UiText", "In-app call");
  const std::string text = UiText::tr("End the call with %1?")
                               .arg(QString::fromStdString(text_util::isolate(_peer_name)))
                               .toStdString();
  bool yes = false;
  if (_extras.dialogs) {
    yes = _extras.dialogs->ask_yes_no(this, title, text);
  } else {
    yes = QMessageBox::question(this, QString::fromStdString(title),
                                QString::fromStdString(text)) == QMessageBox::Yes;
  }
  if (yes) _hang_up();
}

void InAppCallWindow::keyPressEvent(QKeyEvent* event) {
  // Ctrl+M and Alt+M are passed on to QWidget, while Shift+M still toggles the microphone.
  if (event->key() == Qt::Key_M &&
      !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    ui_thread::guard([this] { _set_muted(!_voice->muted()); });
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    ui_thread::guard([this] { _confirm_hang_up(); });
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Ends the call from this side and closes without lingering, since the customer knows why it
// ended. The order is to stop the session, tell the server, then close.
void InAppCallWindow::_hang_up() {
  if (_closed) {
    // End Call or the close box while the window says why the call ended: close now.
    if (_lingering) _close_window();
    return;
  }
  // Set before the session is stopped and the callback runs, so that a second hang-up arriving
  // meanwhile returns early, and an end report is not taken for the other side's doing.
  _closed = true;
  _voice->stop();
  if (_on_hangup) {
    try {
      _on_hangup();
    } catch (...) {
      // Telling the server is best effort; the window closes regardless.
    }
  }
  _close_window();
}

void InAppCallWindow::_close_window() { _finish(0); }

// Handles an end that came from the session. With a reason to show, the window lingers; without
// one, or when a hang-up is already under way, it closes at once.
void InAppCallWindow::_on_ended() {
  // The session may report ended twice (a message, then the close): only the first counts.
  if (_close_reported) return;
  if (_closed) {
    _close_window();
    return;
  }
  const call_session::Ending ending = _voice->ending();
  switch (ending.reason) {
    // Kept in English, like the chat's line it ends up in; shown in the window's language.
    case call_session::Ending::Reason::peer_hung_up:
      _end_note = QT_TRANSLATE_NOOP("UiText", "The expert ended the call");
      break;
    case call_session::Ending::Reason::failed:
      // The session's own detail is used when there is one; an empty detail gives "Call failed:
      // Call error".
      _end_note = std::string(QT_TRANSLATE_NOOP("UiText", "Call failed: ")) +
                  (ending.detail.empty() ? std::string(QT_TRANSLATE_NOOP("UiText", "Call error"))
                                         : ending.detail);
      break;
    case call_session::Ending::Reason::none:
      break;
  }
  if (_end_note.empty()) {
    _close_window();
    return;
  }
  status_label->setText(session_texts::translate(_end_note));
  announcer::announce_on(status_label, status_label->text());
  _finish(_extras.linger_ms.value_or(LINGER_MS));
}

// Every way of closing ends here. The first call stops the session if needed, freezes the call
// time and emits closed(); linger_ms above 0 keeps the window up for that long, otherwise it goes
// at once. Later calls can only end the lingering.
void InAppCallWindow::_finish(int linger_ms) {
  if (!_closed) {
    _closed = true;
    _voice->stop();
  }
  if (_close_reported) {
    // The Close button and the timer may both arrive. The first clears _lingering, so the second
    // does nothing and the window is hidden and scheduled for deletion once.
    if (_lingering && linger_ms <= 0) {
      _lingering = false;
      hide();
      deleteLater();
    }
    return;
  }
  // Set ahead of the signal, so that a slot which closes the window again cannot cause a second
  // closed().
  _close_reported = true;
  if (_connected_at_ms >= 0 && _ended_at_ms < 0) _ended_at_ms = _extras.now_ms();
  _ticker->stop();
  if (linger_ms > 0) {
    // The call is over (the chat hears so at once); only the window stays a moment.
    _lingering = true;
    level_meter->setValue(0);
    mute_button->setEnabled(false);
    devices_button->setEnabled(false);
    support_button->setEnabled(false);
    ui_text::set_text(end_button, QT_TRANSLATE_NOOP("UiText", "Close"));
    // With this window as its context, the timer does not fire once the window has been destroyed.
    QTimer::singleShot(linger_ms, this, ui_thread::guarded([this] { _finish(0); }));
  } else {
    hide();
    deleteLater();
  }
  // Emitted last, when the end time and end note are settled, so a slot can read call_note().
  // deleteLater waits for the event loop, so the window still exists while directly connected
  // slots run.
  emit closed();
}

// The close box hangs up without asking, unlike Escape, and during lingering it dismisses the
// window.
void InAppCallWindow::closeEvent(QCloseEvent* event) {
  ui_thread::guard([this] { _hang_up(); });
  event->accept();
}
