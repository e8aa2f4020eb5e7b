#pragma once
// One row of the chat list: a bubble or a system pill with its text, sender and time, and a small
// status line under the bubble. A row is a few light widgets that paint themselves from plain
// values: no style sheets and no per-widget palettes, so a long conversation stays cheap to build
// and to keep.
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "ui/chat/bubble_text.h"

class QLabel;
class QPushButton;
class QTextDocument;
class QVBoxLayout;

namespace chat_ui {

// The width a message text wraps at while the list is narrow; the list sets a wider one, read
// from this property of the list, as it grows (up to MAX_WRAP).
inline constexpr int DEFAULT_WRAP = 260;
inline constexpr int MAX_WRAP = 540;
inline constexpr const char* WRAP_PROPERTY = "velto_bubble_wrap";

// A pixel size at the text size of the chat row a widget sits in (read once per row), or of its
// window when it is in no row.
int scaled_in_row(const QWidget* w, int px);

// The rounded fill of a bubble or pill, with its sender line on top and its time at the bottom
// right painted directly; the message text and attachments sit in content_layout() between them.
class BubbleFrame : public QFrame {
 public:
  BubbleFrame(QWidget* parent, const QColor& fill, int radius, QMargins padding);
  void set_sender(const QString& text, int px, const QColor& colour);
  void set_time(const QString& text, int px, const QColor& colour, int gap);
  QString sender() const { return sender_; }
  QString time() const { return time_; }
  QVBoxLayout* content_layout() const { return layout_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent* e) override;

 private:
  void update_margins();

  QColor fill_;
  int radius_;
  QMargins padding_;
  QVBoxLayout* layout_;
  QString sender_, time_;
  int sender_w_ = 0, sender_h_ = 0, time_w_ = 0, time_h_ = 0;  // measured once, when set
  QFont sender_font_, time_font_;
  QColor sender_colour_, time_colour_;
  int time_gap_ = 0;
};

// One message row. Other row kinds (date separators and the like) are plain widgets the chat
// list stacks the same way.
class RowColumn;

class ChatRow : public QWidget {
 public:
  enum class Kind { Incoming, Outgoing, System };
  ChatRow(QWidget* parent, Kind kind);
  ~ChatRow() override;

  Kind kind() const { return kind_; }
  BubbleFrame* bubble() const { return bubble_; }
  // The message text; null when the message has none.
  BubbleText* body() const { return body_; }
  QString body_text() const;
  QString sender_text() const { return bubble_->sender(); }
  QString time_text() const { return bubble_->time(); }

  // Sets or replaces the message text: plain text, or a prepared document (taken over).
  void set_body_text(const QString& text);
  void set_body_document(QTextDocument* doc);
  // A document made by make when first needed (see BubbleText); text is its source.
  void set_body_document_later(std::function<QTextDocument*()> make, const QString& text);
  // Measures the text when that is still to do (see BubbleText). True when the size changed.
  bool realize();
  bool realized() const { return !body_ || body_->realized(); }
  // The width the message text wraps at (a system notice's a little wider); the list sets it as
  // its width changes.
  void set_wrap(int text_wrap);
  // A pixel size at the text size the row was made with.
  int scaled_px(int px) const;
  // The whole message, when the text shown is only its first part: a "Show more" button under the
  // text opens it in a viewer of its own.
  void set_full_text(const QString& full);
  QString full_text() const { return full_text_.isNull() ? body_text() : full_text_; }
  QPushButton* show_more_button() const { return show_more_; }
  // Link clicks in the text go here.
  void set_link_handler(std::function<void(const QString&)> fn);

  // A small line of text under the bubble, on its side ("Not delivered"); empty removes it.
  void set_status_line(const QString& text, const QColor& colour);
  QLabel* status_line() const { return status_; }

  // What the row shows, as one text: an unchanged message redrawn by a full reload finds its row.
  QString reuse_key;
  // The conversation entry it shows (BubbleArgs::entry_serial).
  std::uint64_t entry_serial = 0;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

 protected:
  void resizeEvent(QResizeEvent*) override;
  bool event(QEvent* e) override;

 private:
  friend class BubbleFrame;
  friend class RowColumn;
  BubbleText* ensure_body();
  void place();
  void hint_changed();

  // The layouts above ask for the size again and again; it changes only with the content.
  mutable QSize hint_;
  mutable int scale_percent_ = -1;
  int wrap_ = DEFAULT_WRAP;
  // The column that stacks this row, told when the size changes; null while the row is out of it.
  RowColumn* column_ = nullptr;
  Kind kind_;
  BubbleFrame* bubble_;
  BubbleText* body_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* show_more_ = nullptr;
  QString full_text_;
  std::function<void(const QString&)> on_link_;
};

}  // namespace chat_ui
