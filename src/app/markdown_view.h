#pragma once
// Formatted replies: the assistant's and the experts' messages written in Markdown (CommonMark with
// GitHub's extensions, through Qt's own reader) turned into rich text for a message label. Raw HTML
// in a message stays text; pictures become links, so nothing is fetched or shown from a message.
// UI thread only (the cache is not locked).
#include <QString>

class QObject;
class QTextDocument;

namespace markdown_view {

// Whether the text uses Markdown syntax at all. Text without any stays on the plain-text path,
// which lays out much faster and looks the same.
bool has_markdown(const QString& text);

// The message as rich text for a QLabel: Qt's own HTML for the document that the Markdown
// reader built, with links in link_colour, code on a code_background and the text at px pixels.
// Line breaks inside a paragraph are kept, as people write chat messages that way. Results are
// cached, so a conversation drawn again does not read its messages again.
QString to_html(const QString& markdown, int px, const char* link_colour,
                const char* code_background);

// The same message as a document of its own (owned by parent), for widgets that lay out and paint
// a QTextDocument themselves. A copy of a cached document, so a message is read only once.
QTextDocument* make_document(const QString& markdown, int px, const char* link_colour,
                             const char* code_background, QObject* parent = nullptr);

}  // namespace markdown_view
