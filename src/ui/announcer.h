#pragma once
// Speaks short status texts to assistive technology: a new reply, a call's status, a sign-in error.
// Screen readers follow focus; a text that changes elsewhere on screen is announced only when an
// accessible object reports the change, so the announcer keeps one small live status object in
// the window and reports a name change on it for each announcement.
#include <QObject>
#include <QString>

class QLabel;
class QWidget;

class Announcer : public QObject {
  Q_OBJECT

 public:
  // The live object is a child of host (1 × 1 px, drawn transparent, never hidden: a hidden
  // widget leaves the accessibility tree).
  explicit Announcer(QWidget* host);

  void announce(const QString& text);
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
// status line that is itself on screen, such as the call window's).
void announce_on(QWidget* widget, const QString& text);
}  // namespace announcer
