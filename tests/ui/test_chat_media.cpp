// chat_media: addresses, MIME types, the clipboard, downloads against a real local server, previews,
// the paste binding and the image context menu, on real (offscreen) widgets.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include <httplib.h>

#include "ui/media/chat_media.h"
#include "ui/chat/chat_ui.h"
#include "crm/http.h"
#include "voice/voice_note_files.h"
#include "support/scripted_dialogs.h"

namespace {

// Returns an empty array when the toolkit has no writer for the format, because the result of
// save() is not checked. The plugin probe test relies on that to skip formats it cannot produce.
QByteArray encode(const QImage& image, const char* format = "PNG") {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// Format_RGB32 carries no alpha, so every encoder gets an opaque picture. The default red of 200
// is the value PreviewSizes looks for after shrinking.
QImage solid(int w, int h, QRgb colour = qRgb(200, 40, 40)) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(colour);
  return img;
}

// The file closes when the local QFile goes out of scope, so the bytes are on disk before a caller
// hands the returned path to the code under test. Any folder in the name must already exist. A
// failed open is recorded without ending the test.
std::string write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path.toStdString();
}

// A PNG signature and an IHDR chunk announcing a width x height RGBA picture, nothing more.
QByteArray png_header(quint32 width, quint32 height) {
  // Appends the most significant byte first, as PNG requires: 60000 is 0x0000EA60 and becomes 00
  // 00 EA 60.
  auto be32 = [](QByteArray& out, quint32 v) {
    for (int s = 24; s >= 0; s -= 8) out.append(static_cast<char>((v >> s) & 0xFF));
  };
  // The chunk starts with its type because the checksum covers the type and the data but not the
  // length, which is written separately below.
  QByteArray chunk("IHDR");
  be32(chunk, width);
  be32(chunk, height);
  // Bit depth 8 and colour type 6 mean RGBA with 8 bits a channel; the three zeros are
  // compression, filter and interlace method.
  chunk.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
  // The CRC-32 that PNG uses: start from all ones, fold in each byte bit by bit, and invert at the
  // end. It has to be correct, or a decoder could reject the header for its checksum and never get
  // to judge the size.
  quint32 crc = 0xFFFFFFFFu;
  for (char c : chunk) {
    crc ^= static_cast<quint8>(c);
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  QByteArray out("\x89PNG\r\n\x1a\n", 8);
  // The length counts the data alone: 4 bytes of width, 4 of height and 5 single-byte fields make
  // 13, leaving out the 4 bytes of "IHDR".
  be32(out, 13);
  out.append(chunk);
  be32(out, crc ^ 0xFFFFFFFFu);
  return out;
}

}  // namespace

