#include "ui/media/chat_media.h"
#include "ui/ui_text.h"
#include "ui/media/image_viewer.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <condition_variable>
#include <exception>
#include <mutex>

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryFile>
#include <QUrl>
#include <QWidget>

#include "ui/chat/chat_ui.h"
#include "ui/dialogs.h"
#include "ui/media/image_resample.h"
#include "threads/ui_thread.h"
#include "crm/http.h"
#include "core/safe_target.h"
#include "voice/voice_note_files.h"

namespace chat_media {
namespace {

// Big reductions go in two steps: a cheap one down to this many times the preview, then Lanczos.
constexpr int PRE_REDUCE_FACTOR = 3;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool ends_with(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool has_image_ext(const std::string& name) {
  const std::string low = lower(name);
  return std::any_of(_IMAGE_EXTS.begin(), _IMAGE_EXTS.end(),
                     [&](std::string_view ext) { return ends_with(low, ext); });
}

// The path component of an address as a URL parser sees it: no scheme, host, query or fragment.
// A local path is its own path (a Windows drive letter reads as a one-letter scheme, harmlessly).
std::string url_path(const std::string& url) {
  std::string rest = url;
  const auto hash = rest.find('#');
  if (hash != std::string::npos) rest.erase(hash);
  const auto query = rest.find('?');
  if (query != std::string::npos) rest.erase(query);
  const auto colon = rest.find(':');
  if (colon != std::string::npos && colon > 0) {
    const bool scheme = std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(colon),
                                    [](unsigned char c) {
                                      return std::isalnum(c) || c == '+' || c == '-' || c == '.';
                                    }) &&
                        std::isalpha(static_cast<unsigned char>(rest[0]));
    if (scheme) rest.erase(0, colon + 1);
  }
  if (rest.rfind("//", 0) == 0) {
    const auto slash = rest.find('/', 2);
    rest = slash == std::string::npos ? std::string() : rest.substr(slash);
  }
  return rest;
}


// A pasted picture is what the customer copied: it goes to the user's private folder (0600, a
// random name) and is deleted once it has left the tray.
std::optional<std::string> write_private_png(const QImage& image, const QString& prefix) {
  const QString path = voice_note_files::create_file(prefix, QStringLiteral(".png"));
  if (path.isEmpty()) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::ExistingOnly) || !image.save(&file, "PNG")) {
    file.close();
    QFile::remove(path);
    return std::nullopt;
  }
  file.close();
  return path.toStdString();
}

// The first copied file's name, or empty.
QString first_copied_file(const QMimeData* data) {
  if (!data || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  if (urls.isEmpty()) return {};
  const QUrl& first = urls.front();
  return first.isLocalFile() ? first.toLocalFile() : first.path();
}

class PasteFilter : public QObject {
 public:
  PasteFilter(QWidget* widget, std::function<void(const std::string&)> on_paste)
      : QObject(widget), on_paste_(std::move(on_paste)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const auto mods = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (key->key() != Qt::Key_V || mods != Qt::ControlModifier) return false;
    bool consumed = false;
    ui_thread::guard([&] {
      const auto path = save_clipboard_image_to_temp();
      if (!path) return;
      consumed = true;
      if (on_paste_) on_paste_(*path);
    });
    return consumed;
  }

 private:
  std::function<void(const std::string&)> on_paste_;
};

const char* const MENU_NAME = "velto_image_context_menu";

// The bytes of full-size pictures being decoded at once, across the preview workers and the
// viewer. A long conversation of big pictures would otherwise hold one full picture per worker at
// the same moment; past the budget a decode waits for others to finish (one alone always runs).
class DecodeBudget {
 public:
  class Hold {
   public:
    Hold(DecodeBudget& budget, qint64 bytes) : budget_(budget), bytes_(bytes) {
      std::unique_lock lock(budget_.mutex_);
      budget_.freed_.wait(lock, [&] { return budget_.in_use_ == 0 || budget_.in_use_ + bytes_ <= LIMIT; });
      budget_.in_use_ += bytes_;
    }
    ~Hold() {
      {
        std::lock_guard lock(budget_.mutex_);
        budget_.in_use_ -= bytes_;
      }
      budget_.freed_.notify_all();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    DecodeBudget& budget_;
    qint64 bytes_;
  };

 private:
  static constexpr qint64 LIMIT = static_cast<qint64>(DECODE_ALLOCATION_LIMIT_MB) * 1024 * 1024;
  std::mutex mutex_;
  std::condition_variable freed_;
  qint64 in_use_ = 0;
};

DecodeBudget& decode_budget() {
  // Never destroyed: detached workers may still decode while the program ends.
  static auto* budget = new DecodeBudget;
  return *budget;
}

}  // namespace

bool is_image_attachment(const std::string& url, const std::string& message_type) {
  if (message_type == "image") return true;
  if (url.empty()) return false;
  return has_image_ext(url_path(url));
}

std::string guess_mimetype(const std::string& path) {
  const auto sep = path.find_last_of("/\\");
  const std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return "image/jpeg";
  const std::string ext = lower(name.substr(dot));
  if (ext == ".png") return "image/png";
  if (ext == ".gif") return "image/gif";
  if (ext == ".webp") return "image/webp";
  if (ext == ".bmp") return "image/bmp";
  return "image/jpeg";
}

bool clipboard_has_image() {
  try {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data) return false;
    if (data->hasImage()) return true;
    const QString first = first_copied_file(data);
    return !first.isEmpty() && has_image_ext(QFileInfo(first).fileName().toStdString());
  } catch (...) {
    return false;  // a clipboard that cannot be read holds no image for us
  }
}

