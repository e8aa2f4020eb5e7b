// The attachment tray: what paste, drop, the pickers and the microphone put in it, what it refuses,
// and sending it through the upload flow against a real server on 127.0.0.1.
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QBuffer>
#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include "ui/composer/composer_tray.h"
#include "voice/voice_note_files.h"
#include "voice/voice_note_recorder.h"
#include "ui/flows_fixture.h"
#include "core/user_prefs.h"
#include "voice/fake_audio_device.h"

namespace {

// Builds the window a second time on top of FlowTest, with a fake microphone, its own preferences
// file and a private temporary folder. Tests then work the real widgets through the clipboard,
// drop events, pickers, the recorder or _add_to_tray, read the outcome from tray(), and compare it
// with the requests the test server recorded. Uploads finish asynchronously, so a test that sends
// waits until the tray is empty or the send is over before it looks at the requests. Where a test
// needs to look at a send in mid-flight, it holds the upload reply and releases it later.
class TrayTest : public FlowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The program's own files (recordings, pasted pictures) go to a private folder under here.
    old_tmpdir = qgetenv("TMPDIR");
    // Set before any window exists: a tray sweeps old recordings as soon as it is made, so setting
    // this later would let the first one look in the real temporary folder.
    qputenv("TMPDIR", QFile::encodeName(dir.path()));
    FlowTest::SetUp();
    // The window again, with a fake microphone and preferences of its own.
    app.reset();
    AppServices services;
    services.crm = client;
    services.dialogs = dialogs;
    services.opener = opener;
    // sign_in() below does the login, so a login saved on the machine running the tests has no
    // influence.
    services.restore_saved_login = false;
    services.call_options.audio_factory = FakeAudioDevice::factory_for(microphone);
    services.prefs = std::make_shared<user_prefs::Preferences>(
        std::filesystem::path(dir.filePath("preferences.json").toStdString()));
    app = std::make_unique<CustomerChatApp>(services);
    sign_in();
    // The default reply. Tests of a refused upload set their own over it.
    server.set("upload", 200, {{"ok", true}});
  }

  // Makes a file of the given size without writing any content: resize() extends it and the bytes
  // read as zero. Files just over the limit are therefore cheap to make, but a .png made this way
  // does not decode as a picture; use png_bytes() for that. The file is closed on return, and an
  // existing file of the same name is replaced.
  std::string write_file(const QString& name, qint64 bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_TRUE(f.resize(bytes));
    return f.fileName().toStdString();
  }

  void TearDown() override {
    FlowTest::TearDown();
    // Put back only after the base class has finished, so that its teardown still runs with the
    // private folder in place.
    qputenv("TMPDIR", old_tmpdir);
  }

  // Looked up on each call, because SetUp replaces the window. It must not be called after a test
  // has reset app.
  ComposerTray* tray() const { return app->_tray; }
  // The buttons come in the order of the items, so at(1) belongs to items()[1]. Ask again after
  // any change to the tray rather than keeping the list, since the redraw may replace the widgets.
  QList<QPushButton*> remove_buttons() const {
    return tray()->findChildren<QPushButton*>(QStringLiteral("tray_remove"));
  }

  QTemporaryDir dir;
  QByteArray old_tmpdir;
  // Shared with the window's audio factory, so a test can still ask it afterwards what happened to
  // the capture stream.
  std::shared_ptr<FakeAudioDevice> microphone = std::make_shared<FakeAudioDevice>([] {
    FakeAudioDevice::Script s;
    // A square wave with a period of 48 samples: sample 10 gives 0.3, sample 30 gives -0.3, and
    // sample 50 (50 % 48 = 2) gives 0.3 again. The constant loudness is what lets a test expect
    // the level bar to be well above zero at any moment.
    s.capture_sample = [](std::size_t, std::size_t i) { return i % 48 < 24 ? 0.3f : -0.3f; };
    return s;
  }());
};

