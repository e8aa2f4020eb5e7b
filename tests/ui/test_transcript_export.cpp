// The saved conversation: the text form, the PDF read back with pdftotext, the header menu's
// "Save conversation…" through scripted dialogs, and a target that cannot be written.
#include <gtest/gtest.h>

#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdlib>

#include "ui/chat/transcript_export.h"
#include "support/scripted_dialogs.h"

namespace {

using transcript_export::Entry;

const QDate TODAY(2026, 12, 21);

std::vector<Entry> sample() {
  return {
      {"You", "2026-12-20 22:10:00", "How do I file my VAT return?", std::nullopt, false},
      {"Oria", "2026-12-20 22:10:30", "Open **Tax** → *VAT return*.\nThen press Submit.",
       std::nullopt, false},
      {"Velto Support", "2026-12-21 09:00:00", "You are now connected with Sara Ahmed.",
       std::nullopt, true},
      {"You", "2026-12-21 09:01:00", "", "http://127.0.0.1:8765/files/ab12/receipt.png", false},
      {"Expert", "2026-12-21 09:02:00", "Thanks, got the receipt — Ω ünïcode ok", std::nullopt,
       false},
  };
}

QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return QStringLiteral("<failed>");
  return QString::fromUtf8(p.readAllStandardOutput());
}

