#include "ui/dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "crm/client.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// A line that is nothing but a web address (the update notice's download line).
bool is_link_line(const QString& line) {
  const QString t = line.trimmed();
  if (!t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
      !t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
    return false;
  if (t.contains(QRegularExpression(QStringLiteral("\\s")))) return false;
  const QUrl url(t, QUrl::StrictMode);
  return url.isValid() && !url.host().isEmpty();
}

void show_box(QMessageBox::Icon icon, QWidget* parent, const std::string& title, const std::string& text,
              const std::string& details = {}) {
  QMessageBox box(icon, q(title), QString(), QMessageBox::Ok, parent);
  set_message_text(box, text);
  if (!details.empty()) box.setDetailedText(q(details));
  box.exec();
}

class QtDialogs final : public Dialogs {
 public:
  void info(QWidget* parent, const std::string& title, const std::string& text) override {
    show_box(QMessageBox::Information, parent, title, text);
  }
  void warning(QWidget* parent, const std::string& title, const std::string& text) override {
    show_box(QMessageBox::Warning, parent, title, text);
  }
  void error(QWidget* parent, const std::string& title, const std::string& text) override {
    show_box(QMessageBox::Critical, parent, title, text);
  }
  void error_with_details(QWidget* parent, const std::string& title, const std::string& text,
                          const std::string& details) override {
    show_box(QMessageBox::Critical, parent, title, text, details);
  }
  bool ask_yes_no(QWidget* parent, const std::string& title, const std::string& text) override {
    QMessageBox box(QMessageBox::Question, q(title), QString(), QMessageBox::Yes | QMessageBox::No, parent);
    set_message_text(box, text);
    return box.exec() == QMessageBox::Yes;
  }
  std::optional<std::string> open_file(QWidget* parent, const std::string& title,
                                       const std::vector<FileFilter>& filters) override {
    QStringList parts;
    for (const auto& [label, patterns] : filters) parts << q(label) + " (" + q(patterns) + ")";
    QString path = QFileDialog::getOpenFileName(parent, q(title), file_dialog_folder(filters), parts.join(";;"));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
  }
  std::optional<std::string> save_file(QWidget* parent, const std::string& title,
                                       const std::string& default_name,
                                       const std::vector<FileFilter>& filters) override {
    QStringList parts;
    for (const auto& [label, patterns] : filters) parts << q(label) + " (" + q(patterns) + ")";
    const QString start =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(q(default_name));
    QString path = QFileDialog::getSaveFileName(parent, q(title), start, parts.join(";;"));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
  }
};

class QtUrlOpener final : public UrlOpener {
 public:
  bool open_url(const std::string& url) override {
    QUrl u(q(url));
    if (u.isRelative() || u.scheme().size() <= 1) u = QUrl::fromLocalFile(q(url));
    return QDesktopServices::openUrl(u);
  }
};

}  // namespace

FailureText failure_text(const std::exception& e) {
  if (const auto* crm_error = dynamic_cast<const crm::CrmError*>(&e); crm_error && crm_error->transport())
    return {CANT_REACH_TEXT, e.what()};
  return {e.what(), {}};
}

void show_failure(Dialogs& dialogs, QWidget* parent, const std::string& title, const FailureText& failure) {
  if (failure.details.empty()) {
    dialogs.error(parent, title, failure.text);
  } else {
    dialogs.error_with_details(parent, title, failure.text, failure.details);
  }
}

QString file_dialog_folder(const std::vector<Dialogs::FileFilter>& filters) {
  const bool images = !filters.empty() && (filters.front().second.find("*.png") != std::string::npos ||
                                           filters.front().second.find("*.jpg") != std::string::npos);
  if (images) {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QDir(pictures).exists()) return pictures;
  }
  return QDir::homePath();
}

void set_message_text(QMessageBox& box, const std::string& text) {
  const QString plain = q(text);
  const QStringList lines = plain.split(QLatin1Char('\n'));
  bool has_link = false;
  for (const QString& line : lines) has_link = has_link || is_link_line(line);
  if (!has_link) {
    box.setTextFormat(Qt::PlainText);
    box.setText(plain);
    return;
  }
  // Rich text only to make the address clickable: everything else is escaped, spaces and line
  // breaks kept as they were.
  QStringList html;
  for (const QString& line : lines) {
    if (is_link_line(line)) {
      const QString address = line.trimmed().toHtmlEscaped();
      html << QStringLiteral("<a href=\"%1\">%1</a>").arg(address);
    } else {
      html << line.toHtmlEscaped();
    }
  }
  box.setTextFormat(Qt::RichText);
  box.setText(QStringLiteral("<div style=\"white-space: pre-wrap;\">") + html.join(QStringLiteral("<br>")) +
              QStringLiteral("</div>"));
  box.setTextInteractionFlags(Qt::TextBrowserInteraction);
  if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) label->setOpenExternalLinks(true);
}

std::shared_ptr<Dialogs> make_qt_dialogs() { return std::make_shared<QtDialogs>(); }
std::shared_ptr<UrlOpener> make_qt_url_opener() { return std::make_shared<QtUrlOpener>(); }