// Either the exact lower-case type "image" or a known extension on the path is enough. The
// extension is compared without regard to case, after the query and fragment are cut off, so
// "photo.jpg?w=200" counts while "download?name=photo.jpg" does not.
TEST(ChatMediaNames, IsImageAttachment) {
  struct Row {
    const char* url;
    const char* type;
    bool expected;
  };
  const Row rows[] = {
      {"", "image", true},
      {"", "IMAGE", false},
      {"https://x.test/a/file.bin", "IMAGE", false},
      {"https://x.test/a/photo.JPG", "IMAGE", true},
      {"https://x.test/a/photo.jpg?w=200", "", true},
      {"https://x.test/a/photo.jpg#top", "", true},
      {"https://x.test/download?name=photo.jpg", "", false},
      {"https://x.test/voice.mp3", "voice", false},
      {"https://x.test/scan.tiff", "", false},
      {"https://x.test/shot.heic", "", false},
      {"https://photo.png/", "", false},  // the host is not the path
      {"/tmp/shots/screen.webp", "", true},
      {"C:\\Users\\a\\Desktop\\scan.BMP", "", true},
      {"anim.gif", "", true},
      {"photo.jpeg", "text", true},
      {"", "", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(chat_media::is_image_attachment(row.url, row.type), row.expected)
        << row.url << " / " << row.type;
}

// Only the last extension of the last path component counts, in either case and with either kind
// of slash. An unknown or absent one falls back to image/jpeg, which is why "/tmp/dir.png/noext"
// is not a PNG.
TEST(ChatMediaNames, GuessMimetype) {
  const std::pair<const char*, const char*> rows[] = {
      {"shot.png", "image/png"},          {"scan.JPEG", "image/jpeg"},
      {"archive.tar.gz", "image/jpeg"},   {"README", "image/jpeg"},
      {"/tmp/a.b/anim.GIF", "image/gif"}, {"C:\\x.png\\pic.webp", "image/webp"},
      {"pic.bmp", "image/bmp"},           {"/tmp/dir.png/noext", "image/jpeg"},
  };
  for (const auto& [path, mime] : rows) EXPECT_EQ(chat_media::guess_mimetype(path), mime) << path;
}

// The picture is scaled by the tighter of the two limits, never enlarged, rounded to the nearest
// pixel and kept at least 1 pixel each way. 240x500 scales by 0.48 to 115.2, hence 115; 481x240
// gives 119.75, hence 120; 5000x10 gives 0.48, which is lifted to 1.
TEST(ChatMediaPreview, SizeRule) {
  const struct {
    QSize src, expected;
  } rows[] = {
      {{100, 80}, {100, 80}},   {{240, 240}, {240, 240}}, {{1000, 500}, {240, 120}},
      {{240, 500}, {115, 240}}, {{5000, 10}, {240, 1}},   {{1, 9000}, {1, 240}},
      {{241, 240}, {240, 239}}, {{481, 240}, {240, 120}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(chat_media::preview_size(row.src, QSize(240, 240)), row.expected) << row.src.width()
                                                                                 << "x" << row.src.height();
  // In a box that is not square the width decides here: min(120/300, 60/100) is 0.4, giving
  // 120x40.
  EXPECT_EQ(chat_media::preview_size({300, 100}, {120, 60}), QSize(120, 40));
}

// A 4 x 4 GIF: a red frame, then a blue one.
QByteArray two_frame_gif() {
  // The explicit length is needed because the data holds zero bytes: built as a plain C string,
  // the array would end at the first of them. It must equal the number of bytes listed.
  return QByteArray(
      "\x47\x49\x46\x38\x39\x61\x04\x00\x04\x00\xf0\x00\x00\xff\x00\x00\x00\x00\x00\x21"
      "\xf9\x04\x00\x00\x00\x00\x00\x21\xff\x0b\x4e\x45\x54\x53\x43\x41\x50\x45\x32\x2e"
      "\x30\x03\x01\x00\x00\x00\x2c\x00\x00\x00\x00\x04\x00\x04\x00\x00\x02\x04\x84\x8f"
      "\x09\x05\x00\x21\xf9\x04\x00\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x04\x00\x04\x00"
      "\x80\x00\x00\xff\x00\x00\x00\x02\x04\x84\x8f\x09\x05\x00\x3b",
      95);
}

TEST(ChatMediaDecode, AnimatedPictureShowsItsFirstFrame) {
  const auto image = chat_media::make_preview(two_frame_gif());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), QSize(4, 4));
  // The mask drops alpha and leaves RGB. The second frame would give 0x0000FF here, so this tells
  // the two frames apart.
  EXPECT_EQ(image->pixel(1, 1) & 0xFFFFFF, 0xFF0000u);
}

// Gives each test a temporary folder of its own and sends the process's TMPDIR there, so pasted
// pictures land in a place that starts empty and can be counted. The clipboard belongs to the
// whole application and is therefore emptied after each test.
class ChatMediaFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test writes through an
    // invalid folder.
    ASSERT_TRUE(dir.isValid());
    qputenv("TMPDIR", dir.path().toUtf8());
  }
  void TearDown() override {
    qunsetenv("TMPDIR");
    QGuiApplication::clipboard()->clear();
  }
  // Pasted pictures wait in the user's private folder under the temporary one.
  QStringList pasted_files() const {
    // Matches by name and looks only in the private folder, so pictures that tests write straight
    // into dir are not counted.
    return QDir(voice_note_files::private_dir()).entryList({"velto_paste_*.png"}, QDir::Files);
  }
  // Removed with its contents when the fixture object is destroyed. GoogleTest builds a new
  // fixture for each test, so no pasted file carries over to the next.
  QTemporaryDir dir;
};

