#include "ui/chat/transcript_export.h"
#include "ui/ui_text.h"
#include "ui/language.h"

#include <QAction>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextList>
#include <functional>

#include "ui/chat/markdown_view.h"
#include "ui/dialogs.h"
#include "threads/ui_thread.h"
#include "core/chat_time.h"
#include "core/safe_target.h"
#include "core/text_util.h"

namespace transcript_export {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

constexpr const char* LINK_COLOUR = "#128C7E";
constexpr const char* CODE_BACKGROUND = "#EEF1F3";

struct When {
  QDate day;
  QString clock;
};

When when_of(const Entry& e) {
  const std::tm tm = chat_time::local_time_or_now(e.created_at ? *e.created_at : std::string());
  return {QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
          language::clock_text(QString::fromStdString(chat_time::format_clock(tm.tm_hour, tm.tm_min)))};
}

#define TITLE UiText::tr("Velto Support — conversation")

// The header under the title: whose conversation, which ticket, when it was saved.
QStringList header_lines(const Account& account, const QDateTime& saved_at) {
  QStringList lines;
  if (!account.customer.empty())
    lines << UiText::tr("Customer: ") + q(text_util::isolate(account.customer));
  lines << (account.ticket.empty() ? UiText::tr("No ticket yet") : q(account.ticket));
  const QTime t = saved_at.time();
  lines << UiText::tr("Saved: ") + day_heading(saved_at.date()) + QStringLiteral(", ") +
               language::clock_text(q(chat_time::format_clock(t.hour(), t.minute())));
  return lines;
}

// An expert's or staff member's name comes from the server: set apart, so that a right-to-left
// name or a hidden direction override cannot reorder the time and text around it.
QString shown_sender(const Entry& e) {
  static const std::vector<std::string> own = {"You", "Oria", "Velto Support"};
  // The customer's own entries are "You" in the transcript's language; the names stay.
  if (e.sender == "You") return UiText::tr("You");
  for (const std::string& name : own)
    if (e.sender == name) return q(e.sender);
  return q(text_util::isolate(e.sender));
}

bool drawn_as_markdown(const Entry& e) {
  return e.markdown && !e.system && markdown_view::has_markdown(q(e.text));
}

std::unique_ptr<QTextDocument> reply_document(const Entry& e) {
  return std::unique_ptr<QTextDocument>(
      markdown_view::make_document(q(e.text), 13, LINK_COLOUR, CODE_BACKGROUND));
}

std::optional<std::string> save_bytes(const QString& path, const QByteArray& bytes);

// A message's lines. Every kind of line break counts (CR LF, CR, LF, VT, FF, NEL, U+2028,
// U+2029): each one starts a line in a PDF viewer or a text editor, so each is a line here, and
// every line after the first is indented under its message.
QStringList message_lines(const QString& text) {
  static const QRegularExpression breaks(QStringLiteral(R"(\r\n|[\r\n\x{0B}\x{0C}\x{85}\x{2028}\x{2029}])"));
  return text.split(breaks);
}

// An attachment address as one line of visible text: control, bidi and zero-width characters
// written out.
QString shown_url(const std::string& url) { return q(safe_target::escape_hidden(url)); }

constexpr const char* CONTINUATION_INDENT = "    ";
// In the writer's pixels (300 dpi): about 10 mm, so wrapped lines stay indented too.
constexpr qreal INDENT_PX = 120;

QString list_marker(const QTextBlock& b) {
  const QTextList* list = b.textList();
  if (!list) return {};
  const QTextListFormat::Style style = list->format().style();
  QString marker;
  if (style <= QTextListFormat::ListDecimal)
    marker = list->itemText(b);  // "3."
  else if (style == QTextListFormat::ListCircle)
    marker = QStringLiteral("◦");
  else if (style == QTextListFormat::ListSquare)
    marker = QStringLiteral("▪");
  else
    marker = QStringLiteral("•");
  return QString(2 * std::max(0, list->format().indent() - 1), QLatin1Char(' ')) + marker +
         QLatin1Char(' ');
}

std::optional<std::string> write_text(const QString& path, const Transcript& transcript,
                                      const QDateTime& saved_at) {
  return save_bytes(path, QByteArray::fromStdString(to_text(transcript, saved_at)));
}

// The reply's own document, drawn as the chat draws it, with every block indented under the
// message's line so that none of its lines can pass for a message of its own.
void insert_reply(QTextCursor& cursor, const Entry& e, const QTextBlockFormat& block) {
  const std::unique_ptr<QTextDocument> reply = reply_document(e);
  cursor.insertBlock(block);
  const int first = cursor.block().blockNumber();
  cursor.insertFragment(QTextDocumentFragment(reply.get()));
  const int last = cursor.block().blockNumber();
  QTextDocument* doc = cursor.document();
  // Block for block as the reply has them (the first one is taken into the block just made, with
  // that block's format): each at the reply's own indent plus the message's.
  QTextBlock source = reply->begin();
  for (QTextBlock b = doc->findBlockByNumber(first); b.isValid() && b.blockNumber() <= last;
       b = b.next()) {
    QTextBlockFormat format = b.blockFormat();
    const QTextBlockFormat own = source.isValid() ? source.blockFormat() : QTextBlockFormat();
    format.setLeftMargin(own.leftMargin() + INDENT_PX);
    format.setTextIndent(own.textIndent());
    if (b.blockNumber() == first) {
      format.setTopMargin(own.topMargin());
      format.setBottomMargin(own.bottomMargin());
    }
    QTextCursor(b).setBlockFormat(format);
    if (source.isValid()) source = source.next();
  }
}

void build_document(QTextDocument& doc, const Transcript& transcript, const QDateTime& saved_at) {
  QFont base(QStringLiteral("DejaVu Sans"));
  base.setPointSizeF(10);
  // No ligatures for Latin text, so that "fi" in the PDF is found and copied as two letters;
  // scripts that need shaping (Arabic names) are still shaped.
  base.setStyleStrategy(QFont::PreferNoShaping);
  doc.setDefaultFont(base);
  QTextCursor cursor(&doc);

  QTextCharFormat plain;
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  QTextCharFormat muted;
  muted.setForeground(QColor(0x66, 0x77, 0x81));
  QTextCharFormat link;
  link.setForeground(QColor(QLatin1String(LINK_COLOUR)));
  link.setFontUnderline(true);
  QTextCharFormat heading = bold;
  heading.setFontPointSize(11);

  QTextBlockFormat message_block;
  message_block.setBottomMargin(3);
  QTextBlockFormat continuation_block = message_block;
  continuation_block.setTopMargin(0);
  continuation_block.setLeftMargin(INDENT_PX);
  QTextBlockFormat day_block;
  day_block.setTopMargin(8);
  day_block.setBottomMargin(4);
  QTextBlockFormat header_block;
  header_block.setBottomMargin(1);
  QTextCharFormat title = bold;
  title.setFontPointSize(13);

  cursor.setBlockFormat(day_block);
  cursor.insertText(TITLE, title);
  for (const QString& line : header_lines(transcript.account, saved_at)) {
    cursor.insertBlock(header_block);
    cursor.insertText(line, muted);
  }

  std::optional<QDate> last_day;
  for (const Entry& e : transcript.entries) {
    const When when = when_of(e);
    if (!last_day || *last_day != when.day) {
      cursor.insertBlock(day_block);
      cursor.insertText(day_heading(when.day), heading);
      last_day = when.day;
    }
    cursor.insertBlock(message_block);
    cursor.insertText(when.clock + QStringLiteral("  "), muted);
    cursor.insertText(shown_sender(e) + QStringLiteral(": "),
                      e.system ? muted : bold);
    if (drawn_as_markdown(e)) {
      insert_reply(cursor, e, continuation_block);
    } else {
      const QStringList lines = e.text.empty() ? QStringList() : message_lines(q(e.text));
      for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) cursor.insertBlock(continuation_block);
        cursor.insertText(i > 0 ? QLatin1String(CONTINUATION_INDENT) + lines[i] : lines[i],
                          e.system ? muted : plain);
      }
    }
    if (e.attachment_url && !e.attachment_url->empty()) {
      cursor.insertBlock(continuation_block);
      cursor.insertText(QLatin1String(CONTINUATION_INDENT) + UiText::tr("Attachment: "), muted);
      QTextCharFormat href = link;
      href.setAnchor(true);
      href.setAnchorHref(shown_url(*e.attachment_url));
      cursor.insertText(shown_url(*e.attachment_url), href);
    }
  }
}

