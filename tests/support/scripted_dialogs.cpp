/*
 * Stands in for the real dialogs in tests: no window opens, and a call returns at once after
 * adding a record to the shared list of shown dialogs. Questions then take the front of their own
 * answer queue, which the test must fill beforehand; an empty queue means "no" or cancelled.
 */
#include "support/scripted_dialogs.h"

void ScriptedDialogs::info(QWidget*, const std::string& title, const std::string& text) {
  shown.push_back({"info", title, text});
}
void ScriptedDialogs::warning(QWidget*, const std::string& title, const std::string& text) {
  shown.push_back({"warning", title, text});
}
void ScriptedDialogs::error(QWidget*, const std::string& title, const std::string& text) {
  shown.push_back({"error", title, text});
}
void ScriptedDialogs::error_with_details(QWidget*, const std::string& title, const std::string& text,
                                         const std::string& details) {
  // Same kind as a plain error, so of_kind("error") returns both.
  shown.push_back({"error", title, text, details});
}
bool ScriptedDialogs::ask_yes_no(QWidget*, const std::string& title, const std::string& text) {
  // Recorded before the queue is checked, so an unscripted question still leaves a trace.
  shown.push_back({"yes_no", title, text});
  if (yes_no_answers.empty()) return false;
  bool a = yes_no_answers.front();
  yes_no_answers.pop_front();
  return a;
}
std::optional<std::string> ScriptedDialogs::open_file(QWidget*, const std::string& title,
                                                      const std::vector<FileFilter>& filters) {
  std::string f;
  for (const auto& [label, patterns] : filters) {
    // Filters {A, *.a} and {B, *.b} give "A|*.a;B|*.b".
    if (!f.empty()) f += ";";
    f += label + "|" + patterns;
  }
  shown.push_back({"open_file", title, f});
  if (file_answers.empty()) return std::nullopt;
  // A queued nullopt scripts a cancel between two real answers.
  auto a = file_answers.front();
  file_answers.pop_front();
  return a;
}
std::optional<std::string> ScriptedDialogs::save_file(QWidget*, const std::string& title,
                                                      const std::string& default_name,
                                                      const std::vector<FileFilter>& filters) {
  std::string f = default_name;
  // Here "|" starts a filter and ";" splits it, the reverse of open_file: "x.txt|Text;*.txt".
  for (const auto& [label, patterns] : filters) f += "|" + label + ";" + patterns;
  shown.push_back({"save_file", title, f});
  if (save_answers.empty()) return std::nullopt;
  auto a = save_answers.front();
  save_answers.pop_front();
  return a;
}
std::vector<ShownDialog> ScriptedDialogs::of_kind(const std::string& kind) const {
  std::vector<ShownDialog> out;
  for (const auto& d : shown)
    if (d.kind == kind) out.push_back(d);
  return out;
}