// A picture that really decodes, for the tests that need a thumbnail or an image on the clipboard.
QByteArray png_bytes() {
  QImage image(300, 200, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// One file offered to the tray and what should come of it. The mime and label are compared only
// when refusal is empty, so refused rows leave them blank.
struct AddCase {
  const char* name;
  const char* file;
  qint64 bytes;  // -1: no such file; 0: a real picture; otherwise that many zero bytes
  composer_tray::Source source;
  const char* refusal;  // a part of the reason shown, or "" when the file is taken
  const char* mime;
  const char* label;
};

class TrayAdd : public TrayTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(TrayAdd, TakesOrRefusesBeforeAnyUpload) {
  const AddCase& row = GetParam();
  // With -1 bytes neither branch below creates anything, and this path then names a file that does
  // not exist.
  std::string path = dir.filePath(row.file).toStdString();
  if (row.bytes == 0) {
    QFile f(dir.filePath(row.file));  // a real picture
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(png_bytes());
  } else if (row.bytes > 0) {
    path = write_file(row.file, row.bytes);
  }
  // Goes through the window rather than straight to the tray, as the source given here decides the
  // type the file is sent as.
  app->_add_to_tray(path, row.source);
  drain();
  if (std::string(row.refusal).empty()) {
    ASSERT_EQ(tray()->count(), 1);
    EXPECT_EQ(tray()->items()[0].mime, row.mime);
    EXPECT_EQ(tray()->items()[0].label, row.label);
    EXPECT_TRUE(tray()->refusal().isEmpty());
    EXPECT_FALSE(tray()->isHidden());
    EXPECT_EQ(remove_buttons().size(), 1);
    // Whether a picture decodes is known only once the worker has finished, and the name label
    // checked next depends on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tray()->thumbnails_pending(); }, WAIT_MS));
    // Images show a thumbnail; other files their name and size.
    const bool has_name = !tray()->findChildren<QLabel*>(QStringLiteral("tray_name")).isEmpty();
    // For example anim.gif, 64 zero bytes, is accepted as an image by its extension but cannot be
    // decoded, so it falls back to its name.
    EXPECT_EQ(has_name, row.bytes != 0);  // a picture that does not decode shows its name too
  } else {
    EXPECT_EQ(tray()->count(), 0);
    EXPECT_TRUE(tray()->refusal().contains(row.refusal)) << tray()->refusal().toStdString();
    // An empty tray is normally hidden, so a refusal has to keep it visible or the customer would
    // see nothing happen.
    EXPECT_FALSE(tray()->isHidden());  // the reason shows where the file would have been
  }
  EXPECT_EQ(server.count("upload"), 0u);  // nothing leaves before the customer sends
}

using S = composer_tray::Source;
// The limit is inclusive: a file of exactly this many bytes is taken, and one byte more is
// refused.
constexpr qint64 LIMIT = composer_tray::MAX_UPLOAD_BYTES;
// The source matters as much as the extension: a .png is image/png when pasted but image/jpeg from
// the image picker. Note.OGG shows that the case of the extension is ignored. Files of other kinds
// are taken too, under a type that follows the source, so report.pdf goes as image/jpeg and
// memo.amr from the audio picker as audio/mpeg. The row's name becomes part of the test's name, so
// it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Tray, TrayAdd,
    ::testing::Values(
        AddCase{"PastedScreenshot", "velto_paste_1.png", 0, S::Paste, "", "image/png",
                "[Pasted image]"},
        AddCase{"PickedPngGoesAsJpeg", "shot.png", 0, S::ImagePicker, "", "image/jpeg", "[Image]"},
        AddCase{"PickedAudio", "note.wav", 64, S::AudioPicker, "", "audio/mpeg", "[Voice message]"},
        AddCase{"DroppedOpus", "Note.OGG", 64, S::Drop, "", "audio/ogg", "[Voice message]"},
        AddCase{"DroppedGif", "anim.gif", 64, S::Drop, "", "image/gif", "[Image]"},
        AddCase{"ExactlyTheLimit", "big.jpg", LIMIT, S::Drop, "", "image/jpeg", "[Image]"},
        AddCase{"OneByteOver", "big.jpg", LIMIT + 1, S::Drop, "big.jpg is larger than 12 MB", "",
                ""},
        // Documents go too, the way the "📷 Image" picker has always sent any file.
        AddCase{"DroppedDocument", "report.pdf", 64, S::Drop, "", "image/jpeg", "[Image]"},
        AddCase{"PickedTiffScan", "scan.tiff", 64, S::ImagePicker, "", "image/jpeg", "[Image]"},
        AddCase{"AnyFileFromTheAudioPicker", "memo.amr", 64, S::AudioPicker, "", "audio/mpeg",
                "[Voice message]"},
        AddCase{"DocumentOneByteOver", "invoice.pdf", LIMIT + 1, S::ImagePicker,
                "invoice.pdf is larger than 12 MB", "", ""},
        AddCase{"Vanished", "gone.png", -1, S::Paste, "gone.png: the file cannot be read", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrayTest, RemoveButtonEscAndTheLimitOfFiles) {
  app->_add_to_tray(write_file("a.png", 10), S::Drop);
  app->_add_to_tray(write_file("b.wav", 10), S::Drop);
  app->_add_to_tray(write_file("c.png", 10), S::Drop);
  ASSERT_EQ(tray()->count(), 3);
  // The middle one of three, so that a button wired to the wrong index would show: afterwards
  // c.png must have moved up to index 1.
  remove_buttons().at(1)->click();  // ✕ on b.wav
  drain();
  ASSERT_EQ(tray()->count(), 2);
  EXPECT_TRUE(tray()->items()[1].path.endsWith("c.png"));
  // The key goes to the message entry, where the customer's focus is, and still has to reach the
  // tray.
  QTest::keyClick(app->msg_entry, Qt::Key_Escape);  // the newest goes first
  ASSERT_EQ(tray()->count(), 1);
  EXPECT_TRUE(tray()->items()[0].path.endsWith("a.png"));
  QTest::keyClick(app->msg_entry, Qt::Key_Escape);
  EXPECT_TRUE(tray()->empty());
  EXPECT_TRUE(tray()->isHidden());

  for (int i = 0; i < composer_tray::MAX_ITEMS; ++i)
    app->_add_to_tray(write_file(QString("f%1.png").arg(i), 10), S::Drop);
  // Calls add() directly because it returns the reason for a refusal, which can be checked here
  // without reading the label.
  EXPECT_TRUE(tray()
                  ->add(QString::fromStdString(write_file("one-more.png", 10)), S::Drop)
                  .contains("At most 10 files"));
  EXPECT_EQ(tray()->count(), composer_tray::MAX_ITEMS);
}

TEST_F(TrayTest, PasteThenEscSendsNothing) {
  // An image with no file behind it, so the program must write one of its own, which the
  // velto_paste_ name below shows.
  QGuiApplication::clipboard()->setImage(QImage::fromData(png_bytes()));
  QTest::keyClick(app->msg_entry, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(tray()->count(), 1);
  EXPECT_TRUE(tray()->items()[0].name.startsWith("velto_paste_"));
  EXPECT_EQ(tray()->items()[0].mime, "image/png");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tray()->thumbnails_pending(); }, WAIT_MS));
  auto* thumb = tray()->findChild<QLabel*>(QStringLiteral("tray_thumbnail"));
  ASSERT_NE(thumb, nullptr);
  EXPECT_FALSE(thumb->pixmap().isNull());
  QTest::keyClick(app->msg_entry, Qt::Key_Escape);
  EXPECT_TRUE(tray()->empty());
  QTest::keyClick(app->msg_entry, Qt::Key_Return);  // an empty entry and tray: nothing to send
  // Lets anything already queued run first; without it the zero counts below could pass merely
  // because a request had not started yet.
  drain();
  EXPECT_FALSE(app->_send_in_progress());
  EXPECT_EQ(server.count("upload"), 0u);
  EXPECT_EQ(server.count("send"), 0u);
}

// A screenshot-sized picture, which takes a while to decode.
QByteArray screenshot_bytes() {
  QImage image(1920, 1080, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    // The three channels repeat at different lengths, so the PNG does not shrink to almost nothing
    // as a plain fill would. The pixel at x = 300, y = 10 gets red 49, green 10 and blue 3000 %
    // 239 = 132.
    for (int x = 0; x < image.width(); ++x) row[x] = qRgb(x % 251, y % 241, (x * y) % 239);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Returns nullptr both when there is no such item and when the item has no thumbnail label, as
// with one shown by its name.
QLabel* thumbnail_of(const ComposerTray* tray, int index) {
  const auto chips = tray->findChildren<QFrame*>(QStringLiteral("tray_item"));
  return index < chips.size() ? chips[index]->findChild<QLabel*>(QStringLiteral("tray_thumbnail"))
                              : nullptr;
}

// The first half runs without returning to the event loop, so a thumbnail result cannot have been
// delivered yet. That is what makes the pending state certain here rather than a matter of timing.
TEST_F(TrayTest, ThumbnailsComeFromAWorkerAndSendingNeverWaitsForThem) {
  const QByteArray shot = screenshot_bytes();
  // The file is flushed and closed when f goes out of scope, before the caller passes the returned
  // path to the tray.
  const auto write = [&](const QString& name) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(shot);
    return f.fileName();
  };
  // Holding the reply keeps the tray busy for as long as the test needs, however fast the server
  // is.
  server.hold("upload");
  // Added and sent with no event handled in between: the decode has not been done in add().
  tray()->add(write("first.png"), S::Drop);
  QLabel* placeholder = thumbnail_of(tray(), 0);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_TRUE(tray()->thumbnails_pending());
  EXPECT_TRUE(placeholder->pixmap().isNull());
  EXPECT_EQ(placeholder->size(), QSize(44, 44));  // the thumbnail's place, kept meanwhile
  EXPECT_TRUE(tray()->findChildren<QLabel*>(QStringLiteral("tray_name")).isEmpty());
  app->send_btn->click();
  // The send has begun although the thumbnail is still missing.
  EXPECT_TRUE(app->_send_in_progress());
  EXPECT_TRUE(tray()->busy());

  // A second picture waits while the first is on its way; its thumbnail appears when ready.
  QSignalSpy ready(tray(), &ComposerTray::thumbnail_ready);
  tray()->add(write("second.png"), S::Drop);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tray()->thumbnails_pending(); }, WAIT_MS));
  ASSERT_EQ(tray()->count(), 2);
  const QPixmap made = thumbnail_of(tray(), 1)->pixmap();
  ASSERT_FALSE(made.isNull());
  // The width is the longer side, so it becomes 44 and the height 1080 * 44 / 1920 = 24.75,
  // rounded to 25.
  EXPECT_EQ(made.size(), QSize(44, 25));  // 1920 x 1080 fitted into 44 x 44
  EXPECT_GE(ready.count(), 1);
  // A finished thumbnail redraws the items with new state, and a redraw that forgot the upload in
  // progress would let the customer remove a file in mid-send.
  EXPECT_FALSE(remove_buttons().at(1)->isEnabled());  // still busy: the redraw kept that

  server.release("upload");
  ASSERT_TRUE(QTest::qWaitFor([&] { return tray()->empty() && !app->_send_in_progress(); }, WAIT_MS));
  // The second picture was added after Send was pressed, yet it goes with the same send and needs
  // no second press.
  EXPECT_EQ(server.requests("upload").size(), 2u);
}

