#pragma once
// The chat's image handling and the clipboard: what counts as an image, MIME types, pasting a
// screenshot as a PNG file, previews for bubbles, copying a picture, and the paste / context-menu
// bindings. No state of its own.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QImage>
#include <QSize>

class QWidget;
class Dialogs;
class UrlOpener;

namespace chat_media {

inline constexpr std::array<std::string_view, 6> _IMAGE_EXTS = {".bmp", ".gif",  ".jpg",
                                                                ".png", ".jpeg", ".webp"};

// Largest download or file read for a preview; a bigger body gives no preview.
inline constexpr std::size_t MAX_IMAGE_BYTES = 25u * 1024u * 1024u;
// Largest decoded picture, in MiB of pixels (QImageReader's allocation limit).
inline constexpr int DECODE_ALLOCATION_LIMIT_MB = 256;
inline constexpr long FETCH_TIMEOUT_SECONDS = 20;
inline constexpr int MAX_REDIRECTS = 5;

// True when message_type is exactly "image", or the address's path (without scheme, host, query
// and fragment) ends with one of _IMAGE_EXTS. An empty url counts as absent.
bool is_image_attachment(const std::string& url, const std::string& message_type = {});

// MIME type from the last extension of the path's last component; "image/jpeg" when unknown.
std::string guess_mimetype(const std::string& path);

// UI thread. A bitmap on the clipboard, or a file list whose first name is an image name.
bool clipboard_has_image();

// UI thread. Writes the clipboard's bitmap (or first copied image file) as a 24-bit RGB PNG to a new
// "velto_paste_*.png" in the user's private folder (voice_note_files); its path, or nullopt.
std::optional<std::string> save_clipboard_image_to_temp();

// Any thread. The bytes of an http or https address (GET, 20 s, no headers of ours, status >= 400
// absent, redirects followed only within the address's own origin); nullopt for anything else
// (local paths and shares included), on any failure, or above MAX_IMAGE_BYTES.
std::optional<QByteArray> _fetch_image_bytes(const std::string& url);

// The format the first bytes of a picture name ("png", "jpeg", "gif", "webp", "bmp"), or empty when
// they name none of these.
QByteArray format_from_signature(const QByteArray& bytes);

// Any thread. Decodes the first frame of bytes with an allocation limit; nullopt when it fails.
// Only PNG, JPEG, GIF, WebP and BMP are read, each by its own decoder as its signature names it;
// any other data gives nullopt. With a preview_box, the picture comes back no larger than three
// times the preview's size (smaller pictures keep theirs).
std::optional<QImage> decode_image(const QByteArray& bytes, QSize preview_box = QSize());

// The size a picture of size src gets in a box: unchanged when it fits, otherwise the longer side
// (relative to the box) becomes the box's and the other is rounded to the nearest pixel, at least 1.
QSize preview_size(QSize src, QSize box);

// Any thread (QImage only). Decode + shrink to fit the box (never enlarged), Lanczos-3.
std::optional<QImage> make_preview(const QByteArray& bytes, QSize max_size = QSize(240, 240));

// Any thread (QImage only): fetch, decode, shrink. Blocks for the download; call it on a worker.
std::optional<QImage> load_chat_image(const std::string& url, QSize max_size = QSize(240, 240));

// Previews kept between starts (the local store's), as PNG bytes; called on workers.
class PreviewCache {
 public:
  virtual ~PreviewCache() = default;
  virtual std::optional<QByteArray> get(const std::string& url) = 0;
  virtual void put(const std::string& url, const QByteArray& png) = 0;
};
// load_chat_image through the cache: a kept preview is used as it is (the server need not answer);
// a fetched one is kept.
std::optional<QImage> load_chat_image(const std::string& url, QSize max_size, PreviewCache* cache);

// UI thread. Puts the picture on the system clipboard through the toolkit.
bool copy_image_to_clipboard(const QImage& image);

// UI thread, blocking (download + decode, then the clipboard). True when the picture is now on the
// clipboard. The context menu does the download on a worker instead.
bool copy_image_url_to_clipboard(const std::string& url);

// Ctrl+V (v or V) on widget: a clipboard image goes to on_paste as a temporary PNG path and the key
// is consumed; otherwise the widget pastes as usual.
void bind_paste_image(QWidget* widget, std::function<void(const std::string&)> on_paste);

// Right-click menu on widget with "Open image" and "Copy image", and a left click that opens the
// picture in the image viewer. Replaces an earlier menu and binding of widget.
// A failed copy shows the warning "Copy" / "Could not copy image to clipboard.".
void attach_image_context_menu(QWidget* widget, const std::string& url,
                               std::shared_ptr<Dialogs> dialogs, std::shared_ptr<UrlOpener> opener);

}  // namespace chat_media
