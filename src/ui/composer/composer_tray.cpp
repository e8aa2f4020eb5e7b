/*
 * Keeps the files that wait above the message entry until they are sent, and decides which files
 * may wait there. A path goes through check(), which yields an Attachment or a refusal text;
 * accepted files join _items in sending order, and _rebuild() recreates the visible chips from
 * that list after each change. Pictures are decoded on a background worker, and the result returns
 * to the UI thread, where _thumbs keeps it by path for later rebuilds. While _busy is set the
 * customer cannot remove files, but the front one can still be taken off. A file that leaves the
 * tray goes to voice_note_files::remove_file, except through release_front().
 */
#include "ui/composer/composer_tray.h"
#include "ui/ui_text.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/media/chat_media.h"
#include "ui/theme.h"
#include "threads/ui_thread.h"
#include "ui/window_style.h"
#include "voice/voice_note_files.h"

namespace composer_tray {
namespace {

// Side of the square thumbnail in pixels. Other heights follow from it: a chip is 44 + 8 = 52,
// which fits its 4-pixel margins, and the scroll area is 44 + 16 = 60.
constexpr int THUMB = 44;
constexpr const char* REFUSAL_COLOUR = "#F28B82";
// Own files older than this in the private folder were left by a run that did not end normally.
constexpr qint64 STALE_FILE_AGE_S = 24 * 60 * 60;

// Lower case and without the dot, so a suffix must be lower-cased before it is looked up. An
// extension added here also needs a branch in audio_mime() unless audio/mpeg suits it.
const QStringList& audio_exts() {
  static const QStringList exts = {"mp3", "wav", "ogg", "oga", "opus", "m4a", "webm"};
  return exts;
}

std::string audio_mime(const QString& path) {
  const QString ext = QFileInfo(path).suffix().toLower();
  if (ext == "ogg" || ext == "oga" || ext == "opus") return "audio/ogg";
  if (ext == "wav") return "audio/wav";
  if (ext == "m4a") return "audio/mp4";
  if (ext == "webm") return "audio/webm";
  return "audio/mpeg";
}

// Local files among what is being dragged.
QStringList local_files(const QMimeData* data) {
  // An empty result means "not a file drag", also for null data. Links to web pages are skipped,
  // so a drag of one file and one http link yields just the file.
  QStringList out;
  if (!data || !data->hasUrls()) return out;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) out << url.toLocalFile();
  return out;
}

// Takes over drags that carry local files, and lets others through: returning false leaves dragged
// text, for instance, to the watched widget's own handling.
class DropFilter : public QObject {
 public:
  DropFilter(QObject* parent, std::function<void(const QStringList&)> on_drop)
      : QObject(parent), on_drop_(std::move(on_drop)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // Enter and move events both derive from QDropEvent in Qt, so one cast serves the two
        // cases.
        auto* drag = static_cast<QDropEvent*>(event);
        if (local_files(drag->mimeData()).isEmpty()) return false;
        drag->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = local_files(drop->mimeData());
        if (files.isEmpty()) return false;
        // Accepted before the callback runs, so the drop counts as taken even if the files are
        // then refused one by one.
        drop->acceptProposedAction();
        ui_thread::guard([&] {
          if (on_drop_) on_drop_(files);
        });
        return true;
      }
      default:
        return QObject::eventFilter(watched, event);
    }
  }

 private:
  std::function<void(const QStringList&)> on_drop_;
};

}  // namespace

// Goes by the name alone and never opens the file, so a text file called a.png counts as an image
// and shows up later as a picture that does not decode. Lower-casing first makes "Photo.PNG" match
// too.
Kind classify(const QString& path) {
  const QString name = QFileInfo(path).fileName().toLower();
  for (std::string_view ext : chat_media::_IMAGE_EXTS)
    if (name.endsWith(QLatin1String(ext.data(), static_cast<qsizetype>(ext.size()))))
      return Kind::Image;
  if (audio_exts().contains(QFileInfo(name).suffix())) return Kind::Audio;
  return Kind::Document;
}

