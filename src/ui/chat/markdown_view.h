#pragma once
// Formatted replies: the assistant's and the experts' messages written in Markdown (CommonMark with
// GitHub's extensions, through Qt's own reader) turned into a text document for a message row.
// Raw HTML in a message stays text; pictures become links, so nothing is fetched or shown from a
// message. UI thread only.
#include <QString>

class QObject;
class QTextDocument;

namespace markdown_view {

// Whether the text uses Markdown syntax at all. Text without any stays on the plain-text path,
// which lays out much faster and looks the same.
bool has_markdown(const QString& text);

// About the text the message's document shows, without reading it into one: its line markers,
// emphasis and code marks gone, links as their text. Cheap; for searching, not for display.
QString plain_text(const QString& markdown);

// The message as a document of its own (owned by parent) for a widget that lays out and paints it:
// Qt's own Markdown reader, links in link_colour, code on a code_background, text at px pixels.
// Line breaks inside a paragraph are kept, as people write chat messages that way. Not cached: the
// chat list keeps the rows of unchanged messages across a full reload, so a message is rarely read
// twice, and a thousand cached documents would cost more memory than reading again costs time.
QTextDocument* make_document(const QString& markdown, int px, const char* link_colour,
                             const char* code_background, QObject* parent = nullptr);

}  // namespace markdown_view
