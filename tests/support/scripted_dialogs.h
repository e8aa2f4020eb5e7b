#pragma once
// Dialogs and URL opener for tests: record what the program showed, answer as scripted.
#include <deque>
#include <string>
#include <vector>

#include "ui/dialogs.h"

struct ShownDialog {
  std::string kind;  // "info", "warning", "error", "yes_no", "open_file"
  std::string title;
  std::string text;  // open_file: the filters, "label|patterns;label|patterns";
                     // save_file: the offered name, then "|" and the filters
  std::string details = {};  // an error's folded-away technical text; empty when none
};

class ScriptedDialogs : public Dialogs {
 public:
  std::vector<ShownDialog> shown;
  std::deque<bool> yes_no_answers;                      // default: false when empty
  std::deque<std::optional<std::string>> file_answers;  // default: nullopt (cancel)
  std::deque<std::optional<std::string>> save_answers;  // save_file; default: nullopt (cancel)

  void info(QWidget*, const std::string& title, const std::string& text) override;
  void warning(QWidget*, const std::string& title, const std::string& text) override;
  void error(QWidget*, const std::string& title, const std::string& text) override;
  void error_with_details(QWidget*, const std::string& title, const std::string& text,
                          const std::string& details) override;
  bool ask_yes_no(QWidget*, const std::string& title, const std::string& text) override;
  std::optional<std::string> open_file(QWidget*, const std::string& title,
                                       const std::vector<FileFilter>& filters) override;
  std::optional<std::string> save_file(QWidget*, const std::string& title,
                                       const std::string& default_name,
                                       const std::vector<FileFilter>& filters) override;

  // The dialogs of one kind, in order.
  std::vector<ShownDialog> of_kind(const std::string& kind) const;
};

class RecordingUrlOpener : public UrlOpener {
 public:
  std::vector<std::string> opened;
  bool result = true;
  bool open_url(const std::string& url) override {
    opened.push_back(url);
    return result;
  }
};
