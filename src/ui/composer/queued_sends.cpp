/*
 * Keeps a column of bubbles, one per unsent message, with the widgets themselves as the only
 * record: each bubble carries its id as a property, and row() finds it among the direct children.
 * Marking or removing an unknown id therefore changes nothing. The buttons only emit the id; the
 * bubble stays as it is until set_sending(), remove() or clear() is called. The frame appears when
 * a bubble is added and hides again once none is left.
 */
#include "ui/composer/queued_sends.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "threads/ui_thread.h"
#include "ui/theme.h"
#include "ui/ui_text.h"

namespace {

const char* ID_PROPERTY = "queued_id";

// The name a screen reader gives the message: its first words.
QString short_text(const QString& text) {
  const QString one_line = text.simplified();
  // 40 characters stay whole; 41 become the first 39 and an ellipsis, so the result never exceeds
  // 40.
  return one_line.size() <= 40 ? one_line : one_line.left(39) + QChar(0x2026);
}

QString status_text(bool sending) {
  return QCoreApplication::translate(
      ui_text::CONTEXT, sending ? QueuedSends::SENDING_TEXT : QueuedSends::WAITING_TEXT);
}

}  // namespace

QueuedSends::QueuedSends(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("queued_sends"));
  ui_text::set_accessible_name(this, QT_TRANSLATE_NOOP("UiText", "Messages waiting to send"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(8, 4, 8, 4);
  layout_->setSpacing(4);
  hide();
}

void QueuedSends::add(const QString& id, const QString& text, bool upload) {
  // An id already on show is ignored, even with a different text, so row() has a single bubble to
  // find for each id.
  if (has(id)) return;
  auto* bubble = new QFrame(this);
  bubble->setObjectName(QStringLiteral("queued_send"));
  bubble->setProperty(ID_PROPERTY, id);
  bubble->setStyleSheet(
      QStringLiteral("QFrame#queued_send { background-color: %1; border: 1px dashed %2;"
                     " border-radius: 10px; }")
          .arg(QLatin1String(theme::CHAT_OUT), QLatin1String(theme::MUTED)));
  auto* column = new QVBoxLayout(bubble);
  column->setContentsMargins(10, 6, 10, 6);
  column->setSpacing(4);

  const QString shown = upload ? QStringLiteral("📎 ") + text : text;
  auto* body = new QLabel(shown, bubble);
  body->setObjectName(QStringLiteral("queued_text"));
  body->setWordWrap(true);
  // Left to itself, QLabel guesses the format, and a message that looks like HTML would be
  // rendered instead of shown as typed.
  body->setTextFormat(Qt::PlainText);
  body->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(theme::CHAT_TEXT)));
  column->addWidget(body);

  auto* line = new QHBoxLayout;
  line->setSpacing(6);
  auto* status = new QLabel(bubble);
  ui_text::set_text(status, WAITING_TEXT);
  status->setObjectName(QStringLiteral("queued_status"));
  status->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(theme::CHAT_TIME)));
  line->addWidget(status, 1);
  const QString what = short_text(shown);
  const auto button = [&](const char* label, const char* name) {
    auto* b = new QPushButton(bubble);
    b->setObjectName(QLatin1String(name));
    b->setFocusPolicy(Qt::StrongFocus);
    b->setAutoDefault(false);
    ui_text::set_text(b, label);
    ui_text::set_accessible_name(b, label);
    // The buttons read the same in each bubble; the description tells a screen reader which
    // message this one acts on.
    b->setAccessibleDescription(what);
    b->setCursor(Qt::PointingHandCursor);
    line->addWidget(b);
    return b;
  };
  QPushButton* retry = button(QT_TRANSLATE_NOOP("UiText", "Retry now"), "queued_retry");
  QPushButton* cancel = button(QT_TRANSLATE_NOOP("UiText", "Cancel"), "queued_cancel");
  column->addLayout(line);
  bubble->setAccessibleName(status_text(false) + QStringLiteral(": ") + what);

  // The id is captured by copy, because the reference passed to add() may be gone by the time of a
  // click.
  connect(retry, &QPushButton::clicked, this,
          ui_thread::guarded([this, id] { emit retry_requested(id); }));
  connect(cancel, &QPushButton::clicked, this,
          ui_thread::guarded([this, id] { emit cancel_requested(id); }));
  layout_->addWidget(bubble, 0, Qt::AlignRight);
  show();
}

QFrame* QueuedSends::row(const QString& id) const {
  for (QFrame* f : findChildren<QFrame*>(QStringLiteral("queued_send"), Qt::FindDirectChildrenOnly))
    if (f->property(ID_PROPERTY).toString() == id) return f;
  return nullptr;
}

bool QueuedSends::has(const QString& id) const { return row(id) != nullptr; }

int QueuedSends::count() const {
  return int(
      findChildren<QFrame*>(QStringLiteral("queued_send"), Qt::FindDirectChildrenOnly).size());
}

void QueuedSends::set_sending(const QString& id, bool sending) {
  QFrame* f = row(id);
  if (!f) return;
  if (auto* status = f->findChild<QLabel*>(QStringLiteral("queued_status")))
    ui_text::set_text(status, sending ? SENDING_TEXT : WAITING_TEXT);
  // The name is rebuilt from the body label, whose text includes an upload's paperclip, so it
  // differs from the one add() made only in its status part.
  f->setAccessibleName(status_text(sending) + QStringLiteral(": ") +
                       short_text(f->findChild<QLabel*>(QStringLiteral("queued_text"))->text()));
}

void QueuedSends::remove(const QString& id) {
  QFrame* f = row(id);
  if (!f) return;
  // Focus on one of its buttons falls to the next row's, not out of the window.
  const bool had_focus = f->isAncestorOf(QApplication::focusWidget());
  // Hiding takes the focus away from the bubble's buttons, so had_focus has to be read before
  // this.
  f->hide();
  // The deletion waits for the event loop, since the call may come from a click on one of this
  // bubble's own buttons. Detaching the bubble now takes it out of row() and count() at once: the
  // check below sees the true number, and the same id can be added again straight away.
  f->setParent(nullptr);
  f->deleteLater();
  if (count() == 0) {
    hide();
  } else if (had_focus) {
    if (QFrame* next =
            findChild<QFrame*>(QStringLiteral("queued_send"), Qt::FindDirectChildrenOnly))
      if (auto* b = next->findChild<QPushButton*>(QStringLiteral("queued_retry"))) b->setFocus();
  }
}

void QueuedSends::clear() {
  // findChildren() returns a separate list, so detaching bubbles inside the loop does not disturb
  // it. No cancel_requested is emitted for them.
  for (QFrame* f :
       findChildren<QFrame*>(QStringLiteral("queued_send"), Qt::FindDirectChildrenOnly)) {
    f->hide();
    f->setParent(nullptr);
    f->deleteLater();
  }
  hide();
}
