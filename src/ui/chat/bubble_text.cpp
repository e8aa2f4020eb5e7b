#include "ui/chat/bubble_text.h"

#include <algorithm>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextFrame>
#include <QRegularExpression>
#include <QTextLayout>
#include <QTextCursor>
#include <cmath>
#include <map>
#include <tuple>

#include "ui/ui_text.h"
#include "ui/chat/chat_row.h"
#include "ui/chat/long_text.h"

namespace chat_ui {

namespace {

QTextOption wrap_option() {
  // A word wider than the line (a file name, an address, a token) breaks inside itself rather
  // than running past the bubble's edge.
  QTextOption o;
  o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return o;
}

bool has_right_to_left(const QString& text) {
  for (const QChar c : text) {
    const QChar::Direction d = c.direction();
    if (d == QChar::DirR || d == QChar::DirAL) return true;
  }
  return false;
}

// In a text with right-to-left letters, a number in groups ("+971 50 123 4567", "04-555-0100")
// would be drawn with its groups in reverse order and its "+" on the far side: each group is a
// run of its own in the right-to-left line. Each such number goes into a left-to-right isolate
// (LRI ... PDI), whose two characters are added ones: copies and text() leave them out.
// The [start, end) runs of such numbers in text, from offset on; none without right-to-left letters.
void number_runs(const QString& text, int offset, std::vector<std::pair<int, int>>& runs) {
  if (!has_right_to_left(text)) return;
  static const QRegularExpression number(QStringLiteral(R"(\+?\d+(?:[ \-./,]\d+)+|\+\d+)"));
  for (auto it = number.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    runs.emplace_back(offset + static_cast<int>(m.capturedStart()), offset + static_cast<int>(m.capturedEnd()));
  }
}

// Puts LRI and PDI around each run by insert(position, character), and records them as added.
template <typename Insert>
void isolate_runs(const std::vector<std::pair<int, int>>& runs, std::vector<int>& added, Insert insert) {
  // From the last run back, so the earlier positions stay as found.
  for (auto r = runs.rbegin(); r != runs.rend(); ++r) {
    for (const auto& [at, ch] : {std::pair{r->second, QChar(0x2069)}, std::pair{r->first, QChar(0x2066)}}) {
      insert(at, ch);
      for (int& p : added)
        if (p >= at) ++p;
      added.push_back(at);
    }
  }
  std::sort(added.begin(), added.end());
}

void isolate_numbers(QString& text, std::vector<int>& added) {
  std::vector<std::pair<int, int>> runs;
  number_runs(text, 0, runs);
  isolate_runs(runs, added, [&text](int at, QChar ch) { text.insert(at, ch); });
}

void isolate_numbers(QTextDocument& doc, std::vector<int>& added) {
  std::vector<std::pair<int, int>> runs;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) number_runs(b.text(), b.position(), runs);
  if (runs.empty()) return;
  const bool undo = doc.isUndoRedoEnabled();
  doc.setUndoRedoEnabled(false);
  QTextCursor cursor(&doc);
  cursor.beginEditBlock();
  isolate_runs(runs, added, [&cursor](int at, QChar ch) {
    cursor.setPosition(at);
    cursor.insertText(QString(ch));
  });
  cursor.endEditBlock();
  doc.setUndoRedoEnabled(undo);
}

// QTextLayout breaks lines only at the Unicode line separator.
QString layout_text(const QString& s) {
  QString t = s;
  t.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return t;
}

// Lays the text out at a line width; returns the widest line and the total height.
QSizeF lay_out(QTextLayout& tl, qreal width) {
  tl.setTextOption(wrap_option());
  tl.beginLayout();
  qreal y = 0, widest = 0;
  for (QTextLine line = tl.createLine(); line.isValid(); line = tl.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
    widest = std::max(widest, line.naturalTextWidth());
  }
  tl.endLayout();
  return {widest, y};
}

int plain_hit(const QTextLayout& tl, const QPointF& p) {
  const int n = tl.lineCount();
  if (n == 0) return 0;
  for (int i = 0; i < n; ++i) {
    const QTextLine line = tl.lineAt(i);
    if (p.y() < line.y() + line.height() || i == n - 1) return line.xToCursor(p.x());
  }
  return 0;
}

// Whether any text in the document links somewhere: read from its character formats, which is
// far cheaper than writing the document out as HTML to look for an href.
bool has_anchor(const QTextDocument& doc) {
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      if (f.isAnchor() && !f.anchorHref().isEmpty()) return true;
    }
  }
  return false;
}

