// Formatted replies: what the Markdown reader makes of a message, read back from its document.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <memory>

#include "ui/chat/markdown_view.h"

namespace {

// The label's own document, read back: what the customer sees.
struct Shown {
  QString plain;
  // One entry per text fragment in document order, with anchors holding the targets and not the
  // labels.
  std::vector<QString> bold, italic, code, anchors;
  // Counted per text block, so a list adds one for each item and a code block one for each of its
  // lines.
  int bullets = 0, numbers = 0, code_blocks = 0, images = 0;
};

Shown show(const QString& markdown) {
  // make_document hands back a raw pointer that the caller must delete, hence the unique_ptr.
  std::unique_ptr<QTextDocument> owned(
      markdown_view::make_document(markdown, 13, "#53BDEB", "#111B21"));
  QTextDocument& doc = *owned;
  Shown s;
  s.plain = doc.toPlainText();
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    // textList() is null for a block outside a list.
    if (QTextList* list = b.textList()) {
      const auto style = list->format().style();
      if (style == QTextListFormat::ListDecimal) ++s.numbers;
      else ++s.bullets;
    }
    // A background brush on the block is what marks code here, so any other block drawn with a
    // background would be counted too.
    if (b.blockFormat().background().style() != Qt::NoBrush) ++s.code_blocks;
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      const QTextCharFormat c = f.charFormat();
      if (c.isImageFormat()) ++s.images;
      // A fragment is a stretch of text with one format, so "5 %" arrives as one entry. The checks
      // are separate, and a fragment that is both bold and a link goes into both lists.
      if (c.fontWeight() >= QFont::Bold) s.bold.push_back(f.text());
      if (c.fontItalic()) s.italic.push_back(f.text());
      if (c.isAnchor()) s.anchors.push_back(c.anchorHref());
      // Code is recognised by the fixed-pitch flag or by a monospace family, whichever the
      // document sets.
      if (c.fontFixedPitch() || c.fontFamilies().toStringList().join(",").contains("monospace"))
        s.code.push_back(f.text());
    }
  }
  return s;
}

