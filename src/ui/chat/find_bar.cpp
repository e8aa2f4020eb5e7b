/*
 * Runs an incremental text search over a chat list and steps through the hits. A change to the
 * field starts the debounce timer, which leads to search(); that fills matches_ from the list's
 * rows or, when source_ has a size function, from its entries, picks current_ and hands over to
 * go_to(), which marks the bubbles and scrolls. current_ indexes matches_ and is -1 when there are
 * none, so the two must change together. Stepping goes through refresh_if_stale() first, since
 * rows can come, go or be redrawn between searches.
 */
#include "ui/chat/find_bar.h"
#include "ui/ui_text.h"

#include <QBoxLayout>
#include <QElapsedTimer>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <map>

#include "threads/ui_thread.h"
#include "ui/chat/chat_row.h"
#include "ui/chat/chat_ui.h"

namespace chat_ui {

namespace {

// Typing re-searches after a short pause, so a long conversation is searched once per word rather
// than once per key.
constexpr int SEARCH_DELAY_MS = 150;

// The button's text is a bare symbol, so the tip doubles as the name a screen reader gets.
QToolButton* tool_button(QWidget* parent, const QString& text, const QString& name, const QString& tip) {
  auto* b = new QToolButton(parent);
  b->setText(text);
  b->setObjectName(name);
  b->setAccessibleName(tip);
  b->setToolTip(tip);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::StrongFocus);
  return b;
}

}  // namespace

FindBar::FindBar(ChatList* list, QWidget* parent) : QFrame(parent), list_(list) {
  setObjectName(QStringLiteral("find_bar"));
  ui_text::set_accessible_name(this, QT_TRANSLATE_NOOP("UiText", "Find in conversation"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 4, 8, 4);
  row->setSpacing(4);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("find_field"));
  ui_text::set_placeholder(field_, QT_TRANSLATE_NOOP("UiText", "Find in conversation"));
  ui_text::set_accessible_name(field_, QT_TRANSLATE_NOOP("UiText", "Find in conversation"));
  // The filter sees Return and Enter before the line edit does; eventFilter() turns them into
  // steps through the matches.
  field_->installEventFilter(this);
  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("find_count"));
  // Room for a wide count is reserved up front, so the field does not change width as the numbers
  // grow.
  count_->setMinimumWidth(count_->fontMetrics().horizontalAdvance(QStringLiteral("999 of 9999")));
  previous_ = tool_button(this, QStringLiteral("▲"), QStringLiteral("find_previous"), UiText::tr("Previous match"));
  next_ = tool_button(this, QStringLiteral("▼"), QStringLiteral("find_next"), UiText::tr("Next match"));
  close_ = tool_button(this, QStringLiteral("✕"), QStringLiteral("find_close"), UiText::tr("Close find"));
  row->addWidget(field_, 1);
  row->addWidget(count_);
  row->addWidget(previous_);
  row->addWidget(next_);
  row->addWidget(close_);
  setTabOrder(field_, previous_);
  setTabOrder(previous_, next_);
  setTabOrder(next_, close_);

  debounce_ = new QTimer(this);
  debounce_->setSingleShot(true);
  debounce_->setInterval(SEARCH_DELAY_MS);
  connect(debounce_, &QTimer::timeout, this, ui_thread::guarded([this] { search(); }));
  // Each change restarts the single-shot timer, so the search runs once the text has been still
  // for SEARCH_DELAY_MS.
  connect(field_, &QLineEdit::textChanged, this, [this] { debounce_->start(); });
  connect(previous_, &QToolButton::clicked, this, ui_thread::guarded([this] { find_previous(); }));
  connect(next_, &QToolButton::clicked, this, ui_thread::guarded([this] { find_next(); }));
  connect(close_, &QToolButton::clicked, this, ui_thread::guarded([this] { close_bar(); }));
  // Esc closes from the field and from the bar's buttons alike.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, ui_thread::guarded([this] { close_bar(); }));
  warm_ = new QTimer(this);
  // An interval of 0 fires on each pass of the event loop, so warm_slice() must keep each call
  // short and stop the timer itself.
  warm_->setInterval(0);
  connect(warm_, &QTimer::timeout, this, ui_thread::guarded([this] { warm_slice(); }));
  show_count();
  hide();
}

FindBar::~FindBar() = default;

