#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

#include "ui/ui_text.h"
#include "ui/language.h"
#include "ui/chat/chat_column.h"
#include "ui/media/chat_image_refs.h"
#include "ui/chat/chat_row.h"
#include "ui/media/chat_media.h"
#include "ui/chat/chat_ui.h"
#include "ui/chat/long_text.h"
#include "ui/chat/markdown_view.h"
#include "ui/text_scale.h"
#include "ui/theme.h"
#include "threads/ui_thread.h"
#include "core/text_util.h"
#include "core/config.h"
#include "core/safe_target.h"
#include "ui/media/voice_note_widget.h"

namespace chat_ui {

namespace {

constexpr int TEXT_WRAP = 260;
constexpr int SYSTEM_WRAP = 300;
constexpr int PREVIEW_BOX = 240;
constexpr int ATTACH_W = 130;
constexpr int ATTACH_H = 28;
constexpr int MAX_PREVIEW_FETCHES = 4;

const char* const OPEN_ATTACHMENT = QT_TRANSLATE_NOOP("UiText", "📎 Open attachment");
const char* const OPEN_IMAGE = QT_TRANSLATE_NOOP("UiText", "📎 Open image");

QString q(const std::string& s) { return QString::fromStdString(s); }

QFont px_font(int px, bool bold = false) { return chat_font(px, bold); }

void style_label(QLabel* label, int px, const char* colour, bool bold = false) {
  label->setFont(px_font(text_scale::scaled_px(label, px), bold));
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, QColor(QString::fromLatin1(colour)));
  pal.setColor(QPalette::Text, QColor(QString::fromLatin1(colour)));
  label->setPalette(pal);
}

std::string trim(const std::string& s) { return text_util::trim(s); }

const QRegularExpression& link_pattern() {
  static const QRegularExpression re(QStringLiteral(R"(\bhttps?://[^\s<>"']+)"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}

// The message as rich text with its http/https links made clickable, or nullopt when it has none
// (plain text is cheaper to lay out).
std::optional<QString> linkified(const QString& text) {
  auto it = link_pattern().globalMatch(text);
  if (!it.hasNext()) return std::nullopt;
  QString html = QStringLiteral("<span style=\"white-space: pre-wrap;\">");
  qsizetype at = 0;
  while (it.hasNext()) {
    const auto m = it.next();
    QString url = m.captured(0);
    // Sentence punctuation right after a link is not part of it.
    while (!url.isEmpty() && QStringLiteral(".,;:!?)]}").contains(url.back())) url.chop(1);
    if (url.size() <= QStringLiteral("https://").size()) continue;
    html += text.mid(at, m.capturedStart(0) - at).toHtmlEscaped();
    html += QStringLiteral("<a href=\"%1\" style=\"color: %2;\">%3</a>")
                .arg(url.toHtmlEscaped(), theme::CHAT_LINK, url.toHtmlEscaped());
    at = m.capturedStart(0) + url.size();
  }
  html += text.mid(at).toHtmlEscaped();
  html += QStringLiteral("</span>");
  return html;
}

// The direction of a paragraph's first letter: 1 left to right, -1 right to left, 0 none.
int first_strong(QStringView paragraph) {
  for (const QChar c : paragraph) {
    const QChar::Direction d = c.direction();
    if (d == QChar::DirL) return 1;
    if (d == QChar::DirR || d == QChar::DirAL) return -1;
  }
  return 0;
}

// Whether the text has paragraphs that start in each direction.
bool mixed_paragraphs(const QString& text) {
  int seen = 0;
  for (const QStringView p : QStringView(text).split(QLatin1Char('\n'))) {
    const int d = first_strong(p);
    if (d == 0) continue;
    if (seen != 0 && d != seen) return true;
    seen = d;
  }
  return false;
}

// The message text on its row: plain text, or rich text with its http/https links made clickable.
void set_row_text(ChatRow* row, const std::string& text, const BubbleArgs* links) {
  const QString whole = q(text);
  // Only the first part of a long message is laid out in its bubble; the rest opens on request.
  const QString plain = long_text::shown_part(whole);
  if (long_text::is_cut(whole)) row->set_full_text(whole);
  const bool markdown = links && links->markdown && markdown_view::has_markdown(plain);
  const std::optional<QString> html = links && !markdown ? linkified(plain) : std::nullopt;
  if (!html && !markdown) {
    if (!mixed_paragraphs(plain)) {
      row->set_body_text(plain);
      return;
    }
    // Paragraphs of both directions: a document, whose paragraphs each take their own direction
    // (plain text is laid out as one paragraph, in the direction of its first letter).
    row->set_body_document_later(
        [plain] {
          auto* doc = new QTextDocument;
          doc->setDefaultFont(chat_font(13));
          doc->setPlainText(plain);
          return doc;
        },
        plain);
    return;
  }
  std::shared_ptr<UrlOpener> opener = links->url_opener;
  std::shared_ptr<Dialogs> dialogs = links->dialogs;
  QPointer<ChatRow> self(row);
  // What each link shows, read when its document is made (always before any click), so that a
  // click can tell a link whose text names another address.
  auto shown = std::make_shared<std::vector<std::pair<QString, QString>>>();
  row->set_link_handler([self, opener, dialogs, shown](const QString& url) {
    ui_thread::guard([&] {
      if (self && opener)
        open_chat_link(self->window(), url.toStdString(), opener.get(), dialogs.get(),
                       shown_text_for(*shown, url));
    });
  });
  // Read into a document only when the row comes near the view: most of a long conversation
  // never does.
  if (markdown) {
    row->set_body_document_later(
        [plain, shown] {
          QTextDocument* doc =
              markdown_view::make_document(plain, 13, theme::CHAT_SENDER_LABEL, theme::CHAT_BG_PATTERN);
          *shown = link_texts(*doc);
          return doc;
        },
        plain);
    return;
  }
  row->set_body_document_later(
      [html = *html, shown] {
        auto* doc = new QTextDocument;
        doc->setDefaultFont(chat_font(13));
        doc->setHtml(html);
        *shown = link_texts(*doc);
        return doc;
      },
      plain);
}

QPushButton* attachment_button(QWidget* parent, const char* text, const BubbleArgs& args,
                               const std::string& url) {
  auto* button = new QPushButton(UiText::tr(text), parent);
  button->setObjectName("chat_attachment_button");
  button->setFont(px_font(11));
  button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                       " border-radius: 6px; }"
                                       "QPushButton:hover { background: %3; }")
                            .arg(QString::fromLatin1(theme::CHAT_ACCENT),
                                 QString::fromLatin1(theme::WHITE),
                                 QString::fromLatin1(theme::CHAT_ACCENT_HOVER)));
  button->setFixedSize(ATTACH_W, ATTACH_H);
  button->setCursor(Qt::PointingHandCursor);
  if (args.on_open_attachment) {
    auto open = args.on_open_attachment;
    QObject::connect(button, &QPushButton::clicked, button,
                     ui_thread::guarded([open, url](bool) { open(url); }));
  }
  return button;
}

// Preview downloads run on a few shared workers, so that a long conversation full of pictures
// neither starts a thread per picture nor floods the server. A job whose bubble is gone by the
// time its turn comes is skipped.
struct PreviewJob {
  std::string url;
  std::shared_ptr<chat_media::PreviewCache> cache;
  std::shared_ptr<std::atomic<bool>> wanted;
  std::function<void(std::optional<QImage>, bool failed)> done;  // runs on the worker
};

class PreviewQueue {
 public:
  static PreviewQueue& instance() {
    // Never destroyed: detached workers may still be draining it when the program ends.
    static auto* queue = new PreviewQueue;
    return *queue;
  }

  // False when no worker could be started for a job that found none running.
  bool push(PreviewJob job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      if (workers_ >= MAX_PREVIEW_FETCHES) return true;
      ++workers_;
    }
    if (ui_thread::run_in_background([this] { drain(); })) return true;
    std::lock_guard lock(mutex_);
    --workers_;
    if (workers_ > 0) return true;
    jobs_.pop_back();
    return false;
  }

 private:
  void drain() {
    for (;;) {
      PreviewJob job;
      {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) {
          --workers_;
          return;
        }
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      if (!job.wanted->load()) continue;
      std::optional<QImage> image;
      bool failed = false;
      try {
        image = chat_media::load_chat_image(job.url, QSize(PREVIEW_BOX, PREVIEW_BOX), job.cache.get());
      } catch (...) {
        failed = true;
      }
      try {
        job.done(std::move(image), failed);
      } catch (...) {
        // Nothing can be posted back; the placeholder stays, and this worker carries on.
      }
    }
  }

  std::mutex mutex_;
  std::deque<PreviewJob> jobs_;
  int workers_ = 0;
};

// Puts the finished preview (or the fallback button) where the placeholder stands.
void replace_placeholder(QLabel* placeholder, QWidget* with) {
  QWidget* box = placeholder->parentWidget();
  auto* layout = box ? qobject_cast<QBoxLayout*>(box->layout()) : nullptr;
  if (!layout) {
    delete with;
    return;
  }
  const int at = layout->indexOf(placeholder);
  layout->insertWidget(at < 0 ? layout->count() : at, with, 0, Qt::AlignLeft);
  with->show();
  delete placeholder;
}

QLabel* loading_placeholder(QWidget* bubble) {
  auto* placeholder = new QLabel(UiText::tr("🖼 Loading image…"), bubble);
  placeholder->setObjectName("chat_image_placeholder");
  style_label(placeholder, 11, theme::CHAT_TIME_IN);
  return placeholder;
}

// Fetches the preview for the placeholder already in the bubble, which it then replaces.
void load_preview(QWidget* bubble, QLabel* placeholder, const BubbleArgs& args, const std::string& url) {
  auto wanted = std::make_shared<std::atomic<bool>>(true);
  QObject::connect(placeholder, &QObject::destroyed, [wanted] { wanted->store(false); });
  QPointer<QObject> owner(placeholder);
  QPointer<QLabel> slot(placeholder);
  std::function<void(QObject*, const QPixmap&)> refs;
  if (args.image_refs) refs = args.image_refs->keeper();
  auto on_open = args.on_open_attachment;
  auto dialogs = args.dialogs;
  auto opener = args.url_opener;

  PreviewJob job;
  job.url = url;
  job.cache = args.preview_cache;
  job.wanted = wanted;
  job.done = [owner, slot, refs, on_open, dialogs, opener, url](std::optional<QImage> image,
                                                                bool failed) {
    // Bound to the placeholder: a list cleared meanwhile drops this step.
    ui_thread::run_on_ui(
        owner, 0, [slot, refs, on_open, dialogs, opener, url, image = std::move(image), failed] {
          if (!slot) return;
          QWidget* bubble = slot->parentWidget();
          BubbleArgs button_args;
          button_args.on_open_attachment = on_open;
          if (image && !image->isNull() && !failed) {
            auto* preview = new QLabel(bubble);
            preview->setObjectName("chat_image");
            const QPixmap pixmap = QPixmap::fromImage(*image);
            preview->setPixmap(pixmap);
            preview->setFixedSize(image->size());
            // Held while the preview is on screen; one shared copy with the label's own.
            if (refs) refs(preview, pixmap);
            try {
              chat_media::attach_image_context_menu(preview, url, dialogs, opener);
            } catch (...) {
              // The preview stays without its menu, and the button below still opens the file.
              replace_placeholder(slot.data(), preview);
              if (auto* layout = qobject_cast<QVBoxLayout*>(bubble->layout())) {
                auto* button = attachment_button(bubble, OPEN_ATTACHMENT, button_args, url);
                layout->insertWidget(layout->indexOf(preview) + 1, button, 0, Qt::AlignLeft);
                button->show();
              }
              return;
            }
            replace_placeholder(slot.data(), preview);
          } else {
            replace_placeholder(
                slot.data(),
                attachment_button(bubble, failed ? OPEN_ATTACHMENT : OPEN_IMAGE, button_args, url));
          }
        });
  };
  if (!PreviewQueue::instance().push(std::move(job))) {
    replace_placeholder(placeholder, attachment_button(bubble, OPEN_ATTACHMENT, args, url));
  }
}

// Pictures from the CRM server (and the hosts PREVIEW_HOSTS names) load by themselves; one from
// anywhere else waits for a click on a button that names its host, since loading it tells that
// host the customer is reading this conversation.
void add_image_preview(QWidget* bubble, QVBoxLayout* layout, const BubbleArgs& args,
                       const std::string& url) {
  const config::Settings& settings = config::settings();
  const auto web = safe_target::parse_web_url(trim(url));
  if (!web || safe_target::preview_loads_by_itself(url, settings.CRM_BASE_URL, settings.PREVIEW_HOSTS)) {
    QLabel* placeholder = loading_placeholder(bubble);
    layout->addWidget(placeholder, 0, Qt::AlignLeft);
    load_preview(bubble, placeholder, args, url);
    return;
  }
  auto* button = new QPushButton(
      UiText::tr("🖼 Load picture from %1…").arg(q(safe_target::escape_hidden(web->host))), bubble);
  button->setObjectName("chat_image_load_button");
  button->setFont(px_font(11));
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1;"
                                       " border-radius: 6px; padding: 4px 8px; }")
                            .arg(QString::fromLatin1(theme::CHAT_TIME_IN)));
  layout->addWidget(button, 0, Qt::AlignLeft);
  QPointer<QPushButton> self(button);
  QObject::connect(button, &QPushButton::clicked, button, ui_thread::guarded([self, args, url](bool) {
                     if (!self) return;
                     QWidget* box = self->parentWidget();
                     auto* layout = box ? qobject_cast<QBoxLayout*>(box->layout()) : nullptr;
                     if (!layout) return;
                     QLabel* placeholder = loading_placeholder(box);
                     layout->insertWidget(layout->indexOf(self.data()), placeholder, 0, Qt::AlignLeft);
                     placeholder->show();
                     // The button is the sender of this very click.
                     self->hide();
                     self->deleteLater();
                     load_preview(box, placeholder, args, url);
                   }));
}