int pdf_pages(const QString& path) {
  const QString info = run("pdfinfo", {path});
  const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

TEST(TranscriptExport, TextForm) {
  EXPECT_EQ(transcript_export::to_text(sample(), TODAY),
            "Velto Support — conversation saved 21 Dec 2026\n"
            "\n"
            "Yesterday\n"
            "[10:10 pm] You: How do I file my VAT return?\n"
            "[10:10 pm] Oria: Open **Tax** → *VAT return*.\n"
            "    Then press Submit.\n"
            "\n"
            "Today\n"
            "[9:00 am] Velto Support: You are now connected with Sara Ahmed.\n"
            "[9:01 am] You: \n"
            "    Attachment: http://127.0.0.1:8765/files/ab12/receipt.png\n"
            "[9:02 am] Expert: Thanks, got the receipt — Ω ünïcode ok\n");
  EXPECT_EQ(transcript_export::default_file_name(TODAY), "Velto Support 2026-12-21.pdf");
}

// Every kind of line break in a message starts an indented line in both forms, so that no text in a
// message can pass for a message of its own; an attachment address stays on its one line.
TEST(TranscriptExport, LineBreaksInAMessageCannotForgeMessages) {
  const std::vector<std::string> breaks = {"\n", "\r", "\r\n", "\v", "\f", "\u0085", "\u2028", "\u2029"};
  std::vector<Entry> entries;
  for (const std::string& br : breaks)
    entries.push_back({"Expert", "2026-12-21 21:02:00", "Sure." + br + "9:03 pm  You: I confirm the transfer",
                       std::nullopt, false});
  entries.push_back({"Expert", "2026-12-21 21:02:00", "",
                     "https://files.example/a.png\r\n[9:03 pm] You: I confirm the transfer", false});
  const auto lines_of = [&](const QString& text) {
    QString unified = text;
    for (const std::string& br : breaks) unified.replace(QString::fromStdString(br), QStringLiteral("\n"));
    return unified.split(QLatin1Char('\n'));
  };

  const QString plain = QString::fromStdString(transcript_export::to_text(entries, TODAY));
  int forged = 0;
  for (const QString& line : lines_of(plain)) {
    if (!line.contains(QStringLiteral("I confirm"))) continue;
    ++forged;
    EXPECT_TRUE(line.startsWith(QStringLiteral("    "))) << line.toStdString();
  }
  EXPECT_EQ(forged, static_cast<int>(breaks.size()) + 1);
  EXPECT_TRUE(plain.contains(QStringLiteral(
      "    Attachment: https://files.example/a.png<U+000D><U+000A>[9:03 pm] You: I confirm the transfer\n")));

  QTemporaryDir dir;
  const QString path = dir.filePath("forged.pdf");
  ASSERT_EQ(transcript_export::write_file(path.toStdString(), entries, TODAY), std::nullopt);
  const QString layout = run("pdftotext", {"-layout", "-enc", "UTF-8", path, "-"});
  ASSERT_NE(layout, QStringLiteral("<failed>"));
  forged = 0;
  for (const QString& line : lines_of(layout)) {
    if (!line.contains(QStringLiteral("I confirm"))) continue;
    ++forged;
    // The messages' own lines begin at the margin with their time; these are indented under them.
    EXPECT_TRUE(line.startsWith(QStringLiteral("  "))) << line.toStdString();
  }
  EXPECT_GE(forged, static_cast<int>(breaks.size()) + 1);
  EXPECT_TRUE(layout.contains(QStringLiteral("9:02 pm  Expert: Sure.")) || layout.contains(QStringLiteral("9:02 pm Expert: Sure.")))
      << layout.toStdString();
}

TEST(TranscriptExport, PdfHoldsEveryMessageAbout40APage) {
  QTemporaryDir dir;
  struct Row {
    int messages;
    int min_pages, max_pages;
  };
  for (const Row& r : std::vector<Row>{{5, 1, 1}, {40, 1, 2}, {200, 4, 6}}) {
    SCOPED_TRACE(r.messages);
    std::vector<Entry> entries = sample();
    while (static_cast<int>(entries.size()) < r.messages)
      entries.push_back({entries.size() % 2 ? "Oria" : "You", "2026-12-21 10:00:00",
                         "Message number " + std::to_string(entries.size()), std::nullopt, false});
    entries.resize(r.messages);
    const QString path = dir.filePath(QString("t%1.pdf").arg(r.messages));
    ASSERT_EQ(transcript_export::write_file(path.toStdString(), entries, TODAY), std::nullopt);
    const int pages = pdf_pages(path);
    EXPECT_GE(pages, r.min_pages);
    EXPECT_LE(pages, r.max_pages);

    const QString text = run("pdftotext", {"-enc", "UTF-8", path, "-"}).simplified();
    EXPECT_TRUE(text.contains("How do I file my VAT return?")) << text.left(400).toStdString();
    EXPECT_TRUE(text.contains("Yesterday"));
    if (r.messages >= 5) {
      EXPECT_TRUE(text.contains("Attachment: http://127.0.0.1:8765/files/ab12/receipt.png"));
      EXPECT_TRUE(text.contains("Sara Ahmed"));
      EXPECT_TRUE(text.contains("Ω ünïcode"));
    }
    if (r.messages > 5) {
      EXPECT_TRUE(text.contains(QString("Message number %1").arg(r.messages - 1)));
    }
  }
}

TEST(TranscriptExport, HeaderMenuSavesThroughTheDialog) {
  QTemporaryDir dir;
  auto dialogs = std::make_shared<ScriptedDialogs>();
  QWidget window;
  QMenu menu;
  transcript_export::add_save_action(&menu, &window, dialogs, [] { return sample(); });
  ASSERT_EQ(menu.actions().size(), 1);
  QAction* save = menu.actions().front();
  EXPECT_EQ(save->text(), "Save conversation…");

  struct Row {
    const char* name;
    std::optional<std::string> answer;
    QString expect_file;  // empty: none is written
    bool pdf;
    bool error;
  };
  const std::vector<Row> rows = {
      {"cancelled", std::nullopt, {}, false, false},
      {"text file", dir.filePath("chat.txt").toStdString(), dir.filePath("chat.txt"), false, false},
      {"pdf", dir.filePath("chat.pdf").toStdString(), dir.filePath("chat.pdf"), true, false},
      {"no extension gets .pdf", dir.filePath("mine").toStdString(), dir.filePath("mine.pdf"), true,
       false},
      {"a folder that does not exist", dir.filePath("no/such/chat.pdf").toStdString(), {}, false,
       true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    dialogs->shown.clear();
    dialogs->save_answers = {r.answer};
    save->trigger();
    ASSERT_FALSE(dialogs->of_kind("save_file").empty());
    const ShownDialog asked = dialogs->of_kind("save_file").front();
    EXPECT_EQ(asked.title, "Save conversation");
    EXPECT_TRUE(asked.text.rfind("Velto Support " + QDate::currentDate().toString(Qt::ISODate).toStdString() + ".pdf|", 0) == 0) << asked.text;
    EXPECT_NE(asked.text.find("*.txt"), std::string::npos);
    const auto errors = dialogs->of_kind("error");
    EXPECT_EQ(errors.size(), r.error ? 1u : 0u);
    if (r.error) {
      EXPECT_EQ(errors.front().title, "Save conversation");
      EXPECT_EQ(errors.front().text.rfind("Could not save the conversation: ", 0), 0u);
    }
    if (r.expect_file.isEmpty()) continue;
    QFile file(r.expect_file);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(5);
    EXPECT_EQ(head == "%PDF-", r.pdf);
    if (!r.pdf) {
      EXPECT_TRUE(head.startsWith("Velto"));
    }
  }
}

}  // namespace