FindBar* FindBar::install(ChatList* list, QWidget* return_focus) {
  QWidget* holder = list->parentWidget();
  auto* bar = new FindBar(list, holder);
  bar->return_focus_ = return_focus;
  if (auto* box = qobject_cast<QBoxLayout*>(holder ? holder->layout() : nullptr))
    box->insertWidget(box->indexOf(list), bar);
  QWidget* window = list->window();
  // The shortcuts belong to the window, so they work while the focus is outside the bar; with bar
  // as the connection's context, they stop calling it once it is destroyed.
  auto bind = [window, bar](const QKeySequence& keys, auto fn) {
    auto* s = new QShortcut(keys, window);
    QObject::connect(s, &QShortcut::activated, bar, ui_thread::guarded(fn));
  };
  bind(QKeySequence::Find, [bar] { bar->open(); });
  bind(QKeySequence::FindNext, [bar] {
    if (bar->isHidden()) bar->open();
    else bar->find_next();
  });
  bind(QKeySequence::FindPrevious, [bar] {
    if (bar->isHidden()) bar->open();
    else bar->find_previous();
  });
  return bar;
}

void FindBar::open() {
  // Must be tested before show(): warming starts when the bar goes from hidden to open, not when
  // Ctrl+F is pressed again in an open bar.
  if (source_.size && isHidden()) {
    warmed_ = 0;
    warm_->start();
  }
  show();
  field_->setFocus(Qt::ShortcutFocusReason);
  field_->selectAll();
  // Text kept from the last time is searched at once, without the typing delay, because
  // close_bar() dropped its matches.
  if (!field_->text().isEmpty()) search();
}

void FindBar::close_bar() {
  // Both timers stop first; otherwise a pending search would mark bubbles again, or warming would
  // refill texts_, behind a closed bar.
  debounce_->stop();
  warm_->stop();
  texts_.clear();  // read again when it opens next: the texts are not held while it is closed
  clear_marks();
  matches_.clear();
  current_ = -1;
  searched_rows_ = -1;
  hide();
  if (return_focus_) return_focus_->setFocus(Qt::OtherFocusReason);
}

bool FindBar::search_pending() const { return debounce_->isActive(); }

QString FindBar::count_text() const {
  if (field_->text().isEmpty()) return {};
  if (matches_.empty()) return UiText::tr("No matches");
  // current_ counts from 0 and the label from 1: index 4 among 12 matches reads "5 of 12".
  return UiText::tr("%1 of %2").arg(current_ + 1).arg(matches_.size());
}

void FindBar::show_count() {
  const QString text = count_text();
  count_->setText(text);
  count_->setAccessibleName(text);
  field_->setAccessibleDescription(text);
  previous_->setEnabled(matches_.size() > 1);
  next_->setEnabled(matches_.size() > 1);
}

void FindBar::clear_marks() {
  // The rows are held as QPointers because the list may have deleted some since they were marked;
  // those are skipped.
  for (const auto& row : marked_)
    if (row && row->body()) row->body()->set_marks({}, -1);
  marked_.clear();
}

void FindBar::apply_marks() {
  clear_marks();
  if (source_.size) {
    // Each row finds its own marks once its text is at hand: a reply's document is read only
    // when the row comes near the view, not for the search.
    std::map<ChatRow*, int> current_occurrence;
    for (int i = 0; i < match_count(); ++i) {
      const Match& m = matches_[static_cast<std::size_t>(i)];
      if (!m.row) continue;
      // try_emplace leaves an existing value alone, so a row keeps the current occurrence once it
      // is set, and a row with other matches only stays at -1.
      auto& cur = current_occurrence.try_emplace(m.row.data(), -1).first->second;
      if (i == current_) cur = m.occurrence;
    }
    for (const auto& [row, occurrence] : current_occurrence) {
      row->body()->set_find(field_->text(), occurrence);
      marked_.emplace_back(row);
    }
    return;
  }
  // One set of marks per row, in match order; the current match's index within its row.
  std::map<ChatRow*, std::vector<BubbleText::Mark>> per_row;
  std::map<ChatRow*, int> current_in_row;
  for (int i = 0; i < match_count(); ++i) {
    const Match& m = matches_[static_cast<std::size_t>(i)];
    if (!m.row) continue;
    auto& marks = per_row[m.row.data()];
    // The number of marks gathered so far is the index this one will get. If row A holds matches 0
    // and 1, row B holds 2 to 4 and current_ is 3, B has one mark by then and its current index is
    // 1.
    if (i == current_) current_in_row[m.row.data()] = static_cast<int>(marks.size());
    marks.push_back({m.from, m.length});
  }
  for (auto& [row, marks] : per_row) {
    const auto cur = current_in_row.find(row);
    row->body()->set_marks(std::move(marks), cur == current_in_row.end() ? -1 : cur->second);
    marked_.emplace_back(row);
  }
}