TEST_F(ChatMediaFiles, PreviewSizes) {
  struct Row {
    QByteArray bytes;
    QSize size;
  };
  const std::vector<Row> rows = {
      {encode(solid(100, 80)), QSize(100, 80)},
      {encode(solid(1000, 500), "JPEG"), QSize(240, 120)},
      {encode(solid(240, 500)), QSize(115, 240)},
  };
  for (const Row& row : rows) {
    const auto p = chat_media::make_preview(row.bytes);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->size(), row.size);
    // The middle pixel proves that the picture itself was scaled, not just a canvas of the right
    // size. The tolerance of 6 leaves room for JPEG loss and for smoothing.
    EXPECT_NEAR(qRed(p->pixel(p->width() / 2, p->height() / 2)), 200, 6);
  }
}

// A message's address never makes a preview read a file on this machine or a share, whatever
// form the path takes: on Windows each of these reaches the file system (and a share sends the
// customer's login to its host) without a click.
TEST_F(ChatMediaFiles, PreviewsNeverReadLocalFilesOrShares) {
  // A real, decodable picture: if the address were read, a preview would result, so an empty
  // answer can only come from refusing the address.
  const auto picture = write_file(dir, "small.png", encode(solid(100, 80)));
  const std::string file_url = QUrl::fromLocalFile(QString::fromStdString(picture)).toString().toStdString();
  // The share forms mix both slash directions and both file URL spellings, since a check for a
  // leading "\\\\" alone would let "/\\server" or "//server" through.
  for (const std::string& address :
       {picture, file_url, std::string("\\\\server\\share\\a.png"), std::string("//server/share/a.png"),
        std::string("/\\server\\share\\a.png"), std::string("\\/server/share/a.png"),
        std::string("file://server/share/a.png"), std::string("file:////server/share/a.png")}) {
    EXPECT_FALSE(chat_media::_fetch_image_bytes(address)) << address;
    EXPECT_FALSE(chat_media::load_chat_image(address)) << address;
  }
}

TEST_F(ChatMediaFiles, BadInputGivesNoPreview) {
  // Cutting at 40 bytes keeps the signature and the whole IHDR chunk (8 + 25 = 33 bytes) but no
  // complete chunk after it, so the format and size are known and the pixels are not. At 4 bytes a
  // pixel, the 60000 x 60000 header would ask for 14.4 GB.
  const QByteArray png = encode(solid(300, 300));
  for (const QByteArray& bytes : {QByteArray("this is not a picture at all"), QByteArray(), png.left(40),
                                  png_header(60000, 60000)})
    EXPECT_FALSE(chat_media::make_preview(bytes)) << bytes.left(16).toHex().toStdString();
  EXPECT_FALSE(chat_media::load_chat_image(""));
  // The header alone is refused before any pixels are allocated.
  EXPECT_FALSE(chat_media::decode_image(png_header(60000, 60000)));
  // The counterpart to the refusals: the same PNG, uncut, does decode.
  EXPECT_TRUE(chat_media::decode_image(png));
}

