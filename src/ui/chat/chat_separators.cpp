/*
 * Adds day separators and a single "New" divider to a chat list while its messages are drawn. For
 * a reply, incoming() comes first and only arms the divider; before_message() then adds a
 * separator if the day changed, and the armed divider below it. begin_earlier() sets the running
 * day aside while older messages go in at the top, and end_earlier() brings it back and removes a
 * doubled separator. The list may delete these rows at any time, so they are held by QPointer and
 * checked before use.
 */
#include "ui/chat/chat_separators.h"
#include "ui/ui_text.h"
#include "ui/language.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>

#include "ui/chat/chat_ui.h"
#include "ui/theme.h"
#include "core/chat_time.h"

namespace chat_separators {

namespace {

constexpr const char* NEW_DIVIDER_COLOUR = "#53BDEB";

// A small rounded tag centred in a row, like the system pill but lighter.
class Tag : public QLabel {
 public:
  Tag(const QString& text, QWidget* parent, const char* fill, const char* colour, bool bold)
      : QLabel(text, parent), fill_(QString::fromLatin1(fill)) {
    QFont f = QApplication::font();
    f.setPixelSize(11);
    f.setBold(bold);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, QColor(QString::fromLatin1(colour)));
    setPalette(pal);
    setContentsMargins(10, 3, 10, 3);
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      // The inner scope ends this painter before QLabel opens its own, as Qt allows one active
      // painter on a widget at a time.
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(fill_);
      painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    QLabel::paintEvent(event);
  }

 private:
  QColor fill_;
};

// A thin line across the row, drawn behind the "New" tag.
class RuleRow : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // The tag is a child of this row and so is painted after it, its fill going over the middle of
  // the line.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(QPen(QColor(QString::fromLatin1(NEW_DIVIDER_COLOUR)), 1));
    const int y = height() / 2;
    painter.drawLine(12, y, width() - 12, y);
  }
};

QWidget* centred_row(QWidget* row, QLabel* tag, int vertical) {
  // Not a message: the list's rows() leaves it out.
  row->setProperty(chat_ui::DECORATION_ROW, true);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, vertical, 12, vertical);
  layout->setSpacing(0);
  layout->addStretch(1);
  layout->addWidget(tag);
  layout->addStretch(1);
  return row;
}

}  // namespace

QString day_label(const QDate& day, const QDate& today) {
  if (day == today) return UiText::tr("Today");
  if (day == today.addDays(-1)) return UiText::tr("Yesterday");
  // In the window's language, whatever the system's own.
  return language::day_text(day);
}

QDate message_day(const std::optional<std::string>& created_at) {
  // The tm fields count years from 1900 and months from 0: 126, 11 and 14 make 14 December 2026.
  const std::tm tm = chat_time::local_time_or_now(created_at ? *created_at : std::string());
  return QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

ConversationMarks::ConversationMarks(chat_ui::ChatList* list) : list_(list) {}

void ConversationMarks::before_message(const QDate& day) {
  if (!list_) return;
  if (!last_day_ || *last_day_ != day) {
    auto* row = new QWidget(list_->content());
    row->setObjectName(QStringLiteral("chat_day_separator"));
    auto* tag = new Tag(day_label(day, today()), row, theme::CHAT_SYSTEM, theme::CHAT_TIME_IN, false);
    tag->setObjectName(QStringLiteral("chat_day_label"));
    list_->add_row(centred_row(row, tag, 6));
    if (earlier_) {
      // Keeps labels_ in the order of the rows: with Wednesday there already, earlier Monday and
      // Tuesday go in at 0 and 1.
      labels_.emplace(labels_.begin() + static_cast<std::ptrdiff_t>(earlier_labels_++), day, QPointer<QLabel>(tag));
    } else {
      labels_.emplace_back(day, QPointer<QLabel>(tag));
      // A new day may have turned yesterday's "Today" into "Yesterday".
      if (last_day_) relabel();
    }
    last_day_ = day;
  }
  if (divider_due_ && !earlier_) {
    divider_due_ = false;
    auto* row = new RuleRow(list_->content());
    row->setObjectName(QStringLiteral("chat_new_divider"));
    auto* tag = new Tag(UiText::tr("New"), row, theme::CHAT_BG, NEW_DIVIDER_COLOUR, true);
    tag->setObjectName(QStringLiteral("chat_new_label"));
    list_->add_row(centred_row(row, tag, 4));
    divider_ = row;
  }
}

void ConversationMarks::begin_earlier() {
  if (earlier_) return;
  // Separators of rows that left the top are gone; their entries go too.
  std::erase_if(labels_, [](const auto& l) { return l.second.isNull(); });
  earlier_ = true;
  later_day_ = last_day_;
  last_day_.reset();
  earlier_labels_ = 0;
}

void ConversationMarks::end_earlier() {
  if (!earlier_) return;
  earlier_ = false;
  const std::optional<QDate> earlier_day = last_day_;
  // Later messages carry on from the newest day drawn before; if there was none, the last earlier
  // day takes its place.
  last_day_ = later_day_ ? later_day_ : earlier_day;
  if (!earlier_day || earlier_labels_ >= labels_.size()) return;
  // The old top row opened with its day's separator: the earlier rows above end on that day.
  const auto old_top = labels_.begin() + static_cast<std::ptrdiff_t>(earlier_labels_);
  // If the old top separator says Wednesday and the earlier rows also end on Wednesday, their own
  // separator covers both and the old one goes. If they end on Tuesday, it stays.
  if (old_top->first != *earlier_day || !old_top->second) return;
  // Fetched before the erase, which invalidates old_top; deleting the row deletes its label too.
  QWidget* row = old_top->second->parentWidget();
  labels_.erase(old_top);
  if (list_) list_->rows_layout()->removeWidget(row);
  delete row;
}

// Leaves docked_ and seen_id_ alone, so a redraw while docked puts the divider back: with seen_id_
// at 40, it lands above reply 41 again.
void ConversationMarks::cleared() {
  earlier_ = false;
  later_day_.reset();
  earlier_labels_ = 0;
  last_day_.reset();
  labels_.clear();
  divider_.clear();
  divider_due_ = false;
}

void ConversationMarks::window_docked(std::int64_t seen_id) {
  docked_ = true;
  seen_id_ = seen_id;
  divider_due_ = false;
  if (divider_) {
    if (list_) list_->rows_layout()->removeWidget(divider_.data());
    // Deleting the row also nulls divider_, which lets incoming() arm a new one.
    delete divider_.data();
  }
}

void ConversationMarks::incoming(std::int64_t id) {
  // One divider per docking: once it is armed or on screen, further replies change nothing.
  if (!docked_ || divider_ || divider_due_) return;
  if (id != 0 && id <= seen_id_) return;
  divider_due_ = true;
}

// Disarms a divider still waiting but leaves one already drawn, so the customer can see where the
// new replies begin.
void ConversationMarks::window_restored() {
  docked_ = false;
  divider_due_ = false;
}

std::vector<std::pair<QDate, QWidget*>> ConversationMarks::separators() const {
  std::vector<std::pair<QDate, QWidget*>> out;
  for (const auto& [day, label] : labels_)
    if (label) out.emplace_back(day, label->parentWidget());
  return out;
}

void ConversationMarks::relabel() {
  const QDate now = today();
  // Entries whose row the list has dropped stay here with a null label until begin_earlier() or
  // cleared() removes them.
  for (const auto& [day, label] : labels_)
    if (label) label->setText(day_label(day, now));
}

}  // namespace chat_separators
