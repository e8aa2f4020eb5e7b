#pragma once
// Speaks short status texts to assistive technology: a new reply, a call's status, a sign-in error.
// Screen readers follow focus; a text that changes elsewhere on screen is announced only when an
// accessible object reports the change, so the announcer keeps one small live status object in
// the window and reports a name change on it for each announcement.
#include <QObject>
#include <QString>

class Announcer;
class QLabel;
class QWidget;

class Announcer : public QObject {
  Q_OBJECT

 public:
  // The live object is a child of host (1 × 1 px, drawn transparent, never hidden: a hidden
  // widget leaves the accessibility tree).
  explicit Announcer(QWidget* host);

  void announce(const QString& text);
  // Records a text that another object has just reported itself (set_status_text), without a
  // second report.
  void note(const QString& text);
  QString last_announcement() const { return _last; }
  QLabel* live_object() const { return _live; }

 signals:
  void announced(const QString& text);

 private:
  QLabel* _live = nullptr;
  QString _last;
};

namespace announcer {
// Reports widget's accessible name as text and tells assistive technology that it changed (a
// status line that is itself on screen, such as the call window's): one event, also when the text
// is the same as last time (two failures with the same message are still news).
void announce_on(QWidget* widget, const QString& text);
// Sets a status line's text and announces it once through announcer (the line's own change is not
// reported as well, so a screen reader does not read it twice). Without an announcer the line
// reports its own change.
void set_status_text(QLabel* line, const QString& text, Announcer* announcer);
// What a message reads as on screen: Markdown as drawn (no ** or list markup), trimmed.
QString spoken_text(const QString& body, bool markdown);
}  // namespace announcer