// Each picture is decoded in a fresh process, which then reads its own memory map: a format named
// by its signature maps only its own plugin (PNG and BMP are built in), a broken picture no more,
// and only a picture its first bytes do not name has the toolkit try its plugins on the content.
TEST_F(ChatMediaFiles, ADecodeLoadsOnlyThePluginOfTheFormatItsSignatureNames) {
#ifndef __linux__
  // Skipping returns from the test at this point. The code below is still compiled on other
  // systems, as only this statement is conditional.
  GTEST_SKIP() << "the probe reads /proc/self/maps, which only Linux has";
#endif
  const QImage picture = solid(64, 48);
  const QByteArray png = encode(picture);
  const struct {
    const char* file;
    QByteArray bytes;
    const char* plugins;  // mapped after the decode
    int decoded;
  } rows[] = {
      {"shot.png", png, "", 1},
      {"photo.jpg", encode(picture, "JPEG"), "libqjpeg.so", 1},
      {"anim.gif", two_frame_gif(), "libqgif.so", 1},
      {"shot.webp", encode(picture, "WEBP"), "libqwebp.so", 1},
      {"shot.bmp", encode(picture, "BMP"), "", 1},
      {"cut.png", png.left(40), "", 0},
  };
  // Runs the helper program named by the IMAGE_PLUGIN_PROBE macro on one file and returns what it
  // prints. A process per file is essential, because a plugin loaded for one picture could still
  // be mapped when the next is examined.
  const auto probe = [](const std::string& path) {
    QProcess process;
    process.start(QStringLiteral(IMAGE_PLUGIN_PROBE), {QString::fromStdString(path)});
    EXPECT_TRUE(process.waitForFinished(60000));
    return process.readAllStandardOutput().toStdString();
  };
  for (const auto& row : rows) {
    // The whole output is compared, so an extra plugin fails the row as surely as a missing one.
    // For photo.jpg it must read "before: []", "after: [libqjpeg.so]", "decoded: 1"; the empty
    // "before" shows that the plugin came in with the decode.
    EXPECT_EQ(probe(write_file(dir, row.file, row.bytes)),
              QStringLiteral("before: []\nafter: [%1]\ndecoded: %2\n")
                  .arg(row.plugins)
                  .arg(row.decoded)
                  .toStdString())
        << row.file;
  }
  // Other formats under a picture's name are not decoded at all, and no other decoder is asked.
  for (const char* format : {"TIFF", "ICO", "PPM", "XPM", "XBM"}) {
    const QByteArray bytes = encode(picture, format);
    if (bytes.isEmpty()) continue;  // no writer for it here
    // The file is called .png whatever its content, so this also shows that the suffix does not
    // pick a decoder.
    EXPECT_EQ(probe(write_file(dir, QStringLiteral("scan_%1.png").arg(QLatin1String(format)), bytes)),
              "before: []\nafter: []\ndecoded: 0\n")
        << format;
  }
}

TEST_F(ChatMediaFiles, CapitalSchemeIsNotFetchedNorReadAsAPath) {
  EXPECT_FALSE(chat_media::_fetch_image_bytes("HTTPS://127.0.0.1:1/a.png"));
  // Not even when a file of that name exists relative to the working directory.
  const QString old = QDir::currentPath();
  ASSERT_TRUE(QDir(dir.path()).mkpath("HTTPS:/host"));
  write_file(dir, "HTTPS:/host/a.png", encode(solid(10, 10)));
  QDir::setCurrent(dir.path());
  // The result is held until the working directory is restored, since that directory is shared by
  // the whole process and must not stay changed for later tests.
  const auto bytes = chat_media::_fetch_image_bytes("HTTPS://host/a.png");
  QDir::setCurrent(old);
  EXPECT_FALSE(bytes);
}

