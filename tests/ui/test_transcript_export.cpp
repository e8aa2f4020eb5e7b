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

using transcript_export::Transcript;

// A fixed time, so that the whole text can be compared exactly.
const QDateTime SAVED_AT(QDate(2026, 12, 21), QTime(9, 30));

// Builds an entry whose text is read as Markdown. Entries written as plain braces leave `markdown`
// at its default, and their text is shown as typed.
Entry reply(std::string sender, std::string at, std::string text) {
  Entry e{std::move(sender), std::move(at), std::move(text), std::nullopt, false};
  e.markdown = true;
  return e;
}

// Eight entries over two dates, so a second day heading is needed. They include Markdown signs in
// the customer's text, a reply with both kinds of list, an attachment with no text, and call notes
// with the name between U+2068 and U+2069. The PDF test relies on there being exactly eight.
Transcript sample() {
  return {{"Layla Haddad", "Support ticket: 4411 (Open)"},
          {
              {"You", "2026-12-20 22:10:00", "How do I file my VAT return? 5*3 = _15_", std::nullopt, false},
              reply("Oria", "2026-12-20 22:10:30", "Open **Tax** → *VAT return*.\nThen press Submit."),
              reply("Oria", "2026-12-20 22:11:00", "Steps:\n\n1. Open `Taxes`\n2. Press [Submit](https://velto.example/help)\n\n- done"),
              {"Velto Support", "2026-12-21 09:00:00", "You are now connected with Sara Ahmed.",
               std::nullopt, true},
              {"You", "2026-12-21 09:01:00", "", "http://127.0.0.1:8765/files/ab12/receipt.png", false},
              reply("Sara Ahmed", "2026-12-21 09:02:00", "Thanks, got the receipt — Ω ünïcode ok"),
              {"Velto Support", "2026-12-21 09:10:00", "📞 Call with \u2068Sara Ahmed\u2069 · 4:12",
               std::nullopt, true},
              {"Velto Support", "2026-12-21 09:20:00", "Missed call from \u2068Sara Ahmed\u2069",
               std::nullopt, true},
          }};
}

// Returns "<failed>" if the program cannot start, takes longer than 30 seconds or ends with an
// error code, so that a missing tool is not mistaken for empty output.
QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return QStringLiteral("<failed>");
  return QString::fromUtf8(p.readAllStandardOutput());
}