std::optional<std::string> save_clipboard_image_to_temp() {
  try {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data) return std::nullopt;
    QImage image;
    if (data->hasImage()) {
      image = qvariant_cast<QImage>(data->imageData());
    } else {
      const QString first = first_copied_file(data);
      const QFileInfo info(first);
      if (!first.isEmpty() && info.isFile() &&
          has_image_ext(info.fileName().toStdString())) {
        QFile file(info.absoluteFilePath());
        if (file.open(QIODevice::ReadOnly) &&
            file.size() <= static_cast<qint64>(MAX_IMAGE_BYTES)) {
          if (auto decoded = decode_image(file.readAll())) image = *decoded;
        }
      }
    }
    if (image.isNull()) return std::nullopt;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull()) return std::nullopt;
    return write_private_png(rgb, QStringLiteral("velto_paste_"));
  } catch (...) {
    return std::nullopt;  // any failure here only means "nothing to paste"
  }
}

std::optional<QByteArray> _fetch_image_bytes(const std::string& url) {
  try {
    // Web addresses only: a file named by the server, on this machine or on a share, is never read.
    // The scheme in lower case, exactly: "HTTPS://…" is not taken for a web address here.
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return std::nullopt;
    const safe_target::Target target = safe_target::check(url, safe_target::Use::Fetch);
    if (target.kind != safe_target::Kind::Web || !target.web) return std::nullopt;
    // Attachments are often served through a redirect to storage on the same server; one to any
    // other origin would let a message reach hosts the customer never agreed to load from.
    const std::string origin = target.web->origin();
    std::string at = target.url;
    for (int hop = 0; hop <= MAX_REDIRECTS; ++hop) {
      http::Request request;
      request.url = at;
      request.timeout_seconds = FETCH_TIMEOUT_SECONDS;
      request.follow_redirects = false;
      request.max_response_bytes = MAX_IMAGE_BYTES;
      const http::Response response = http::perform(request);
      if (response.status >= 300 && response.status < 400) {
        const auto next = safe_target::parse_web_url(response.redirect_url);
        if (!next || next->origin() != origin) return std::nullopt;
        at = response.redirect_url;
        continue;
      }
      if (response.status >= 400) return std::nullopt;
      return QByteArray(response.body.data(), static_cast<qsizetype>(response.body.size()));
    }
    return std::nullopt;
  } catch (...) {
    return std::nullopt;  // network and time-out errors all mean "no picture"
  }
}