TEST_F(TrayTest, ClosingATrayWhileItsThumbnailIsMadeIsSafe) {
  QFile f(dir.filePath("shot.png"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(screenshot_bytes());
  f.close();
  auto closing = std::make_unique<ComposerTray>();
  closing->add(f.fileName(), S::Drop);
  ASSERT_TRUE(closing->thumbnails_pending());
  // Destroys the tray while the worker may still be decoding for it. A result delivered to the
  // dead tray would crash here or in the waits that follow.
  closing.reset();
  // The same picture in another tray: by the time its thumbnail is done the first decode has had
  // as long, and its result must have gone nowhere.
  ComposerTray other;
  other.add(f.fileName(), S::Drop);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !other.thumbnails_pending(); }, WAIT_MS));
  // Handles any events still queued, so a late result from the first decode would be delivered
  // within this test.
  drain();
  EXPECT_FALSE(thumbnail_of(&other, 0)->pixmap().isNull());
}

// Covers the order of a send with several files, and what the customer can and cannot do while it
// runs.
TEST_F(TrayTest, EnterSendsCaptionWithTheFirstFileThenTheRestInTurn) {
  server.hold("upload");
  const std::string png = write_file("shot.png", 200);
  const std::string wav = write_file("note.wav", 300);
  // The fake dialogs hand these out in turn: the image picker gets the picture and the voice
  // picker the sound file.
  dialogs->file_answers = {png, wav};
  app->_attach_image();
  app->_attach_voice();
  ASSERT_EQ(tray()->count(), 2);
  // The spaces around the text are there to be trimmed; the caption below is expected without
  // them.
  app->msg_entry->setText("  see attached ");
  QTest::keyClick(app->msg_entry, Qt::Key_Return);
  EXPECT_TRUE(app->msg_entry->text().isEmpty());
  // Exactly one request is held although two files are in the tray, which shows the second waits
  // for the first to be answered.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.waiting("upload") == 1; }, WAIT_MS));
  EXPECT_TRUE(tray()->busy());
  EXPECT_FALSE(remove_buttons().at(0)->isEnabled());  // a file on its way cannot be taken back
  // Esc normally takes off the newest file, but during a send it must leave the tray alone, even
  // for a file not yet started.
  QTest::keyClick(app->msg_entry, Qt::Key_Escape);
  EXPECT_EQ(tray()->count(), 2);
  // The entry was cleared when the send began, so this is a new message. Finishing the send must
  // not clear it.
  app->msg_entry->setText("typed meanwhile");
  server.release("upload");
  ASSERT_TRUE(QTest::qWaitFor([&] { return tray()->empty() && !app->_send_in_progress(); }, WAIT_MS));

  const auto uploads = server.requests("upload");
  ASSERT_EQ(uploads.size(), 2u);  // one after the other, never together
  EXPECT_EQ(uploads[0].json()["filename"], "shot.png");
  EXPECT_EQ(uploads[0].json()["mimetype"], "image/jpeg");
  EXPECT_EQ(uploads[0].json()["caption"], "see attached");
  EXPECT_EQ(uploads[1].json()["filename"], "note.wav");
  EXPECT_EQ(uploads[1].json()["mimetype"], "audio/mpeg");
  // The typed caption belongs to the first file only. A later file carries its own label instead.
  EXPECT_EQ(uploads[1].json()["caption"], "[Voice message]");
  EXPECT_EQ(app->msg_entry->text(), "typed meanwhile");
  // The text travelled as a caption, so it must not also arrive as a message of its own.
  EXPECT_EQ(server.count("send"), 0u);
  EXPECT_FALSE(tray()->busy());
}

