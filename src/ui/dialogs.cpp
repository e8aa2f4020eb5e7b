/*
 * Shows message boxes and file pickers through Qt and hands URLs to the desktop. Each message box
 * is built without text and filled by set_message_text, so one routine decides whether a message
 * stays plain or carries a single clickable link. The pickers turn the empty path Qt gives on
 * cancel into nullopt. A URL leaves by one of two routes: a tel: link after its own character
 * test, anything else by the verdict of safe_target::check. The dialogs and the opener keep no
 * state between calls.
 */
#include "ui/dialogs.h"
#include "ui/ui_text.h"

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

#include "core/safe_target.h"
#include "crm/client.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The index of the update notice's download line: a last line that is an https address, right
// under "Download from {its host}:". -1 when the text has none.
qsizetype download_line(const QStringList& lines) {
  // split() yields at least one entry even for an empty text, so a one-line message stops here and
  // the index size() - 2 below stays in range.
  if (lines.size() < 2) return -1;
  const std::string last = lines.back().trimmed().toStdString();
  const auto web = safe_target::parse_web_url(last);
  if (!web || web->scheme != "https") return -1;
  // The notice is written below the window, in English; a translated one reads the same way.
  const QString host = q(safe_target::escape_hidden(web->host));
  const QString above = lines[lines.size() - 2].trimmed();
  // The host named in the text has to equal the host of the address, so an address under a line
  // naming some other host gives -1 and the message stays plain.
  const bool intro = above == QStringLiteral("Download from %1:").arg(host) ||
                     above == UiText::tr("Download from %1:").arg(host);
  return intro ? lines.size() - 1 : -1;
}

void show_box(QMessageBox::Icon icon, QWidget* parent, const std::string& title, const std::string& text,
              const std::string& details = {}) {
  // The text is left out of the constructor because QMessageBox defaults to automatic format
  // detection, which would render text that looks like HTML.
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
    // Closing the box or pressing Escape picks No, so a dismissed question counts as a refusal.
    return box.exec() == QMessageBox::Yes;
  }
  std::optional<std::string> open_file(QWidget* parent, const std::string& title,
                                       const std::vector<FileFilter>& filters) override {
    QStringList parts;
    // Builds Qt's filter syntax: {"Images", "*.png *.jpg"} becomes "Images (*.png *.jpg)", and
    // ";;" separates the entries.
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
    // QDir::filePath returns an absolute path unchanged, so an absolute default_name would take
    // the place of the Documents folder.
    const QString start =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(q(default_name));
    QString path = QFileDialog::getSaveFileName(parent, q(title), start, parts.join(";;"));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
  }
};

// A tel: link as dialling makes it: "tel:" and digits (of any script) and "+" signs only.
bool is_tel_link(const std::string& url) {
  if (url.rfind("tel:", 0) != 0 || url.size() <= 4 || safe_target::has_hidden_characters(url)) return false;
  for (std::size_t i = 4; i < url.size(); ++i) {
    // Without the unsigned cast, UTF-8 bytes would be negative where char is signed, pass as below
    // 0x80 and be rejected as non-digits.
    const auto c = static_cast<unsigned char>(url[i]);
    if (c < 0x80 && !(c >= '0' && c <= '9') && c != '+') return false;
  }
  return true;
}

class QtUrlOpener final : public UrlOpener {
 public:
  bool open_url(const std::string& url) override {
    if (is_tel_link(url)) return QDesktopServices::openUrl(QUrl(q(url)));
    // The last gate before the system's handlers: whatever reaches it passes the same check as a
    // link in the chat, so no caller can hand a share, a program or another scheme to the system.
    const safe_target::Target target = safe_target::check(url, safe_target::Use::Open);
    switch (target.kind) {
      case safe_target::Kind::Web:
        // Opens the URL the check returned, not the raw argument. StrictMode makes QUrl reject
        // malformed input that its default mode would try to repair.
        return QDesktopServices::openUrl(QUrl(q(target.url), QUrl::StrictMode));
      case safe_target::Kind::LocalFile:
        // fromLocalFile keeps characters such as '#' in a file name from being read as URL syntax.
        return QDesktopServices::openUrl(QUrl::fromLocalFile(q(target.path)));
      case safe_target::Kind::Refused:
        break;
    }
    return false;
  }
};

}  // namespace

void show_failure(Dialogs& dialogs, QWidget* parent, const std::string& title, const FailureText& failure) {
  if (failure.details.empty()) {
    dialogs.error(parent, title, failure.text);
  } else {
    dialogs.error_with_details(parent, title, failure.text, failure.details);
  }
}

QString file_dialog_folder(const std::vector<Dialogs::FileFilter>& filters) {
  // Only the first filter counts: with an "all files" entry ahead of the images, the dialog starts
  // in the home folder.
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
  const qsizetype link = download_line(lines);
  if (link < 0) {
    box.setTextFormat(Qt::PlainText);
    box.setText(plain);
    return;
  }
  // Rich text only to make the download clickable: everything else is escaped, spaces and line
  // breaks kept as they were.
  QStringList html;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (i == link) {
      // Escaping turns a double quote into &quot;, so the address cannot end the href attribute
      // early. The single arg() below fills both places.
      const QString address = lines[i].trimmed().toHtmlEscaped();
      html << QStringLiteral("<a href=\"%1\">%1</a>").arg(address);
    } else {
      html << lines[i].toHtmlEscaped();
    }
  }
  box.setTextFormat(Qt::RichText);
  box.setText(QStringLiteral("<div style=\"white-space: pre-wrap;\">") + html.join(QStringLiteral("<br>")) +
              QStringLiteral("</div>"));
  box.setTextInteractionFlags(Qt::TextBrowserInteraction);
  // The text label is an internal child of QMessageBox, reachable only by its object name, hence
  // the null check. A click goes from the label straight to the desktop and not through
  // QtUrlOpener, so the conditions in download_line decide which address can be opened here.
  if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) label->setOpenExternalLinks(true);
}

std::shared_ptr<Dialogs> make_qt_dialogs() { return std::make_shared<QtDialogs>(); }
std::shared_ptr<UrlOpener> make_qt_url_opener() { return std::make_shared<QtUrlOpener>(); }
