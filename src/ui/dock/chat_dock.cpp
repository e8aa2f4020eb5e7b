/*
 * Swaps a minimised window for a small round button that floats above other windows, and brings
 * the window back from that button or the tray icon. Minimising the host, seen through an event
 * filter, or pressing the header button leads to _minimize_to_dock; _restore_from_dock reverses
 * it. Both share _is_docked, which stops a second docking and limits unread counts and
 * notifications to the docked time. _init_minimize_dock has to run first, as it creates the dock,
 * the watcher and the notifier. Much of the work is posted to run later, so several callbacks
 * check that their objects still exist.
 */
#include "ui/dock/chat_dock.h"
#include "ui/ui_text.h"

#include <cstdlib>

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QKeyEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

constexpr const char* DOCK_BG = "#053229";
constexpr const char* DOCK_HOVER = "#075E54";
constexpr const char* BADGE_BG = "#C5221F";  // white on it reads at 5.8:1
// Button, shell and window nest: the shell is 6 pixels wider than the button and the window 4
// wider than the shell, which leaves room for the outer layout's 1-pixel margins.
constexpr int WINDOW_SIZE = FloatingChatDock::SIZE + 10;
constexpr int SHELL_SIZE = FloatingChatDock::SIZE + 6;
constexpr int DRAG_THRESHOLD = 6;
constexpr int CLICK_RESTORE_DELAY_MS = 220;
constexpr int RESTORE_DELAY_MS = 10;
constexpr int FLASH_MS = 120;
constexpr int DOCK_AFTER_MINIMISE_MS = 80;
// The ringing button swaps between the accent and this red twice a second, like a phone's light.
constexpr const char* RING_FILL = "#C0392B";
constexpr int RING_PULSE_MS = 500;

// Forwards the host window's events to the mixin; a child of the host.
class HostWatcher : public QObject {
 public:
  HostWatcher(QWidget* host, std::function<void(QEvent*)> on_event)
      : QObject(host), on_event_(std::move(on_event)) {}

 protected:
  // Only observes: the result is false in every case, so the host still handles the event itself.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() &&
        (event->type() == QEvent::Hide || event->type() == QEvent::WindowStateChange)) {
      ui_thread::guard([&] { on_event_(event); });
    }
    return false;
  }

 private:
  std::function<void(QEvent*)> on_event_;
};

// One tray icon serves two purposes: short notifications and a standing icon while the window is
// docked. It is created on first need as a child of the owner widget and held in a QPointer,
// because either the owner or this destructor may delete it first.
class TrayNotifier : public DesktopNotifier {
 public:
  TrayNotifier(QWidget* owner, const QString& icon_text, const QString& accent)
      : owner_(owner), icon_text_(icon_text), accent_(accent) {}
  ~TrayNotifier() override {
    if (tray_) delete tray_.data();
  }

  void notify(const QString& title, const QString& text, std::function<void()> on_click) override {
    if (!QSystemTrayIcon::isSystemTrayAvailable() || owner_.isNull()) return;
    on_click_ = std::move(on_click);
    // One render step may bring several replies (a reload brings them all); show only the latest
    // once the step is over instead of a burst of balloons.
    pending_title_ = title;
    pending_text_ = text;
    // The first call of a burst posts the job and later ones only overwrite the stored title, text
    // and action. Three calls in a row thus give one balloon, with the third text.
    if (show_pending_) return;
    show_pending_ = true;
    ui_thread::run_on_ui(owner_.data(), 0, [this, alive = std::weak_ptr<bool>(alive_)] {
      // The job may run after this notifier is gone, so the token is tested before any member is
      // touched. It is captured weakly, since a strong copy would keep it from ever expiring.
      if (alive.expired()) return;
      show_pending_ = false;
      show_latest();
    });
  }

  void clear() override {
    // A standing icon survives this call; only keep_icon(false, ...) takes it down.
    if (tray_ && !standing_) tray_->hide();
  }

  void keep_icon(bool shown, std::function<void()> on_click) override {
    standing_ = shown;
    if (!shown) {
      standing_click_ = nullptr;
      if (tray_) tray_->hide();
      return;
    }
    standing_click_ = std::move(on_click);
    // Made even where no tray shows it (the icon is then simply not seen): it costs nothing, and
    // appears once a tray is there.
    if (ensure_tray()) tray_->show();
  }