TEST_F(TrayTest, FailedUploadKeepsTheFilesAndTheCaption) {
  // A refusal: a fault of the link would wait queued instead.
  server.set("upload", 422, {{"ok", false}, {"error", "Storage offline"}});
  app->_add_to_tray(write_file("a.png", 10), S::Drop);
  app->_add_to_tray(write_file("b.png", 10), S::Drop);
  app->msg_entry->setText("invoice");
  app->send_btn->click();
  ASSERT_TRUE(wait_dialogs(1));
  ASSERT_TRUE(wait_idle());
  drain();
  EXPECT_EQ(dialogs->shown[0].title, "Upload failed");
  EXPECT_EQ(dialogs->shown[0].text, "Storage offline");
  // The first refusal stops the whole send, leaving both files in the tray for another try.
  EXPECT_EQ(server.count("upload"), 1u);  // the second never went
  EXPECT_EQ(tray()->count(), 2);
  EXPECT_FALSE(tray()->busy());
  // The caption was taken out of the entry at the start of the send and is put back on failure, so
  // the customer need not type it again.
  EXPECT_EQ(app->msg_entry->text(), "invoice");
  // Sending again retries from the first file.
  server.set("upload", 200, {{"ok", true}});
  app->send_btn->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tray()->empty() && !app->_send_in_progress(); }, WAIT_MS));
  const auto uploads = server.requests("upload");
  // One refused request plus two from the retry. Index 0 is the refused one, so the retry is read
  // from index 1.
  ASSERT_EQ(uploads.size(), 3u);
  EXPECT_EQ(uploads[1].json()["filename"], "a.png");
  EXPECT_EQ(uploads[1].json()["caption"], "invoice");
  EXPECT_EQ(uploads[2].json()["filename"], "b.png");
}