std::optional<std::string> save_bytes(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return file.errorString().toStdString();
  if (file.write(bytes) != bytes.size()) return file.errorString().toStdString();
  if (!file.commit()) return file.errorString().toStdString();
  return std::nullopt;
}

std::optional<std::string> write_pdf(const QString& path, const Transcript& transcript,
                                     const QDateTime& saved_at) {
  // Drawn into memory first and saved in one step, so a failed write leaves no half file behind
  // and an old file of that name stays until the new one is complete.
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setTitle(TITLE);
    writer.setCreator(QStringLiteral("Velto Support"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(18, 16, 18, 16), QPageLayout::Millimeter);
    writer.setResolution(300);
    QTextDocument doc;
    build_document(doc, transcript, saved_at);
    // The document breaks its blocks over pages of the writer's size.
    doc.print(&writer);
  }
  if (bytes.isEmpty()) return UiText::tr("The PDF could not be drawn.").toStdString();
  return save_bytes(path, bytes);
}

}  // namespace

void TranscriptLog::record(Entry entry) { entries_.push_back(std::move(entry)); }

std::string default_file_name(const QDate& day) {
  return "Velto Support " + day.toString(Qt::ISODate).toStdString() + ".pdf";
}

QString day_heading(const QDate& day) {
  return language::long_day_text(day);
}

