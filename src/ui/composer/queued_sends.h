#pragma once
// The sends waiting for the link, under the conversation: one outgoing bubble each, marked
// "Waiting to send" (or "Sending…" while an attempt is on its way), with "Retry now" and "Cancel".
// Keyboard reachable (Tab reaches both buttons of each), each with an accessible name that says
// which message it acts on. Shows nothing while nothing waits.
#include <QCoreApplication>
#include <QFrame>
#include <QString>

class QVBoxLayout;

class QueuedSends : public QFrame {
  Q_OBJECT

 public:
  // Sources of the status line, translated where shown.
  static constexpr const char* WAITING_TEXT = QT_TRANSLATE_NOOP("UiText", "Waiting to send");
  static constexpr const char* SENDING_TEXT = QT_TRANSLATE_NOOP("UiText", "Sending…");

  explicit QueuedSends(QWidget* parent = nullptr);

  // A waiting item, below those already shown; upload: a file with text as its caption.
  void add(const QString& id, const QString& text, bool upload);
  void set_sending(const QString& id, bool sending);
  void remove(const QString& id);
  void clear();
  int count() const;
  bool has(const QString& id) const;

 signals:
  void retry_requested(const QString& id);
  void cancel_requested(const QString& id);

 private:
  QVBoxLayout* layout_ = nullptr;
  QFrame* row(const QString& id) const;
};
