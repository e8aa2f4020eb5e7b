#pragma once
// "Save conversation…": the conversation as drawn, written to a PDF or a plain-text file with each
// message's sender, day and time, text and attachment link. The window records what it draws in a
// TranscriptLog; the export reads that record, never the widgets. UI thread only.
#include <QDate>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Dialogs;
class QMenu;
class QWidget;

namespace transcript_export {

struct Entry {
  std::string sender;  // as the window names it: "You", "Oria", "Expert", "Velto Support"
  std::optional<std::string> created_at;  // as the message has it; absent: now
  std::string text;
  std::optional<std::string> attachment_url;
  bool system = false;  // a notice about the conversation itself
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

// The conversation as plain text: a title line, then each day under its heading and each message
// as "[9:05 am] Oria: text", an attachment on its own line below.
std::string to_text(const std::vector<Entry>& entries, const QDate& today);

// Writes the conversation to path: plain text (UTF-8) when it ends in ".txt", otherwise a PDF
// (A4, about forty short messages a page). The error text on failure, nullopt on success.
std::optional<std::string> write_file(const std::string& path, const std::vector<Entry>& entries,
                                      const QDate& today = QDate::currentDate());

// Adds "Save conversation…" to menu: asks for a file through dialogs (PDF or text, offered as
// default_file_name of today) and writes what entries() returns. A failure shows the error
// "Save conversation" with the reason.
void add_save_action(QMenu* menu, QWidget* window, std::shared_ptr<Dialogs> dialogs,
                     std::function<std::vector<Entry>()> entries);

}  // namespace transcript_export
