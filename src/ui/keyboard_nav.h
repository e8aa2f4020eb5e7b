#pragma once
// Keyboard use of the main window and the windows it owns (dock, call window): Enter presses a
// focused button, the shortcuts (Ctrl+L, Ctrl+M, Ctrl++ / Ctrl+− / Ctrl+0), moving through the
// conversation's messages and their links, and where focus goes after a sign-in, a send or a
// dialog.
#include <QObject>
#include <QPointer>
#include <QWidget>


class CustomerChatApp;
class QLabel;

namespace accessibility {
class FocusRing;
}

class KeyboardNav : public QObject {
  Q_OBJECT

 public:
  static constexpr int SCALE_MIN = 80;
  static constexpr int SCALE_MAX = 200;
  static constexpr int SCALE_STEP = 10;

  // Installs itself on the application (it sees every key of app's windows) and wires the
  // shortcuts; owned by app.
  explicit KeyboardNav(CustomerChatApp* app);
  ~KeyboardNav() override;

  // The chat text size in percent (100: as designed), remembered in the preferences.
  int text_scale() const { return _scale; }
  void set_text_scale(int percent);

  accessibility::FocusRing* focus_ring() const { return _ring; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool owns(const QWidget* w) const;
  bool on_key(QWidget* target, QKeyEvent* event);
  // The conversation's message frames in order.
  QList<QWidget*> bubbles() const;
  void focus_bubble(int index);
  void adopt_chat_widget(QWidget* w);
  // Moves a focused message's link mark by step; false (and no mark) past either end.
  bool step_link(QWidget* bubble, int step);
  void order_picker();
  void focus_entry();
  void restore_focus();
  // Tab and Shift+Tab on the chat screen, in screen order (a ringing call's buttons first).
  bool tab_move(QWidget* from, bool forward);
  // The control that hides (or holds focus as it hides) hands the keys to the message entry
  // rather than to whichever control Qt's chain names next (the header's menu).
  void keep_focus_through_hide(QWidget* hiding);

  CustomerChatApp* _app;
  accessibility::FocusRing* _ring = nullptr;
  int _scale = 100;
  // The last control of the main window that had focus, for after a dialog.
  QPointer<QWidget> _last_focus;
};
