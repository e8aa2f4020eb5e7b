#include "ui/announcer.h"

#include <QAccessible>
#include <QLabel>
#include <QWidget>

namespace announcer {

void announce_on(QWidget* widget, const QString& text) {
  if (!widget) return;
  widget->setAccessibleName(text);
  // setAccessibleName reports the change itself only when the name differs; the same text twice
  // in a row (two failures with the same message) is still news.
  QAccessibleEvent event(widget, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

}  // namespace announcer

Announcer::Announcer(QWidget* host) : QObject(host) {
  _live = new QLabel(host);
  _live->setObjectName(QStringLiteral("announcer"));
  _live->setAccessibleDescription(QStringLiteral("Status announcements"));
  _live->setAttribute(Qt::WA_TransparentForMouseEvents);
  _live->setStyleSheet(QStringLiteral("background: transparent; color: transparent;"));
  _live->setFocusPolicy(Qt::NoFocus);
  _live->setGeometry(0, 0, 1, 1);
  _live->show();
}

void Announcer::announce(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return;
  _last = t;
  announcer::announce_on(_live, t);
  emit announced(t);
}