TEST_F(ChatMediaFiles, ClipboardBitmapIsSavedAsRgbWithoutAlpha) {
  QImage img(40, 30, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  // Paints 20 opaque blue pixels in row 5 of an otherwise transparent picture, so one of them can
  // be checked after the alpha channel is dropped.
  for (int x = 0; x < 20; ++x) img.setPixel(x, 5, qRgba(0, 0, 255, 255));
  QGuiApplication::clipboard()->setImage(img);
  EXPECT_TRUE(chat_media::clipboard_has_image());

  const auto path = chat_media::save_clipboard_image_to_temp();
  ASSERT_TRUE(path);
  const QFileInfo info(QString::fromStdString(*path));
  EXPECT_EQ(info.absolutePath(), voice_note_files::private_dir());
  EXPECT_TRUE(info.absolutePath().startsWith(QFileInfo(dir.path()).absoluteFilePath()));
  EXPECT_TRUE(info.fileName().startsWith("velto_paste_"));
  EXPECT_TRUE(info.fileName().endsWith(".png"));
  // Asks the content for its format, so the .png suffix checked above is not taken as proof of
  // what was written.
  QImageReader reader(info.absoluteFilePath());
  EXPECT_EQ(reader.format(), "png");
  const QImage back = reader.read();
  ASSERT_EQ(back.size(), QSize(40, 30));
  EXPECT_FALSE(back.hasAlphaChannel());
  EXPECT_EQ(back.pixel(3, 5), qRgb(0, 0, 255));

  // Each paste gets a file of its own; removing them is the tray's business.
  const auto second = chat_media::save_clipboard_image_to_temp();
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *path);
  // Both files are still there: the second save neither overwrote nor removed the first.
  EXPECT_EQ(pasted_files().size(), 2);
}

TEST_F(ChatMediaFiles, ClipboardFileLists) {
  const auto shot = write_file(dir, "shot.PNG", encode(solid(20, 10)));
  const auto notes = write_file(dir, "notes.txt", "hello");
  // The clipboard takes ownership of the QMimeData, so it is allocated with new and not deleted
  // here.
  auto put_files = [](const QList<QUrl>& urls) {
    auto* data = new QMimeData;
    data->setUrls(urls);
    QGuiApplication::clipboard()->setMimeData(data);
  };
  const QUrl shot_url = QUrl::fromLocalFile(QString::fromStdString(shot));
  const QUrl notes_url = QUrl::fromLocalFile(QString::fromStdString(notes));

  // The first entry decides: with the text file in front, the picture behind it is not looked for.
  // The reversed list below is accepted.
  put_files({notes_url, shot_url});
  EXPECT_FALSE(chat_media::clipboard_has_image());
  EXPECT_FALSE(chat_media::save_clipboard_image_to_temp());

  put_files({shot_url, notes_url});
  EXPECT_TRUE(chat_media::clipboard_has_image());
  const auto path = chat_media::save_clipboard_image_to_temp();
  ASSERT_TRUE(path);
  // The size ties the saved file to shot.PNG, whose upper-case extension was accepted.
  EXPECT_EQ(QImage(QString::fromStdString(*path)).size(), QSize(20, 10));

  // Only the name counts for "has an image"; saving needs a real picture.
  put_files({QUrl::fromLocalFile(dir.filePath("gone.jpg"))});
  EXPECT_TRUE(chat_media::clipboard_has_image());
  EXPECT_FALSE(chat_media::save_clipboard_image_to_temp());
  const auto fake = write_file(dir, "fake.jpg", "not a jpeg");
  put_files({QUrl::fromLocalFile(QString::fromStdString(fake))});
  EXPECT_FALSE(chat_media::save_clipboard_image_to_temp());

  put_files({});
  EXPECT_FALSE(chat_media::clipboard_has_image());
  QGuiApplication::clipboard()->setText("just text");
  EXPECT_FALSE(chat_media::clipboard_has_image());
  EXPECT_FALSE(chat_media::save_clipboard_image_to_temp());
  // Of all the saves tried in this test only the one from shot.PNG left a file; the failed ones
  // left nothing behind.
  EXPECT_EQ(pasted_files().size(), 1);
}

