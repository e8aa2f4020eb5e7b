#include "ui/ui_text.h"

#include <QAbstractButton>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QVariant>
#include <QWidget>

namespace ui_text {

namespace {

// The property names hold the English source; the translation is looked up again on every set.
constexpr const char* TEXT = "velto_tr_text";
constexpr const char* TOOLTIP = "velto_tr_tooltip";
constexpr const char* ACC_NAME = "velto_tr_accessible_name";
constexpr const char* ACC_DESC = "velto_tr_accessible_description";
constexpr const char* PLACEHOLDER = "velto_tr_placeholder";
constexpr const char* TITLE = "velto_tr_title";

QString tr(const QByteArray& source) { return QCoreApplication::translate(CONTEXT, source.constData()); }

void apply_text(QWidget* w, const QString& text) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
  else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
  else if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
}

void apply_placeholder(QWidget* w, const QString& text) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->setPlaceholderText(text);
  else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) p->setPlaceholderText(text);
}

// The text last set from each bound source, beside the source. A text set since by other code
// (a status that moved on) is left alone: only a text still showing its bound source is set again.
QByteArray shown_key(const char* role) { return QByteArray(role) + "_shown"; }

template <typename Get, typename Set>
void reapply(QObject* o, const char* role, Get get, Set set) {
  const QVariant source = o->property(role);
  if (!source.isValid()) return;
  const QByteArray key = shown_key(role);
  if (get() != o->property(key.constData()).toString()) return;
  const QString text = tr(source.toByteArray());
  o->setProperty(key.constData(), text);
  set(text);
}

QString text_of(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  return {};
}

QString placeholder_of(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->placeholderText();
  if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return p->placeholderText();
  return {};
}

void apply(QWidget* w) {
  reapply(w, TEXT, [w] { return text_of(w); }, [w](const QString& t) { apply_text(w, t); });
  reapply(w, TOOLTIP, [w] { return w->toolTip(); }, [w](const QString& t) { w->setToolTip(t); });
  reapply(w, ACC_NAME, [w] { return w->accessibleName(); }, [w](const QString& t) { w->setAccessibleName(t); });
  reapply(w, ACC_DESC, [w] { return w->accessibleDescription(); },
          [w](const QString& t) { w->setAccessibleDescription(t); });
  reapply(w, PLACEHOLDER, [w] { return placeholder_of(w); }, [w](const QString& t) { apply_placeholder(w, t); });
  reapply(w, TITLE, [w] { return w->windowTitle(); }, [w](const QString& t) { w->setWindowTitle(t); });
}

void apply(QAction* a) {
  reapply(a, TEXT, [a] { return a->text(); }, [a](const QString& t) { a->setText(t); });
  reapply(a, TOOLTIP, [a] { return a->toolTip(); }, [a](const QString& t) { a->setToolTip(t); });
}

// Binds source to o's role and sets its translation.
template <typename Set>
void bind(QObject* o, const char* role, const char* source, Set set) {
  const QString text = tr(source);
  o->setProperty(role, QByteArray(source));
  o->setProperty(shown_key(role).constData(), text);
  set(text);
}

}  // namespace

void set_text(QWidget* w, const char* source) {
  bind(w, TEXT, source, [w](const QString& t) { apply_text(w, t); });
}
void set_tooltip(QWidget* w, const char* source) {
  bind(w, TOOLTIP, source, [w](const QString& t) { w->setToolTip(t); });
}
void set_accessible_name(QWidget* w, const char* source) {
  bind(w, ACC_NAME, source, [w](const QString& t) { w->setAccessibleName(t); });
}
void set_accessible_description(QWidget* w, const char* source) {
  bind(w, ACC_DESC, source, [w](const QString& t) { w->setAccessibleDescription(t); });
}
void set_placeholder(QWidget* w, const char* source) {
  bind(w, PLACEHOLDER, source, [w](const QString& t) { apply_placeholder(w, t); });
}
void set_window_title(QWidget* w, const char* source) {
  bind(w, TITLE, source, [w](const QString& t) { w->setWindowTitle(t); });
}
void set_text(QAction* a, const char* source) {
  bind(a, TEXT, source, [a](const QString& t) { a->setText(t); });
}
void set_tooltip(QAction* a, const char* source) {
  bind(a, TOOLTIP, source, [a](const QString& t) { a->setToolTip(t); });
}

