#pragma once
// What a screen reader is told about the windows: names and descriptions of the controls and
// regions, the name each chat bubble is read out with, the contrast rule the theme is held to,
// and the focus ring that shows where the keyboard is.
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

class CustomerChatApp;
class InAppCallWindow;

namespace accessibility {

// The interfaces the client gives assistive technology in place of Qt's own (chat bubbles, scroll
// areas, buttons that open a menu). name_main_window installs them; idempotent.
void install_interfaces();
// Names and descriptions for the main window's controls and regions.
void name_main_window(CustomerChatApp* app);
// Names for the call window's status line and button.
void name_call_window(InAppCallWindow* window);

// The name a message bubble is read out with: "Oria, 9:05 am: text" / "You, 9:06 am: text".
// An empty sender or time is left out.
QString bubble_name(const QString& sender, const QString& time, const QString& text);
// The name of a bubble or pill frame of the chat list from what it shows (sender, text, time);
// outgoing bubbles are the customer's ("You"), incoming ones without a sender are support's.
// Empty for a widget that is no bubble.
QString bubble_label(const QWidget* bubble);

// A control whose caption has no letter or digit ("—", "☰") is named from its tooltip, so no
// button is read out as a symbol. Text controls keep the caption Qt reads for them.
void name_if_symbolic(QWidget* control);

// The target of a label that stands as a link the keys can reach and open (focus by Tab, links by
// keyboard), its first link; empty for any other widget. Such a label is read as a link.
QString link_of(const QWidget* w);

// WCAG contrast ratio of two opaque colours (1 … 21).
double contrast_ratio(const QColor& a, const QColor& b);
// The colour a widget's text is drawn on: the nearest background filled by the widget itself or
// an ancestor.
QColor background_of(const QWidget* w);

// A ring drawn around whichever control of a window has keyboard focus: 2 px in the light accent
// colour, 2 px outside the control so that it shows on accent-coloured buttons too. Where it would
// not stand out from the background at 3:1 (the accent header) it is drawn white.
class FocusRing : public QWidget {
 public:
  explicit FocusRing(QWidget* window);
  // The control the ring is around now, or null while it is hidden.
  QWidget* target() const { return _target.data(); }
  QColor colour() const { return _colour; }
  static constexpr int WIDTH = 2;
  static constexpr int GAP = 2;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow(QWidget* now);
  void watch(QWidget* w);
  void unwatch();
  void place();

  QPointer<QWidget> _target;
  // The target's ancestors up to the window: any of them moving, resizing or re-laying out
  // (the composer growing, the header re-laid out, a list scrolled) moves the target with it.
  QList<QPointer<QWidget>> _watched;
  bool _place_posted = false;
  QColor _colour;
};

}  // namespace accessibility