void add_attachment(QWidget* bubble, QVBoxLayout* layout, const BubbleArgs& args,
                    const std::string& url) {
  layout->addSpacing(4);
  try {
    const std::string type = args.message_type.value_or(std::string());
    if (chat_media::is_image_attachment(url, type)) {
      add_image_preview(bubble, layout, args, url);
    } else if (voice_note_widget::is_playable(url, type)) {
      layout->addWidget(new VoiceNoteWidget(bubble, url, args.audio_factory), 0, Qt::AlignLeft);
      layout->addWidget(attachment_button(bubble, OPEN_ATTACHMENT, args, url), 0, Qt::AlignLeft);
    } else {
      layout->addWidget(attachment_button(bubble, OPEN_ATTACHMENT, args, url), 0, Qt::AlignLeft);
    }
  } catch (...) {
    // Whatever the failed step added stays; the button goes after it.
    layout->addWidget(attachment_button(bubble, OPEN_ATTACHMENT, args, url), 0, Qt::AlignLeft);
  }
}

ChatRow* add_system_pill(ChatList* parent, const std::string& text, const std::string& time) {
  auto* row = new ChatRow(parent->row_parent(), ChatRow::Kind::System);
  if (!text.empty()) set_row_text(row, text, nullptr);
  row->bubble()->set_time(language::clock_text(q(time)), 9, QColor(QString::fromLatin1(theme::CHAT_SYSTEM_TIME)), 4);
  return row;
}