QByteArray format_from_signature(const QByteArray& bytes) {
  if (bytes.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n"))) return QByteArrayLiteral("png");
  if (bytes.startsWith(QByteArrayLiteral("\xff\xd8\xff"))) return QByteArrayLiteral("jpeg");
  if (bytes.startsWith(QByteArrayLiteral("GIF87a")) || bytes.startsWith(QByteArrayLiteral("GIF89a")))
    return QByteArrayLiteral("gif");
  if (bytes.size() >= 12 && bytes.startsWith(QByteArrayLiteral("RIFF")) &&
      bytes.mid(8, 4) == QByteArrayLiteral("WEBP"))
    return QByteArrayLiteral("webp");
  if (bytes.startsWith(QByteArrayLiteral("BM"))) return QByteArrayLiteral("bmp");
  return {};
}

std::optional<QImage> decode_image(const QByteArray& bytes, QSize preview_box) {
  if (bytes.isEmpty()) return std::nullopt;
  // Only the five formats a chat picture may have, each read by its own decoder as the first
  // bytes name it: the toolkit's other decoders (TIFF, ICO, XPM, PPM…) are never handed data from
  // a message, however it is labelled.
  const QByteArray format = format_from_signature(bytes);
  if (format.isEmpty()) return std::nullopt;
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer, format);
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  reader.setAllocationLimit(DECODE_ALLOCATION_LIMIT_MB);
  // Not every image plugin honours the allocation limit, so a header that announces a huge picture
  // is refused here as well, before any pixel is decoded.
  const QSize announced = reader.size();
  if (!announced.isValid()) return std::nullopt;
  const qint64 bytes_needed = static_cast<qint64>(announced.width()) * announced.height() * 4;
  if (bytes_needed <= 0 || bytes_needed > static_cast<qint64>(DECODE_ALLOCATION_LIMIT_MB) * 1024 * 1024)
    return std::nullopt;
  // A preview is read at PRE_REDUCE_FACTOR times its size, so the final Lanczos step still has
  // the detail to work with. JPEG decodes at that size directly; the others are shrunk by the
  // reader right after decoding, so the full picture never leaves this function.
  if (preview_box.isValid()) {
    const QSize target = preview_size(announced, preview_box);
    const QSize wanted(std::min(announced.width(), target.width() * PRE_REDUCE_FACTOR),
                       std::min(announced.height(), target.height() * PRE_REDUCE_FACTOR));
    if (wanted != announced) reader.setScaledSize(wanted);
  }
  DecodeBudget::Hold hold(decode_budget(), bytes_needed);
  QImage image;
  if (!reader.read(&image) || image.isNull()) return std::nullopt;
  return image;
}

QSize preview_size(QSize src, QSize box) {
  const qint64 w = src.width();
  const qint64 h = src.height();
  const qint64 bw = box.width();
  const qint64 bh = box.height();
  if (w <= 0 || h <= 0 || bw <= 0 || bh <= 0) return src;
  if (w <= bw && h <= bh) return src;
  // Width is the limiting side when bw / w <= bh / h.
  if (bw * h <= bh * w) {
    const qint64 other = std::max<qint64>(1, (h * bw * 2 + w) / (2 * w));
    return QSize(static_cast<int>(bw), static_cast<int>(std::min(other, bh)));
  }
  const qint64 other = std::max<qint64>(1, (w * bh * 2 + h) / (2 * h));
  return QSize(static_cast<int>(std::min(other, bw)), static_cast<int>(bh));
}

std::optional<QImage> make_preview(const QByteArray& bytes, QSize max_size) {
  // Decoded at no more than PRE_REDUCE_FACTOR times the preview (an area average for big
  // reductions, which a Lanczos kernel stretched that far would make slow); Lanczos does the rest.
  auto image = decode_image(bytes, max_size);
  if (!image) return std::nullopt;
  const QSize target = preview_size(image->size(), max_size);
  if (target == image->size()) return image;
  QImage shrunk = image_resample::lanczos3(*image, target);
  if (shrunk.isNull()) return std::nullopt;
  return shrunk;
}

