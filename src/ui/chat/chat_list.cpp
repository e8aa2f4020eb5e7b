// The chat list: the scroll area of message rows, which rows it measures near the view, how it
// keeps the view steady or pinned while rows take their real size, and the full-redraw clear
// that keeps unchanged rows for reuse.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <algorithm>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "threads/ui_thread.h"
#include "ui/chat/chat_column.h"
#include "ui/chat/chat_row.h"
#include "ui/chat/chat_ui.h"
#include "ui/theme.h"
#include "ui/ui_text.h"

namespace chat_ui {

ChatList::ChatList(QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content_ = new QWidget;
  content_->setObjectName("chat_list_content");
  // Rows stack from the top; a short conversation leaves the space below empty.
  rows_ = new RowColumn(content_);
  // Made first, so it stays the first child; it never shows and is never laid out.
  shelf_ = new QWidget(content_);
  shelf_->setObjectName("chat_list_shelf");
  shelf_->setGeometry(0, 0, 0, 0);
  shelf_->hide();
  rows_->set_shelf(shelf_);
  setProperty(WRAP_PROPERTY, DEFAULT_WRAP);
  setWidget(content_);
  // The list's own background behind the rows.
  QPalette pal = viewport()->palette();
  pal.setColor(QPalette::Window, QColor(QString::fromLatin1(theme::CHAT_BG_PATTERN)));
  viewport()->setPalette(pal);
  viewport()->setAutoFillBackground(true);
  content_->setAutoFillBackground(false);
  slice_timer_ = new QTimer(this);
  slice_timer_->setSingleShot(true);
  slice_timer_->setInterval(0);
  connect(slice_timer_, &QTimer::timeout, this, ui_thread::guarded([this] { add_slice(); }));
  turn_end_ = new QTimer(this);
  turn_end_->setSingleShot(true);
  turn_end_->setInterval(0);
  connect(turn_end_, &QTimer::timeout, this, [this] { turn_started_ = false; });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, ui_thread::guarded([this] {
            if (!restoring_ && !pinning_ && !snapping_) ++scroll_serial_;
            follow_anchor();
            update_visible_rows();
          }));
}