 private:
  bool ensure_tray() {
    if (owner_.isNull()) return false;
    if (!tray_) {
      tray_ = new QSystemTrayIcon(make_icon(), owner_.data());
      tray_->setToolTip(QStringLiteral("Velto Support"));
      QObject::connect(tray_.data(), &QSystemTrayIcon::messageClicked, tray_.data(),
                       ui_thread::guarded([this] { clicked(); }));
      QObject::connect(tray_.data(), &QSystemTrayIcon::activated, tray_.data(),
                       ui_thread::guarded([this](QSystemTrayIcon::ActivationReason reason) {
                         // Other activation reasons, such as a middle click or a context-menu
                         // request, do nothing.
                         if (reason == QSystemTrayIcon::Trigger ||
                             reason == QSystemTrayIcon::DoubleClick)
                           clicked();
                       }));
    }
    return true;
  }

  void show_latest() {
    if (!ensure_tray()) return;
    tray_->show();
    // The 8000 is in milliseconds and only a hint; the system may show the balloon for a different
    // time.
    tray_->showMessage(pending_title_, pending_text_, QSystemTrayIcon::Information, 8000);
  }

  // The notification's own action while one is up, else the standing icon's.
  void clicked() {
    // Works on a copy, because the action may come back into this object: restoring the window
    // calls keep_icon(false, ...), which empties standing_click_ while the action is still
    // running.
    auto fn = on_click_ ? on_click_ : standing_click_;
    // A notification's action runs once; the next click falls back to the standing one.
    on_click_ = nullptr;
    clear();
    if (fn) fn();
  }

  // Draws the icon in code: a filled circle in the accent colour with the icon text in white at
  // its centre.
  QIcon make_icon() const {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(accent_));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(0, 0, 32, 32);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(13);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, icon_text_);
    return QIcon(pixmap);
  }

  QPointer<QWidget> owner_;
  QString icon_text_;
  QString accent_;
  QPointer<QSystemTrayIcon> tray_;
  std::function<void()> on_click_;
  QString pending_title_;
  QString pending_text_;
  // True from the first notify() of a burst until its posted job runs.
  bool show_pending_ = false;
  bool standing_ = false;
  std::function<void()> standing_click_;
  // This is the only strong reference, so weak copies expire together with the notifier.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

QString first_line(const QString& text) {
  QString line = text.section(QLatin1Char('\n'), 0, 0).trimmed();
  constexpr int MAX_CHARS = 120;
  // A line of exactly 120 characters is kept; one of 121 is cut to 119 plus the ellipsis, so the
  // result never exceeds 120.
  if (line.size() > MAX_CHARS) line = line.left(MAX_CHARS - 1) + QStringLiteral("…");
  return line;
}

}  // namespace

