#pragma once
// "Save conversation…": the conversation as drawn, written to a PDF or a plain-text file: a header
// naming the customer, the ticket and the time of saving, then each message under its day with its
// sender, time, text (formatted replies drawn, not their Markdown) and attachment link. The window
// records what it draws in a TranscriptLog; the export reads that record, never the widgets.
// UI thread only.
#include <QDate>
#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Dialogs;
class QMenu;
class QWidget;

namespace transcript_export {

struct Entry {
  // As the window names it: "You", "Oria", the expert's name, "Velto Support".
  std::string sender;
  std::optional<std::string> created_at;  // as the message has it; absent: now
  std::string text;
  std::optional<std::string> attachment_url;
  bool system = false;    // a notice about the conversation itself (a call, a hand-off)
  bool markdown = false;  // a reply the chat draws as Markdown
};

// Whose conversation it is, as the window shows it.
struct Account {
  std::string customer;  // the customer's name; empty: unknown
  std::string ticket;    // the ticket line: "Support ticket: 4411 (Open)" or "No ticket yet"
};

struct Transcript {
  Account account;
  std::vector<Entry> entries;
};

// The messages drawn since the list was last emptied, in order.
class TranscriptLog {
 public:
  void record(Entry entry);
  void clear() { entries_.clear(); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// "Velto Support 2026-12-21.pdf" for that day.
std::string default_file_name(const QDate& day);

// A day heading: "Friday 1 January 2027", in English whatever the system's language, and never
// "Today": a saved file is read on other days.
QString day_heading(const QDate& day);

// A reply's text as the chat draws it, as plain lines: Markdown read, list markers kept.
QString drawn_text(const Entry& entry);

// The conversation as plain text: the header lines, then each day under its heading and each
// message as "[9:05 am] Oria: text", further lines and an attachment indented below.
std::string to_text(const Transcript& transcript, const QDateTime& saved_at);

// Writes the conversation to path: plain text (UTF-8) when it ends in ".txt", otherwise a PDF
// (A4, about forty short messages a page). The error text on failure, nullopt on success.
std::optional<std::string> write_file(const std::string& path, const Transcript& transcript,
                                      const QDateTime& saved_at = QDateTime::currentDateTime());

// Adds "Save conversation…" to menu: asks for a file through dialogs (PDF or text, offered as
// default_file_name of today) and writes what transcript() returns. A failure shows the error
// "Save conversation" with the reason.
void add_save_action(QMenu* menu, QWidget* window, std::shared_ptr<Dialogs> dialogs,
                     std::function<Transcript()> transcript);

}  // namespace transcript_export