namespace {

struct Source {
  QByteArray text;
  QByteArray comment;
};

// Every text of the window's translation, by what it reads in either language. Read once from the
// translation source embedded beside the compiled one: a compiled translation cannot be listed.
const QHash<QString, Source>& sources() {
  static const QHash<QString, Source> map = [] {
    QHash<QString, Source> m;
    QFile file(QStringLiteral(":/i18n/velto_support_ar.ts"));
    if (!file.open(QIODevice::ReadOnly)) return m;
    QXmlStreamReader xml(&file);
    bool in_context = false;
    Source current;
    QString translation;
    while (!xml.atEnd()) {
      xml.readNext();
      if (xml.isStartElement()) {
        const auto name = xml.name();
        if (name == QLatin1String("name")) in_context = xml.readElementText() == QLatin1String(CONTEXT);
        else if (name == QLatin1String("message")) current = {}, translation.clear();
        else if (name == QLatin1String("source")) current.text = xml.readElementText().toUtf8();
        else if (name == QLatin1String("comment")) current.comment = xml.readElementText().toUtf8();
        else if (name == QLatin1String("translation")) translation = xml.readElementText();
      } else if (xml.isEndElement() && xml.name() == QLatin1String("message") && in_context) {
        // A plural's forms are not whole texts of their own.
        if (!current.text.contains("%n")) {
          m.insert(QString::fromUtf8(current.text), current);
          if (!translation.isEmpty()) m.insert(translation, current);
        }
      }
    }
    return m;
  }();
  return map;
}

// text in the current language when it is one of the translation's texts (in either language).
bool translate_known(const QString& text, QString* out) {
  if (text.isEmpty()) return false;
  const auto it = sources().constFind(text);
  if (it == sources().cend()) return false;
  *out = QCoreApplication::translate(CONTEXT, it->text.constData(),
                                     it->comment.isEmpty() ? nullptr : it->comment.constData());
  return *out != text;
}

template <typename Get, typename Set>
void relabel(Get get, Set set) {
  QString t;
  if (translate_known(get(), &t)) set(t);
}

// The texts made whole from the translation's sources, set again in the current language. A
// bound text (set_text and friends) is set by its binding; texts with figures in them are set
// again by their views.
void relabel(QWidget* w) {
  relabel([w] { return text_of(w); }, [w](const QString& t) { apply_text(w, t); });
  relabel([w] { return w->toolTip(); }, [w](const QString& t) { w->setToolTip(t); });
  relabel([w] { return w->accessibleName(); }, [w](const QString& t) { w->setAccessibleName(t); });
  relabel([w] { return w->accessibleDescription(); }, [w](const QString& t) { w->setAccessibleDescription(t); });
  relabel([w] { return placeholder_of(w); }, [w](const QString& t) { apply_placeholder(w, t); });
  if (w->isWindow()) relabel([w] { return w->windowTitle(); }, [w](const QString& t) { w->setWindowTitle(t); });
  if (auto* menu = qobject_cast<QMenu*>(w))
    relabel([menu] { return menu->title(); }, [menu](const QString& t) { menu->setTitle(t); });
}

void relabel(QAction* a) {
  relabel([a] { return a->text(); }, [a](const QString& t) { a->setText(t); });
  relabel([a] { return a->toolTip(); }, [a](const QString& t) { a->setToolTip(t); });
}

}  // namespace

bool is_source_text(const QString& text) {
  const auto it = sources().constFind(text);
  return it != sources().cend() && QString::fromUtf8(it->text) == text;
}

void retranslate(QWidget* w) {
  if (!w) return;
  QList<QWidget*> widgets = w->findChildren<QWidget*>();
  widgets.prepend(w);
  for (QWidget* child : widgets) {
    apply(child);
    relabel(child);
    for (QAction* a : child->actions()) apply(a), relabel(a);
  }
  for (QAction* a : w->findChildren<QAction*>()) apply(a), relabel(a);
}

}  // namespace ui_text
