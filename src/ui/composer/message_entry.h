#pragma once
// The composer's message entry: several lines of text. Enter sends (returnPressed), Shift+Enter
// starts a new line. It keeps the single-line entry's calls that the flows use: text(), setText(),
// insert(), clear() and the returnPressed signal. Files pasted into it (copied in a file manager)
// are handed on as files, never written into the message as their file:/// addresses.
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

class QKeyEvent;
class QMimeData;

class MessageEntry : public QPlainTextEdit {
  Q_OBJECT

 public:
  // The entry is one line high (40 px) and grows with its text up to MAX_HEIGHT, then scrolls.
  static constexpr int MIN_HEIGHT = 40;
  static constexpr int MAX_HEIGHT = 104;

  explicit MessageEntry(QWidget* parent = nullptr);

  QString text() const { return toPlainText(); }
  // Replaces the text; the cursor goes to its end.
  void setText(const QString& text);
  // Inserts at the cursor.
  void insert(const QString& text) { insertPlainText(text); }

 signals:
  // Enter (or the keypad's Enter) without Shift.
  void returnPressed();
  // A paste (Ctrl+V, Shift+Insert, the context menu) that held copied local files.
  void filesPasted(const QStringList& paths);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  void fit_height();
};