namespace {

// The first row of the column that ends at or below y (rows are stacked in order).
int first_row_below(const RowColumn* rows, int y) {
  int lo = 0, hi = rows->count();
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (rows->itemAt(mid)->widget()->geometry().bottom() < y)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

bool ChatList::realize_near_view() {
  QScrollBar* bar = verticalScrollBar();
  const int top = bar->value();
  const int height = std::max(viewport()->height(), 1);
  const int from = top - height, to = top + 2 * height;
  const bool pinned = top >= bar->maximum();
  int above = 0;  // how much the rows above the view grew
  bool changed = false;
  for (int i = first_row_below(rows_, from); i < rows_->count(); ++i) {
    ChatRow* row = rows_->message_row(i);
    if (!row) {
      if (rows_->itemAt(i)->widget()->geometry().top() > to) break;
      continue;
    }
    const QRect g = row->geometry();
    if (g.top() > to) break;
    if (!row->realize()) continue;
    changed = true;
    if (g.top() < top) above += row->sizeHint().height() - g.height();
  }
  if (!changed) return false;
  // Laid out and resized at once; the new size is no reason to pin the view (the list does below
  // what the pin would).
  const bool was_pinning = pinning_;
  pinning_ = true;
  rows_->lay_out_now();
  QEvent request(QEvent::LayoutRequest);
  QCoreApplication::sendEvent(this, &request);
  if (pinned) {
    bar->setValue(bar->maximum());
  } else if (anchor_ && anchor_->parentWidget() == content_) {
    // Reading back: the row being read stays where it was, whichever rows grew (the sum above
    // would also count the growth of that row itself when the view's top falls inside it).
    keep_anchor();
  } else {
    bar->setValue(top + above);
  }
  pinning_ = was_pinning;
  return true;
}

void ChatList::update_visible_rows() {
  // The flush and the snap come back here once the rows have their places and the view its.
  if (rows_pending_ || updating_rows_ || snapping_) return;
  updating_rows_ = true;
  // Each pass may move the view onto rows not measured yet; a few passes settle it.
  for (int pass = 0; pass < 4 && realize_near_view(); ++pass) {
  }
  const int top = verticalScrollBar()->value();
  const int height = std::max(viewport()->height(), 1);
  const int from = top - height, to = top + 2 * height;
  const auto near = [&](const QWidget* w) {
    const QRect g = w->geometry();
    return g.bottom() >= from && g.top() <= to;
  };
  // Each show would lay the column out again, though no row moves or changes size.
  rows_->set_quiet(true);
  // Rows are stacked in order: only those shown before and those near the view are touched, so
  // the cost does not grow with the length of the conversation.
  std::vector<QPointer<ChatRow>> still_shown;
  // The message with the keyboard focus stays shown: hiding it would hand the focus on to a
  // neighbour, and the list would scroll back to that one (keyboard Home in a long conversation).
  const QWidget* focus = QApplication::focusWidget();
  for (const QPointer<ChatRow>& row : shown_) {
    if (!row || row->parentWidget() != content_) continue;
    if (near(row) || (focus && row->isAncestorOf(focus))) {
      still_shown.push_back(row);
    } else {
      shelve(row);
    }
  }
  std::vector<std::pair<int, ChatRow*>> to_show;
  for (int i = first_row_below(rows_, from); i < rows_->count(); ++i) {
    QWidget* w = rows_->itemAt(i)->widget();
    if (w->geometry().top() > to) break;
    ChatRow* row = rows_->message_row(i);
    if (!row || !row->isHidden()) continue;
    to_show.emplace_back(i, row);
  }
  // From the bottom up, so that each row comes back in front of a neighbour already there.
  for (auto it = to_show.rbegin(); it != to_show.rend(); ++it) {
    unshelve(it->second, it->first);
    it->second->show();
    still_shown.emplace_back(it->second);
  }
  shown_ = std::move(still_shown);
  rows_->set_quiet(false);
  updating_rows_ = false;
}

int ChatList::wrap_for_width(int width) {
  // The designed width up to the default window's list (420 px); beyond it the bubbles take 70 %
  // of each further pixel, up to a measure that still reads comfortably.
  constexpr int DEFAULT_LIST_WIDTH = 420;
  return std::clamp(DEFAULT_WRAP + (width - DEFAULT_LIST_WIDTH) * 7 / 10, DEFAULT_WRAP, MAX_WRAP);
}

void ChatList::rewrap() {
  const int wrap = wrap_for_width(viewport()->width());
  if (property(WRAP_PROPERTY).toInt() == wrap) return;
  setProperty(WRAP_PROPERTY, wrap);
  // Most rows are away from the view and only take the new width; their size is read again when
  // they are measured.
  for (int i = 0; i < rows_->count(); ++i)
    if (ChatRow* row = rows_->message_row(i)) row->set_wrap(wrap);
  for (ChatRow* row : std::as_const(reusable_)) row->set_wrap(wrap);
}

void ChatList::shelve(ChatRow* row) {
  if (row->parentWidget() == content_) rows_->move_row(row, shelf_);
  if (!row->isHidden()) row->hide();
}

void ChatList::unshelve(ChatRow* row, int index) {
  if (row->parentWidget() != shelf_) return;
  rows_->move_row(row, content_);
  // The content frame's children stay in the column's order (the order a screen reader reads
  // them in): in front of the next row that is there, the row below or else the next other row.
  QWidget* next = nullptr;
  if (index + 1 < rows_->count()) {
    QWidget* below = rows_->itemAt(index + 1)->widget();
    if (below && below->parentWidget() == content_) next = below;
  }
  if (!next) {
    const std::vector<int>& others = rows_->other_rows();
    const auto it = std::upper_bound(others.begin(), others.end(), index);
    if (it != others.end()) {
      QWidget* w = rows_->itemAt(*it)->widget();
      if (w && w->parentWidget() == content_) next = w;
    }
  }
  if (next) {
    row->stackUnder(next);
  } else {
    row->raise();
  }
}

ChatList::~ChatList() = default;

QLayout* ChatList::rows_layout() const { return rows_; }

void ChatList::schedule_flush() {
  if (rows_pending_) return;
  // Showing a row in a visible list would lay out the whole column at once; with the column's
  // layout switched off until the flush, a batch costs one pass.
  rows_pending_ = true;
  rows_->setEnabled(false);
  ui_thread::run_on_ui(QPointer<QObject>(this), 0, [list = QPointer<ChatList>(this)] {
    if (list) list->flush_rows();
  });
}

void ChatList::add_row(QWidget* row) {
  if (!waiting_.empty() && !prepending()) {
    waiting_.push_back({row, {}});
    return;
  }
  add_row_now(row);
}

bool ChatList::adding_later() {
  // Earlier rows are few and go in before the view is put back on its row.
  if (prepending()) return false;
  if (!waiting_.empty()) return true;
  if (!turn_started_) {
    turn_started_ = true;
    turn_.start();
    turn_end_->start();
    return false;
  }
  return turn_.elapsed() >= ADD_SLICE_MS;
}

void ChatList::add_row_later(std::function<QWidget*()> make) {
  waiting_.push_back({nullptr, std::move(make)});
  ++waiting_makes_;
  post_slice();
}

void ChatList::make_next() {
  WaitingRow next = std::move(waiting_.front());
  waiting_.pop_front();
  if (next.make) {
    --waiting_makes_;
    // A row that the rows waiting behind it would push out of the window at once is not made.
    if (waiting_makes_ >= window_rows_ + earlier_kept_) {
      ++skipped_;
      return;
    }
  }
  if (QWidget* row = next.make ? next.make() : next.row.data()) add_row_now(row);
}

void ChatList::report_skipped() {
  if (skipped_ == 0) return;
  const int rows = std::exchange(skipped_, 0);
  if (on_rows_dropped) on_rows_dropped(rows);
}

void ChatList::post_slice() {
  if (!slice_timer_->isActive()) slice_timer_->start();
}

void ChatList::add_slice() {
  QElapsedTimer slice;
  slice.start();
  while (!waiting_.empty() && slice.elapsed() < ADD_SLICE_MS) make_next();
  report_skipped();
  if (!waiting_.empty()) post_slice();
}

void ChatList::finish_adding() {
  while (!waiting_.empty()) make_next();
  report_skipped();
}

void ChatList::add_row_now(QWidget* row) {
  int at = rows_->count();
  if (_chat_bottom_spacer && at > 0 &&
      rows_->itemAt(at - 1)->widget() == _chat_bottom_spacer.data())
    at -= 1;
  if (prepending()) at = prepend_at_++;
  schedule_flush();
  // Message rows are shown by update_visible_rows once they have their place; others at once.
  // Hidden explicitly first: the layout would otherwise show each one later, and every show
  // lays out the whole column again.
  // A row on the hidden shelf is not hidden itself until told so. A row not shown yet that was
  // made elsewhere waits on the shelf like the others.
  auto* message = dynamic_cast<ChatRow*>(row);
  if (message && !row->isVisible()) {
    if (row->parentWidget() == content_) rows_->move_row(row, shelf_);
    row->hide();
  }
  rows_->insert_widget(at, row);
  if (!message && row->isHidden()) row->show();
  if (!message) return;
  if (prepending()) {
    ++prepended_;
    return;
  }
  // Back at the bottom, the customer has finished reading back: the earlier rows may go again.
  QScrollBar* bar = verticalScrollBar();
  if (earlier_kept_ > 0 && bar->value() >= bar->maximum()) earlier_kept_ = 0;
  // While they read back, new rows take no earlier row away, up to a bound: a server that keeps
  // sending cannot grow the list without end.
  if (earlier_kept_ > 0)
    earlier_kept_ = std::min(earlier_kept_ + 1, (READING_BACK_WINDOWS - 1) * window_rows_);
  drop_oldest_rows();
}

int ChatList::first_message_index() const {
  for (int i = 0; i < rows_->count(); ++i)
    if (rows_->message_row(i)) return i;
  return -1;
}

void ChatList::drop_oldest_rows() {
  const int keep = window_rows_ + earlier_kept_;
  if (rows_->message_row_total() <= keep) return;
  QScrollBar* bar = verticalScrollBar();
  if (dropped_height_ == 0) drop_pinned_ = bar->value() >= bar->maximum();
  // Dropped a few at a time: every drop moves every row left, and a new message in a full list
  // should cost no more than one in a short list.
  const int target = keep - window_rows_ / DROP_FRACTION;
  int dropped = 0;
  while (rows_->message_row_total() > target) {
    const int i = first_message_index();
    if (i < 0) break;
    ChatRow* row = rows_->message_row(i);
    if (row->parentWidget() == content_ || row->parentWidget() == shelf_)
      dropped_height_ += rows_->itemAt(i)->widget()->geometry().height();
    delete row;  // leaves the column itself
    ++dropped;
  }
  // The decorations now above the first message: of the day separators only the last one still
  // has a message of its day under it; the "New" divider stays.
  QWidget* last_separator = nullptr;
  std::vector<QWidget*> stale;
  for (int i = 0; i < rows_->count() && !rows_->message_row(i); ++i) {
    QWidget* w = rows_->itemAt(i)->widget();
    if (!w || w->objectName() != QLatin1String("chat_day_separator")) continue;
    if (last_separator) stale.push_back(last_separator);
    last_separator = w;
  }
  for (QWidget* w : stale) {
    rows_->removeWidget(w);
    delete w;
  }
  if (dropped > 0 && on_rows_dropped) on_rows_dropped(dropped);
}

void ChatList::set_has_earlier(bool has) {
  if (has == !earlier_button_.isNull()) return;
  if (!has) {
    QWidget* row = earlier_button_.data();
    earlier_button_.clear();
    rows_->removeWidget(row);
    row->hide();
    row->deleteLater();  // its button may be the one being pressed
    schedule_flush();
    return;
  }
  auto* row = new QWidget(content_);
  row->setObjectName(QStringLiteral("chat_show_earlier"));
  row->setProperty(DECORATION_ROW, true);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 8, 12, 4);
  layout->addStretch(1);
  auto* button = new QPushButton(UiText::tr("Show earlier messages"), row);
  button->setObjectName(QStringLiteral("chat_show_earlier_button"));
  layout->addWidget(button);
  layout->addStretch(1);
  connect(button, &QPushButton::clicked, this, ui_thread::guarded([this] {
            if (on_show_earlier) on_show_earlier();
          }));
  schedule_flush();
  rows_->insert_widget(0, row);
  row->show();
  earlier_button_ = row;
}

void ChatList::keep_anchor() {
  if (!anchor_) return;
  const bool was = restoring_;
  restoring_ = true;
  verticalScrollBar()->setValue(anchor_->geometry().top() + anchor_offset_);
  restoring_ = was;
}

void ChatList::follow_anchor() {
  if (!anchor_ || restoring_ || pinning_ || snapping_) return;
  // The customer scrolled: the row now at the top is the one to keep; at the bottom, none is.
  QScrollBar* bar = verticalScrollBar();
  if (bar->value() >= bar->maximum()) {
    anchor_.clear();
    return;
  }
  const int i = first_row_below(rows_, bar->value());
  anchor_ = i < rows_->count() ? rows_->itemAt(i)->widget() : nullptr;
  if (anchor_) anchor_offset_ = bar->value() - anchor_->geometry().top();
}

void ChatList::begin_prepend() {
  if (prepending()) return;
  // Rows still to be made belong at the end, after everything there now.
  finish_adding();
  lay_out_pending_rows();
  QScrollBar* bar = verticalScrollBar();
  const int i = first_row_below(rows_, bar->value());
  anchor_ = i < rows_->count() ? rows_->itemAt(i)->widget() : nullptr;
  anchor_offset_ = anchor_ ? bar->value() - anchor_->geometry().top() : 0;
  prepend_at_ = earlier_button_ ? 1 : 0;
  prepended_ = 0;
}

void ChatList::end_prepend() {
  if (!prepending()) return;
  prepend_at_ = -1;
  earlier_kept_ = std::min(earlier_kept_ + prepended_, (READING_BACK_WINDOWS - 1) * window_rows_);
  // The rows above the view grew: laid out at once, the view moved down by as much, and no pin.
  const bool was_pinning = pinning_;
  pinning_ = true;
  lay_out_pending_rows();
  // New separators settle their own size when their layouts first run; done now, their late
  // resize would otherwise pin the view to the bottom.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  rows_->invalidate();
  rows_->lay_out_now();
  QEvent request(QEvent::LayoutRequest);
  QCoreApplication::sendEvent(this, &request);
  keep_anchor();
  pinning_ = was_pinning;
  update_visible_rows();
}

ChatRow* ChatList::take_reusable(const QString& key) {
  auto it = reusable_.find(key);
  if (it == reusable_.end()) return nullptr;
  ChatRow* row = it.value();
  reusable_.erase(it);
  // A mark from before the reload does not carry over; the new answer decides it.
  row->set_status_line(QString(), QColor());
  return row;
}

void ChatList::hold_reusable(bool hold) {
  if (hold == hold_reusable_) return;
  hold_reusable_ = hold;
  if (!hold && !reusable_.isEmpty()) schedule_flush();
}

void ChatList::flush_rows() {
  if (lay_out_pending_rows()) update_visible_rows();
}

bool ChatList::lay_out_pending_rows() {
  // Rows a full reload did not draw again go now, unless rows still waiting may take them.
  if (waiting_.empty() && !hold_reusable_) {
    for (ChatRow* row : std::as_const(reusable_)) delete row;
    reusable_.clear();
  }
  if (!rows_pending_) return false;
  rows_pending_ = false;
  rows_->setEnabled(true);
  rows_->lay_out_now();
  if (dropped_height_ > 0) {
    // Rows went from the top: the view stays on the rows it showed (a pinned view is pinned again).
    const int height = std::exchange(dropped_height_, 0);
    if (!drop_pinned_) {
      const bool was_pinning = pinning_;
      pinning_ = true;
      QEvent request(QEvent::LayoutRequest);
      QCoreApplication::sendEvent(this, &request);
      QScrollBar* bar = verticalScrollBar();
      bar->setValue(std::max(0, bar->value() - height));
      pinning_ = was_pinning;
    }
  }
  return true;
}

namespace {

// A message row, or any other row that is neither the bottom spacer nor a decoration. Rows are
// looked at on every change of the scroll range, so a message row is known without asking for
// its properties.
QWidget* message_widget(const RowColumn* rows, int i, const QWidget* spacer) {
  if (ChatRow* row = rows->message_row(i)) return row;
  QWidget* w = rows->itemAt(i)->widget();
  return w && w != spacer && !w->property(DECORATION_ROW).toBool() ? w : nullptr;
}

}  // namespace

std::vector<QWidget*> ChatList::rows() const {
  // Asked for the rows as they stand (the last one drawn, to mark it): they are all made now.
  if (!waiting_.empty()) const_cast<ChatList*>(this)->finish_adding();
  std::vector<QWidget*> out;
  out.reserve(static_cast<std::size_t>(rows_->count()));
  for (int i = 0; i < rows_->count(); ++i) {
    if (QWidget* w = message_widget(rows_, i, _chat_bottom_spacer.data())) out.push_back(w);
  }
  return out;
}

int ChatList::message_row_count() const {
  // Asked on every change of the scroll range: the column counts its message rows, and only the
  // few other rows are looked at.
  int n = rows_->message_row_total();
  for (const int i : rows_->other_rows())
    n += message_widget(rows_, i, _chat_bottom_spacer.data()) ? 1 : 0;
  return n;
}

void ChatList::clear_rows() {
  // Message rows wait, out of the column, for the redraw that usually follows: an unchanged
  // message takes its row back instead of building it again, and the rest are deleted when the
  // rows are next flushed. Everything else is deleted at once, so that jobs bound to it drop now.
  for (WaitingRow& w : waiting_) delete w.row.data();
  waiting_.clear();
  waiting_makes_ = 0;
  skipped_ = 0;
  earlier_kept_ = 0;
  prepend_at_ = -1;
  dropped_height_ = 0;
  anchor_.clear();
  schedule_flush();
  for (QLayoutItem* item : rows_->take_all()) {
    QWidget* w = item->widget();
    delete item;
    auto* row = dynamic_cast<ChatRow*>(w);
    if (row && !row->reuse_key.isEmpty()) {
      reusable_.insert(row->reuse_key, row);
      shelve(row);  // out of the column: not drawn where it used to stand
    } else {
      delete w;
    }
  }
  shown_.clear();
#ifdef __GLIBC__
  // A full reload frees a whole conversation's worth of answer text and rows, much of it in the
  // arenas of the worker that fetched it; hand it back to the system once the redraw is done,
  // so that reload after reload the process does not keep its peak. Trimming walks every arena,
  // which takes long on a big heap: a worker does it, never the UI thread.
  ui_thread::run_on_ui(QPointer<QObject>(this), 0,
                       [] { ui_thread::run_in_background([] { malloc_trim(0); }); });
#endif
  QSet<QWidget*> kept;
  for (ChatRow* row : std::as_const(reusable_)) kept.insert(row);
  for (QWidget* parent : {content_, shelf_})
    for (QWidget* w : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (w != shelf_ && !kept.contains(w)) delete w;
  rows_->invalidate();
}

}  // namespace chat_ui
