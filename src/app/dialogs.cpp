/*
 * Implements the dialog and URL interfaces with Qt's static dialog functions and the desktop's
 * registered handlers. Callers pass UTF-8 std::string and get plain values back, so no Qt string
 * type crosses the interface. The dialog calls are modal and return only once the user has
 * answered.
 */
#include "app/dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

class QtDialogs final : public Dialogs {
 public:
  void info(QWidget* parent, const std::string& title, const std::string& text) override {
    QMessageBox::information(parent, q(title), q(text));
  }
  void warning(QWidget* parent, const std::string& title, const std::string& text) override {
    QMessageBox::warning(parent, q(title), q(text));
  }
  void error(QWidget* parent, const std::string& title, const std::string& text) override {
    QMessageBox::critical(parent, q(title), q(text));
  }
  bool ask_yes_no(QWidget* parent, const std::string& title, const std::string& text) override {
    // Closing the dialog without choosing also gives false, since only Yes compares equal.
    return QMessageBox::question(parent, q(title), q(text), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  }
  std::optional<std::string> open_file(QWidget* parent, const std::string& title,
                                       const std::vector<FileFilter>& filters) override {
    QStringList parts;
    // Builds Qt's filter syntax: {"Images", "*.png *.jpg"} becomes "Images (*.png *.jpg)", and
    // entries are joined with ";;".
    for (const auto& [label, patterns] : filters) parts << q(label) + " (" + q(patterns) + ")";
    QString path = QFileDialog::getOpenFileName(parent, q(title), QString(), parts.join(";;"));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
  }
};

class QtUrlOpener final : public UrlOpener {
 public:
  bool open_url(const std::string& url) override {
    QUrl u(q(url));
    // A text without a scheme is taken as a file path. So is a one-letter scheme, because
    // "C:/a.png" parses as scheme "c"; "tel:" has three letters and stays a URL.
    if (u.isRelative() || u.scheme().size() <= 1) u = QUrl::fromLocalFile(q(url));
    return QDesktopServices::openUrl(u);
  }
};

}  // namespace

std::shared_ptr<Dialogs> make_qt_dialogs() { return std::make_shared<QtDialogs>(); }
std::shared_ptr<UrlOpener> make_qt_url_opener() { return std::make_shared<QtUrlOpener>(); }
