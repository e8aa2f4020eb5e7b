#pragma once
// The attachment tray above the message entry: files wait here (a thumbnail for images, name and
// size for others, a remove ✕) until the customer sends or removes them. Any file goes (documents
// too: invoices, PDF exports, scans); one the upload would refuse (too large, unreadable) is
// refused here, with the reason, before any upload. Files the program made itself (recordings,
// pasted pictures) are deleted once sent or removed, and at exit. The tray also shows the running
// voice recording (timer and level).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QFrame>
#include <QImage>
#include <QString>
#include <QStringList>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace composer_tray {

// The upload's own limit (12 MiB); a file of exactly this size still goes.
inline constexpr std::int64_t MAX_UPLOAD_BYTES = 12 * 1024 * 1024;
inline constexpr int MAX_ITEMS = 10;

// Where a file came from; it decides the MIME type and label the upload gets.
enum class Source { Paste, ImagePicker, AudioPicker, Recording, Drop };

enum class Kind { Image, Audio, Document };
// By the file name's extension, lower-cased.
Kind classify(const QString& path);

struct Attachment {
  QString path;
  std::string mime;
  std::string label;  // the caption sent when the customer typed none
  QString name;       // what the tray shows
  std::int64_t size = 0;
  Kind kind = Kind::Document;
};

// The attachment for a file, or the reason it cannot be sent.
std::variant<Attachment, QString> check(const QString& path, Source source,
                                        const QString& display_name = {});

// "512 B", "23 KB", "1.4 MB".
QString format_size(std::int64_t bytes);

// Routes files dropped on target (and on nothing that takes them itself) to on_drop.
void accept_file_drops(QWidget* target, std::function<void(const QStringList& paths)> on_drop);

}  // namespace composer_tray

class ComposerTray : public QFrame {
  Q_OBJECT

 public:
  explicit ComposerTray(QWidget* parent = nullptr);
  // The program's own files still waiting here go with the tray.
  ~ComposerTray() override;

  // Checks the file and adds it; the refusal text when it is refused (also shown in the tray),
  // empty when it was added.
  QString add(const QString& path, composer_tray::Source source, const QString& display_name = {});
  void remove(int index);
  // Esc: the most recently added file goes.
  void remove_last();
  void clear();
  // Drops the first file (it has been sent).
  void pop_front();
  // The first file has gone to the outbox, which sends it later: it leaves the tray, its file stays.
  void release_front();

  bool empty() const { return _items.empty(); }
  int count() const { return static_cast<int>(_items.size()); }
  const std::vector<composer_tray::Attachment>& items() const { return _items; }
  // The refusal on show, or empty.
  QString refusal() const;

  // While files are being sent they cannot be removed.
  void set_busy(bool busy);
  bool busy() const { return _busy; }

  // The voice recording strip: elapsed time and level, shown while recording.
  void show_recording(std::int64_t elapsed_ms, float level);
  void hide_recording();
  bool recording_shown() const;

  // True while a waiting picture's thumbnail is still being made.
  bool thumbnails_pending() const;

 signals:
  void changed();
  // A thumbnail is ready (or the picture turned out not to decode) and the chips were redrawn.
  void thumbnail_ready();

 private:
  void _rebuild();
  void _show_refusal(const QString& text);
  void _update_visibility();
  // Deletes a file that has left the tray when the program made it (never one the customer chose).
  static void _discard(const composer_tray::Attachment& a);
  void _discard_all();

  std::vector<composer_tray::Attachment> _items;
  // Each waiting picture's thumbnail, made once on a worker when it is added: decoding on the UI
  // thread held it for as long as the largest screenshots take (and, for the first picture, as
  // long as the toolkit took to load its image plugins). The chip shows a placeholder of the
  // thumbnail's size until the worker is done; a picture that does not decode shows its name.
  struct Thumb {
    std::uint64_t job = 0;  // the decode whose result this entry waits for
    bool done = false;
    std::optional<QImage> image;
  };
  void _start_thumbnail(const QString& path);
  void _thumbnail_ready(const QString& path, std::uint64_t job, std::optional<QImage> image);

  std::map<QString, Thumb> _thumbs;
  std::uint64_t _next_job = 0;
  bool _busy = false;
  QFrame* _chips = nullptr;
  QHBoxLayout* _chips_layout = nullptr;
  QLabel* _refusal = nullptr;
  QFrame* _recording = nullptr;
  QLabel* _timer = nullptr;
  QProgressBar* _level = nullptr;
};