// master is also the QWidget parent, so the dock is destroyed with it at the latest. The dock
// starts hidden, with the ring timer stopped.
FloatingChatDock::FloatingChatDock(QWidget* master, std::function<void()> on_restore,
                                   const QString& accent, const QString& icon_text,
                                   const QString& title)
    // An ordinary window rather than a tool window: window switchers (Alt+Tab) and the Windows
    // taskbar leave tool windows out, and the dock must be reachable from the keyboard while the
    // main window is hidden.
    : QWidget(master, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      _master(master),
      _on_restore(std::move(on_restore)),
      _accent(accent),
      _icon_text(icon_text) {
  setObjectName(QStringLiteral("floating_chat_dock"));
  setWindowTitle(title);
  // The dock appears without taking the keyboard focus from the window in use.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_StyledBackground);
  setFixedSize(WINDOW_SIZE, WINDOW_SIZE);
  setStyleSheet(QStringLiteral("#floating_chat_dock { background: %1; }").arg(DOCK_BG));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(1, 1, 1, 1);
  outer->setSpacing(0);

  _shell = new QFrame(this);
  _shell->setObjectName(QStringLiteral("dock_shell"));
  _shell->setFixedSize(SHELL_SIZE, SHELL_SIZE);
  _shell->setStyleSheet(
      QStringLiteral("#dock_shell { background: %1; border-radius: 999px; }").arg(DOCK_BG));
  outer->addWidget(_shell, 0, Qt::AlignTop | Qt::AlignHCenter);
  outer->addStretch(1);

  auto* inner = new QHBoxLayout(_shell);
  inner->setContentsMargins(0, 0, 0, 0);
  _hit = new QPushButton(icon_text, _shell);
  _hit->setObjectName(QStringLiteral("dock_button"));
  _hit->setFixedSize(SIZE, SIZE);
  // The dock takes focus when the window manager activates it (Alt+Tab): Enter or Space restores.
  // Mouse presses never reach clicked (the pointer handlers take them), so this is the keys' path.
  _hit->setFocusPolicy(Qt::StrongFocus);
  _hit->setToolTip(UiText::tr("Restore %1").arg(title));
  QObject::connect(_hit, &QPushButton::clicked, this, ui_thread::guarded([this](bool) { _restore(); }));
  _hit->setCursor(Qt::PointingHandCursor);
  _style_button(_accent);
  inner->addWidget(_hit, 0, Qt::AlignCenter);

  _badge = new QFrame(this);
  _badge->setObjectName(QStringLiteral("dock_badge"));
  _badge->setFixedSize(BADGE_SIZE, BADGE_SIZE);
  _badge->setStyleSheet(QStringLiteral("#dock_badge { background: %1; border-radius: %2px; }")
                            .arg(BADGE_BG)
                            .arg(BADGE_SIZE / 2));
  auto* badge_layout = new QHBoxLayout(_badge);
  badge_layout->setContentsMargins(0, 0, 0, 0);
  _badge_label = new QLabel(QString(), _badge);
  _badge_label->setAlignment(Qt::AlignCenter);
  _badge_label->setStyleSheet(
      QStringLiteral("color: #FFFFFF; font-size: 11px; font-weight: bold; background: transparent;"));
  badge_layout->addWidget(_badge_label);
  // The badge belongs to no layout: it is placed by hand so that it can overlap the button's top
  // right corner.
  _badge->move(SIZE - 6, 0);
  _badge->hide();

  // The shell and the button share the dock's pointer handlers; the filter consumes the events
  // so that each one is handled exactly once.
  _shell->installEventFilter(this);
  _hit->installEventFilter(this);

  _ring_timer = new QTimer(this);
  _ring_timer->setInterval(RING_PULSE_MS);
  QObject::connect(_ring_timer, &QTimer::timeout, this, ui_thread::guarded([this] { _pulse(); }));

  // Has to come after _hit is created, because it names the button as well as the dock.
  _update_accessible_name();
  QWidget::hide();
}

// Replaces the button's whole style sheet, so the hover and focus rules are written again with
// each fill colour.
void FloatingChatDock::_style_button(const QString& fill) {
  // Qt draws a rounded rectangle with a radius clamped to half the side, i.e. a circle.
  _hit->setStyleSheet(QStringLiteral("#dock_button { background: %1; color: #FFFFFF; font-size: "
                                     "26px; border: none; border-radius: %3px; }"
                                     "#dock_button:hover { background: %2; }"
                                     "#dock_button:focus { border: 3px solid #FFFFFF; }")
                          .arg(fill, DOCK_HOVER)
                          .arg(SIZE / 2));
}

void FloatingChatDock::show_ringing(const QString& caller) {
  // _ring_caller doubles as the ringing flag. An unnamed caller needs a substitute name, or
  // stop_ringing would return at once and leave the timer running.
  _ring_caller = caller.isEmpty() ? UiText::tr("Support Executive") : caller;
  _hit->setText(QStringLiteral("📞"));
  _hit->setToolTip(UiText::tr("%1 is calling — press to answer").arg(_ring_caller));
  // Starting from false makes the _pulse() below flip to red at once instead of after the first
  // 500 ms.
  _ring_phase = false;
  _pulse();
  _ring_timer->start();
  _update_accessible_name();
}

void FloatingChatDock::stop_ringing() {
  if (_ring_caller.isEmpty()) return;
  // Cleared before the name update at the end, which would otherwise still announce the call.
  _ring_caller.clear();
  _ring_timer->stop();
  _hit->setText(_icon_text);
  _hit->setToolTip(UiText::tr("Restore %1").arg(windowTitle()));
  // The pulse may have stopped on red, so the accent is put back explicitly.
  _style_button(_accent);
  _update_accessible_name();
}

void FloatingChatDock::_pulse() {
  _ring_phase = !_ring_phase;
  _style_button(_ring_phase ? QString::fromLatin1(RING_FILL) : _accent);
}

void FloatingChatDock::_update_accessible_name() {
  // The name is built in layers: with 3 unread messages and a call it reads "Incoming call from
  // {caller} — {title} — 3 unread". tr() fills %n from the count and leaves %1 to arg().
  QString name = _unread > 0 ? UiText::tr("%1 — %n unread", nullptr, _unread).arg(windowTitle())
                             : windowTitle();
  // Both values go in with one arg() call, so a caller name that contains "%2" is not taken for a
  // placeholder.
  if (!_ring_caller.isEmpty()) name = UiText::tr("Incoming call from %1 — %2").arg(_ring_caller, name);
  setAccessibleName(name);
  _hit->setAccessibleName(name);
  ui_text::set_accessible_description(_hit, QT_TRANSLATE_NOOP("UiText", "Press Enter or Space to restore the window"));
}

FloatingChatDock::~FloatingChatDock() { ui_thread::cancel_ui_job(_restore_pending); }

// QWidget::show is not virtual, so a call through a QWidget pointer would skip the placement and
// the transient-parent step below. Each call also puts the dock back in its corner, wherever it
// was dragged before.
void FloatingChatDock::show() {
  QScreen* screen = nullptr;
  if (_master) screen = _master->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    const QRect geo = screen->geometry();
    // Adding geo.x() and geo.y() keeps the dock on the host's screen when that is not the one at
    // the origin. The window is SIZE + 10 wide, so it ends 18 pixels from the right edge and 86
    // above the bottom.
    move(geo.x() + geo.width() - SIZE - 28, geo.y() + geo.height() - SIZE - 96);
  }
  resize(WINDOW_SIZE, WINDOW_SIZE);
  // Not transient for the hidden main window: switchers skip the transients of other windows,
  // and Windows keeps owned windows off the taskbar and out of Alt+Tab.
  if (!windowHandle()) create();
  if (QWindow* handle = windowHandle()) handle->setTransientParent(nullptr);
  QWidget::show();
  raise();
}

