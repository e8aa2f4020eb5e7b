#pragma once
// Long message text kept cheap to draw. Laying out a run of characters with no break opportunity
// (a base64 blob, a long address) takes time that grows with the square of its length, and the
// UI thread waits for it; so a bubble shows only the first part of a long message, runs longer
// than a line get zero-width spaces as break opportunities, and the whole text opens in a viewer
// that lays out only what is on screen. The added characters are only shown: every copy drops them.
#include <QString>
#include <vector>

class QTextDocument;
class QWidget;

namespace long_text {

// A bubble shows at most this many characters of a message ("Show more" opens the rest).
inline constexpr qsizetype SHOWN_CHARS = 4000;
// A run without a break opportunity longer than this (more than a bubble line holds anyway) gets
// a zero-width space after every BREAK_EVERY characters; shorter words wrap whole, as before.
inline constexpr qsizetype LONG_RUN = 48;
inline constexpr qsizetype BREAK_EVERY = 16;
// The viewer holds paragraphs of at most this many characters (longer ones are split into blocks
// at a break opportunity), as it lays out whole blocks.
inline constexpr qsizetype VIEWER_BLOCK = 2000;
inline constexpr char16_t BREAK = 0x200B;

// The first part of text that a bubble shows: at most SHOWN_CHARS characters, never half of a
// surrogate pair; the text itself when it is short enough.
QString shown_part(const QString& text);
inline bool is_cut(const QString& text) { return text.size() > SHOWN_CHARS; }

// Text with characters added for display, and where they stand in it (ascending).
struct Display {
  QString text;
  std::vector<int> added;
};

// Zero-width spaces into every run longer than LONG_RUN, never inside a surrogate pair or before
// a combining mark.
Display with_breaks(const QString& text);
// The same, in a document's text (formats, links' targets and block structure are kept). Returns
// the positions of the added characters.
std::vector<int> add_breaks(QTextDocument& doc);
// For the viewer: with_breaks, and paragraphs longer than VIEWER_BLOCK split by added line breaks.
Display for_viewer(const QString& text);

// The characters of shown from its position from on (shown[0] stands at from), without the added
// ones: what a copy of that stretch puts on the clipboard.
QString without_added(const QString& shown, int from, const std::vector<int>& added);

// Opens the whole message in a read-only viewer window of its own (deleted when closed).
QWidget* show_full_text(QWidget* parent, const QString& text);

}  // namespace long_text
