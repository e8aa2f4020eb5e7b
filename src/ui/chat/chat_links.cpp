// Opening links from the chat: attachments, ticket pages, links in a message's text and the image
// menu's "Open image" all come here, and so through safe_target's one check.
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

#include "ui/ui_text.h"
#include "core/safe_target.h"
#include "ui/chat/chat_ui.h"
#include "ui/dialogs.h"

namespace chat_ui {

namespace {

std::string without_trailing_slash(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

std::string trimmed(const std::string& text) {
  return QString::fromStdString(text).trimmed().toStdString();
}

// Whether a link's text says where it goes: the address itself (a trailing slash aside).
bool shows_its_target(const std::string& shown, const std::string& url) {
  return without_trailing_slash(trimmed(shown)) == without_trailing_slash(trimmed(url));
}

// user:password@ before the host makes "https://bank.example@other.example/" read as the bank.
bool has_user_info(const std::string& url) {
  const auto start = url.find("://");
  if (start == std::string::npos) return false;
  const auto end = url.find_first_of("/?#", start + 3);
  return url.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3)
             .find('@') != std::string::npos;
}

// The question before a link whose look and destination differ; empty when it reads as it is.
std::string lie_question(const std::string& url, const std::string& where,
                         const std::string& shown) {
  const bool lies = !shown.empty() && !shows_its_target(shown, url);
  const bool hidden = safe_target::has_hidden_characters(url);
  if (!lies && !hidden && !has_user_info(url)) return {};
  std::string text = UiText::tr("This link opens %1.").arg(QString::fromStdString(safe_target::escape_hidden(where))).toStdString() + "\n\n";
  if (lies) text += UiText::tr("It shows: ").toStdString() + safe_target::escape_hidden(trimmed(shown)) + "\n";
  text += UiText::tr("It opens: ").toStdString() + safe_target::escape_hidden(url) + "\n";
  if (hidden)
    text += "\n" +
            UiText::tr("The address holds hidden characters that change how it reads; they are written out "
                       "above as <U+…>.").toStdString() + "\n";
  text += "\n" + UiText::tr("Open it?").toStdString();
  return text;
}

}  // namespace

bool is_safe_link(const std::string& link) {
  return safe_target::check(link, safe_target::Use::Open).kind != safe_target::Kind::Refused;
}

bool open_chat_link(QWidget* parent, const std::string& url, UrlOpener* opener, Dialogs* dialogs,
                    const std::string& shown_text) {
  const safe_target::Target target = safe_target::check(url, safe_target::Use::Open);
  if (target.kind == safe_target::Kind::Refused) {
    if (dialogs)
      dialogs->warning(
          parent, QT_TRANSLATE_NOOP("UiText", "Open link"),
          UiText::tr("This link can't be opened: only web pages, and pictures, PDF and text files "
                     "on this computer, open from the chat.").toStdString() + "\n\n" +
              safe_target::escape_hidden(trimmed(url)));
    return false;
  }
  if (!opener) return false;
  const bool web = target.kind == safe_target::Kind::Web;
  const std::string where = web ? UiText::tr("a page on %1").arg(QString::fromStdString(target.web->host)).toStdString() : UiText::tr("the file %1").arg(QString::fromStdString(target.path)).toStdString();
  if (const std::string question = lie_question(trimmed(url), where, shown_text);
      !question.empty()) {
    // Without a way to ask, a link that may mislead stays closed.
    if (!dialogs || !dialogs->ask_yes_no(parent, QT_TRANSLATE_NOOP("UiText", "Open link"), question)) return false;
  }
  if (web) return opener->open_url(target.url);
  // A local file goes to the opener as a file: URL, so it is never mistaken for a command.
  return opener->open_url(
      QUrl::fromLocalFile(QString::fromStdString(target.path)).toString().toStdString());
}

std::vector<std::pair<QString, QString>> link_texts(const QTextDocument& doc) {
  std::vector<std::pair<QString, QString>> out;
  QString href;
  QString text;
  const auto flush = [&] {
    if (!href.isEmpty()) out.emplace_back(href, text);
    href.clear();
    text.clear();
  };
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      const QTextCharFormat format = f.charFormat();
      const QString here = format.isAnchor() ? format.anchorHref() : QString();
      // A link's text may be split over several fragments (bold inside it); one run of the same
      // address is one link.
      if (here != href) flush();
      href = here;
      if (!here.isEmpty()) text += f.text();
    }
    flush();
  }
  return out;
}

std::string shown_text_for(const std::vector<std::pair<QString, QString>>& links,
                           const QString& href) {
  std::string shown;
  for (const auto& [target, text] : links) {
    if (target != href) continue;
    shown = text.toStdString();
    // One misleading text for this address is enough to ask.
    if (!shows_its_target(shown, href.toStdString())) return shown;
  }
  return shown;
}

}  // namespace chat_ui
