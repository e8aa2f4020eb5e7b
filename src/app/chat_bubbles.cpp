#include <QApplication>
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
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

#include "app/chat_column.h"
#include "app/chat_media.h"
#include "app/chat_ui.h"
#include "app/theme.h"
#include "app/ui_thread.h"
#include "text_util.h"
#include "app/voice_note_widget.h"

namespace chat_ui {

namespace {

constexpr int TEXT_WRAP = 260;
constexpr int SYSTEM_WRAP = 300;
constexpr int PREVIEW_BOX = 240;
constexpr int ATTACH_W = 130;
constexpr int ATTACH_H = 28;
constexpr int MAX_PREVIEW_FETCHES = 4;

const char* const OPEN_ATTACHMENT = "📎 Open attachment";
const char* const OPEN_IMAGE = "📎 Open image";

QString q(const std::string& s) { return QString::fromStdString(s); }

// Bubbles and pills paint their own rounded fill, and labels take their colour from a palette and
// their font by pixel size: no style sheets, whose per-widget polish would dominate the cost of
// drawing a long conversation.
class RoundedFrame : public QFrame {
 public:
  RoundedFrame(QWidget* parent, const char* fill, int radius)
      : QFrame(parent), fill_(QString::fromLatin1(fill)), radius_(radius) {
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
  }

 private:
  QColor fill_;
  int radius_;
};

QFont px_font(int px, bool bold = false) {
  QFont f = QApplication::font();
  f.setPixelSize(px);
  f.setBold(bold);
  return f;
}

void style_label(QLabel* label, int px, const char* colour, bool bold = false) {
  label->setFont(px_font(px, bold));
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, QColor(QString::fromLatin1(colour)));
  pal.setColor(QPalette::Text, QColor(QString::fromLatin1(colour)));
  label->setPalette(pal);
}

// A message label measured once, when it is made: the layouts above it ask for its size again and
// again, and a label of wrapped or rich text would lay its text out anew for every question.
class MessageLabel : public QLabel {
 public:
  using QLabel::QLabel;

  // Wraps only text wider than wrap_at, so that short messages keep a small bubble.
  void measure(int wrap_at) {
    setWordWrap(false);
    QSize size = QLabel::sizeHint();
    if (size.width() > wrap_at) {
      setWordWrap(true);
      size = QSize(wrap_at, QLabel::heightForWidth(wrap_at));
    }
    size_ = size;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(size_);
  }
  QSize sizeHint() const override { return size_.isValid() ? size_ : QLabel::sizeHint(); }
  QSize minimumSizeHint() const override {
    return size_.isValid() ? size_ : QLabel::minimumSizeHint();
  }
  bool hasHeightForWidth() const override {
    return !size_.isValid() && QLabel::hasHeightForWidth();
  }
  int heightForWidth(int w) const override {
    return size_.isValid() ? size_.height() : QLabel::heightForWidth(w);
  }

 private:
  QSize size_;
};

// Plain message labels become selectable when the pointer first reaches them: a selectable label
// carries a whole text document, which a thousand bubbles would pay for up front.
class SelectOnHover : public QObject {
 public:
  static SelectOnHover* instance() {
    static QPointer<SelectOnHover> filter;
    if (!filter) filter = new SelectOnHover(qApp);
    return filter.data();
  }
  static void make_selectable(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->removeEventFilter(instance());
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type t = event->type();
    if (t == QEvent::Enter || t == QEvent::MouseButtonPress || t == QEvent::FocusIn) {
      if (auto* label = qobject_cast<QLabel*>(watched)) make_selectable(label);
    }
    return false;
  }

 private:
  using QObject::QObject;
};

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
                .arg(url.toHtmlEscaped(), theme::CHAT_SENDER_LABEL, url.toHtmlEscaped());
    at = m.capturedStart(0) + url.size();
  }
  html += text.mid(at).toHtmlEscaped();
  html += QStringLiteral("</span>");
  return html;
}