QString drawn_text(const Entry& e) {
  if (!drawn_as_markdown(e)) return q(e.text);
  const std::unique_ptr<QTextDocument> reply = reply_document(e);
  QStringList lines;
  for (QTextBlock b = reply->begin(); b.isValid(); b = b.next()) {
    QString prefix = list_marker(b);
    const QTextBlockFormat format = b.blockFormat();
    if (format.marker() == QTextBlockFormat::MarkerType::Checked) prefix += QStringLiteral("☑ ");
    if (format.marker() == QTextBlockFormat::MarkerType::Unchecked) prefix += QStringLiteral("☐ ");
    const QString text = b.text();
    if (format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) {
      lines << QStringLiteral("————");
    } else if (!text.trimmed().isEmpty() || !prefix.isEmpty()) {
      lines << prefix + text;
    }
  }
  return lines.join(QLatin1Char('\n'));
}

std::string to_text(const Transcript& transcript, const QDateTime& saved_at) {
  QString out = TITLE + QStringLiteral("\n");
  for (const QString& line : header_lines(transcript.account, saved_at))
    out += line + QStringLiteral("\n");
  std::optional<QDate> last_day;
  for (const Entry& e : transcript.entries) {
    const When when = when_of(e);
    if (!last_day || *last_day != when.day) {
      out += QStringLiteral("\n") + day_heading(when.day) + QStringLiteral("\n");
      last_day = when.day;
    }
    // Continuation lines are indented, so a message's own line breaks cannot pass for a new message.
    const QString text =
        message_lines(drawn_text(e)).join(QStringLiteral("\n") + QLatin1String(CONTINUATION_INDENT));
    out += QStringLiteral("[%1] %2: %3\n").arg(when.clock, shown_sender(e), text);
    if (e.attachment_url && !e.attachment_url->empty())
      out += QLatin1String(CONTINUATION_INDENT) + UiText::tr("Attachment: ") +
             shown_url(*e.attachment_url) + QStringLiteral("\n");
  }
  return out.toStdString();
}

std::optional<std::string> write_file(const std::string& path, const Transcript& transcript,
                                      const QDateTime& saved_at) {
  const QString file = q(path);
  if (QFileInfo(file).suffix().compare(QStringLiteral("txt"), Qt::CaseInsensitive) == 0)
    return write_text(file, transcript, saved_at);
  return write_pdf(file, transcript, saved_at);
}

void add_save_action(QMenu* menu, QWidget* window, std::shared_ptr<Dialogs> dialogs,
                     std::function<Transcript()> transcript) {
  if (!menu) return;
  QAction* action = menu->addAction(UiText::tr("Save conversation…"));
  action->setObjectName(QStringLiteral("save_conversation_action"));
  QPointer<QWidget> owner(window);
  QObject::connect(
      action, &QAction::triggered, menu,
      ui_thread::guarded([owner, dialogs, transcript = std::move(transcript)](bool) {
        if (!dialogs || !transcript) return;
        const QDateTime now = QDateTime::currentDateTime();
        std::optional<std::string> path = dialogs->save_file(
            owner.data(), QT_TRANSLATE_NOOP("UiText", "Save conversation"), default_file_name(now.date()),
            {{"PDF document", "*.pdf"}, {QT_TRANSLATE_NOOP("UiText", "Text file"), "*.txt"}});
        if (!path || path->empty()) return;
        std::string target = *path;
        if (QFileInfo(q(target)).suffix().isEmpty()) target += ".pdf";
        if (auto error = write_file(target, transcript(), now))
          dialogs->error(owner.data(), QT_TRANSLATE_NOOP("UiText", "Save conversation"),
                         UiText::tr("Could not save the conversation: %1").arg(QString::fromStdString(*error)).toStdString());
      }));
}

}  // namespace transcript_export