ChatRow* add_bubble(ChatList* parent, const BubbleArgs& args, const std::string& text,
                    const std::string& time) {
  auto* row = new ChatRow(parent->row_parent(), args.outgoing ? ChatRow::Kind::Outgoing : ChatRow::Kind::Incoming);
  BubbleFrame* bubble = row->bubble();
  if (!args.outgoing && args.sender_label && !args.sender_label->empty())
    bubble->set_sender(q(*args.sender_label), 10, QColor(QString::fromLatin1(theme::CHAT_SENDER_LABEL)));
  if (!text.empty()) set_row_text(row, text, &args);
  if (args.attachment_url && !args.attachment_url->empty())
    add_attachment(bubble, bubble->content_layout(), args, *args.attachment_url);
  bubble->set_time(language::clock_text(q(time)), 10, QColor(QString::fromLatin1(args.outgoing ? theme::CHAT_TIME : theme::CHAT_TIME_IN)), 2);
  return row;
}

// Everything a row shows, as one text: equal keys draw equal rows.
QString row_key(const BubbleArgs& args, const std::string& text, const std::string& time) {
  const QChar sep(0x1F);
  QString key = args.system ? QStringLiteral("s") : args.outgoing ? QStringLiteral("o") : QStringLiteral("i");
  key += sep + q(time) + sep + q(text);
  if (!args.system) {
    key += sep + q(args.sender_label.value_or(std::string())) + sep + q(args.attachment_url.value_or(std::string())) +
           sep + q(args.message_type.value_or(std::string()));
  }
  return key;
}

}  // namespace

