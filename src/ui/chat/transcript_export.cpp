#include "ui/chat/transcript_export.h"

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
#include <QTextCursor>
#include <QTextDocument>
#include <functional>

#include "ui/chat/chat_separators.h"
#include "ui/dialogs.h"
#include "threads/ui_thread.h"
#include "core/chat_time.h"
#include "core/safe_target.h"

namespace transcript_export {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

struct When {
  QDate day;
  QString clock;
};

When when_of(const Entry& e) {
  const std::tm tm = chat_time::local_time_or_now(e.created_at ? *e.created_at : std::string());
  return {QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
          QString::fromStdString(chat_time::format_clock(tm.tm_hour, tm.tm_min))};
}

QString title_line(const QDate& today) {
  return QStringLiteral("Velto Support — conversation saved %1")
      .arg(QLocale::c().toString(today, QStringLiteral("d MMM yyyy")));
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

std::optional<std::string> write_text(const QString& path, const std::vector<Entry>& entries,
                                      const QDate& today) {
  return save_bytes(path, QByteArray::fromStdString(to_text(entries, today)));
}

void build_document(QTextDocument& doc, const std::vector<Entry>& entries, const QDate& today) {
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
  link.setForeground(QColor(0x12, 0x8C, 0x7E));
  link.setFontUnderline(true);
  QTextCharFormat heading = bold;
  heading.setFontPointSize(11);

  QTextBlockFormat message_block;
  message_block.setBottomMargin(3);
  QTextBlockFormat continuation_block = message_block;
  continuation_block.setTopMargin(0);
  // In the writer's pixels (300 dpi): about 10 mm, so wrapped lines stay indented too.
  continuation_block.setLeftMargin(120);
  QTextBlockFormat day_block;
  day_block.setTopMargin(8);
  day_block.setBottomMargin(4);
  QTextCharFormat title = bold;
  title.setFontPointSize(13);

  cursor.setBlockFormat(day_block);
  cursor.insertText(title_line(today), title);

  std::optional<QDate> last_day;
  for (const Entry& e : entries) {
    const When when = when_of(e);
    if (!last_day || *last_day != when.day) {
      cursor.insertBlock(day_block);
      cursor.insertText(chat_separators::day_label(when.day, today), heading);
      last_day = when.day;
    }
    cursor.insertBlock(message_block);
    cursor.insertText(when.clock + QStringLiteral("  "), muted);
    cursor.insertText(q(e.sender) + QStringLiteral(": "), e.system ? muted : bold);
    const QStringList lines = e.text.empty() ? QStringList() : message_lines(q(e.text));
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (i > 0) cursor.insertBlock(continuation_block);
      cursor.insertText(i > 0 ? QLatin1String(CONTINUATION_INDENT) + lines[i] : lines[i],
                        e.system ? muted : plain);
    }
    if (e.attachment_url && !e.attachment_url->empty()) {
      cursor.insertBlock(continuation_block);
      cursor.insertText(QLatin1String(CONTINUATION_INDENT) + QStringLiteral("Attachment: "), muted);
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

std::optional<std::string> write_pdf(const QString& path, const std::vector<Entry>& entries,
                                     const QDate& today) {
  // Drawn into memory first and saved in one step, so a failed write leaves no half file behind
  // and an old file of that name stays until the new one is complete.
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setTitle(title_line(today));
    writer.setCreator(QStringLiteral("Velto Support"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(18, 16, 18, 16), QPageLayout::Millimeter);
    writer.setResolution(300);
    QTextDocument doc;
    build_document(doc, entries, today);
    // The document breaks its blocks over pages of the writer's size.
    doc.print(&writer);
  }
  if (bytes.isEmpty()) return std::string("The PDF could not be drawn.");
  return save_bytes(path, bytes);
}

}  // namespace

void TranscriptLog::record(Entry entry) { entries_.push_back(std::move(entry)); }

std::string default_file_name(const QDate& day) {
  return "Velto Support " + day.toString(Qt::ISODate).toStdString() + ".pdf";
}

std::string to_text(const std::vector<Entry>& entries, const QDate& today) {
  QString out = title_line(today) + QStringLiteral("\n");
  std::optional<QDate> last_day;
  for (const Entry& e : entries) {
    const When when = when_of(e);
    if (!last_day || *last_day != when.day) {
      out += QStringLiteral("\n") + chat_separators::day_label(when.day, today) +
             QStringLiteral("\n");
      last_day = when.day;
    }
    // Continuation lines are indented, so a message's own line breaks cannot pass for a new message.
    const QString text =
        message_lines(q(e.text)).join(QStringLiteral("\n") + QLatin1String(CONTINUATION_INDENT));
    out += QStringLiteral("[%1] %2: %3\n").arg(when.clock, q(e.sender), text);
    if (e.attachment_url && !e.attachment_url->empty())
      out += QLatin1String(CONTINUATION_INDENT) + QStringLiteral("Attachment: ") +
             shown_url(*e.attachment_url) + QStringLiteral("\n");
  }
  return out.toStdString();
}

std::optional<std::string> write_file(const std::string& path, const std::vector<Entry>& entries,
                                      const QDate& today) {
  const QString file = q(path);
  if (QFileInfo(file).suffix().compare(QStringLiteral("txt"), Qt::CaseInsensitive) == 0)
    return write_text(file, entries, today);
  return write_pdf(file, entries, today);
}

void add_save_action(QMenu* menu, QWidget* window, std::shared_ptr<Dialogs> dialogs,
                     std::function<std::vector<Entry>()> entries) {
  if (!menu) return;
  QAction* action = menu->addAction(QStringLiteral("Save conversation…"));
  action->setObjectName(QStringLiteral("save_conversation_action"));
  QPointer<QWidget> owner(window);
  QObject::connect(
      action, &QAction::triggered, menu,
      ui_thread::guarded([owner, dialogs, entries = std::move(entries)](bool) {
        if (!dialogs || !entries) return;
        const QDate today = QDate::currentDate();
        std::optional<std::string> path = dialogs->save_file(
            owner.data(), "Save conversation", default_file_name(today),
            {{"PDF document", "*.pdf"}, {"Text file", "*.txt"}});
        if (!path || path->empty()) return;
        std::string target = *path;
        if (QFileInfo(q(target)).suffix().isEmpty()) target += ".pdf";
        if (auto error = write_file(target, entries(), today))
          dialogs->error(owner.data(), "Save conversation",
                         "Could not save the conversation: " + *error);
      }));
}

}  // namespace transcript_export