TEST_F(ChatMediaFiles, CtrlVPastesAnImageOrFallsBackToText) {
  QLineEdit entry;
  entry.show();
  std::vector<std::string> pasted;
  // The callback receives the path of a file already saved from the clipboard, as the existence
  // check below confirms, and not the image itself.
  chat_media::bind_paste_image(&entry, [&](const std::string& path) { pasted.push_back(path); });

  QGuiApplication::clipboard()->setText("plain words");
  // With only text on the clipboard the binding lets the key through, and the line edit does its
  // own paste.
  QTest::keyClick(&entry, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(entry.text(), "plain words");
  EXPECT_TRUE(pasted.empty());

  entry.clear();
  QGuiApplication::clipboard()->setImage(solid(8, 8));
  QTest::keyClick(&entry, Qt::Key_V, Qt::ControlModifier);
  // Ctrl+Shift+V must trigger the callback too, which makes the expected count two.
  QTest::keyClick(&entry, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(pasted.size(), 2u);
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(pasted[0])));
  EXPECT_EQ(chat_media::guess_mimetype(pasted[0]), "image/png");
  EXPECT_EQ(entry.text(), "");  // the key was consumed

  // A plain V still types.
  QTest::keyClick(&entry, Qt::Key_V);
  EXPECT_EQ(entry.text(), "v");
  EXPECT_EQ(pasted.size(), 2u);
}

// Runs one real HTTP server on its own thread for the whole suite, so the tests share its port,
// its picture and the record of request headers. The routes cover a good picture, redirects within
// and across origins, a body that is no picture, and an error status.
class ImageServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    http::global_init();
    server = new httplib::Server;
    png = encode(solid(1000, 500)).toStdString();
    server->Get("/img/wide.png", [](const httplib::Request& req, httplib::Response& res) {
      {
        // Handlers run on the server's threads while the test reads the flag on its own, hence the
        // lock. The inner block releases it before the response is filled in. The flag is only
        // ever switched on, so one request with the header is remembered.
        std::lock_guard<std::mutex> lock(seen_mutex);
        saw_authorization = saw_authorization || req.has_header("Authorization");
      }
      res.set_content(png, "image/png");
    });
    server->Get("/img/moved.png", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/img/wide.png");
    });
    // The same server under another name: another origin.
    server->Get("/img/elsewhere.png", [](const httplib::Request&, httplib::Response& res) {
      // The port is not yet known when this handler is registered. It is read when a request
      // arrives, and by then the bind below has set it.
      res.set_redirect("http://localhost:" + std::to_string(port) + "/img/wide.png");
    });
    server->Get("/img/broken.png", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html>oops</html>", "image/png");
    });
    server->Get("/img/gone.png", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(png, "image/png");  // even a picture in the body does not count
    });
    server->set_keep_alive_timeout(1);  // the HTTP layer keeps connections; let stop() be quick
    // Binding and listening are separate steps so that the port chosen by the system is known
    // before the thread starts.
    port = server->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    // listen_after_bind() blocks until stop(), so it needs its own thread. The wait that follows
    // keeps the first test from sending a request before the server is running.
    thread = new std::thread([] { server->listen_after_bind(); });
    while (!server->is_running()) std::this_thread::yield();
  }
  static void TearDownTestSuite() {
    // The order matters: stop() makes the listening call return, join() waits for the thread to
    // leave it, and only then may the server that it was using be deleted.
    server->stop();
    thread->join();
    delete thread;
    delete server;
  }
  static std::string url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }

  static inline httplib::Server* server = nullptr;
  static inline std::thread* thread = nullptr;
  static inline int port = 0;
  static inline std::string png;
  static inline std::mutex seen_mutex;
  // Guarded by seen_mutex. It covers requests from the whole suite so far and is not reset between
  // tests.
  static inline bool saw_authorization = false;
};

TEST_F(ImageServer, DownloadsAndShrinksWithoutOurHeaders) {
  const auto preview = chat_media::load_chat_image(url("/img/wide.png"));
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->size(), QSize(240, 120));
  const auto bytes = chat_media::_fetch_image_bytes(url("/img/wide.png"));
  ASSERT_TRUE(bytes);
  // The fetch returns the body byte for byte; shrinking happens only in load_chat_image.
  EXPECT_EQ(bytes->toStdString(), png);
  std::lock_guard<std::mutex> lock(seen_mutex);
  EXPECT_FALSE(saw_authorization);
}

