#pragma once
// Every modal dialog of the program and every URL it opens goes through these two interfaces, so
// that tests can install scripted versions that record what was shown and answer as told.
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "session/failure.h"

class QMessageBox;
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
  // An error dialog whose technical text stays folded away under "Details" until asked for.
  // Implementations without an expander show both texts together.
  virtual void error_with_details(QWidget* parent, const std::string& title, const std::string& text,
                                  const std::string& details) {
    error(parent, title, details.empty() ? text : text + "\n\n" + details);
  }
  // The path to save to, or nullopt when cancelled; default_name is offered in the dialog. An
  // implementation without a save dialog cancels.
  virtual std::optional<std::string> save_file(QWidget* parent, const std::string& title,
                                               const std::string& default_name,
                                               const std::vector<FileFilter>& filters) {
    (void)parent, (void)title, (void)default_name, (void)filters;
    return std::nullopt;
  }
};

// Shows a failure (session/failure.h): an error dialog, with a "Details" expander when there are details.
void show_failure(Dialogs& dialogs, QWidget* parent, const std::string& title, const FailureText& failure);

// The folder a file-open dialog starts in: the customer's Pictures folder when the first filter
// is for images, otherwise the home folder; never the program's own working folder.
QString file_dialog_folder(const std::vector<Dialogs::FileFilter>& filters);

// Sets text on a message box as plain text: markup and addresses from a server show as typed and
// line breaks stay. Only the update notice's download line (an https address as the last line,
// under "Download from {its host}:") becomes a link that opens in the browser.
void set_message_text(QMessageBox& box, const std::string& text);

// Opens a URL (web links, tel: links, local files) with the platform's registered handler. The
// real one opens only what safe_target::check allows for a click, and tel: links.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // True when the platform accepted the URL.
  virtual bool open_url(const std::string& url) = 0;
};

// The real implementations: QMessageBox / QFileDialog, and QDesktopServices.
std::shared_ptr<Dialogs> make_qt_dialogs();
std::shared_ptr<UrlOpener> make_qt_url_opener();