// Whether a line of the laid-out document breaks anywhere but at a line break of its own.
bool wraps(const QTextDocument& doc) {
  doc.size();  // lays the whole document out
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    const QTextLayout* layout = b.layout();
    if (layout && layout->lineCount() > b.text().count(QChar::LineSeparator) + 1) return true;
  }
  return false;
}

QString from_cursor_text(QString s) {
  s.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  s.replace(QChar::LineSeparator, QLatin1Char('\n'));
  return s;
}

}  // namespace

const QFont& chat_font(int px, bool bold) {
  static std::map<std::tuple<QString, int, bool>, QFont> fonts;
  const QFont base = QApplication::font();
  const auto key = std::make_tuple(base.family(), px, bold);
  auto it = fonts.find(key);
  if (it == fonts.end()) {
    QFont f = base;
    f.setPixelSize(px);
    f.setBold(bold);
    it = fonts.emplace(key, f).first;
  }
  return it->second;
}

BubbleText::BubbleText(QWidget* parent, int px, const QColor& colour) : QWidget(parent), colour_(colour) {
  setFont(chat_font(scaled_in_row(parent, px)));
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::ClickFocus);
  setCursor(Qt::IBeamCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool BubbleText::shown() const { return isVisible(); }

void BubbleText::set_plain_text(const QString& text, int wrap_at) {
  delete doc_;
  doc_ = nullptr;
  make_ = nullptr;
  links_ = false;
  plain_ = text;
  plain_.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  plain_.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  long_text::Display broken = long_text::with_breaks(plain_);
  plain_ = std::move(broken.text);
  added_ = std::move(broken.added);
  isolate_numbers(plain_, added_);
  anchor_ = cursor_ = -1;
  if (shown()) {
    pending_ = false;
    measure(wrap_at);
  } else {
    estimate(plain_, wrap_at);
  }
}

void BubbleText::adopt(QTextDocument* doc) const {
  auto* self = const_cast<BubbleText*>(this);
  doc_ = doc;
  doc_->setParent(self);
  doc_->setDefaultFont(font());
  doc_->setDocumentMargin(0);
  doc_->setDefaultTextOption(wrap_option());
  added_ = long_text::add_breaks(*doc_);
  isolate_numbers(*doc_, added_);
  links_ = has_anchor(*doc_);
  self->setMouseTracking(links_);
}

QTextDocument* BubbleText::make_document() const {
  if (!doc_ && make_) {
    const auto make = std::move(make_);
    make_ = nullptr;
    if (QTextDocument* doc = make()) adopt(doc);
  }
  return doc_;
}

void BubbleText::set_document(QTextDocument* doc, int wrap_at) {
  if (doc_ != doc) delete doc_;
  make_ = nullptr;
  adopt(doc);
  plain_.clear();
  anchor_ = cursor_ = -1;
  pending_ = false;
  measure(wrap_at);
}

void BubbleText::set_document_later(std::function<QTextDocument*()> make, const QString& text, int wrap_at) {
  delete doc_;
  doc_ = nullptr;
  links_ = false;
  added_.clear();
  make_ = std::move(make);
  plain_.clear();
  anchor_ = cursor_ = -1;
  if (shown()) {
    make_document();
    pending_ = false;
    measure(wrap_at);
  } else {
    estimate(text, wrap_at);
  }
}

bool BubbleText::set_wrap(int wrap_at) {
  if (wrap_at == wrap_) return false;
  wrap_ = wrap_at;
  if (pending_ || !shown()) {
    // Kept as it is until it comes near the view; measured then.
    pending_ = true;
    return false;
  }
  const QSize before = size_;
  measure(wrap_);
  return size_ != before;
}

bool BubbleText::realize() {
  if (!pending_) return false;
  pending_ = false;
  make_document();
  const QSize before = size_;
  measure(wrap_);
  return size_ != before;
}

// A guess from the number of characters: each paragraph as many lines as its characters fill at
// an average width. Only rows away from the view carry it, and they are measured before they
// come into it.
void BubbleText::estimate(const QString& text, int wrap_at) {
  pending_ = true;
  wrap_ = wrap_at;
  const QFontMetricsF fm(font());
  const qsizetype avg = std::max<qsizetype>(1, std::lround(fm.averageCharWidth()));
  qsizetype lines = 0, widest = 0;
  bool wrapped = false;
  for (qsizetype at = 0; at <= text.size();) {
    qsizetype end = text.indexOf(u'\n', at);
    if (end < 0) end = text.size();
    const qsizetype w = (end - at) * avg;
    const qsizetype n = std::max<qsizetype>(1, (w + wrap_at - 1) / std::max(1, wrap_at));
    wrapped = wrapped || n > 1;
    widest = std::max(widest, w);
    lines += n;
    at = end + 1;
  }
  size_ = QSize(wrapped ? wrap_at : static_cast<int>(std::min<qsizetype>(widest, wrap_at)),
                static_cast<int>(std::ceil(static_cast<qreal>(std::min<qsizetype>(lines, 100000)) * fm.height())));
  setFixedSize(size_);
  updateGeometry();
}

void BubbleText::measure(int wrap_at) {
  wrap_ = wrap_at;
  QSizeF size;
  if (doc_) {
    // Laid out at the wrap width first: a text that wraps there (most long replies) is then
    // measured in one pass. One that does not is laid out again at its own width, which holds
    // every line as it is. Tables share out the width among their cells, so they are measured
    // unbounded first, as anything else could change how their cells wrap.
    const bool tables = !doc_->rootFrame()->childFrames().isEmpty();
    doc_->setTextWidth(tables ? -1 : wrap_at);
    if (tables || !wraps(*doc_)) {
      const qreal natural = doc_->idealWidth();
      doc_->setTextWidth(natural > wrap_at ? wrap_at : std::ceil(natural));
    }
    size = QSizeF(doc_->textWidth(), doc_->size().height());
  } else {
    // Measured once here; painting lays the few visible rows out again, so no layout is kept.
    // One pass at the wrap width: when no line breaks there, the text is as wide as its widest
    // line, else as wide as the wrap width.
    const QString text = layout_text(plain_);
    QTextLayout tl(text, font());
    size = lay_out(tl, wrap_at);
    if (tl.lineCount() > text.count(QChar::LineSeparator) + 1) size.setWidth(wrap_at);
  }
  size_ = QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
  setFixedSize(size_);
  updateGeometry();
}

QString BubbleText::shown_text() const {
  if (const QTextDocument* doc = make_document()) return from_cursor_text(doc->toPlainText());
  return plain_;
}

QString BubbleText::text() const { return long_text::without_added(shown_text(), 0, added_); }

QString BubbleText::selected_text() const {
  if (anchor_ < 0 || anchor_ == cursor_) return {};
  const int from = std::min(anchor_, cursor_), to = std::max(anchor_, cursor_);
  if (!make_document()) return long_text::without_added(plain_.mid(from, to - from), from, added_);
  QTextCursor c(doc_);
  c.setPosition(from);
  c.setPosition(to, QTextCursor::KeepAnchor);
  return from_cursor_text(long_text::without_added(c.selectedText(), from, added_));
}

void BubbleText::select_all() {
  anchor_ = 0;
  cursor_ = make_document() ? doc_->characterCount() - 1 : static_cast<int>(plain_.size());
  update();
}

void BubbleText::set_find(const QString& needle, int current) {
  if (needle.isEmpty() && find_.isEmpty() && marks_.empty()) return;
  find_ = needle;
  find_current_ = current;
  find_stale_ = true;
  if (!make_) resolve_find();  // the text is at hand: plain, or its document made
  update();
}

void BubbleText::resolve_find() const {
  if (!find_stale_) return;
  find_stale_ = false;
  marks_.clear();
  current_mark_ = -1;
  if (find_.isEmpty()) return;
  const QString all = text();
  int n = 0;
  for (qsizetype at = all.indexOf(find_, 0, Qt::CaseInsensitive); at >= 0;
       at = all.indexOf(find_, at + find_.size(), Qt::CaseInsensitive), ++n) {
    if (n == find_current_) current_mark_ = static_cast<int>(marks_.size());
    marks_.push_back({static_cast<int>(at), static_cast<int>(find_.size())});
  }
}

void BubbleText::set_marks(std::vector<Mark> marks, int current) {
  find_.clear();
  find_stale_ = false;
  if (marks.empty() && marks_.empty()) return;
  marks_ = std::move(marks);
  current_mark_ = current >= 0 && current < static_cast<int>(marks_.size()) ? current : -1;
  update();
}

void BubbleText::paintEvent(QPaintEvent*) {
  // Shown some other way than by the list, which measures rows before it shows them.
  if (pending_ && realize()) return;
  resolve_find();
  QPainter painter(this);
  const bool selected = anchor_ >= 0 && anchor_ != cursor_;
  const int from = std::min(anchor_, cursor_), to = std::max(anchor_, cursor_);
  QTextCharFormat highlight;
  highlight.setBackground(palette().brush(QPalette::Highlight));
  highlight.setForeground(palette().brush(QPalette::HighlightedText));
  // Find marks: a soft yellow, the current one a stronger amber, both with dark text so they read
  // on either bubble colour.
  QTextCharFormat mark, current_mark;
  mark.setBackground(QColor(0xff, 0xe5, 0x7a));
  mark.setForeground(QColor(0x1a, 0x1a, 0x1a));
  current_mark.setBackground(QColor(0xff, 0xa4, 0x1c));
  current_mark.setForeground(QColor(0x1a, 0x1a, 0x1a));
  if (doc_) {
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette = palette();
    ctx.palette.setColor(QPalette::Text, colour_);
    for (std::size_t i = 0; i < marks_.size(); ++i) {
      QTextCursor c(doc_);
      c.setPosition(std::min(marks_[i].from, doc_->characterCount() - 1));
      c.setPosition(std::min(marks_[i].from + marks_[i].length, doc_->characterCount() - 1),
                    QTextCursor::KeepAnchor);
      ctx.selections.append({c, static_cast<int>(i) == current_mark_ ? current_mark : mark});
    }
    if (selected) {
      QTextCursor c(doc_);
      c.setPosition(from);
      c.setPosition(to, QTextCursor::KeepAnchor);
      ctx.selections.append({c, highlight});
    }
    doc_->documentLayout()->draw(&painter, ctx);
    return;
  }
  QTextLayout tl(layout_text(plain_), font());
  lay_out(tl, size_.width());
  QList<QTextLayout::FormatRange> ranges;
  for (std::size_t i = 0; i < marks_.size(); ++i)
    ranges.append({marks_[i].from, marks_[i].length, static_cast<int>(i) == current_mark_ ? current_mark : mark});
  if (selected) ranges.append({from, to - from, highlight});
  painter.setPen(colour_);
  tl.draw(&painter, QPointF(0, 0), ranges);
}

void BubbleText::plain_layout(const std::function<void(const QTextLayout&)>& look) const {
  if (make_document() || !look) return;
  QTextLayout tl(layout_text(plain_), font());
  lay_out(tl, size_.width());
  look(tl);
}

int BubbleText::hit(const QPointF& p) const {
  if (doc_) return std::max(0, doc_->documentLayout()->hitTest(p, Qt::FuzzyHit));
  QTextLayout tl(layout_text(plain_), font());
  lay_out(tl, size_.width());
  return plain_hit(tl, p);
}

QString BubbleText::anchor_at(const QPointF& p) const {
  return doc_ && links_ ? doc_->documentLayout()->anchorAt(p) : QString();
}

void BubbleText::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  pressed_link_ = anchor_at(e->position());
  anchor_ = cursor_ = hit(e->position());
  update();
}