TEST_F(TrayTest, FilesDroppedOnTheWindowGoToTheTray) {
  // The events only point at this data, so it has to outlive both of them.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(write_file("drop.png", 10))),
                QUrl::fromLocalFile(QString::fromStdString(write_file("notes.txt", 10))),
                QUrl::fromLocalFile(
                    QString::fromStdString(write_file("huge.zip", composer_tray::MAX_UPLOAD_BYTES + 1)))});
  const QPoint at(10, 10);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(app.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // The drop is sent to the entry and not to the window, because a line edit would by itself
  // insert the dropped address as text.
  QCoreApplication::sendEvent(app->msg_entry, &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_TRUE(app->msg_entry->text().isEmpty());  // not pasted as an address
  // Each file is judged on its own: the oversized one is refused while the two before it stay, in
  // the order they were dropped.
  ASSERT_EQ(tray()->count(), 2);
  EXPECT_TRUE(tray()->items()[0].path.endsWith("drop.png"));
  EXPECT_TRUE(tray()->items()[1].path.endsWith("notes.txt"));
  EXPECT_TRUE(tray()->refusal().contains("huge.zip is larger than 12 MB"));
  EXPECT_EQ(server.count("upload"), 0u);
}

// Uses real time: the recording runs for at least a second so that the timer, the name and the
// level all have something to show.
TEST_F(TrayTest, RecordedVoiceNoteGoesToTheTrayAndUploadsAsOggOpus) {
  app->_voice_btn->click();
  ASSERT_NE(app->_recorder, nullptr);
  EXPECT_TRUE(app->_recorder->recording());
  EXPECT_TRUE(tray()->recording_shown());
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->_recorder->elapsed_ms() >= 1000; }, WAIT_MS));
  // The label is refreshed separately from the recorder's own clock, so it may lag behind
  // elapsed_ms() and needs its own wait.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return tray()->findChild<QLabel*>(QStringLiteral("voice_timer"))->text().startsWith("0:01");
      },
      WAIT_MS));
  EXPECT_GT(tray()->findChild<QProgressBar*>(QStringLiteral("voice_level"))->value(), 20);
  EXPECT_TRUE(app->_voice_btn->text().startsWith("■"));
  app->_voice_btn->click();  // the second press stops
  // Checked with no wait in between: by the time the click returns, the recording has stopped and
  // the note is already in the tray.
  EXPECT_FALSE(app->_recorder->recording());
  EXPECT_FALSE(tray()->recording_shown());
  EXPECT_EQ(app->_voice_btn->text(), "🎤 Voice");
  ASSERT_EQ(tray()->count(), 1);
  // A copy, since the item is gone from the tray after the send and its path is still needed at
  // the end.
  const auto note = tray()->items()[0];
  EXPECT_TRUE(note.name.startsWith("Voice note (0:01)")) << note.name.toStdString();
  EXPECT_EQ(note.mime, "audio/ogg");
  EXPECT_TRUE(note.path.endsWith(".ogg"));
  // The capture stream is closed once and only once, so the microphone is not left open after the
  // recording.
  EXPECT_EQ(microphone->capture().closed, 1);

  app->_send_text();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tray()->empty() && !app->_send_in_progress(); }, WAIT_MS));
  const auto uploads = server.requests("upload");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].json()["mimetype"], "audio/ogg");
  // Named by when it was recorded, which is what the support desk sees.
  EXPECT_EQ(uploads[0].json()["filename"].get<std::string>().rfind("voice-note-", 0), 0u);
  EXPECT_EQ(uploads[0].json()["caption"], "[Voice message]");
  const QByteArray sent = QByteArray::fromBase64(
      QByteArray::fromStdString(uploads[0].json()["data_base64"].get<std::string>()));
  // Every Ogg page begins with these four bytes, so the check shows that the content is Ogg and
  // not just the name and type.
  EXPECT_TRUE(sent.startsWith("OggS"));
  EXPECT_FALSE(QFile::exists(note.path)) << "a sent recording is deleted";
}