TEST_F(ImageServer, FailuresGiveNoPreview) {
  EXPECT_FALSE(chat_media::load_chat_image(url("/img/gone.png")));
  EXPECT_FALSE(chat_media::_fetch_image_bytes(url("/img/gone.png")));
  EXPECT_FALSE(chat_media::_fetch_image_bytes(url("/img/missing.png")));
  EXPECT_FALSE(chat_media::load_chat_image(url("/img/broken.png")));
  // Fetching does not judge the content: the HTML body arrives as bytes, and it is the decoding in
  // load_chat_image that rejects it.
  EXPECT_TRUE(chat_media::_fetch_image_bytes(url("/img/broken.png")));
  EXPECT_FALSE(chat_media::load_chat_image("http://127.0.0.1:1/nothing-listens.png"));
  // Storage links often redirect; the picture behind one still previews.
  const auto moved = chat_media::load_chat_image(url("/img/moved.png"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->size(), QSize(240, 120));
  // A redirect never leaves the origin the address started on.
  EXPECT_FALSE(chat_media::_fetch_image_bytes(url("/img/elsewhere.png")));
  // The redirect's target can be fetched when asked for directly, so the refusal above is due to
  // the change of origin and not to an unreachable address.
  EXPECT_TRUE(chat_media::_fetch_image_bytes("http://localhost:" + std::to_string(port) + "/img/wide.png"));
}

TEST_F(ImageServer, PreviewOnAWorkerThread) {
  std::optional<QImage> result;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    result = chat_media::load_chat_image(url("/img/wide.png"), QSize(100, 100));
    done = true;
  });
  // Joining makes the worker's write to result visible here, so the optional needs no lock of its
  // own.
  worker.join();
  ASSERT_TRUE(done.load());
  ASSERT_TRUE(result);
  // Shows that the size argument replaces the default limit: 1000x500 scaled by 0.1 is 100x50,
  // where the default gives 240x120.
  EXPECT_EQ(result->size(), QSize(100, 50));
}

TEST_F(ImageServer, CopyImageToClipboard) {
  // This fixture does not empty the clipboard after a test, so a picture left by an earlier one
  // has to be cleared first.
  QGuiApplication::clipboard()->clear();
  EXPECT_TRUE(chat_media::copy_image_url_to_clipboard(url("/img/wide.png")));
  const QImage copied = QGuiApplication::clipboard()->image();
  EXPECT_EQ(copied.size(), QSize(1000, 500));  // the full picture, not the preview
  EXPECT_FALSE(chat_media::copy_image_url_to_clipboard(url("/img/gone.png")));
  EXPECT_FALSE(chat_media::copy_image_url_to_clipboard(url("/img/broken.png")));
}