namespace {

bool only_space(const std::string& s) {
  for (std::size_t at = 0; at < s.size();) {
    const std::size_t n = text_util::space_at(s, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

// The row for a message: the one a clear left for it when there is one, else a new one.
QWidget* make_row(ChatList* list, const BubbleArgs& args) {
  const std::string text = trim(args.body);
  const std::string time = args.created_at_value ? format_chat_time(*args.created_at_value)
                                                 : format_chat_time(args.created_at);
  const QString key = row_key(args, text, time);
  if (ChatRow* row = list->take_reusable(key)) {
    row->entry_serial = args.entry_serial;
    return row;
  }
  ChatRow* row = args.system ? add_system_pill(list, text, time) : add_bubble(list, args, text, time);
  row->reuse_key = key;
  row->entry_serial = args.entry_serial;
  return row;
}

}  // namespace

void append_chat_bubble(ChatList* parent, const BubbleArgs& args) {
  if (!parent) return;
  const bool has_attachment = args.attachment_url && !args.attachment_url->empty();
  if (!has_attachment && only_space(args.body)) return;
  if (parent->adding_later()) {
    // Part of a large batch: read and made in a later slice, in order.
    parent->add_row_later([list = QPointer<ChatList>(parent), args]() -> QWidget* {
      return list ? make_row(list, args) : nullptr;
    });
  } else {
    parent->add_row(make_row(parent, args));
  }
  if (args.auto_scroll) scroll_chat_to_bottom(parent);
}

void ImageRefs::keep(QObject* holder, const QPixmap& image) { keep_in(state_, holder, image); }

std::function<void(QObject*, const QPixmap&)> ImageRefs::keeper() const {
  std::weak_ptr<State> weak = state_;
  return [weak](QObject* holder, const QPixmap& image) { keep_in(weak, holder, image); };
}

void ImageRefs::keep_in(const std::weak_ptr<State>& weak, QObject* holder, const QPixmap& image) {
  auto state = weak.lock();
  if (!state || !holder) return;
  state->held[holder] = image;
  QObject::connect(holder, &QObject::destroyed, [weak, holder] {
    if (auto s = weak.lock()) s->held.erase(holder);
  });
}

std::vector<QPixmap> ImageRefs::images() const {
  std::vector<QPixmap> out;
  for (const auto& [holder, image] : state_->held) out.push_back(image);
  return out;
}

}  // namespace chat_ui

// ChatList is declared in chat_ui.h, which has no source file of its own name.
#include "moc_chat_ui.cpp"