void FloatingChatDock::hide() { QWidget::hide(); }

void FloatingChatDock::bump_unread(int count) {
  _unread += count;
  if (_unread <= 0) {
    _badge->hide();
    return;
  }
  // 99 is shown as is and 100 becomes "99+", which keeps the text short enough for the badge. The
  // counter goes on, and the accessible name gives the exact number.
  _badge_label->setText(_unread > 99 ? QStringLiteral("99+") : QString::number(_unread));
  _badge->move(SIZE - 6, 0);
  _badge->show();
  _badge->raise();
  _update_accessible_name();
  // Dims the dock for 120 ms as a short flash. The posted job holds a QPointer, as the dock may be
  // deleted before it runs.
  setWindowOpacity(0.88);
  ui_thread::run_on_ui(this, FLASH_MS, [self = QPointer<FloatingChatDock>(this)] {
    if (self) self->setWindowOpacity(1.0);
  });
}

void FloatingChatDock::clear_unread() {
  _unread = 0;
  _badge_label->setText(QString());
  _badge->hide();
  _update_accessible_name();
}

QString FloatingChatDock::badge_text() const { return _badge_label->text(); }

// isVisible() would be false whenever the dock itself is hidden; isHidden() tells whether the
// badge was switched on, whatever its parent's state.
bool FloatingChatDock::badge_visible() const { return !_badge->isHidden(); }

void FloatingChatDock::_press(QMouseEvent* event) {
  // Global coordinates are needed because the dock moves under the pointer during a drag, which
  // would shift local ones.
  const QPoint pos = event->globalPosition().toPoint();
  _press_root_x = pos.x();
  _press_root_y = pos.y();
  _dragging = false;
  // A new press within the 220 ms after a click calls off that click's restore, so the dock can be
  // dragged straight after it.
  if (_restore_pending) {
    ui_thread::cancel_ui_job(_restore_pending);
    _restore_pending.reset();
  }
}

void FloatingChatDock::_drag(QMouseEvent* event) {
  const QPoint pos = event->globalPosition().toPoint();
  const int dx = pos.x() - _press_root_x;
  const int dy = pos.y() - _press_root_y;
  // The limit applies to each axis on its own: from a press at x = 100, moving to 106 is still a
  // click, while 107 starts a drag and moves the dock by 7. Once set, _dragging lets steps of any
  // size through.
  if (std::abs(dx) > DRAG_THRESHOLD || std::abs(dy) > DRAG_THRESHOLD) _dragging = true;
  if (!_dragging) return;
  move(x() + dx, y() + dy);
  // The next step is measured from here. If the press point were kept, distance already covered
  // would be added again on each move.
  _press_root_x = pos.x();
  _press_root_y = pos.y();
}