TEST_F(TrayTest, NoMicrophoneSaysSoAndRecordsNothing) {
  FakeAudioDevice::Script script;
  script.fail_open_capture = "no microphone (input device) found";
  // Replaced after the window was built, which works because the factory is used only when
  // recording starts.
  app->_call_options.audio_factory =
      FakeAudioDevice::factory_for(std::make_shared<FakeAudioDevice>(script));
  app->_voice_btn->click();
  ASSERT_EQ(dialogs->of_kind("warning").size(), 1u);
  EXPECT_EQ(dialogs->shown[0].title, "Voice note");
  EXPECT_TRUE(
      QString::fromStdString(dialogs->shown[0].text).startsWith("No microphone is available"));
  EXPECT_TRUE(tray()->empty());
  EXPECT_FALSE(tray()->recording_shown());
  EXPECT_EQ(app->_voice_btn->text(), "🎤 Voice");
}

// The voice button itself records, so this menu is the way to send an existing sound file.
TEST_F(TrayTest, ChooseAudioFileStaysInTheVoiceMenu) {
  auto* menu = app->_voice_menu_btn->menu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text(), "Choose audio file…");
  dialogs->file_answers = {write_file("memo.mp3", 2048)};
  menu->actions()[0]->trigger();
  ASSERT_EQ(tray()->count(), 1);
  // 2048 / 1024 is exactly 2, so no rounding is involved.
  EXPECT_EQ(tray()->findChild<QLabel*>(QStringLiteral("tray_size"))->text(), "2 KB");
  EXPECT_EQ(dialogs->of_kind("open_file").at(0).title, "Send voice note");
}

