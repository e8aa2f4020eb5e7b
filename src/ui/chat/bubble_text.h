#pragma once
// Message text in a chat bubble: wrapped, selectable and copyable, with links and find marks, and
// shaped only when it comes near the view.
#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QTextDocument;
class QTextLayout;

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
  // Hands look the plain text's layout as it is painted (nothing for a document): its lines and
  // their directions.
  void plain_layout(const std::function<void(const QTextLayout&)>& look) const;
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
  // The same marks for every occurrence of needle (any case), the current-th of them standing
  // out (-1: none). Found once the text is at hand: a document still to be made is not made for
  // it, only when the row is painted or the marks are read.
  void set_find(const QString& needle, int current);
  const std::vector<Mark>& marks() const {
    resolve_find();
    return marks_;
  }
  int current_mark() const {
    resolve_find();
    return current_mark_;
  }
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
  mutable std::vector<Mark> marks_;
  mutable int current_mark_ = -1;
  QString find_;
  int find_current_ = -1;
  mutable bool find_stale_ = false;
  void resolve_find() const;
};

}  // namespace chat_ui