void FloatingChatDock::_release(QMouseEvent*) {
  // The end of a drag must not count as a click, so nothing is scheduled.
  if (_dragging) {
    _dragging = false;
    return;
  }
  ui_thread::cancel_ui_job(_restore_pending);
  QPointer<FloatingChatDock> self(this);
  // A single click waits 220 ms so that a double click can cancel this job in _on_double and
  // restore at once.
  _restore_pending = ui_thread::run_on_ui(this, CLICK_RESTORE_DELAY_MS, [self] {
    if (!self) return;
    self->_restore_pending.reset();
    self->_restore();
  });
}

void FloatingChatDock::_on_double(QMouseEvent*) {
  if (_restore_pending) {
    ui_thread::cancel_ui_job(_restore_pending);
    _restore_pending.reset();
  }
  _restore();
}

// Common end of a click, a double click and the keyboard. Any waiting click job is cancelled first
// so that it cannot restore a second time.
void FloatingChatDock::_restore() {
  if (_restore_pending) {
    ui_thread::cancel_ui_job(_restore_pending);
    _restore_pending.reset();
  }
  clear_unread();
  hide();
  // The job gets its own copy of the callback and does not capture this, so running it needs no
  // access to the dock.
  auto on_restore = _on_restore;
  QObject* owner = _master.data();
  ui_thread::run_on_ui(owner, RESTORE_DELAY_MS, [on_restore] {
    if (on_restore) on_restore();
  });
}

// Returns true when the event was consumed. Buttons other than the left give false and go on to
// Qt's default handling.
bool FloatingChatDock::_dispatch_pointer(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) return false;
      ui_thread::guard([&] { _press(e); });
      return true;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      // A move event reports no button of its own, so the set of held buttons is tested here
      // instead of button().
      if (!(e->buttons() & Qt::LeftButton)) return false;
      ui_thread::guard([&] { _drag(e); });
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) return false;
      ui_thread::guard([&] { _release(e); });
      return true;
    }
    case QEvent::MouseButtonDblClick: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) return false;
      ui_thread::guard([&] { _on_double(e); });
      return true;
    }
    default:
      return false;
  }
}

bool FloatingChatDock::eventFilter(QObject* watched, QEvent* event) {
  // Space clicks the button by itself; Enter does so only in dialogs, so it is taken here.
  if (watched == _hit && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      ui_thread::guard([this] { _restore(); });
      return true;
    }
  }
  if ((watched == _shell || watched == _hit) && _dispatch_pointer(event)) return true;
  return QWidget::eventFilter(watched, event);
}

// These overrides serve the rim of the window outside the shell; what the filter consumed on the
// shell or the button does not arrive here.
void FloatingChatDock::mousePressEvent(QMouseEvent* event) {
  if (!_dispatch_pointer(event)) QWidget::mousePressEvent(event);
}
void FloatingChatDock::mouseMoveEvent(QMouseEvent* event) {
  if (!_dispatch_pointer(event)) QWidget::mouseMoveEvent(event);
}
void FloatingChatDock::mouseReleaseEvent(QMouseEvent* event) {
  if (!_dispatch_pointer(event)) QWidget::mouseReleaseEvent(event);
}
void FloatingChatDock::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!_dispatch_pointer(event)) QWidget::mouseDoubleClickEvent(event);
}

std::shared_ptr<DesktopNotifier> make_tray_notifier(QWidget* owner, const QString& icon_text,
                                                    const QString& accent) {
  return std::make_shared<TrayNotifier>(owner, icon_text, accent);
}

MinimizeDockMixin::~MinimizeDockMixin() {
  // The host's QWidget part outlives this base; take the dock and the watcher down first so that
  // nothing calls back into a half-destroyed mixin.
  delete _dock_watcher.data();
  delete _dock.data();
  _dock_notifier.reset();
}

// May be called again: the old watcher and dock are deleted first, so the host never has two
// filters docking it. Deleting the watcher also removes it from the host's filters.
void MinimizeDockMixin::_init_minimize_dock(QWidget* window, const QString& accent,
                                            const QString& icon_text, const QString& title) {
  _is_docked = false;
  _dock_host = window;
  delete _dock_watcher.data();
  delete _dock.data();
  _dock = new FloatingChatDock(
      window, [this] { _restore_from_dock(); }, accent, icon_text, title);
  // Without a window there is a dock but no watcher or notifier, which is why the other methods
  // test these pointers before use.
  if (!window) return;
  auto* watcher = new HostWatcher(window, [this](QEvent* event) { _on_window_unmap(event); });
  window->installEventFilter(watcher);
  _dock_watcher = watcher;
  _dock_notifier = make_tray_notifier(window, icon_text, accent);
}