TEST_F(TrayTest, DocumentChosenWithAllFilesIsSentByNameAndSize) {
  dialogs->file_answers = {write_file("invoice-2026-11.pdf", 3000)};
  app->_attach_image();
  ASSERT_EQ(tray()->count(), 1);
  // The name as it fits (the font decides), and the whole of it at hand when cut.
  const QLabel* name = tray()->findChild<QLabel*>(QStringLiteral("tray_name"));
  if (name->text() != "invoice-2026-11.pdf") {
    EXPECT_TRUE(name->text().contains(QChar(0x2026))) << name->text().toStdString();
    EXPECT_EQ(name->toolTip(), "invoice-2026-11.pdf");
  }
  // 3000 / 1024 is about 2.9, shown rounded to a whole number.
  EXPECT_EQ(tray()->findChild<QLabel*>(QStringLiteral("tray_size"))->text(), "3 KB");
  app->_send_text();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tray()->empty() && !app->_send_in_progress(); }, WAIT_MS));
  const auto uploads = server.requests("upload");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].json()["filename"], "invoice-2026-11.pdf");
  EXPECT_EQ(uploads[0].json()["mimetype"], "image/jpeg");
  EXPECT_EQ(uploads[0].json()["caption"], "[Image]");
  // Decoded back from base64, the content must have its full length; a file that is not a picture
  // is passed on uncut.
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(
                                       uploads[0].json()["data_base64"].get<std::string>()))
                .size(),
            3000);
  EXPECT_TRUE(QFile::exists(dir.filePath("invoice-2026-11.pdf"))) << "the customer's file stays";
}

// Copied in a file manager, then Ctrl+V in the entry: the files go to the tray or are refused
// there, and their addresses never end up in the message.
struct PastedFilesCase {
  const char* name;
  std::vector<std::pair<const char*, qint64>> files;
  int taken;
  const char* refusal;
};

class PastedFiles : public TrayTest, public ::testing::WithParamInterface<PastedFilesCase> {};

TEST_P(PastedFiles, GoToTheTrayNotIntoTheMessage) {
  const PastedFilesCase& row = GetParam();
  QList<QUrl> urls;
  for (const auto& [name, bytes] : row.files)
    urls << QUrl::fromLocalFile(QString::fromStdString(write_file(name, bytes)));
  // Allocated with new because the clipboard takes ownership of it.
  auto* data = new QMimeData;
  data->setUrls(urls);
  data->setText(urls.front().toString());  // file managers offer the address as text too
  QGuiApplication::clipboard()->setMimeData(data);
  // Text already in the entry, so the test catches both an address added to it and a paste that
  // replaces it.
  app->msg_entry->setText("see attached ");
  QTest::keyClick(app->msg_entry, Qt::Key_V, Qt::ControlModifier);
  drain();
  EXPECT_EQ(app->msg_entry->text(), "see attached ");
  EXPECT_EQ(tray()->count(), row.taken);
  if (*row.refusal) {
    EXPECT_TRUE(tray()->refusal().contains(row.refusal)) << tray()->refusal().toStdString();
  } else {
    EXPECT_TRUE(tray()->refusal().isEmpty()) << tray()->refusal().toStdString();
  }
  EXPECT_EQ(server.count("upload"), 0u);
}

// In SeveralFiles the two small files are taken and only c.zip is refused, so one bad file does
// not spoil the paste.
INSTANTIATE_TEST_SUITE_P(
    Tray, PastedFiles,
    ::testing::Values(
        // Too big to be read as a picture: refused with the reason a picked one gets.
        PastedFilesCase{"TooBigPicture", {{"huge.png", LIMIT + 1}}, 0, "huge.png is larger than 12 MB"},
        PastedFilesCase{"Document", {{"statement.pdf", 5000}}, 1, ""},
        PastedFilesCase{"SeveralFiles", {{"a.pdf", 10}, {"b.xlsx", 10}, {"c.zip", LIMIT + 1}}, 2,
                        "c.zip is larger than 12 MB"}),
    [](const auto& info) { return std::string(info.param.name); });