// A label of message text, selectable and copyable, with http/https links made clickable.
QLabel* text_label(QWidget* parent, const char* name, const std::string& text, int wrap_at, int px,
                   const char* colour, const BubbleArgs* links) {
  auto* label = new MessageLabel(parent);
  label->setObjectName(name);
  style_label(label, px, colour);
  const QString plain = q(text);
  const std::optional<QString> html = links ? linkified(plain) : std::nullopt;
  if (html) {
    label->setTextFormat(Qt::RichText);
    label->setText(*html);
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                   Qt::LinksAccessibleByMouse);
    std::shared_ptr<UrlOpener> opener = links->url_opener;
    std::shared_ptr<Dialogs> dialogs = links->dialogs;
    QObject::connect(label, &QLabel::linkActivated, label,
                     ui_thread::guarded([label, opener, dialogs](const QString& url) {
                       if (opener)
                         open_chat_link(label->window(), url.toStdString(), opener.get(),
                                        dialogs.get());
                     }));
  } else {
    label->setTextFormat(Qt::PlainText);
    label->setText(plain);
    label->installEventFilter(SelectOnHover::instance());
  }
  label->measure(wrap_at);
  return label;
}

QPushButton* attachment_button(QWidget* parent, const char* text, const BubbleArgs& args,
                               const std::string& url) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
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

QWidget* make_row(ChatList* parent, int side, int vertical) {
  auto* row = new QWidget(parent->content());
  row->setObjectName("chat_row");
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(side, vertical, side, vertical);
  layout->setSpacing(0);
  return row;
}