int pdf_pages(const QString& path) {
  const QString info = run("pdfinfo", {path});
  const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
  // Also -1 when pdfinfo itself failed, since "<failed>" has no page line. That is below every
  // `min_pages`, so the page check fails instead of passing unnoticed.
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Replies as drawn (Markdown read, list numbers and bullets kept), the customer's own text as typed,
// full dates rather than "Today", the expert's name set apart, the call notes in place.
TEST(TranscriptExport, TextForm) {
  // 22:10:00 becomes 10:10 pm without its seconds, and a day heading comes only where the date
  // changes. Further lines of a message are indented by four spaces and the empty lines in the
  // Markdown disappear. The customer's and the expert's names stand between U+2068 and U+2069,
  // while "You", "Oria" and "Velto Support" do not. The entry with only an attachment keeps its
  // empty "You: " line, with the address below it.
  EXPECT_EQ(transcript_export::to_text(sample(), SAVED_AT),
            "Velto Support — conversation\n"
            "Customer: \u2068Layla Haddad\u2069\n"
            "Support ticket: 4411 (Open)\n"
            "Saved: Monday 21 December 2026, 9:30 am\n"
            "\n"
            "Sunday 20 December 2026\n"
            "[10:10 pm] You: How do I file my VAT return? 5*3 = _15_\n"
            "[10:10 pm] Oria: Open Tax → VAT return.\n"
            "    Then press Submit.\n"
            "[10:11 pm] Oria: Steps:\n"
            "    1. Open Taxes\n"
            "    2. Press Submit\n"
            "    • done\n"
            "\n"
            "Monday 21 December 2026\n"
            "[9:00 am] Velto Support: You are now connected with Sara Ahmed.\n"
            "[9:01 am] You: \n"
            "    Attachment: http://127.0.0.1:8765/files/ab12/receipt.png\n"
            "[9:02 am] \u2068Sara Ahmed\u2069: Thanks, got the receipt — Ω ünïcode ok\n"
            "[9:10 am] Velto Support: 📞 Call with \u2068Sara Ahmed\u2069 · 4:12\n"
            "[9:20 am] Velto Support: Missed call from \u2068Sara Ahmed\u2069\n");
  EXPECT_EQ(transcript_export::default_file_name(SAVED_AT.date()), "Velto Support 2026-12-21.pdf");

  // Before a ticket exists, and with no name on record; a day long past reads the same.
  Transcript early{{"", "No ticket yet"}, {sample().entries.front()}};
  // An empty name drops the whole "Customer:" line. Five minutes past midnight must read 12:05 am,
  // not 0:05.
  EXPECT_EQ(transcript_export::to_text(early, QDateTime(QDate(2027, 1, 1), QTime(0, 5))),
            "Velto Support — conversation\n"
            "No ticket yet\n"
            "Saved: Friday 1 January 2027, 12:05 am\n"
            "\n"
            "Sunday 20 December 2026\n"
            "[10:10 pm] You: How do I file my VAT return? 5*3 = _15_\n");
}

// Every kind of line break in a message starts an indented line in both forms, so that no text in a
// message can pass for a message of its own; an attachment address stays on its one line.
TEST(TranscriptExport, LineBreaksInAMessageCannotForgeMessages) {
  // Used twice: to build the messages, and in `lines_of` to split the output. A break that reached
  // the output unchanged is therefore seen as a line start.
  const std::vector<std::string> breaks = {"\n", "\r", "\r\n", "\v", "\f", "\u0085", "\u2028", "\u2029"};
  std::vector<Entry> entries;
  // The second half of each message imitates an entry of its own, with a time and a sender.
  for (const std::string& br : breaks)
    entries.push_back({"Oria", "2026-12-21 21:02:00", "Sure." + br + "9:03 pm  You: I confirm the transfer",
                       std::nullopt, false});
  // Here the break sits inside the attachment address, which takes a different path from the
  // message text.
  entries.push_back({"Oria", "2026-12-21 21:02:00", "",
                     "https://files.example/a.png\r\n[9:03 pm] You: I confirm the transfer", false});
  const auto lines_of = [&](const QString& text) {
    QString unified = text;
    // "\r" is replaced before "\r\n" is reached, so that pair turns into two line ends. The extra
    // empty line does no harm, as the loops below look only at lines with the searched text.
    for (const std::string& br : breaks) unified.replace(QString::fromStdString(br), QStringLiteral("\n"));
    return unified.split(QLatin1Char('\n'));
  };

  const QString plain = QString::fromStdString(transcript_export::to_text({{}, entries}, SAVED_AT));
  int forged = 0;
  for (const QString& line : lines_of(plain)) {
    if (!line.contains(QStringLiteral("I confirm"))) continue;
    ++forged;
    EXPECT_TRUE(line.startsWith(QStringLiteral("    "))) << line.toStdString();
  }
  // Eight breaks plus the attachment make nine. Without this count the loop would also pass if the
  // text were missing altogether.
  EXPECT_EQ(forged, static_cast<int>(breaks.size()) + 1);
  // The two break characters are written out as visible codes, which keeps the address on one line
  // and still shows what it held.
  EXPECT_TRUE(plain.contains(QStringLiteral(
      "    Attachment: https://files.example/a.png<U+000D><U+000A>[9:03 pm] You: I confirm the transfer\n")));

  QTemporaryDir dir;
  const QString path = dir.filePath("forged.pdf");
  // `write_file` returns an error text on failure and nullopt on success.
  ASSERT_EQ(transcript_export::write_file(path.toStdString(), {{}, entries}, SAVED_AT), std::nullopt);
  // With -layout, pdftotext turns the position on the page into leading spaces, which the indent
  // check needs; the final "-" sends the text to standard output.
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
  // The spaces in this output are worked out from gaps on the page, so one or two between time and
  // sender are both accepted.
  EXPECT_TRUE(layout.contains(QStringLiteral("9:02 pm  Oria: Sure.")) || layout.contains(QStringLiteral("9:02 pm Oria: Sure.")))
      << layout.toStdString();

  // A formatted reply is drawn from its Markdown, which reads some breaks as spaces: its lines
  // either stay on the message's own line or are indented under it, never at the margin alone.
  std::vector<Entry> replies;
  // The bold marks show that the text went through Markdown: the checks below look for "Sure."
  // without them.
  for (const std::string& br : breaks)
    replies.push_back(reply("Oria", "2026-12-21 21:02:00", "**Sure.**" + br + "9:03 pm  You: I confirm the transfer"));
  const QString drawn = QString::fromStdString(transcript_export::to_text({{}, replies}, SAVED_AT));
  forged = 0;
  for (const QString& line : lines_of(drawn)) {
    if (!line.contains(QStringLiteral("I confirm"))) continue;
    ++forged;
    // Where a break is read as a space, the result is one line such as "[9:02 pm] Oria: Sure. 9:03
    // pm You: …", which plainly belongs to Oria.
    EXPECT_TRUE(line.startsWith(QStringLiteral("    ")) || line.startsWith(QStringLiteral("[9:02 pm] Oria: Sure.")))
        << line.toStdString();
  }
  // Eight this time, as these entries include no attachment.
  EXPECT_EQ(forged, static_cast<int>(breaks.size()));

  const QString reply_path = dir.filePath("forged-reply.pdf");
  ASSERT_EQ(transcript_export::write_file(reply_path.toStdString(), {{}, replies}, SAVED_AT), std::nullopt);
  const QString reply_layout = run("pdftotext", {"-layout", "-enc", "UTF-8", reply_path, "-"});
  ASSERT_NE(reply_layout, QStringLiteral("<failed>"));
  forged = 0;
  for (const QString& line : lines_of(reply_layout)) {
    if (!line.contains(QStringLiteral("I confirm"))) continue;
    ++forged;
    // Stricter than the text form above: in the PDF the imitated line must be indented, and
    // staying on the message's own line is not accepted.
    EXPECT_TRUE(line.startsWith(QStringLiteral("  "))) << line.toStdString();
  }
  EXPECT_GE(forged, static_cast<int>(breaks.size()));
}

TEST(TranscriptExport, PdfHoldsEveryMessageAbout40APage) {
  QTemporaryDir dir;
  struct Row {
    int messages;
    int min_pages, max_pages;
  };
  // The limits for 200 messages, 4 to 6 pages, mean about 33 to 50 messages a page.
  for (const Row& r : std::vector<Row>{{8, 1, 1}, {40, 1, 2}, {200, 4, 6}}) {
    SCOPED_TRACE(r.messages);
    Transcript transcript = sample();
    std::vector<Entry>& entries = transcript.entries;
    // Filling starts at size 8, so the first added text is "Message number 8" from "You", and
    // senders then alternate. For 40 messages the last one is "Message number 39".
    while (static_cast<int>(entries.size()) < r.messages)
      entries.push_back({entries.size() % 2 ? "Oria" : "You", "2026-12-21 10:00:00",
                         "Message number " + std::to_string(entries.size()), std::nullopt, false});
    entries.resize(r.messages);
    const QString path = dir.filePath(QString("t%1.pdf").arg(r.messages));
    ASSERT_EQ(transcript_export::write_file(path.toStdString(), transcript, SAVED_AT), std::nullopt);
    const int pages = pdf_pages(path);
    EXPECT_GE(pages, r.min_pages);
    EXPECT_LE(pages, r.max_pages);

    // `simplified` turns line ends, page breaks and runs of blanks into single spaces, so a phrase
    // that wraps on the page is still found whole.
    const QString text = run("pdftotext", {"-enc", "UTF-8", path, "-"}).simplified();
    EXPECT_TRUE(text.contains("How do I file my VAT return?")) << text.left(400).toStdString();
    EXPECT_TRUE(text.contains("Attachment: http://127.0.0.1:8765/files/ab12/receipt.png"));
    EXPECT_TRUE(text.contains("Ω ünïcode"));
    // The header, real dates, replies drawn from their Markdown, the expert's name, the call notes.
    for (const char* shown : {"Layla Haddad", "Support ticket: 4411 (Open)", "Saved: Monday 21 December 2026, 9:30 am",
                              "Sunday 20 December 2026", "Monday 21 December 2026", "Open Tax → VAT return.",
                              "1. Open Taxes", "Sara Ahmed: Thanks, got the receipt", "Call with Sara Ahmed · 4:12",
                              "Missed call from"})
      EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << "\n" << text.left(1200).toStdString();
    // Relative day names and leftover Markdown signs must not reach the page.
    for (const char* hidden : {"Today", "Yesterday", "**", "`Taxes`", "](https"})
      EXPECT_FALSE(text.contains(QString::fromUtf8(hidden))) << hidden;
    // With 8 messages there is only the sample and no numbered text to look for. In the longer
    // ones, finding the last number shows that the end was not cut off.
    if (r.messages > 8) {
      EXPECT_TRUE(text.contains(QString("Message number %1").arg(r.messages - 1)));
    }
  }
}

TEST(TranscriptExport, HeaderMenuSavesThroughTheDialog) {
  QTemporaryDir dir;
  auto dialogs = std::make_shared<ScriptedDialogs>();
  QWidget window;
  QMenu menu;
  // The transcript comes from a callback, so the action can ask for the conversation when it is
  // used instead of holding a copy from when the menu was built.
  transcript_export::add_save_action(&menu, &window, dialogs, [] { return sample(); });
  ASSERT_EQ(menu.actions().size(), 1);
  QAction* save = menu.actions().front();
  EXPECT_EQ(save->text(), "Save conversation…");

  struct Row {
    const char* name;
    // What the scripted save dialog returns; nullopt stands for a cancelled dialog.
    std::optional<std::string> answer;
    QString expect_file;  // empty: none is written
    bool pdf;
    bool error;
  };
  // The extension chooses the format: "chat.txt" gives text and "chat.pdf" a PDF, while "mine" has
  // none and is saved as "mine.pdf". Cancelling is not an error, but a folder that does not exist
  // is, and it leaves no file.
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
    // The dialogs object is shared by all rows, so an earlier row's dialogs would otherwise be
    // counted again here.
    dialogs->shown.clear();
    dialogs->save_answers = {r.answer};
    // The handler runs inside this call, including the scripted dialog and the writing, so no
    // waiting is needed before the checks.
    save->trigger();
    // Has to stop the test when no dialog was shown, because `front()` on the next line needs an
    // element.
    ASSERT_FALSE(dialogs->of_kind("save_file").empty());
    const ShownDialog asked = dialogs->of_kind("save_file").front();
    EXPECT_EQ(asked.title, "Save conversation");
    // The dialog's record begins with the proposed name, then "|" and the file types. The name
    // carries today's date, as the action saves at the current time and not at SAVED_AT.
    EXPECT_TRUE(asked.text.rfind("Velto Support " + QDate::currentDate().toString(Qt::ISODate).toStdString() + ".pdf|", 0) == 0) << asked.text;
    EXPECT_NE(asked.text.find("*.txt"), std::string::npos);
    const auto errors = dialogs->of_kind("error");
    EXPECT_EQ(errors.size(), r.error ? 1u : 0u);
    if (r.error) {
      EXPECT_EQ(errors.front().title, "Save conversation");
      EXPECT_EQ(errors.front().text.rfind("Could not save the conversation: ", 0), 0u);
    }
    // Cancelled and failed saves end here, having no file to open.
    if (r.expect_file.isEmpty()) continue;
    QFile file(r.expect_file);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Five bytes are enough to tell the forms apart: a PDF begins with "%PDF-", and the text form
    // with the "Velto" of its title line.
    const QByteArray head = file.read(5);
    EXPECT_EQ(head == "%PDF-", r.pdf);
    if (!r.pdf) {
      EXPECT_TRUE(head.startsWith("Velto"));
    }
  }
}

}  // namespace