void BubbleText::mouseMoveEvent(QMouseEvent* e) {
  if (links_) setCursor(anchor_at(e->position()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
  if (!(e->buttons() & Qt::LeftButton) || anchor_ < 0) return;
  cursor_ = hit(e->position());
  update();
}

void BubbleText::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
  const QString link = pressed_link_;
  pressed_link_.clear();
  if (!link.isEmpty() && anchor_ == cursor_ && anchor_at(e->position()) == link && on_link) on_link(link);
}

void BubbleText::mouseDoubleClickEvent(QMouseEvent* e) {
  // In the shown text, where the hit positions are.
  const QString all = shown_text();
  const int at = std::min<int>(hit(e->position()), static_cast<int>(all.size()));
  QTextBoundaryFinder words(QTextBoundaryFinder::Word, all);
  words.setPosition(at);
  const int start = words.isAtBoundary() && (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                        ? at
                        : static_cast<int>(words.toPreviousBoundary());
  words.setPosition(at);
  const int end = static_cast<int>(words.toNextBoundary());
  if (start >= 0 && end > start) {
    anchor_ = start;
    cursor_ = end;
    update();
  }
}

void BubbleText::keyPressEvent(QKeyEvent* e) {
  if (e->matches(QKeySequence::Copy)) {
    const QString s = selected_text();
    if (!s.isEmpty()) QApplication::clipboard()->setText(s);
    return;
  }
  if (e->matches(QKeySequence::SelectAll)) return select_all();
  QWidget::keyPressEvent(e);
}

void BubbleText::contextMenuEvent(QContextMenuEvent* e) {
  QMenu menu(this);
  QAction* copy = menu.addAction(UiText::tr("Copy"));
  copy->setEnabled(!selected_text().isEmpty());
  QAction* all = menu.addAction(UiText::tr("Select All"));
  QAction* chosen = menu.exec(e->globalPos());
  if (chosen == copy) QApplication::clipboard()->setText(selected_text());
  if (chosen == all) select_all();
}

}  // namespace chat_ui
