#include "ui/chat/long_text.h"
#include "ui/ui_text.h"

#include <QDialogButtonBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

namespace long_text {

namespace {

bool opens_line(QChar c) { return c.isSpace() || c.unicode() == BREAK; }

// Whether a character may be put between s[i - 1] and s[i]: not inside a surrogate pair, not
// before a combining mark (an accent, a variation selector) and not after a zero-width joiner.
bool may_insert_before(const QString& s, qsizetype i) {
  if (i <= 0 || i >= s.size()) return false;
  const QChar c = s[i];
  if (c.isLowSurrogate() || s[i - 1].unicode() == 0x200D) return false;
  if (c.isHighSurrogate() && i + 1 < s.size()) return QChar::category(QChar::surrogateToUcs4(c, s[i + 1])) !=
                                                          QChar::Mark_NonSpacing;
  return !c.isMark();
}

// Where breaks go in s: positions (in s) before which one is inserted, ascending.
std::vector<qsizetype> break_points(const QString& s) {
  std::vector<qsizetype> at;
  qsizetype run_start = 0;  // where the run without a break opportunity began
  qsizetype since = 0;      // characters since the last break (added or not) in this run
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (opens_line(s[i])) {
      run_start = i + 1;
      since = 0;
      continue;
    }
    // Only a run that is long anyway is broken up; it is measured from its start, so the first
    // break comes once the run has passed LONG_RUN.
    if (i - run_start >= LONG_RUN && since >= BREAK_EVERY && may_insert_before(s, i)) {
      at.push_back(i);
      since = 0;
    }
    ++since;
  }
  return at;
}

Display insert_at(const QString& s, const std::vector<qsizetype>& at, const QChar with) {
  Display d;
  d.text.reserve(s.size() + static_cast<qsizetype>(at.size()));
  qsizetype from = 0;
  for (const qsizetype p : at) {
    d.text += QStringView(s).mid(from, p - from);
    d.added.push_back(static_cast<int>(d.text.size()));
    d.text += with;
    from = p;
  }
  d.text += QStringView(s).mid(from);
  return d;
}

// The viewer's widget: copies leave out the characters added for display.
class FullTextView : public QPlainTextEdit {
 public:
  FullTextView(QWidget* parent, Display display) : QPlainTextEdit(parent), added_(std::move(display.added)) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setPlainText(display.text);
  }

 protected:
  QMimeData* createMimeDataFromSelection() const override {
    const QTextCursor c = textCursor();
    QString text = without_added(c.selectedText(), c.selectionStart(), added_);
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    auto* data = new QMimeData;
    data->setText(text);
    return data;
  }

 private:
  std::vector<int> added_;
};

}  // namespace

QString shown_part(const QString& text) {
  if (!is_cut(text)) return text;
  qsizetype n = SHOWN_CHARS;
  if (text[n - 1].isHighSurrogate()) --n;
  return text.left(n);
}

Display with_breaks(const QString& text) { return insert_at(text, break_points(text), QChar(BREAK)); }

std::vector<int> add_breaks(QTextDocument& doc) {
  std::vector<int> at;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    for (const qsizetype p : break_points(b.text())) at.push_back(b.position() + static_cast<int>(p));
  }
  if (at.empty()) return at;
  const bool undo = doc.isUndoRedoEnabled();
  doc.setUndoRedoEnabled(false);
  QTextCursor cursor(&doc);
  cursor.beginEditBlock();
  // From the end, so that the positions still to do stay where they were found. Each takes the
  // format of the character before it, so a break inside a link is part of the link.
  for (auto it = at.rbegin(); it != at.rend(); ++it) {
    cursor.setPosition(*it);
    cursor.insertText(QString(QChar(BREAK)));
  }
  cursor.endEditBlock();
  doc.setUndoRedoEnabled(undo);
  for (std::size_t i = 0; i < at.size(); ++i) at[i] += static_cast<int>(i);
  return at;
}

Display for_viewer(const QString& text) {
  const Display broken = with_breaks(text);
  // A paragraph that has reached VIEWER_BLOCK ends at its next break opportunity.
  std::vector<qsizetype> at;
  qsizetype length = 0;
  const QString& s = broken.text;
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i] == QLatin1Char('\n')) {
      length = 0;
      continue;
    }
    if (length >= VIEWER_BLOCK && i > 0 && opens_line(s[i - 1]) && may_insert_before(s, i)) {
      at.push_back(i);
      length = 0;
    }
    ++length;
  }
  Display split = insert_at(s, at, QLatin1Char('\n'));
  // The breaks added first, at their places in the split text, joined with the line breaks.
  std::vector<int> added;
  added.reserve(broken.added.size() + split.added.size());
  std::size_t k = 0;
  for (const int p : broken.added) {
    while (k < at.size() && at[k] <= p) ++k;
    added.push_back(p + static_cast<int>(k));
  }
  added.insert(added.end(), split.added.begin(), split.added.end());
  std::sort(added.begin(), added.end());
  split.added = std::move(added);
  return split;
}

QString without_added(const QString& shown, int from, const std::vector<int>& added) {
  auto it = std::lower_bound(added.begin(), added.end(), from);
  if (it == added.end() || *it >= from + shown.size()) return shown;
  QString out;
  out.reserve(shown.size());
  qsizetype at = 0;
  for (; it != added.end() && *it < from + shown.size(); ++it) {
    const qsizetype p = *it - from;
    out += QStringView(shown).mid(at, p - at);
    at = p + 1;
  }
  out += QStringView(shown).mid(at);
  return out;
}

QWidget* show_full_text(QWidget* parent, const QString& text) {
  auto* window = new QWidget(parent, Qt::Window);
  window->setObjectName(QStringLiteral("chat_full_text_window"));
  window->setAttribute(Qt::WA_DeleteOnClose);
  ui_text::set_window_title(window, QT_TRANSLATE_NOOP("UiText", "Message"));
  auto* layout = new QVBoxLayout(window);
  auto* view = new FullTextView(window, for_viewer(text));
  view->setObjectName(QStringLiteral("chat_full_text"));
  layout->addWidget(view);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
  QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QWidget::close);
  layout->addWidget(buttons);
  window->resize(480, 560);
  window->show();
  return window;
}

}  // namespace long_text
