#include "ui/announcer.h"
#include "ui/ui_text.h"

#include <QAccessible>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QLabel>
#include <QWidget>

namespace announcer {

void announce_on(QWidget* widget, const QString& text) {
  if (!widget) return;
  // setAccessibleName reports a change of name itself; the same text again is reported here.
  if (widget->accessibleName() != text) {
    widget->setAccessibleName(text);
    return;
  }
  QAccessibleEvent event(widget, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

void set_status_text(QLabel* line, const QString& text, Announcer* announcer) {
  if (!line) return;
  // The line is its own live object: its name changes (one event), and a label with a name of its
  // own does not report its text changing as well.
  announce_on(line, text);
  line->setText(text);
  if (announcer) announcer->note(text);
}

QString spoken_text(const QString& body, bool markdown) {
  if (!markdown) return body.trimmed();
  QTextDocument doc;
  doc.setMarkdown(body);
  // Block by block, so that numbered steps keep their numbers ("1. Open Taxes").
  QStringList lines;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    QString line = b.text();
    if (QTextList* list = b.textList()) {
      const QString marker = list->itemText(b);
      if (!marker.isEmpty() && marker.at(0).isLetterOrNumber()) line = marker + QLatin1Char(' ') + line;
    }
    lines << line;
  }
  return lines.join(QLatin1Char('\n')).trimmed();
}

}  // namespace announcer

Announcer::Announcer(QWidget* host) : QObject(host) {
  _live = new QLabel(host);
  _live->setObjectName(QStringLiteral("announcer"));
  ui_text::set_accessible_description(_live, QT_TRANSLATE_NOOP("UiText", "Status announcements"));
  _live->setAttribute(Qt::WA_TransparentForMouseEvents);
  _live->setStyleSheet(QStringLiteral("background: transparent; color: transparent;"));
  _live->setFocusPolicy(Qt::NoFocus);
  _live->setGeometry(0, 0, 1, 1);
  _live->show();
}

void Announcer::note(const QString& text) {
  _last = text.trimmed();
  emit announced(_last);
}

void Announcer::announce(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return;
  _last = t;
  announcer::announce_on(_live, t);
  emit announced(t);
}