// The text looks like a file address, but the clipboard offers no list of URLs, and only such a
// list turns a paste into files.
TEST_F(TrayTest, PlainTextStillPastesAsText) {
  QGuiApplication::clipboard()->setText("file:///etc/passwd is just text here");
  QTest::keyClick(app->msg_entry, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(app->msg_entry->text(), "file:///etc/passwd is just text here");
  EXPECT_TRUE(tray()->empty());
}

#if !defined(_WIN32)
// Permission bits of the path itself: lstat does not follow a symbolic link, and the mask drops
// the file type. A path that cannot be read gives 0, which equals neither of the modes expected
// below.
unsigned mode_of(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The program's own files hold what the customer said or copied: private while they wait, gone
// once sent, removed, or the window is closed. The customer's own files are never touched.
TEST_F(TrayTest, OwnFilesArePrivateAndGoOnceSentOrRemoved) {
  // The user id in the name gives each user of a shared temporary folder a folder of their own.
  const QString folder = dir.filePath(QStringLiteral("velto-support-%1").arg(::getuid()));
  const auto paste = [&] {
    QGuiApplication::clipboard()->setImage(QImage::fromData(png_bytes()));
    QTest::keyClick(app->msg_entry, Qt::Key_V, Qt::ControlModifier);
    return tray()->items().back().path;
  };
  const QString removed = paste();
  EXPECT_EQ(QFileInfo(removed).absolutePath(), folder);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(removed), 0600u);
  QTest::keyClick(app->msg_entry, Qt::Key_Escape);
  EXPECT_FALSE(QFile::exists(removed)) << "taken off the tray";

  const QString sent = paste();
  // The first file is already deleted, yet its name is not used again.
  EXPECT_NE(QFileInfo(sent).fileName(), QFileInfo(removed).fileName());
  const std::string picked = write_file("picked.png", 10);
  app->_add_to_tray(picked, S::ImagePicker);
  ASSERT_EQ(tray()->count(), 2);
  app->_send_text();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tray()->empty() && !app->_send_in_progress(); }, WAIT_MS));
  ASSERT_EQ(server.count("upload"), 2u);
  EXPECT_FALSE(QFile::exists(sent)) << "sent";
  // Sent in the same batch as the pasted picture, but it belongs to the customer, so only the
  // program's own copy goes.
  EXPECT_TRUE(QFile::exists(QString::fromStdString(picked)));

  // A failed upload keeps the file for another try; closing the window then removes it.
  server.set("upload", 422, {{"ok", false}, {"error", "Upload failed"}});
  const QString waiting = paste();
  app->_add_to_tray(write_file("kept.pdf", 10), S::ImagePicker);
  app->_send_text();
  // Waits only for the send to end: after a refusal the tray keeps its files and would never
  // become empty.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_send_in_progress(); }, WAIT_MS));
  EXPECT_TRUE(QFile::exists(waiting));
  // Destroys the window and its tray, so the checks after this use only paths saved earlier.
  app.reset();
  EXPECT_FALSE(QFile::exists(waiting)) << "the window closed";
  EXPECT_TRUE(QFile::exists(dir.filePath("kept.pdf")));
}

// A pasted picture is written to disk before the tray can refuse it, so a refusal has to delete
// that file as well.
TEST_F(TrayTest, OwnFileTheTrayRefusesIsNotLeftBehind) {
  for (int i = 0; i < composer_tray::MAX_ITEMS; ++i)
    app->_add_to_tray(write_file(QString("f%1.pdf").arg(i), 10), S::Drop);
  QGuiApplication::clipboard()->setImage(QImage::fromData(png_bytes()));
  QTest::keyClick(app->msg_entry, Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(tray()->refusal().contains("At most 10 files"));
  const QString folder = dir.filePath(QStringLiteral("velto-support-%1").arg(::getuid()));
  // Holds only because the ten files filling the tray lie outside this folder, in dir itself.
  EXPECT_TRUE(QDir(folder).isEmpty());
  EXPECT_TRUE(QFile::exists(dir.filePath("f0.pdf")));
}
#endif

}  // namespace

namespace {

// Leftovers of an earlier run (older than a day) go when a tray is made; today's files stay. The
// folder is listed on a worker, so the tray is made without waiting for it.
TEST_F(TrayTest, LeftoversOlderThanADayAreSweptAndTodaysStay) {
  // Created after SetUp has made the window, so the sweep of the window's own tray is not meant to
  // find it; the tray made below is.
  const QString stale = voice_note_files::create_file(QStringLiteral("voice-"), QStringLiteral(".ogg"));
  const QString fresh = voice_note_files::create_file(QStringLiteral("voice-"), QStringLiteral(".ogg"));
  ASSERT_FALSE(stale.isEmpty());
  ASSERT_FALSE(fresh.isEmpty());
  {
    QFile f(stale);
    // Setting the time needs an open file, and ReadWrite opens it without emptying it.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // 25 hours back, one hour past the limit of a day, so a small difference between clocks does
    // not matter.
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-25 * 60 * 60),
                              QFileDevice::FileModificationTime));
  }
  auto* tray = new ComposerTray;
  // The sweep runs on a worker, so the deletion is waited for. Only after it does finding the
  // fresh file still there mean anything.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(stale); }, WAIT_MS));
  EXPECT_TRUE(QFile::exists(fresh));
  delete tray;
  // No tray item refers to this file, so the test removes it itself.
  QFile::remove(fresh);
}

}  // namespace
