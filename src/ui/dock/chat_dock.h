#pragma once
// The floating dock: a small round always-on-top button that stands in for the minimised main
// window, counts the replies that arrive meanwhile, and brings the window back when clicked.
#include <functional>
#include <memory>
#include <string>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "threads/ui_thread.h"

class QFrame;
class QLabel;
class QMouseEvent;
class QPushButton;
class QTimer;

// Default colour of the dock's button (the chat's attachment accent).
inline constexpr const char* DOCK_DEFAULT_ACCENT = "#0E7A6D";

class FloatingChatDock : public QWidget {
  Q_OBJECT

 public:
  static constexpr int SIZE = 62;        // diameter of the round button
  static constexpr int BADGE_SIZE = 22;  // diameter of the unread badge

  // Builds the dock hidden, as a top-level window owned by master (destroyed with it).
  FloatingChatDock(QWidget* master, std::function<void()> on_restore,
                   const QString& accent = DOCK_DEFAULT_ACCENT,
                   const QString& icon_text = QStringLiteral("💬"),
                   const QString& title = QStringLiteral("Velto Support"));
  ~FloatingChatDock() override;

  // Places the dock in the lower right corner of the screen and shows it on top.
  void show();
  void hide();
  void bump_unread(int count = 1);
  void clear_unread();
  // An in-app call rings while the window is away: the button pulses with a phone and names the
  // caller (tooltip and accessible name) until stop_ringing.
  void show_ringing(const QString& caller);
  void stop_ringing();
  bool ringing() const { return !_ring_caller.isEmpty(); }

  int unread() const { return _unread; }
  // The badge's text ("" while hidden is possible); for the window and tests.
  QString badge_text() const;
  bool badge_visible() const;
  bool restore_pending() const { return _restore_pending != nullptr; }

  void _press(QMouseEvent* event);
  void _drag(QMouseEvent* event);
  void _release(QMouseEvent* event);
  void _on_double(QMouseEvent* event);
  void _restore();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool _dispatch_pointer(QEvent* event);
  // "Velto Support — 3 unread": what a screen reader says of the dock.
  void _update_accessible_name();
  void _style_button(const QString& fill);
  void _pulse();

  QPointer<QWidget> _master;
  std::function<void()> _on_restore;
  int _unread = 0;
  int _press_root_x = 0;
  int _press_root_y = 0;
  bool _dragging = false;
  ui_thread::UiJobHandle _restore_pending;
  QFrame* _shell = nullptr;
  QPushButton* _hit = nullptr;
  QFrame* _badge = nullptr;
  QLabel* _badge_label = nullptr;
  QString _accent;
  QString _icon_text;
  QString _ring_caller;
  QTimer* _ring_timer = nullptr;
  bool _ring_phase = false;
};

// Shows a desktop notification; clicking it calls on_click. The default one uses the system tray
// where the platform has one and does nothing elsewhere. Tests install a recording one.
class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  virtual void notify(const QString& title, const QString& text, std::function<void()> on_click) = 0;
  // Takes down what notify left on screen (the window is back).
  virtual void clear() {}
  // While shown, an icon stays in the system tray and a click on it calls on_click (the way back
  // while the window is docked). Hiding it also takes down what notify left.
  virtual void keep_icon(bool shown, std::function<void()> on_click) {
    (void)shown;
    (void)on_click;
  }
};

// Tray-based notifier; its tray icon is a child of owner.
std::shared_ptr<DesktopNotifier> make_tray_notifier(QWidget* owner, const QString& icon_text,
                                                    const QString& accent);

// Behaviour mixed into the main window (a QMainWindow subclass): swaps the window for the dock when
// it is minimised and back when the dock is clicked. Everything runs on the UI thread.
class MinimizeDockMixin {
 public:
  virtual ~MinimizeDockMixin();

 protected:
  MinimizeDockMixin() = default;
  MinimizeDockMixin(const MinimizeDockMixin&) = delete;
  MinimizeDockMixin& operator=(const MinimizeDockMixin&) = delete;

  // Creates the hidden dock (owned by window) and starts watching the window for minimising.
  void _init_minimize_dock(QWidget* window, const QString& accent = DOCK_DEFAULT_ACCENT,
                           const QString& icon_text = QStringLiteral("💬"),
                           const QString& title = QStringLiteral("Velto Support"));
  // Called when the window was unmapped or changed state; docks it 80 ms after a minimise.
  void _on_window_unmap(QEvent* event);
  void _minimize_to_dock();
  void _restore_from_dock();
  // Counts replies while docked. With a sender or text, also shows a desktop notification with the
  // sender and the text's first line; clicking it restores the window.
  void _dock_notify(int count = 1, const QString& sender = {}, const QString& text = {});
  // A new "—" button in group (not yet placed in a layout) that docks the window at once.
  QPushButton* _header_minimize_button(QWidget* group, const QString& hover);

  // Replaces the desktop notifier (tests); null turns notifications off.
  void _set_dock_notifier(std::shared_ptr<DesktopNotifier> notifier) {
    _dock_notifier = std::move(notifier);
  }

  QPointer<FloatingChatDock> _dock;  // owned by the window through Qt's parent chain
  bool _is_docked = false;
  // Told when the window goes to the dock (true) and comes back (false).
  std::function<void(bool docked)> _dock_changed;

 private:
  QPointer<QWidget> _dock_host;
  QPointer<QObject> _dock_watcher;
  std::shared_ptr<DesktopNotifier> _dock_notifier;
};