void FindBar::search() {
  debounce_->stop();
  const QString needle = field_->text();
  // The match the customer was on, to stay there when the rows changed under it.
  const Match was = current_ >= 0 ? matches_[static_cast<std::size_t>(current_)] : Match{};
  // was is a copy, not a reference, because the matches it came from are destroyed here.
  matches_.clear();
  current_ = -1;
  if (source_.size) search_entries(needle, was);
  else search_rows(needle, was);
  // A new search starts at the newest match: the conversation is read from the bottom up.
  if (current_ < 0 && !matches_.empty()) current_ = match_count() - 1;
  // go_to() repeats these two calls, but it is skipped when nothing matched; then they are what
  // removes the old marks and shows the empty result.
  apply_marks();
  show_count();
  if (current_ >= 0) go_to(current_);
}

void FindBar::search_rows(const QString& needle, const Match& was) {
  // Recorded even for an empty needle, so that refresh_if_stale() does not take the unsearched
  // rows for changed ones.
  searched_rows_ = list_->message_row_count();
  if (needle.isEmpty()) return;
  for (QWidget* w : list_->rows()) {
    auto* row = dynamic_cast<ChatRow*>(w);
    if (!row || !row->body()) continue;
    const QString text = row->body_text();
    // The search resumes after the whole match, so matches never overlap: "aa" in "aaaa" is found
    // at 0 and 2, not at 1.
    for (qsizetype at = text.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(needle, at + needle.size(), Qt::CaseInsensitive)) {
      // match_count() before the push is the index the new match will have. If the text before the
      // old match changed length, its offset no longer agrees and search() falls back to the
      // newest match.
      if (was.row == row && was.from == at) current_ = match_count();
      matches_.push_back({row, static_cast<int>(at), static_cast<int>(needle.size())});
    }
  }
}

void FindBar::warm_slice() {
  constexpr qint64 SLICE_MS = 8;
  QElapsedTimer clock;
  clock.start();
  const std::size_t n = source_.size();
  for (int k = 0; warmed_ < n; ++warmed_, ++k) {
    // The clock is read on every 64th entry to keep the check cheap, so a slice passes 63 entries
    // before its first look. Returning leaves the timer running, and warmed_ holds the place for
    // the next slice.
    if (k % 64 == 63 && clock.elapsed() >= SLICE_MS) return;
    const std::uint64_t serial = source_.serial(warmed_);
    if (!texts_.contains(serial)) texts_.insert(serial, source_.text(warmed_).toCaseFolded());
  }
  warm_->stop();
}

void FindBar::search_entries(const QString& needle, const Match& was) {
  if (source_.prepare) source_.prepare();
  // Read after prepare(), which may add entries. It also bounds the cache below: with 100 entries,
  // texts_ is emptied once it holds more than 264.
  searched_entries_ = source_.size();
  // Entries that went (another session's, a replaced echo) leave their texts behind.
  if (static_cast<std::size_t>(texts_.size()) > 2 * searched_entries_ + 64) texts_.clear();
  if (!needle.isEmpty()) {
    // Both sides folded once, so the search itself compares exactly; folding keeps every
    // character's place, so the places found are the text's own.
    const QString folded = needle.toCaseFolded();
    for (std::size_t i = 0; i < searched_entries_; ++i) {
      const std::uint64_t serial = source_.serial(i);
      auto cached = texts_.find(serial);
      // Whatever warming has not reached yet is read here and kept, so a search gives the same
      // result however far warming got.
      if (cached == texts_.end()) cached = texts_.insert(serial, source_.text(i).toCaseFolded());
      const QString& text = *cached;
      int n = 0;
      for (qsizetype at = text.indexOf(folded, 0, Qt::CaseSensitive); at >= 0;
           at = text.indexOf(folded, at + folded.size(), Qt::CaseSensitive), ++n) {
        Match m{nullptr, static_cast<int>(at), static_cast<int>(needle.size()), i, serial, n};
        // The old match is recognised by its entry's serial and its occurrence there, not by its
        // index, which shifts when entries are added or removed. Serial 0 means there was no
        // earlier match.
        if (was.serial != 0 && was.serial == m.serial && was.occurrence == n) current_ = match_count();
        matches_.push_back(m);
      }
    }
  }
  map_rows();
}