void MinimizeDockMixin::_on_window_unmap(QEvent*) {
  if (_is_docked || _dock_host.isNull()) return;
  // The watcher also reports a plain hide(), which must not dock the window; only the minimised
  // state goes further.
  if (!(_dock_host->windowState() & Qt::WindowMinimized)) return;
  // One minimise can bring both a state change and a hide, and so two jobs; the second finds
  // _is_docked set and returns.
  ui_thread::run_on_ui(_dock_host.data(), DOCK_AFTER_MINIMISE_MS, [this] { _minimize_to_dock(); });
}

void MinimizeDockMixin::_minimize_to_dock() {
  if (_is_docked) return;
  // Set before hide(), whose Hide event comes back through the watcher to _on_window_unmap while
  // the host is still minimised. The flag makes it return there instead of posting another
  // docking.
  _is_docked = true;
  if (_dock_host) {
    _dock_host->hide();
#ifdef Q_OS_WIN
    // Windows hides the windows a minimised window owns, and the dock is one of them: leave the
    // hidden host un-minimised so that the dock can be shown. Not on X11: there leaving the
    // minimised state maps the window again, and the hidden host would stay on screen unpainted.
    _dock_host->setWindowState(_dock_host->windowState() & ~Qt::WindowMinimized);
#endif
  }
  if (_dock) _dock->show();
  if (_dock_notifier) _dock_notifier->keep_icon(true, [this] {
    if (_is_docked) _restore_from_dock();
  });
  if (_dock_changed) _dock_changed(true);
}

// Does not ask whether the window is docked: a call at any time shows and activates the host and
// reports false to _dock_changed.
void MinimizeDockMixin::_restore_from_dock() {
  _is_docked = false;
  if (_dock) _dock->clear_unread();
  if (_dock_notifier) _dock_notifier->clear();
  if (QWidget* host = _dock_host.data()) {
    host->show();
    // Delivers the host's waiting layout requests now, so that its layout is settled before it is
    // raised.
    QCoreApplication::sendPostedEvents(host, QEvent::LayoutRequest);
    // Only the minimised bit is removed, so a window that was maximised comes back maximised.
    host->setWindowState((host->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    host->raise();
    host->activateWindow();
    host->setFocus(Qt::ActiveWindowFocusReason);
  }
  if (_dock) _dock->hide();
  // The clear() above left the icon in place because it was still a standing one; this call hides
  // it and drops its action.
  if (_dock_notifier) _dock_notifier->keep_icon(false, {});
  if (_dock_changed) _dock_changed(false);
}

void MinimizeDockMixin::_dock_notify(int count, const QString& sender, const QString& text) {
  if (!_is_docked || !_dock) return;
  _dock->bump_unread(count);
  // With neither sender nor text the badge still counts up, but no balloon is shown.
  if (!_dock_notifier || (sender.isEmpty() && text.isEmpty())) return;
  const QString title = sender.isEmpty() ? _dock->windowTitle() : sender;
  QPointer<QWidget> host = _dock_host;
  _dock_notifier->notify(title, first_line(text), [this, host] {
    // The host is tested first: this mixin is part of it, so _is_docked may only be read while the
    // host exists. A click that arrives after the window was restored does nothing.
    if (host && _is_docked) _restore_from_dock();
  });
}

QPushButton* MinimizeDockMixin::_header_minimize_button(QWidget* group, const QString& hover) {
  auto* button = new QPushButton(QStringLiteral("—"), group);
  button->setObjectName(QStringLiteral("header_minimize_button"));
  button->setFixedSize(28, 28);
  button->setCursor(Qt::PointingHandCursor);
  ui_text::set_tooltip(button, QT_TRANSLATE_NOOP("UiText", "Minimise to floating button"));
  ui_text::set_accessible_name(button, QT_TRANSLATE_NOOP("UiText", "Minimise to floating button"));
  button->setStyleSheet(QStringLiteral("#header_minimize_button { background: transparent; border: "
                                       "none; color: #FFFFFF; font-size: 16px; border-radius: 6px; }"
                                       "#header_minimize_button:hover { background: %1; }")
                            .arg(hover));
  // With the button as context, the connection ends when the button is destroyed, which its parent
  // group sees to.
  QObject::connect(button, &QPushButton::clicked, button,
                   ui_thread::guarded([this](bool) { _minimize_to_dock(); }));
  return button;
}