TEST_F(ImageServer, ContextMenuOpensAndCopies) {
  auto dialogs = std::make_shared<ScriptedDialogs>();
  auto opener = std::make_shared<RecordingUrlOpener>();
  QLabel label("preview");
  label.resize(50, 50);
  label.show();
  chat_media::attach_image_context_menu(&label, url("/img/broken.png"), dialogs, opener);
  // A second attach replaces the first menu.
  chat_media::attach_image_context_menu(&label, url("/img/wide.png"), dialogs, opener);
  // The search may return more than one menu, so the loop takes the one that carries an object
  // name. Checking the address opened below then proves that it belongs to the second attach.
  const auto menus = label.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
  QMenu* menu = nullptr;
  for (QMenu* m : menus)
    if (!m->objectName().isEmpty()) menu = m;
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[0]->text(), "Open image");
  EXPECT_EQ(menu->actions()[1]->text(), "Copy image");
  EXPECT_FALSE(menu->isTearOffEnabled());

  // Emits the label's signal directly instead of simulating a right click. The menu must open
  // without blocking, or the next line would not be reached while it is showing.
  emit label.customContextMenuRequested(QPoint(10, 10));
  EXPECT_TRUE(menu->isVisible());
  menu->close();

  menu->actions()[0]->trigger();
  ASSERT_EQ(opener->opened.size(), 1u);
  EXPECT_EQ(opener->opened[0], url("/img/wide.png"));

  QGuiApplication::clipboard()->clear();
  menu->actions()[1]->trigger();
  // The wait keeps the event loop running for up to 5 seconds, so the copy may finish after
  // trigger() has returned. Clearing the clipboard beforehand ensures that the picture found is
  // the one from this action.
  EXPECT_TRUE(QTest::qWaitFor([] { return !QGuiApplication::clipboard()->image().isNull(); }, 5000));
  EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(ImageServer, FailedCopyWarnsAndProgramsAreNeverOpened) {
  auto dialogs = std::make_shared<ScriptedDialogs>();
  auto opener = std::make_shared<RecordingUrlOpener>();
  QTemporaryDir dir;
  // The file exists and its address is local, so the refusal to open it comes from its being a
  // program.
  const auto program = write_file(dir, "run.exe", "MZ");
  QLabel label("preview");
  chat_media::attach_image_context_menu(&label, program, dialogs, opener);
  QMenu* menu = label.findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(menu, nullptr);
  menu->actions()[0]->trigger();
  EXPECT_TRUE(opener->opened.empty());
  menu->actions()[1]->trigger();
  // Besides the refusal's own warning (see OpenImageRefusalsWarn), the failed copy warns.
  const auto copy_warning = [&]() -> std::optional<ShownDialog> {
    for (const ShownDialog& d : dialogs->shown)
      if (d.title == "Copy") return d;
    return std::nullopt;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return copy_warning().has_value(); }, 5000));
  EXPECT_EQ(copy_warning()->kind, "warning");
  EXPECT_EQ(copy_warning()->text, "Could not copy image to clipboard.");

  // A local picture opens as a file URL.
  const auto picture = write_file(dir, "pic.png", encode(solid(4, 4)));
  chat_media::attach_image_context_menu(&label, picture, dialogs, opener);
  QMenu* fresh = nullptr;
  for (QMenu* m : label.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
    if (!m->objectName().isEmpty()) fresh = m;
  ASSERT_NE(fresh, nullptr);
  fresh->actions()[0]->trigger();
  // A count of one also confirms that the program was never passed to the opener, which has been
  // in use since the start of the test.
  ASSERT_EQ(opener->opened.size(), 1u);
  EXPECT_EQ(opener->opened[0], QUrl::fromLocalFile(QString::fromStdString(picture)).toString().toStdString());
}

// "Open image" judges an address exactly as attachment links are judged, and says so when it
// refuses rather than doing nothing.
TEST_F(ImageServer, OpenImageRefusalsWarn) {
  QTemporaryDir dir;
  const auto program = write_file(dir, "setup.exe", "MZ");
  struct Row {
    const char* name;
    std::string address;
  };
  const std::vector<Row> rows = {
      {"a program", program},
      {"a network share", "\\\\files.example\\share\\pic.png"},
      {"a relative path", "pic.png"},
      {"another scheme", "javascript:alert(1)"},
      {"a missing file", (std::filesystem::path(dir.path().toStdString()) / "gone.png").string()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Checks the premise of the row: the shared link rule rejects the address, so the menu is
    // expected to reject it as well. If that rule changes, the test stops here with the row's
    // name.
    ASSERT_FALSE(chat_ui::is_safe_link(row.address));
    // New recorders for each row, so the single warning expected below cannot be one left from the
    // previous address.
    auto dialogs = std::make_shared<ScriptedDialogs>();
    auto opener = std::make_shared<RecordingUrlOpener>();
    QLabel label("preview");
    chat_media::attach_image_context_menu(&label, row.address, dialogs, opener);
    QMenu* menu = label.findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(menu, nullptr);
    menu->actions()[0]->trigger();
    EXPECT_TRUE(opener->opened.empty());
    // Checked without waiting: the refusal has to be reported before trigger() returns, unlike the
    // failed copy, which is waited for.
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, "warning");
    EXPECT_EQ(dialogs->shown[0].title, "Open link");
  }
}