std::optional<QImage> load_chat_image(const std::string& url, QSize max_size) {
  const auto bytes = _fetch_image_bytes(url);
  if (!bytes || bytes->isEmpty()) return std::nullopt;
  return make_preview(*bytes, max_size);
}

std::optional<QImage> load_chat_image(const std::string& url, QSize max_size, PreviewCache* cache) {
  if (!cache) return load_chat_image(url, max_size);
  if (const auto kept = cache->get(url)) {
    if (auto image = make_preview(*kept, max_size)) return image;
  }
  auto image = load_chat_image(url, max_size);
  if (image && !image->isNull()) {
    QByteArray png;
    QBuffer buffer(&png);
    if (buffer.open(QIODevice::WriteOnly) && image->save(&buffer, "PNG")) cache->put(url, png);
  }
  return image;
}

bool copy_image_to_clipboard(const QImage& image) {
  if (image.isNull()) return false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  clipboard->setImage(image);
  const QMimeData* data = clipboard->mimeData();
  return data && data->hasImage();
}

bool copy_image_url_to_clipboard(const std::string& url) {
  try {
    const auto bytes = _fetch_image_bytes(url);
    if (!bytes || bytes->isEmpty()) return false;
    const auto image = decode_image(*bytes);
    return image && copy_image_to_clipboard(*image);
  } catch (...) {
    return false;
  }
}

void bind_paste_image(QWidget* widget, std::function<void(const std::string&)> on_paste) {
  if (!widget) return;
  widget->installEventFilter(new PasteFilter(widget, std::move(on_paste)));
}

void attach_image_context_menu(QWidget* widget, const std::string& url,
                               std::shared_ptr<Dialogs> dialogs,
                               std::shared_ptr<UrlOpener> opener) {
  if (!widget) return;
  // A second call replaces the first menu and its binding.
  if (auto* old = widget->findChild<QMenu*>(MENU_NAME, Qt::FindDirectChildrenOnly)) {
    old->deleteLater();
    old->setObjectName(QString());
  }
  QObject::disconnect(widget, &QWidget::customContextMenuRequested, nullptr, nullptr);

  auto* menu = new QMenu(widget);
  menu->setObjectName(MENU_NAME);
  menu->setTearOffEnabled(false);
  QPointer<QWidget> owner(widget);

  QAction* open = menu->addAction(UiText::tr("Open image"));
  // The same check as every other link from the chat; a refusal says so instead of doing nothing.
  QObject::connect(open, &QAction::triggered, menu, ui_thread::guarded([url, opener, dialogs, owner](bool) {
                     chat_ui::open_chat_link(owner.data(), url, opener.get(), dialogs.get());
                   }));

  QAction* copy = menu->addAction(UiText::tr("Copy image"));
  QObject::connect(
      copy, &QAction::triggered, menu, ui_thread::guarded([url, dialogs, owner](bool) {
        // The download runs on a worker; the clipboard is set (or the warning shown) back here.
        const auto finish = [dialogs, owner](std::optional<QImage> image) {
          if (owner.isNull()) return;
          if (image && copy_image_to_clipboard(*image)) return;
          if (dialogs)
            dialogs->warning(owner.data(), QT_TRANSLATE_NOOP("UiText", "Copy"), QT_TRANSLATE_NOOP("UiText", "Could not copy image to clipboard."));
        };
        QPointer<QObject> post_to(owner.data());
        const bool started = ui_thread::run_in_background([url, post_to, finish] {
          std::optional<QImage> image;
          if (const auto bytes = _fetch_image_bytes(url)) image = decode_image(*bytes);
          ui_thread::run_on_ui(post_to, 0, [finish, image] { finish(image); });
        });
        if (!started) finish(std::nullopt);
      }));

  // The left button opens the picture in the viewer; the right one keeps this menu.
  image_viewer::open_on_click(widget, url);
  widget->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(widget, &QWidget::customContextMenuRequested, menu,
                   ui_thread::guarded([menu, owner](const QPoint& pos) {
                     if (owner.isNull()) return;
                     menu->popup(owner->mapToGlobal(pos));
                   }));
}

}  // namespace chat_media