// Tests a file and fills in what the upload needs, without opening or copying it. The Attachment
// holds just the path, so the file must stay in place until it has been sent.
std::variant<Attachment, QString> check(const QString& path, Source source,
                                        const QString& display_name) {
  const QFileInfo info(path);
  const QString name = info.fileName();
  // A dragged folder fails isFile() and is refused here. With a trailing slash, as in
  // "/tmp/pics/", the file name is empty and the message shows the path instead.
  if (!info.isFile() || !info.isReadable())
    return UiText::tr("%1: the file cannot be read.").arg(name.isEmpty() ? path : name);
  const Kind kind = classify(path);
  // A file of exactly the limit passes, and so does an empty one.
  if (info.size() > MAX_UPLOAD_BYTES)
    return UiText::tr("%1 is larger than 12 MB, the most a file can be.").arg(name);

  Attachment a;
  a.path = info.absoluteFilePath();
  // The display name changes only what the chip shows; the kind and the MIME type still come from
  // the real path.
  a.name = display_name.isEmpty() ? name : display_name;
  a.size = info.size();
  a.kind = kind;
  const bool image = kind == Kind::Image;
  const bool audio = kind == Kind::Audio;
  switch (source) {
    // The pickers send what the server has always had from them, whatever the file.
    case Source::ImagePicker:
      a.mime = "image/jpeg";
      a.label = "[Image]";
      break;
    case Source::AudioPicker:
      a.mime = "audio/mpeg";
      a.label = "[Voice message]";
      break;
    // A pasted picture keeps its own type; any other file goes like one picked with "📷 Image".
    case Source::Paste:
    case Source::Recording:
    case Source::Drop:
      if (audio) {
        a.mime = audio_mime(a.path);
        a.label = "[Voice message]";
      } else {
        a.mime = image ? chat_media::guess_mimetype(a.path.toStdString()) : "image/jpeg";
        a.label = image && source == Source::Paste ? "[Pasted image]" : "[Image]";
      }
      break;
  }
  return a;
}

// Kilobytes are rounded to the nearest whole: 1535 bytes give 2047 / 1024 = 1 KB, and 1536 give
// 2048 / 1024 = 2 KB. Megabytes keep one decimal, so 1572864 bytes read 1.5 MB.
QString format_size(std::int64_t bytes) {
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  if (bytes < 1024 * 1024) return UiText::tr("%1 KB").arg((bytes + 512) / 1024);
  return UiText::tr("%1 MB").arg(QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1));
}

// The target widget owns the filter, which lives as long as the widget does; whatever on_drop
// captures must last that long too. Call it once per widget: a second filter would run first and
// swallow the file drops.
void accept_file_drops(QWidget* target, std::function<void(const QStringList&)> on_drop) {
  if (!target) return;
  target->setAcceptDrops(true);
  target->installEventFilter(new DropFilter(target, std::move(on_drop)));
}

}  // namespace composer_tray

using namespace composer_tray;