void FindBar::map_rows() {
  searched_rows_ = list_->message_row_count();
  if (matches_.empty()) return;
  // Indexing the rows once by serial avoids walking the list for each match.
  QHash<std::uint64_t, ChatRow*> by_serial;
  for (QWidget* w : list_->rows())
    if (auto* row = dynamic_cast<ChatRow*>(w); row && row->entry_serial != 0 && row->body())
      by_serial.insert(row->entry_serial, row);
  // Every match is assigned anew, so one whose entry has no row goes back to null instead of
  // keeping an old row.
  for (Match& m : matches_) m.row = by_serial.value(m.serial, nullptr);
}

bool FindBar::refresh_if_stale() {
  if (source_.size) {
    // A running debounce counts as stale: F3 or Enter straight after typing searches for the new
    // text without waiting.
    if (searched_entries_ != source_.size() || debounce_->isActive()) {
      search();
      return true;
    }
    // The same entries, other rows (dropped from the top, drawn again): only the rows move.
    if (searched_rows_ != list_->message_row_count()) map_rows();
    return false;
  }
  // A reload can replace rows and end with the same count; the emptied QPointers of deleted rows
  // reveal it.
  const bool gone = std::any_of(matches_.begin(), matches_.end(), [](const Match& m) { return !m.row; });
  if (!gone && searched_rows_ == list_->message_row_count() && !debounce_->isActive()) return false;
  search();
  return true;
}

void FindBar::find_next() {
  refresh_if_stale();
  if (matches_.empty()) return;
  // Wraps from the last match to the first: with 5 matches, index 4 goes to 0.
  go_to((current_ + 1) % match_count());
}

void FindBar::find_previous() {
  refresh_if_stale();
  if (matches_.empty()) return;
  // Adding the count keeps the remainder from going negative: with 5 matches, index 0 gives (0 - 1
  // + 5) % 5 = 4.
  go_to((current_ - 1 + match_count()) % match_count());
}

void FindBar::go_to(int index) {
  current_ = index;
  // A match without a row needs its row drawn first, and map_rows() must then run before
  // apply_marks() so that the new row is marked. If bring_in() fails, the count still moves but
  // nothing scrolls.
  if (source_.size && !matches_[static_cast<std::size_t>(index)].row && source_.bring_in &&
      source_.bring_in(matches_[static_cast<std::size_t>(index)].entry))
    map_rows();
  apply_marks();
  show_count();
  const Match& m = matches_[static_cast<std::size_t>(index)];
  if (!m.row) return;
  // Rows away from the view keep their geometry on the list's shelf, so the place is known
  // without showing them; the list shows the rows near the view once it has moved.
  QWidget* content = list_->content();
  const int top = m.row->body()->mapTo(content, QPoint(0, 0)).y();
  const int height = m.row->body()->height();
  QScrollBar* bar = list_->verticalScrollBar();
  // The list scrolls only if the bubble is not fully in view, and then puts its top a third of the
  // way down. With a view of 600 at 1000, a bubble 300 high at 1500 ends at 1800, past 1600, so
  // the bar moves to 1300.
  const int view = list_->viewport()->height();
  if (top < bar->value() || top + std::min(height, view) > bar->value() + view)
    bar->setValue(std::clamp(top - view / 3, bar->minimum(), bar->maximum()));
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      ui_thread::guard([this, key] {
        // A search that has just run already chose a match, so plain Enter stays on it instead of
        // stepping past; Shift+Enter still goes one back.
        if (refresh_if_stale() && !(key->modifiers() & Qt::ShiftModifier)) return;
        if (key->modifiers() & Qt::ShiftModifier) find_previous();
        else find_next();
      });
      // Returning true consumes the key, so the line edit does not handle it as well.
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace chat_ui