// The false rows hold near misses: a bare address, a plain line break, a hyphen inside a word and
// a number with a dot. None of them may switch a message to Markdown.
TEST(MarkdownView, DetectsSyntaxCheaply) {
  struct Row {
    const char* text;
    bool markdown;
  };
  const std::vector<Row> rows = {
      {"Hello, how can I help?", false},
      {"Visit https://velto.example/help for more.", false},
      {"Line one\nLine two", false},
      {"**VAT** is 5%", true},
      {"Use the `File` menu", true},
      {"- first\n- second", true},
      {"Steps:\n1. Open\n2. Save", true},
      {"# Heading", true},
      {"See [the guide](https://velto.example)", true},
      {"a 5-day plan", false},
      {"Version 1.2 is out", false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(markdown_view::has_markdown(QString::fromUtf8(r.text)), r.markdown) << r.text;
}

// Each row's check compares whole vectors, so a stray extra bold or code fragment fails as surely
// as a missing one.
TEST(MarkdownView, RendersTheCommonForms) {
  struct Row {
    const char* name;
    const char* markdown;
    std::function<void(const Shown&)> check;
  };
  const std::vector<Row> rows = {
      {"bold and italics", "VAT is **5 %** on *most* supplies.",
       [](const Shown& s) {
         EXPECT_EQ(s.plain, "VAT is 5 % on most supplies.");
         EXPECT_EQ(s.bold, std::vector<QString>{"5 %"});
         EXPECT_EQ(s.italic, std::vector<QString>{"most"});
       }},
      {"bullet list", "Bring:\n\n- the invoice\n- the TRN",
       [](const Shown& s) {
         EXPECT_EQ(s.bullets, 2);
         EXPECT_TRUE(s.plain.contains("the invoice"));
         // The marker becomes list formatting, so the typed hyphen must be gone from the text.
         EXPECT_FALSE(s.plain.contains("- the"));
       }},
      {"numbered steps", "1. Open **Settings**\n2. Choose *Tax*\n3. Save",
       [](const Shown& s) {
         EXPECT_EQ(s.numbers, 3);
         EXPECT_EQ(s.bold, std::vector<QString>{"Settings"});
       }},
      {"inline code", "Run `velto --repair` once.",
       [](const Shown& s) {
         EXPECT_EQ(s.plain, "Run velto --repair once.");
         EXPECT_EQ(s.code, std::vector<QString>{"velto --repair"});
       }},
      {"code block keeps its lines and indentation", "```\nif (vat) {\n    apply();\n}\n```",
       [](const Shown& s) {
         // Three lines stand between the fences and each is a block of its own; the fences add
         // none.
         EXPECT_EQ(s.code_blocks, 3);
         EXPECT_TRUE(s.plain.contains("    apply();")) << s.plain.toStdString();
       }},
      {"links", "See [the guide](https://velto.example/vat) or www.velto.example",
       [](const Shown& s) {
         EXPECT_EQ(s.anchors, (std::vector<QString>{"https://velto.example/vat",
                                                    "http://www.velto.example"}));
       }},
      {"raw HTML is text", "<script>alert('x')</script> and <b>bold</b> *here*",
       [](const Shown& s) {
         EXPECT_TRUE(s.plain.contains("<script>alert('x')</script>")) << s.plain.toStdString();
         EXPECT_TRUE(s.plain.contains("<b>bold</b>"));
         // The <b> tags stay as typed and set no formatting, while the Markdown italics in the
         // same line still work.
         EXPECT_EQ(s.bold, std::vector<QString>{});
         EXPECT_EQ(s.italic, std::vector<QString>{"here"});
       }},
      {"an HTML block is text too", "<div onclick=\"x()\">\n<img src=x onerror=y>\n</div>",
       [](const Shown& s) {
         EXPECT_TRUE(s.plain.contains("<img src=x onerror=y>")) << s.plain.toStdString();
         // The tag must survive as text and also create no image, since an image format would have
         // the document ask for its source.
         EXPECT_EQ(s.images, 0);
       }},
      {"a picture becomes a link to it, never loaded", "![receipt](file:///etc/passwd) done",
       [](const Shown& s) {
         EXPECT_EQ(s.images, 0);
         // The picture's address becomes the link target and its alternative text the label.
         EXPECT_EQ(s.anchors, std::vector<QString>{"file:///etc/passwd"});
         EXPECT_TRUE(s.plain.contains("receipt"));
       }},
      {"line breaks inside a paragraph are kept", "**Note**\nfirst line\nsecond line",
       [](const Shown& s) {
         // Markdown normally joins such lines with a space; either a newline or the line separator
         // U+2028 counts as kept.
         EXPECT_TRUE(s.plain.contains("first line\nsecond line") ||
                     s.plain.contains(QString("first line") + QChar(0x2028) + "second line"))
             << s.plain.toStdString();
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    r.check(show(QString::fromUtf8(r.markdown)));
  }
}

}  // namespace

namespace {

// The text for searching matches what the document shows, for the forms replies use.
TEST(MarkdownView, PlainTextIsWhatTheDocumentShows) {
  // Covers what the two readers could treat differently: list numbers, quotes, escaped stars,
  // underscores inside words, struck-out text, pictures, and brackets or stars that are no markup.
  const char* cases[] = {
      "1. Open **Taxes**\n2. Choose *VAT return* for the period\n\nThen `Submit`.",
      "# Filing\n\n> Due on the **28th**\n\n- one\n- two_three",
      "See [the filing guide](https://example.com/guide) and ![chart](https://example.com/c.png) now",
      "Escaped \\*stars\\* and a file_name.txt stay; ~~gone~~ marks go",
      "A [note] in brackets, 3 * 4 = 12",
  };
  for (const char* md : cases) {
    const QString source = QString::fromUtf8(md);
    std::unique_ptr<QTextDocument> doc(markdown_view::make_document(source, 13, "#0000ff", "#eeeeee"));
    QString shown = doc->toPlainText();
    // Brings Qt's line and paragraph separators to the newline that plain_text gives, so the
    // comparison is about the words and line ends alone.
    shown.replace(QChar::LineSeparator, u'\n').replace(QChar::ParagraphSeparator, u'\n');
    // Exact equality matters: a marker left in one text and dropped from the other would make a
    // search disagree with what is on screen.
    EXPECT_EQ(markdown_view::plain_text(source).toStdString(), shown.toStdString()) << md;
  }
}

}  // namespace
