#pragma once
// Every modal dialog of the program and every URL it opens goes through these two interfaces, so
// that tests can install scripted versions that record what was shown and answer as told.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

class Dialogs {
 public:
  // A file-type filter: a label and its patterns, e.g. {"Images", "*.png *.jpg"}.
  using FileFilter = std::pair<std::string, std::string>;

  virtual ~Dialogs() = default;
  virtual void info(QWidget* parent, const std::string& title, const std::string& text) = 0;
  virtual void warning(QWidget* parent, const std::string& title, const std::string& text) = 0;
  virtual void error(QWidget* parent, const std::string& title, const std::string& text) = 0;
  virtual bool ask_yes_no(QWidget* parent, const std::string& title, const std::string& text) = 0;
  // The chosen file's path, or nullopt when cancelled.
  virtual std::optional<std::string> open_file(QWidget* parent, const std::string& title,
                                               const std::vector<FileFilter>& filters) = 0;
};

// Opens a URL (web links, tel: links, local files) with the platform's registered handler.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // True when the platform accepted the URL.
  virtual bool open_url(const std::string& url) = 0;
};

// The real implementations: QMessageBox / QFileDialog, and QDesktopServices.
std::shared_ptr<Dialogs> make_qt_dialogs();
std::shared_ptr<UrlOpener> make_qt_url_opener();
