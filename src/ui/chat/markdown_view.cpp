#include "ui/chat/markdown_view.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextList>
#include <algorithm>
#include <optional>
#include <vector>

namespace markdown_view {

namespace {

bool starts_list_item(const QString& line, qsizetype at) {
  const qsizetype n = line.size();
  if (at >= n) return false;
  const QChar c = line[at];
  if ((c == u'-' || c == u'*' || c == u'+') && at + 1 < n && line[at + 1] == u' ') return true;
  qsizetype i = at;
  while (i < n && line[i].isDigit() && i - at < 9) ++i;
  return i > at && i + 1 < n && (line[i] == u'.' || line[i] == u')') && line[i + 1] == u' ';
}

// Markers that only count at the start of a line (after up to three spaces).
bool line_marker(const QString& line) {
  qsizetype at = 0;
  while (at < line.size() && at < 3 && line[at] == u' ') ++at;
  if (at >= line.size()) return false;
  const QChar c = line[at];
  if (c == u'#' || c == u'>' || c == u'|') return true;
  if (line.mid(at, 3) == QLatin1String("```") || line.mid(at, 3) == QLatin1String("~~~"))
    return true;
  if (line.mid(at, 3) == QLatin1String("---") || line.mid(at, 3) == QLatin1String("***"))
    return true;
  return starts_list_item(line, at);
}

// Keeps the writer's line breaks: a line followed by another line of the same paragraph ends in a
// hard break (two spaces), except inside fenced code, where lines are kept anyway.
QString with_hard_breaks(const QString& text) {
  QStringList lines = text.split(u'\n');
  bool in_fence = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QString& line = lines[i];
    if (line.endsWith(u'\r')) line.chop(1);
    const QString t = line.trimmed();
    if (t.startsWith(QLatin1String("```")) || t.startsWith(QLatin1String("~~~"))) {
      in_fence = !in_fence;
      continue;
    }
    if (in_fence || t.isEmpty() || i + 1 >= lines.size()) continue;
    if (lines[i + 1].trimmed().isEmpty()) continue;
    if (!line.endsWith(QLatin1String("  ")) && !line.endsWith(u'\\')) line += QLatin1String("  ");
  }
  return lines.join(u'\n');
}

// Pictures in a message become a link to the picture: a label must not load files or addresses
// that a message names, and the link goes through the chat's own link check when clicked.
void replace_images(QTextDocument& doc, const QColor& link) {
  struct Image {
    int position;
    QString url;
    QString alt;
  };
  std::vector<Image> images;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (!f.charFormat().isImageFormat()) continue;
      const QTextImageFormat image = f.charFormat().toImageFormat();
      for (int k = 0; k < f.length(); ++k)
        images.push_back(
            {f.position() + k, image.name(), image.property(QTextFormat::ImageAltText).toString()});
    }
  }
  for (auto it = images.rbegin(); it != images.rend(); ++it) {
    QTextCursor cursor(&doc);
    cursor.setPosition(it->position);
    cursor.setPosition(it->position + 1, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setAnchor(true);
    format.setAnchorHref(it->url);
    format.setForeground(link);
    format.setFontUnderline(true);
    const QString shown = it->alt.trimmed().isEmpty() ? it->url : it->alt.trimmed();
    cursor.insertText(QStringLiteral("🖼 ") + shown, format);
  }
}

void restyle(QTextDocument& doc, const QColor& link, const QColor& code) {
  QTextCursor cursor(&doc);
  const QTextBlock first = doc.begin();
  const QTextBlock last = doc.lastBlock();
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    QTextBlockFormat block = b.blockFormat();
    bool changed = false;
    const bool code_block = block.nonBreakableLines();
    if (code_block) {
      // Code blocks wrap inside a narrow bubble rather than being cut off; their lines and
      // indentation are kept (the label's rich text keeps white space).
      block.setNonBreakableLines(false);
      block.setBackground(code);
      // Code reads left to right in either language; other blocks take their own text's.
      block.setLayoutDirection(Qt::LeftToRight);
      block.setLeftMargin(4);
      block.setRightMargin(4);
      changed = true;
    } else if (block.topMargin() > 4 || block.bottomMargin() > 4) {
      block.setTopMargin(std::min<qreal>(block.topMargin(), 4));
      block.setBottomMargin(std::min<qreal>(block.bottomMargin(), 4));
      changed = true;
    }
    // The bubble has its own padding.
    if (b == first && block.topMargin() != 0) {
      block.setTopMargin(0);
      changed = true;
    }
    if (b == last && block.bottomMargin() != 0) {
      block.setBottomMargin(0);
      changed = true;
    }
    if (changed) {
      cursor.setPosition(b.position());
      cursor.setBlockFormat(block);
    }
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      QTextCharFormat format = f.charFormat();
      bool restyled = false;
      if (code_block || format.fontFixedPitch()) {
        // The reader gives code the size the text had when it was read; without a size of its
        // own it follows the text when the chat's text size changes.
        restyled = format.hasProperty(QTextFormat::FontPixelSize) ||
                   format.hasProperty(QTextFormat::FontPointSize);
        format.clearProperty(QTextFormat::FontPixelSize);
        format.clearProperty(QTextFormat::FontPointSize);
      }
      if (format.isAnchor()) {
        format.setForeground(link);
        restyled = true;
      }
      if (format.fontFixedPitch()) {
        // The system's own fixed font by name: a bare "monospace" is not resolved everywhere.
        static const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        format.setFontFamilies(QStringList{fixed, QStringLiteral("monospace")});
        if (!b.blockFormat().hasProperty(QTextFormat::BlockCodeFence)) format.setBackground(code);
        restyled = true;
      }
      if (!restyled) continue;
      cursor.setPosition(f.position());
      cursor.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
      cursor.setCharFormat(format);
    }
  }
}