// Preview downloads run on a few shared workers, so that a long conversation full of pictures
// neither starts a thread per picture nor floods the server. A job whose bubble is gone by the
// time its turn comes is skipped.
struct PreviewJob {
  std::string url;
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
        image = chat_media::load_chat_image(job.url, QSize(PREVIEW_BOX, PREVIEW_BOX));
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

void add_image_preview(QWidget* bubble, QVBoxLayout* layout, const BubbleArgs& args,
                       const std::string& url) {
  auto* placeholder = new QLabel(QStringLiteral("🖼 Loading image…"), bubble);
  placeholder->setObjectName("chat_image_placeholder");
  style_label(placeholder, 11, theme::CHAT_TIME_IN);
  layout->addWidget(placeholder, 0, Qt::AlignLeft);

  auto wanted = std::make_shared<std::atomic<bool>>(true);
  QObject::connect(placeholder, &QObject::destroyed, [wanted] { wanted->store(false); });
  QPointer<QObject> owner(placeholder);
  QPointer<QLabel> slot(placeholder);
  std::vector<QImage>* refs = args.image_refs;
  auto on_open = args.on_open_attachment;
  auto dialogs = args.dialogs;
  auto opener = args.url_opener;

  PreviewJob job;
  job.url = url;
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
            preview->setPixmap(QPixmap::fromImage(*image));
            preview->setFixedSize(image->size());
            if (refs) refs->push_back(*image);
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

void add_system_pill(ChatList* parent, const std::string& text, const std::string& time) {
  QWidget* row = make_row(parent, 12, 6);
  auto* pill = new RoundedFrame(row, theme::CHAT_SYSTEM, 8);
  pill->setObjectName("chat_system_pill");
  auto* layout = new QVBoxLayout(pill);
  layout->setContentsMargins(12, 8, 12, 8);
  layout->setSpacing(0);
  if (!text.empty()) {
    QLabel* label =
        text_label(pill, "chat_system_text", text, SYSTEM_WRAP, 11, theme::CHAT_TIME_IN, nullptr);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addSpacing(4);
  }
  auto* time_label = new QLabel(q(time), pill);
  time_label->setObjectName("chat_system_time");
  style_label(time_label, 9, theme::CHAT_SYSTEM_TIME);
  time_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addWidget(time_label);
  auto* row_layout = static_cast<QHBoxLayout*>(row->layout());
  row_layout->addStretch(1);
  row_layout->addWidget(pill);
  row_layout->addStretch(1);
  parent->add_row(row);
}

void add_bubble(ChatList* parent, const BubbleArgs& args, const std::string& text,
                const std::string& time) {
  QWidget* row = make_row(parent, 6, 2);
  auto* bubble = new RoundedFrame(row, args.outgoing ? theme::CHAT_OUT : theme::CHAT_IN, 10);
  bubble->setObjectName(args.outgoing ? "chat_bubble_out" : "chat_bubble_in");
  auto* layout = new QVBoxLayout(bubble);
  layout->setContentsMargins(10, 6, 10, 6);
  layout->setSpacing(0);

  if (!args.outgoing && args.sender_label && !args.sender_label->empty()) {
    auto* label = new QLabel(q(*args.sender_label), bubble);
    label->setObjectName("chat_sender");
    style_label(label, 10, theme::CHAT_SENDER_LABEL, true);
    label->setContentsMargins(0, 0, 0, 2);
    layout->addWidget(label, 0, Qt::AlignLeft);
  }
  if (!text.empty())
    layout->addWidget(text_label(bubble, "chat_text", text, TEXT_WRAP, 13, theme::CHAT_TEXT, &args),
                      0, Qt::AlignLeft);
  if (args.attachment_url && !args.attachment_url->empty())
    add_attachment(bubble, layout, args, *args.attachment_url);

  // The footer spans the bubble's content width with the time at its right edge.
  auto* time_label = new QLabel(q(time), bubble);
  time_label->setObjectName(args.outgoing ? "chat_time_out" : "chat_time_in");
  style_label(time_label, 10, args.outgoing ? theme::CHAT_TIME : theme::CHAT_TIME_IN);
  time_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  time_label->setContentsMargins(0, 2, 0, 0);
  layout->addWidget(time_label);

  auto* row_layout = static_cast<QHBoxLayout*>(row->layout());
  if (args.outgoing) {
    row_layout->addSpacing(48);
    row_layout->addStretch(1);
    row_layout->addWidget(bubble);
    row_layout->addSpacing(4);
  } else {
    row_layout->addSpacing(4);
    row_layout->addWidget(bubble);
    row_layout->addStretch(1);
    row_layout->addSpacing(48);
  }
  parent->add_row(row);
}

// Names of local files that run code when "opened". Checked on every platform, since a file
// that came from the server may be handed to any of them.
bool is_program_name(const QString& file_name) {
  static const QStringList program_suffixes = {
      "exe",  "com",     "bat", "cmd",       "msi",         "msp",     "scr", "pif",  "cpl", "ps1",
      "psm1", "vbs",     "vbe", "js",        "jse",         "wsf",     "wsh", "hta",  "jar", "lnk",
      "reg",  "inf",     "msc", "appref-ms", "application", "gadget",  "sh",  "bash", "zsh", "csh",
      "ksh",  "command", "run", "bin",       "appimage",    "desktop", "py",  "pyw",  "pl",  "rb",
      "php",  "app",     "deb", "rpm",       "url",         "scf",     "dll", "sys"};
  const QString suffix = QFileInfo(file_name).suffix().toLower();
  return program_suffixes.contains(suffix);
}

// The local file a link names, or an empty text when it names none.
QString local_file_of(const QString& link) {
  const QUrl url(link);
  QString path;
  if (url.scheme().compare(QStringLiteral("file"), Qt::CaseInsensitive) == 0) {
    const QString host = url.host();
    if (!url.isLocalFile() ||
        (!host.isEmpty() && host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0))
      return {};
    path = url.path(QUrl::FullyDecoded);
#ifdef _WIN32
    if (path.size() > 2 && path[0] == u'/' && path[2] == u':') path.remove(0, 1);
#endif
  } else if (url.scheme().size() > 1) {
    // A scheme of one letter is a drive ("C:\\…"); anything longer is some other kind of link.
    return {};
  } else {
    path = link;
  }
  // A network path is not a local file, and even asking whether it exists would contact the
  // server it names.
  if (path.startsWith(QStringLiteral("//")) || path.startsWith(QStringLiteral("\\\\")) ||
      path.startsWith(QStringLiteral("/\\")) || path.startsWith(QStringLiteral("\\/")))
    return {};
  return path;
}

}  // namespace

ChatList::ChatList(QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content_ = new QWidget;
  content_->setObjectName("chat_list_content");
  // Rows stack from the top; a short conversation leaves the space below empty.
  rows_ = new RowColumn(content_);
  setWidget(content_);
  viewport()->setAutoFillBackground(false);
  content_->setAutoFillBackground(false);
}

ChatList::~ChatList() = default;

QLayout* ChatList::rows_layout() const { return rows_; }

void ChatList::add_row(QWidget* row) {
  int at = rows_->count();
  if (_chat_bottom_spacer && rows_->indexOf(_chat_bottom_spacer.data()) == at - 1) at -= 1;
  if (!rows_pending_) {
    // Showing a row in a visible list would lay out the whole column at once; with the column's
    // layout switched off until the flush, a batch costs one pass.
    rows_pending_ = true;
    rows_->setEnabled(false);
    ui_thread::run_on_ui(QPointer<QObject>(this), 0, [list = QPointer<ChatList>(this)] {
      if (list) list->flush_rows();
    });
  }
  rows_->insert_widget(at, row);
  row->show();
}

void ChatList::flush_rows() {
  if (!rows_pending_) return;
  rows_pending_ = false;
  rows_->setEnabled(true);
  rows_->invalidate();
  rows_->activate();
}

std::vector<QWidget*> ChatList::rows() const {
  std::vector<QWidget*> out;
  for (int i = 0; i < rows_->count(); ++i) {
    QWidget* w = rows_->itemAt(i)->widget();
    if (w && w != _chat_bottom_spacer.data()) out.push_back(w);
  }
  return out;
}

void ChatList::clear_rows() {
  // Deleted at once rather than later, so that jobs bound to a row (image previews, pins) drop now
  // and the layout never holds a dying widget.
  const bool was_enabled = rows_->isEnabled();
  rows_->setEnabled(false);
  while (QLayoutItem* item = rows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (QWidget* w : content_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    delete w;
  rows_->setEnabled(was_enabled);
  rows_->invalidate();
}

void append_chat_bubble(ChatList* parent, const BubbleArgs& args) {
  if (!parent) return;
  const std::string text = trim(args.body);
  const bool has_attachment = args.attachment_url && !args.attachment_url->empty();
  if (text.empty() && !has_attachment) return;
  const std::string time = args.created_at_value ? format_chat_time(*args.created_at_value)
                                                 : format_chat_time(args.created_at);

  if (args.system)
    add_system_pill(parent, text, time);
  else
    add_bubble(parent, args, text, time);
  if (args.auto_scroll) scroll_chat_to_bottom(parent);
}

bool is_safe_link(const std::string& link) {
  const QString text = q(link).trimmed();
  if (text.isEmpty()) return false;
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
    return url.isValid() && !url.host().isEmpty();

  const QString path = local_file_of(text);
  // A relative path would depend on the folder the program happens to run in.
  if (path.isEmpty() || !QDir::isAbsolutePath(path)) return false;
  const QFileInfo info(path);
  if (!info.exists()) return false;
  // A link to a link is judged by what it finally points at.
  const QFileInfo target(info.canonicalFilePath());
  if (!target.isFile()) return false;
  if (is_program_name(info.fileName()) || is_program_name(target.fileName())) return false;
#ifndef _WIN32
  if (target.isExecutable()) return false;
#endif
  return true;
}

bool open_chat_link(QWidget* parent, const std::string& url, UrlOpener* opener, Dialogs* dialogs) {
  if (!is_safe_link(url)) {
    if (dialogs)
      dialogs->warning(parent, "Open link",
                       "This link can't be opened: only web pages and files that are not programs "
                       "open from the chat.");
    return false;
  }
  if (!opener) return false;
  const QString text = q(url).trimmed();
  const QUrl parsed(text);
  const QString scheme = parsed.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
    return opener->open_url(text.toStdString());
  // A local file goes to the opener as a file: URL, so it is never mistaken for a command.
  return opener->open_url(QUrl::fromLocalFile(QFileInfo(local_file_of(text)).absoluteFilePath())
                              .toString()
                              .toStdString());
}

}  // namespace chat_ui

// ChatList is declared in chat_ui.h, which has no source file of its own name.
#include "moc_chat_ui.cpp"
