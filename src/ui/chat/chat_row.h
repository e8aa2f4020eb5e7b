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
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTextDocument;
class QVBoxLayout;

namespace chat_ui {

// The chat font of the toolkit's default family at a pixel size; shared by every row.
const QFont& chat_font(int px, bool bold = false);

// Message text that wraps at a fixed width, inside a word when one word is wider than that, and
// that the customer can select and copy. Plain text is laid out only when painted; text with
// links, rich text and Markdown live in a QTextDocument the widget owns.
// Text set while the widget is hidden (a row far from the view, or one not shown yet) is not
// measured: the widget takes an estimated size, and the text is shaped, and a document made, only
// when realize() is called (the list does so as the row comes near the view) or when something
// asks for the document. Shaping every message of a long conversation is most of its first draw.
// The width a message text wraps at while the list is narrow; the list sets a wider one, read
// from this property of the list, as it grows (up to MAX_WRAP).
inline constexpr int DEFAULT_WRAP = 260;
inline constexpr int MAX_WRAP = 540;
inline constexpr const char* WRAP_PROPERTY = "velto_bubble_wrap";

class BubbleText : public QWidget {
 public:
  BubbleText(QWidget* parent, int px, const QColor& colour);

  // Plain text; measured at once while shown, else when realized.
  void set_plain_text(const QString& text, int wrap_at);
  // A prepared document (rich text or Markdown). The widget takes it over; measures at once.
  void set_document(QTextDocument* doc, int wrap_at);
  // A document made by make when first needed; text (its source) gives the size until then.
  // Made and measured at once while shown.
  void set_document_later(std::function<QTextDocument*()> make, const QString& text, int wrap_at);
  // Makes the document and measures the text when that is still to do. True when the size changed.
  bool realize();
  bool realized() const { return !pending_; }
  // Measures again at a new wrap width: now while shown, else when realized. True when the size
  // changed now.
  bool set_wrap(int wrap_at);
  int wrap() const { return wrap_; }

  QString text() const;  // the text as plain text, without the breaks added for display
  QString shown_text() const;  // the text as laid out, with them
  QString selected_text() const;
  bool has_links() const { return make_document() && links_; }
  // The rich text or Markdown document; null for plain text.
  const QTextDocument* document() const { return make_document(); }
  // The link under a point of the widget, or an empty text.
  QString link_at(const QPointF& p) const { return anchor_at(p); }
  void select_all();
  // Find-in-conversation marks: [from, from + length) ranges in text() positions, painted behind
  // the text; current (an index into marks, or -1) stands out. Empty clears them.
  struct Mark {
    int from = 0;
    int length = 0;
  };
  void set_marks(std::vector<Mark> marks, int current);
  const std::vector<Mark>& marks() const { return marks_; }
  int current_mark() const { return current_mark_; }
  // Where a link in the text leads: called with the link's address when it is clicked.
  std::function<void(const QString&)> on_link;

  QSize sizeHint() const override { return size_; }
  QSize minimumSizeHint() const override { return size_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void contextMenuEvent(QContextMenuEvent*) override;

 private:
  int hit(const QPointF& p) const;
  QString anchor_at(const QPointF& p) const;
  void measure(int wrap_at);
  void estimate(const QString& text, int wrap_at);
  void adopt(QTextDocument* doc) const;
  QTextDocument* make_document() const;
  bool shown() const;

  QString plain_;
  // Positions of the characters added to the shown text (break opportunities in long runs).
  mutable std::vector<int> added_;
  // The document, or what makes it while it is not made yet.
  mutable QTextDocument* doc_ = nullptr;
  mutable std::function<QTextDocument*()> make_;
  bool pending_ = false;  // the size is an estimate; wrap_ is the width to measure at
  int wrap_ = 0;
  mutable bool links_ = false;
  QColor colour_;
  QSize size_;
  int anchor_ = -1;  // selection: [min(anchor_, cursor_), max) in text positions
  int cursor_ = -1;
  QString pressed_link_;
  std::vector<Mark> marks_;
  int current_mark_ = -1;
};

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