// The direction of the first letter of text that has one; none for text without (numbers only).
std::optional<Qt::LayoutDirection> first_strong(const QString& text) {
  for (const QChar c : text) {
    const QChar::Direction d = c.direction();
    if (d == QChar::DirL) return Qt::LeftToRight;
    if (d == QChar::DirR || d == QChar::DirAL) return Qt::RightToLeft;
  }
  return std::nullopt;
}

// A list reads in one direction, its numbers or bullets all on one side: the direction of its
// first letter, as a paragraph's, so an English item in an Arabic list keeps its number on the
// right. A list with no letters at all (amounts, dates) follows the message around it.
void set_list_directions(QTextDocument& doc) {
  const Qt::LayoutDirection message =
      first_strong(doc.toPlainText()).value_or(QGuiApplication::layoutDirection());
  QTextCursor cursor(&doc);
  std::vector<const QTextList*> done;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    const QTextList* list = b.textList();
    if (!list || std::find(done.begin(), done.end(), list) != done.end()) continue;
    done.push_back(list);
    QString text;
    for (int i = 0; i < list->count(); ++i) text += list->item(i).text() + u'\n';
    const Qt::LayoutDirection direction = first_strong(text).value_or(message);
    for (int i = 0; i < list->count(); ++i) {
      const QTextBlock item = list->item(i);
      QTextBlockFormat format = item.blockFormat();
      if (format.nonBreakableLines()) continue;  // code stays left to right
      format.setLayoutDirection(direction);
      cursor.setPosition(item.position());
      cursor.setBlockFormat(format);
    }
  }
}

void fill(QTextDocument& doc, const QString& markdown, int px, const QColor& link,
          const QColor& code) {
  QFont font = QGuiApplication::font();
  font.setPixelSize(px);
  doc.setDefaultFont(font);
  // Raw HTML is not interpreted: a "<script>" or "<b>" in a message shows as those characters.
  doc.setMarkdown(with_hard_breaks(markdown),
                  QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                  QTextDocument::MarkdownNoHTML));
  replace_images(doc, link);
  restyle(doc, link, code);
  set_list_directions(doc);
}

}  // namespace

bool has_markdown(const QString& text) {
  // Inline markers: emphasis, code, links, strike-through, escapes. A lone "*" or "_" (a footnote
  // star, a file_name) may still read as plain text; the reader decides, this only has to be cheap.
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == u'*' || u == u'_' || u == u'`' || u == u'[' || u == u'~' || u == u'\\') return true;
  }
  qsizetype start = 0;
  while (start <= text.size()) {
    qsizetype end = text.indexOf(u'\n', start);
    if (end < 0) end = text.size();
    if (line_marker(text.mid(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

QString plain_text(const QString& markdown) {
  QString out;
  out.reserve(markdown.size());
  bool first = true;
  for (const QString& raw : markdown.split(u'\n')) {
    QString line = raw.endsWith(u'\r') ? raw.chopped(1) : raw;
    qsizetype at = 0;
    while (at < line.size() && line[at] == u' ') ++at;
    // Line markers: a heading's hashes, a quote's ">", a list item's bullet or number.
    while (at < line.size() && line[at] == u'>') {
      ++at;
      while (at < line.size() && line[at] == u' ') ++at;
    }
    if (at < line.size() && line[at] == u'#') {
      qsizetype h = at;
      while (h < line.size() && line[h] == u'#') ++h;
      if (h < line.size() && line[h] == u' ') at = h + 1;
    }
    if (starts_list_item(line, at)) at = line.indexOf(u' ', at) + 1;
    const QString t = line.mid(at).trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1String("```")) || t.startsWith(QLatin1String("~~~")))
      continue;
    if (!first) out += u'\n';
    first = false;
    // Inline markers: emphasis, code and strike-through marks go; a link keeps its text.
    for (qsizetype i = 0; i < t.size(); ++i) {
      const QChar c = t[i];
      if (c == u'\\' && i + 1 < t.size() && t[i + 1].isPunct()) {
        out += t[++i];
      } else if ((c == u'*' || c == u'`' || c == u'~') &&
                 !(i > 0 && t[i - 1].isSpace() && i + 1 < t.size() && t[i + 1].isSpace())) {
        continue;  // a mark; one with space on both sides is a plain character
      } else if (c == u'_' && (i == 0 || i + 1 == t.size() || !t[i - 1].isLetterOrNumber() ||
                               !t[i + 1].isLetterOrNumber())) {
        continue;
      } else if (c == u']' && i + 1 < t.size() && t[i + 1] == u'(') {
        const qsizetype close = t.indexOf(u')', i + 2);
        if (close < 0) {
          out += c;
        } else {
          i = close;
        }
      } else if (c == u'!' && i + 1 < t.size() && t[i + 1] == u'[' &&
                 t.indexOf(QLatin1String("]("), i) > i) {
        out += QStringLiteral("🖼 ");  // a picture shows as a link to it
        ++i;
      } else if (c == u'[' && t.indexOf(QLatin1String("]("), i) > i) {
        continue;
      } else {
        out += c;
      }
    }
  }
  return out;
}

QTextDocument* make_document(const QString& markdown, int px, const char* link_colour,
                             const char* code_background, QObject* parent) {
  auto* doc = new QTextDocument(parent);
  fill(*doc, markdown, px, QColor(QLatin1String(link_colour)),
       QColor(QLatin1String(code_background)));
  return doc;
}

}  // namespace markdown_view