ComposerTray::ComposerTray(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("composer_tray"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(8, 6, 8, 4);
  col->setSpacing(4);

  _recording = new QFrame(this);
  _recording->setObjectName(QStringLiteral("voice_recording"));
  auto* rec_row = new QHBoxLayout(_recording);
  rec_row->setContentsMargins(4, 0, 4, 0);
  rec_row->setSpacing(8);
  auto* dot =
      window_style::make_label(_recording, UiText::tr("● Recording"), 12, "#EA4335", true);
  _timer = window_style::make_label(_recording, QStringLiteral("0:00 / 2:00"), 12, theme::TEXT);
  _timer->setObjectName(QStringLiteral("voice_timer"));
  _level = new QProgressBar(_recording);
  _level->setObjectName(QStringLiteral("voice_level"));
  ui_text::set_accessible_name(_level, QT_TRANSLATE_NOOP("UiText", "Microphone level"));
  _level->setRange(0, 100);
  _level->setTextVisible(false);
  _level->setFixedHeight(6);
  _level->setStyleSheet(
      QStringLiteral("QProgressBar { border: none; background: %1; border-radius: 3px; }"
                     "QProgressBar::chunk { background-color: %2; border-radius: 3px; }")
          .arg(QLatin1String(theme::ENTRY_BG), QLatin1String(theme::ACCENT)));
  rec_row->addWidget(dot);
  rec_row->addWidget(_timer);
  rec_row->addWidget(_level, 1);
  col->addWidget(_recording);
  _recording->hide();

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("tray_scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setFixedHeight(THUMB + 16);
  // Made without a parent because setWidget() below hands it to the scroll area.
  _chips = new QFrame;
  _chips->setObjectName(QStringLiteral("tray_chips"));
  _chips_layout = new QHBoxLayout(_chips);
  _chips_layout->setContentsMargins(0, 0, 0, 0);
  _chips_layout->setSpacing(6);
  // This stretch keeps the chips to the left and must stay the last item: _rebuild() clears the
  // layout down to one item and inserts the chips in front of it.
  _chips_layout->addStretch(1);
  scroll->setWidget(_chips);
  window_style::set_background(scroll, theme::PANEL);
  window_style::set_background(_chips, theme::PANEL);
  col->addWidget(scroll);

  _refusal = window_style::make_label(this, QString(), 11, REFUSAL_COLOUR);
  _refusal->setObjectName(QStringLiteral("tray_refusal"));
  _refusal->setWordWrap(true);
  col->addWidget(_refusal);
  // Hidden until there is a refusal to show: an empty tray takes no room above the entry.
  _refusal->hide();
  _update_visibility();

  // Listing the folder can take a while (many leftovers, a slow disk): never on the UI thread.
  ui_thread::run_in_background([] { voice_note_files::remove_stale(STALE_FILE_AGE_S); });
  // The program ends without tearing its windows down, so the tray's own files go here.
  if (auto* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { _discard_all(); });
}

ComposerTray::~ComposerTray() { _discard_all(); }

// Called for picked files as well as the program's own, without looking at the source; telling
// them apart is left to voice_note_files.
void ComposerTray::_discard(const Attachment& a) { voice_note_files::remove_file(a.path); }

// Leaves _items as it is, so a caller that goes on using the tray must empty the list itself, as
// clear() does.
void ComposerTray::_discard_all() {
  for (const Attachment& a : _items) _discard(a);
}

// Returns an empty string when the file was taken, otherwise the refusal that is also shown in the
// tray. It works while the tray is busy, since a new file joins at the back. changed() is emitted
// after a refusal too.
QString ComposerTray::add(const QString& path, Source source, const QString& display_name) {
  QString refusal;
  // Tested before check(), so a full tray does not examine the file at all.
  if (count() >= MAX_ITEMS) {
    refusal = UiText::tr("At most %n files can wait to be sent.", nullptr, MAX_ITEMS);
  } else {
    auto result = check(path, source, display_name);
    if (auto* text = std::get_if<QString>(&result)) {
      refusal = *text;
    } else {
      _items.push_back(std::get<Attachment>(std::move(result)));
    }
  }
  // The program's own file (a recording, a pasted picture) that the tray does not take would
  // otherwise wait in the private folder with nothing left to delete it.
  if (!refusal.isEmpty()) voice_note_files::remove_file(path);
  // An empty text clears the refusal of an earlier file. This comes before _rebuild(), which ends
  // by working out the tray's visibility from the refusal label.
  _show_refusal(refusal);
  _rebuild();
  emit changed();
  return refusal;
}

void ComposerTray::remove(int index) {
  if (_busy || index < 0 || index >= count()) return;
  // The file goes first, because its path is lost once the item is erased.
  _discard(_items[std::size_t(index)]);
  _items.erase(_items.begin() + index);
  _show_refusal({});
  _rebuild();
  emit changed();
}

// On an empty tray this passes -1, which remove() ignores.
void ComposerTray::remove_last() { remove(count() - 1); }

void ComposerTray::clear() {
  if (_busy) return;
  _discard_all();
  _items.clear();
  _show_refusal({});
  _rebuild();
  emit changed();
}

// Unlike remove() and clear(), this does not check _busy, so the front file can be taken off while
// a send is running. A refusal on show stays.
void ComposerTray::pop_front() {
  if (_items.empty()) return;
  _discard(_items.front());
  _items.erase(_items.begin());
  _rebuild();
  emit changed();
}

// As pop_front(), but the file stays on disk for whoever still has to read it, such as an upload
// that waits with only the path.
void ComposerTray::release_front() {
  if (_items.empty()) return;
  _items.erase(_items.begin());
  _rebuild();
  emit changed();
}

QString ComposerTray::refusal() const {
  return _refusal->isHidden() ? QString() : _refusal->text();
}

// The rebuild is what enables or disables the ✕ buttons. The files stay the same, so changed() is
// not emitted.
void ComposerTray::set_busy(bool busy) {
  if (_busy == busy) return;
  _busy = busy;
  _rebuild();
}

// Called again for each new reading. 75400 ms become 75 s and show as "1:15 / 2:00"; a level of
// 0.5 sets the bar to 50, and levels outside 0 to 1 are clamped. The two minutes are only text
// here, not a limit that this enforces.
void ComposerTray::show_recording(std::int64_t elapsed_ms, float level) {
  const auto clock = [](std::int64_t ms) {
    const std::int64_t s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
  };
  _timer->setText(clock(elapsed_ms) + QStringLiteral(" / 2:00"));
  _level->setValue(static_cast<int>(std::lround(std::clamp(level, 0.0f, 1.0f) * 100.0f)));
  _recording->show();
  _update_visibility();
}

void ComposerTray::hide_recording() {
  _recording->hide();
  _update_visibility();
}

bool ComposerTray::recording_shown() const { return !_recording->isHidden(); }

// Does not update the tray's own visibility, so callers follow it with _rebuild().
void ComposerTray::_show_refusal(const QString& text) {
  _refusal->setText(text);
  _refusal->setVisible(!text.isEmpty());
}

void ComposerTray::_update_visibility() {
  auto* scroll = findChild<QScrollArea*>(QStringLiteral("tray_scroll"));
  if (scroll) scroll->setVisible(!_items.empty());
  // isHidden() tells whether the part itself was hidden. isVisible() would be false for each part
  // of a hidden tray, and the tray could then never come back for a refusal or a recording.
  setVisible(!_items.empty() || !_refusal->isHidden() || !_recording->isHidden());
}

void ComposerTray::_rebuild() {
  // A file that has left the tray is decoded afresh if it comes back.
  for (auto it = _thumbs.begin(); it != _thumbs.end();) {
    const bool waiting =
        std::any_of(_items.begin(), _items.end(), [&](const Attachment& a) { return a.path == it->first; });
    it = waiting ? std::next(it) : _thumbs.erase(it);
  }
  while (_chips_layout->count() > 1) {
    QLayoutItem* item = _chips_layout->takeAt(0);
    if (QWidget* w = item->widget()) {
      // Its ✕ may be the button being clicked right now: off the tray at once, deleted later.
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    // takeAt() hands the layout item over, and deleting it leaves the widget alone.
    delete item;
  }
  for (int i = 0; i < count(); ++i) {
    const Attachment& a = _items[std::size_t(i)];
    auto* chip = new QFrame(_chips);
    chip->setObjectName(QStringLiteral("tray_item"));
    chip->setStyleSheet(QStringLiteral("QFrame#tray_item { background: %1; border-radius: 8px; }")
                            .arg(QLatin1String(theme::BG)));
    chip->setFixedHeight(THUMB + 8);
    chip->setToolTip(a.path);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(6);

    auto* thumb = new QLabel(chip);
    thumb->setObjectName(QStringLiteral("tray_thumbnail"));
    thumb->setFixedSize(THUMB, THUMB);
    thumb->setAlignment(Qt::AlignCenter);
    std::optional<QImage> preview;
    bool pending = false;
    if (a.kind == Kind::Image) {
      // Creates the entry in _thumbs even when no worker can be started, so the at() below always
      // finds one. Later rebuilds find it too and do not decode the picture again.
      if (_thumbs.find(a.path) == _thumbs.end()) _start_thumbnail(a.path);
      const Thumb& known = _thumbs.at(a.path);
      pending = !known.done;
      preview = known.image;
    }
    if (preview) {
      thumb->setPixmap(QPixmap::fromImage(*preview));
    } else if (pending) {
      // The thumbnail's place, kept until it is ready, so the chip does not jump.
      thumb->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 6px; }")
                               .arg(QLatin1String(theme::PANEL)));
    } else {
      thumb->setText(a.kind == Kind::Audio   ? QStringLiteral("🎤")
                     : a.kind == Kind::Image ? QStringLiteral("🖼")
                                             : QStringLiteral("📄"));
      thumb->setFont(window_style::px_font(22));
    }
    row->addWidget(thumb);

    // Images show their thumbnail alone; other files (and pictures that do not decode) show
    // their name and size.
    if (a.kind != Kind::Image || (!preview && !pending)) {
      auto* text = new QVBoxLayout;
      text->setSpacing(0);
      auto* name = window_style::make_label(chip, a.name, 11, theme::TEXT);
      name->setObjectName(QStringLiteral("tray_name"));
      name->setMaximumWidth(150);
      // The cut depends on the label's font, so the label is made with the whole name first and
      // shortened afterwards.
      name->setText(name->fontMetrics().elidedText(a.name, Qt::ElideMiddle, 150));
      if (name->text() != a.name) name->setToolTip(a.name);  // the whole name, when cut
      auto* size = window_style::make_label(chip, format_size(a.size), 10, theme::MUTED);
      size->setObjectName(QStringLiteral("tray_size"));
      text->addWidget(name);
      text->addWidget(size);
      row->addLayout(text);
    }

    auto* remove_btn = new QPushButton(QStringLiteral("✕"), chip);
    remove_btn->setObjectName(QStringLiteral("tray_remove"));
    remove_btn->setAccessibleName(UiText::tr("Remove %1").arg(a.name));
    ui_text::set_tooltip(remove_btn, QT_TRANSLATE_NOOP("UiText", "Remove"));
    remove_btn->setFixedSize(22, 22);
    remove_btn->setCursor(Qt::PointingHandCursor);
    remove_btn->setEnabled(!_busy);
    remove_btn->setStyleSheet(window_style::button_style(theme::BG, theme::BUBBLE_THEM));
    // The captured index stays right because each change to _items rebuilds all the chips: when
    // item 0 goes, the old item 1 gets a new button that captures 0.
    QObject::connect(remove_btn, &QPushButton::clicked, this,
                     ui_thread::guarded([this, i](bool) { remove(i); }));
    row->addWidget(remove_btn, 0, Qt::AlignTop);
    _chips_layout->insertWidget(i, chip);
  }
  _update_visibility();
}

void ComposerTray::_start_thumbnail(const QString& path) {
  const std::uint64_t job = ++_next_job;
  // The job number marks this decode as the current one for the path, so a late result of an
  // earlier one can be recognised.
  _thumbs[path] = Thumb{job, false, std::nullopt};
  QPointer<QObject> owner(this);
  const auto decode = [path] {
    // readAll() reserves the file's own size; read(MAX_UPLOAD_BYTES) reserved the whole 12 MiB
    // for every thumbnail, which also taught malloc to keep blocks of that size in the heap
    // instead of handing them back to the system.
    QFile file(path);
    // The size is checked again because the file may have grown since check().
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_UPLOAD_BYTES)
      return std::optional<QImage>();
    // A QImage may be made on a worker thread; the QPixmap is made from it in _rebuild(), on the
    // UI thread.
    return chat_media::make_preview(file.readAll(), QSize(THUMB, THUMB));
  };
  const bool started = ui_thread::run_in_background([owner, path, job, decode] {
    std::optional<QImage> made = decode();
    // Dropped when the tray has gone meanwhile.
    ui_thread::run_on_ui(owner, 0, [owner, path, job, made = std::move(made)]() mutable {
      if (auto* tray = qobject_cast<ComposerTray*>(owner.data()))
        tray->_thumbnail_ready(path, job, std::move(made));
    });
  });
  // Without a worker the chip keeps its name and size; sending never waits on a thumbnail.
  if (!started) _thumbs[path] = Thumb{job, true, std::nullopt};
}

void ComposerTray::_thumbnail_ready(const QString& path, std::uint64_t job,
                                    std::optional<QImage> image) {
  // The file left the tray (sent or removed), or came back and is being decoded afresh.
  const auto it = _thumbs.find(path);
  // Example: job 3 is decoding when its file is removed and added again, which starts job 4. The
  // result of job 3 no longer matches the entry and is dropped; that of job 4 is taken.
  if (it == _thumbs.end() || it->second.job != job) return;
  // Set even when the image is empty: done without an image means the picture did not decode, and
  // the chip then shows an icon with the name and size. Both fields must be set before the rebuild
  // reads them.
  it->second.done = true;
  it->second.image = std::move(image);
  _rebuild();
  emit thumbnail_ready();
}

// False for an empty tray. Files that have left do not count, since _rebuild() drops their entries
// even if a worker is still decoding them.
bool ComposerTray::thumbnails_pending() const {
  return std::any_of(_thumbs.begin(), _thumbs.end(),
                     [](const auto& entry) { return !entry.second.done; });
}
