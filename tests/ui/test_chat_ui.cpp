// Chat bubbles, system pills, attachments, links and scroll pinning on a real (offscreen) chat
// list.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "ui/chat/chat_ui.h"
#include "ui/chat/markdown_view.h"
#include "support/scripted_dialogs.h"

using chat_ui::BubbleArgs;
using chat_ui::ChatList;

namespace {

// Encodes a one-colour picture in memory. The tests tell pictures apart by their size, so the
// colour is never checked and callers vary only the width and height.
QByteArray png_bytes(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(qRgb(30, 120, 200));
  QByteArray bytes;
  // The buffer writes straight into `bytes`, so the array holds the whole PNG as soon as save
  // returns.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return bytes;
}

// Puts a file into the test's temporary directory and returns its full path as the std::string
// that attachment_url takes. A failed open is recorded as a non-fatal failure and the path still
// comes back. The directory is deleted with `dir`, so `dir` has to outlive every use of the path.
std::string write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes,
                       QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner) {
  const QString path = dir.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();
  // Permissions are set explicitly so that the umask of the machine does not decide them. The
  // default has no execute bit, which the link test relies on: there a file with that bit counts
  // as a program.
  file.setPermissions(perms);
  return path.toStdString();
}

// The baseline message that tests then adjust. The fixed time gives the "9:03 am" expected in
// several tests, and auto_scroll is off so that a plain append asks for no scrolling and a test
// can place the view itself.
BubbleArgs text(const std::string& body) {
  BubbleArgs a;
  a.body = body;
  a.created_at = "2024-03-05 09:03:00";
  a.auto_scroll = false;
  return a;
}

// Gives null for a null pointer and for a widget that is no ChatRow; bubble_of and body_of hand
// that null on instead of dereferencing it.
chat_ui::ChatRow* row_of(QWidget* row) { return dynamic_cast<chat_ui::ChatRow*>(row); }

// The bubble or the pill of a row.
QFrame* bubble_of(QWidget* row) { return row_of(row) ? row_of(row)->bubble() : nullptr; }

// Null has two meanings here: the widget is no chat row, or the row has no text, as with a bubble
// that holds only an attachment and its time.
chat_ui::BubbleText* body_of(QWidget* row) { return row_of(row) ? row_of(row)->body() : nullptr; }

class ChatListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<QWidget>();
    host->resize(420, 500);
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    list = new ChatList(host.get());
    layout->addWidget(list);
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    // The test servers run on 127.0.0.1; their pictures load by themselves unless a test says so.
    config::Settings settings = saved_settings;
    settings.PREVIEW_HOSTS = {"127.0.0.1"};
    config::set_settings(settings);
  }
  void TearDown() override { config::set_settings(saved_settings); }
  const config::Settings saved_settings = config::settings();

  // Lets queued shows, flushes and layout requests run.
  static void settle() {
    // Several rounds, because handling one event can post the next, such as a layout request that
    // leads to a resize. This does not wait for timers that are not yet due or for work on other
    // threads; tests that depend on those use qWaitFor.
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  }

  // A wrong count is a non-fatal failure and the first row is still returned, or null for an empty
  // list, so callers check the pointer with their own ASSERT.
  QWidget* only_row() {
    const auto rows = list->rows();
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? nullptr : rows.front();
  }

  // Content that fits the view has value 0 and maximum 0, which would pass for the bottom.
  // Requiring a positive maximum makes this true only when there is something to scroll.
  bool at_bottom() const {
    const QScrollBar* bar = list->verticalScrollBar();
    return bar->maximum() > 0 && bar->value() == bar->maximum();
  }

  std::unique_ptr<QWidget> host;
  ChatList* list = nullptr;
};

TEST_F(ChatListTest, OutgoingBubbleIsRightAlignedWithoutSenderLabel) {
  // The blanks and the newline around the words have to be trimmed, while the space between them
  // stays.
  BubbleArgs a = text("   Hello there  \n ");
  a.outgoing = true;
  // Set on purpose although the message is outgoing: such a bubble shows no sender, so sender_text
  // is expected empty below.
  a.sender_label = "Oria";
  chat_ui::append_chat_bubble(list, a);
  settle();
  QWidget* row = only_row();
  ASSERT_NE(row, nullptr);
  QFrame* bubble = bubble_of(row);
  ASSERT_NE(bubble, nullptr);
  EXPECT_EQ(bubble->objectName(), "chat_bubble_out");
  EXPECT_EQ(row_of(row)->sender_text(), "");
  ASSERT_NE(body_of(row), nullptr);
  EXPECT_EQ(body_of(row)->objectName(), "chat_text");
  EXPECT_EQ(body_of(row)->text(), "Hello there");
  EXPECT_EQ(row_of(row)->time_text(), "9:03 am");
  // 6 px row margin + 4 px on the bubble's right; at least 48 px on its left.
  EXPECT_EQ(row->width() - bubble->geometry().right() - 1, 10);
  // 54 is the 6 px row margin plus the 48 px kept free on the side facing away from the sender.
  EXPECT_GE(bubble->x(), 54);
  EXPECT_LT(bubble->width(), 200) << "a short text keeps a small bubble";
}

TEST_F(ChatListTest, IncomingBubbleWithLabelIsLeftAligned) {
  BubbleArgs a = text("Hi, how can I help?");
  a.sender_label = "Oria";
  chat_ui::append_chat_bubble(list, a);
  settle();
  QWidget* row = only_row();
  ASSERT_NE(row, nullptr);
  QFrame* bubble = bubble_of(row);
  EXPECT_EQ(bubble->objectName(), "chat_bubble_in");
  EXPECT_EQ(row_of(row)->sender_text(), "Oria");
  EXPECT_EQ(row_of(row)->time_text(), "9:03 am");
  QWidget* body = body_of(row);
  ASSERT_TRUE(body);
  // Stacked: label (10 px bold, 2 px below, inside 6 px padding), text, time line below.
  const int sender_h = QFontMetrics(chat_ui::chat_font(10, true)).height();
  const int time_h = QFontMetrics(chat_ui::chat_font(10)).height();
  EXPECT_EQ(body->y(), 6 + sender_h + 2);
  // Counted from the bottom edge of the text: a 2 px gap, the time line, then the 6 px padding of
  // the bubble.
  EXPECT_EQ(bubble->height() - body->geometry().bottom() - 1, 2 + time_h + 6);
  EXPECT_EQ(body->x(), 10);
  // The mirror image of the outgoing case: 6 px row margin plus 4 px, now on the left, with the 54
  // px minimum on the right.
  EXPECT_EQ(bubble->x(), 10);
  EXPECT_GE(row->width() - bubble->geometry().right() - 1, 54);
}

TEST_F(ChatListTest, SystemPillWinsOverOutgoingLabelAndAttachment) {
  BubbleArgs a = text("  You are now connected with an expert ");
  // The system flag is combined with everything that would shape an ordinary bubble. It has to win
  // over all of it: centred pill, no sender, no attachment button.
  a.system = true;
  a.outgoing = true;
  a.sender_label = "Expert";
  a.attachment_url = "https://example.com/report.pdf";
  chat_ui::append_chat_bubble(list, a);

  BubbleArgs empty_text = text("   ");
  empty_text.system = true;
  empty_text.attachment_url = "https://example.com/photo.png";
  chat_ui::append_chat_bubble(list, empty_text);
  settle();

  const auto rows = list->rows();
  ASSERT_EQ(rows.size(), 2u);
  QFrame* pill = bubble_of(rows[0]);
  EXPECT_EQ(pill->objectName(), "chat_system_pill");
  EXPECT_EQ(body_of(rows[0])->objectName(), "chat_system_text");
  EXPECT_EQ(body_of(rows[0])->text(), "You are now connected with an expert");
  EXPECT_EQ(row_of(rows[0])->time_text(), "9:03 am");
  EXPECT_EQ(row_of(rows[0])->sender_text(), "");
  EXPECT_TRUE(pill->findChildren<QPushButton*>().isEmpty());
  // Halving the width and taking the rectangle's centre both round to whole pixels, so a small
  // difference is allowed.
  EXPECT_NEAR(pill->geometry().center().x(), rows[0]->width() / 2, 2);

  // Empty text with an attachment: the pill holds only the time.
  QFrame* only_time = bubble_of(rows[1]);
  EXPECT_EQ(only_time->objectName(), "chat_system_pill");
  EXPECT_EQ(body_of(rows[1]), nullptr);
  EXPECT_EQ(row_of(rows[1])->time_text(), "9:03 am");
  EXPECT_TRUE(only_time->findChildren<QPushButton*>().isEmpty());
}

TEST_F(ChatListTest, BlankBodyWithoutAttachmentAddsNothingAndDoesNotScroll) {
  // Thirty rows overflow the view, which gives the scroll bar a range in which the value 5 set
  // below can hold.
  for (int i = 0; i < 30; ++i) chat_ui::append_chat_bubble(list, text("line " + std::to_string(i)));
  chat_ui::pin_chat_bottom_spacer(list);
  list->verticalScrollBar()->setValue(5);
  const std::size_t before = list->rows().size();
  for (const char* blank : {"", "   ", " \n\t "}) {
    BubbleArgs a = text(blank);
    // Scrolling is requested for these messages so that the final check means something: a message
    // that adds no row must not move the view from 5 either.
    a.auto_scroll = true;
    chat_ui::append_chat_bubble(list, a);
    BubbleArgs empty_url = text(blank);
    // An empty URL string has to count the same as no attachment at all; otherwise a bubble with a
    // useless button would appear.
    empty_url.attachment_url = "";
    empty_url.auto_scroll = true;
    chat_ui::append_chat_bubble(list, empty_url);
  }
  settle();
  EXPECT_EQ(list->rows().size(), before);
  EXPECT_EQ(list->verticalScrollBar()->value(), 5);
}

TEST_F(ChatListTest, AttachmentButtonsCallTheCallbackWithTheUrl) {
  std::vector<std::string> opened;
  BubbleArgs a = text("");
  a.attachment_url = "https://example.com/files/report.pdf";
  a.on_open_attachment = [&](const std::string& url) { opened.push_back(url); };
  chat_ui::append_chat_bubble(list, a);

  // This message has a button but no callback. Clicking it must do nothing, so `opened` still has
  // one entry at the end.
  BubbleArgs inert = text("Here is the file");
  inert.attachment_url = "https://example.com/files/notes.docx";
  chat_ui::append_chat_bubble(list, inert);
  settle();

  const auto rows = list->rows();
  ASSERT_EQ(rows.size(), 2u);
  QFrame* bubble = bubble_of(rows[0]);
  EXPECT_EQ(body_of(rows[0]), nullptr) << "no text, only the attachment and time";
  auto buttons = bubble->findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(buttons[0]->text(), QString::fromUtf8("📎 Open attachment"));
  EXPECT_EQ(buttons[0]->size(), QSize(130, 28));
  QTest::mouseClick(buttons[0], Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "https://example.com/files/report.pdf");

  auto inert_buttons = bubble_of(rows[1])->findChildren<QPushButton*>();
  ASSERT_EQ(inert_buttons.size(), 1);
  QTest::mouseClick(inert_buttons[0], Qt::LeftButton);
  EXPECT_EQ(opened.size(), 1u);
}

// A picture server that holds every answer until the test lets it go.
class HeldImageServer {
 public:
  // The port is bound before the thread starts, so port_ is written once while no other thread
  // runs and url() is valid as soon as the constructor returns.
  HeldImageServer() {
    server_.Get("/photo.png", [this](const httplib::Request&, httplib::Response& res) {
      // Runs on a server thread. It counts the request, wakes wait_for_request, then sleeps on the
      // same condition variable, which gives up the mutex meanwhile so that the test can call
      // release. The predicate makes it ignore wake-ups that came from another request.
      std::unique_lock lock(mutex_);
      ++requests_;
      cv_.notify_all();
      cv_.wait(lock, [this] { return released_; });
      res.set_content(png.toStdString(), "image/png");
    });
    // One request per connection, so that stopping does not wait out an idle keep-alive.
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // The order matters. A handler still being held has to be let go first, or the join would wait
  // for it forever; stop then ends listen_after_bind, and only after that can the thread be
  // joined. A std::thread destroyed while joinable would terminate the program.
  ~HeldImageServer() {
    release();
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/photo.png"; }
  // Opens the gate for good: released_ is never set back, so later requests are answered at once,
  // and the second call made by the destructor changes nothing.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  // Returns false if no request arrives within ten seconds. It looks at the count and not at the
  // notification, so a request that came before this call is seen too.
  bool wait_for_request() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [this] { return requests_ > 0; });
  }

  // Twice the expected preview size in both directions, so the 240 x 120 result shows that the
  // picture was scaled down with its proportions kept.
  QByteArray png = png_bytes(480, 240);

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
  int requests_ = 0;
};

// Serves /pic/{w}x{h}.png as a picture of that size.
class PictureServer {
 public:
  PictureServer() {
    server_.Get(R"(/pic/(\d+)x(\d+)\.png)", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(png_bytes(std::stoi(req.matches[1]), std::stoi(req.matches[2])).toStdString(), "image/png");
    });
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~PictureServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(int w, int h) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/pic/" + std::to_string(w) + "x" + std::to_string(h) + ".png";
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(ChatListTest, ImagePreviewLoadsOffTheUiThreadAndReplacesThePlaceholder) {
  HeldImageServer server;
  chat_ui::ImageRefs refs;
  BubbleArgs a = text("screenshot");
  a.attachment_url = server.url();
  a.image_refs = &refs;
  chat_ui::append_chat_bubble(list, a);

  // The bubble is on screen while the download is still held by the server.
  ASSERT_TRUE(server.wait_for_request());
  QWidget* row = only_row();
  ASSERT_NE(row, nullptr);
  EXPECT_NE(row->findChild<QLabel*>("chat_image_placeholder"), nullptr);
  // Nothing is recorded in refs until a picture has actually loaded; the scaled preview appears
  // there after the release.
  EXPECT_EQ(refs.size(), 0u);

  server.release();
  // The finished picture reaches the row through the event loop, which qWaitFor keeps running
  // while it polls.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return row->findChild<QLabel*>("chat_image") != nullptr; }, 10000));
  QLabel* preview = row->findChild<QLabel*>("chat_image");
  EXPECT_EQ(row->findChild<QLabel*>("chat_image_placeholder"), nullptr);
  EXPECT_EQ(preview->pixmap().size(), QSize(240, 120));
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs.images()[0].size(), QSize(240, 120));
  EXPECT_EQ(preview->contextMenuPolicy(), Qt::CustomContextMenu);
  // The preview stands where the placeholder stood: above the time line.
  const int time_h = QFontMetrics(chat_ui::chat_font(10)).height();
  // The label can exist before the layout has made room for it. The preview alone is 120 px high,
  // so a bubble taller than that has been laid out with it, and only then are the distances below
  // meaningful.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bubble_of(row)->height() > 120; }, 5000));
  EXPECT_EQ(bubble_of(row)->height() - preview->geometry().bottom() - 1, 2 + time_h + 6);
  EXPECT_TRUE(row->findChildren<QPushButton*>().isEmpty());
}

TEST_F(ChatListTest, ClearedListDropsAPreviewStillLoading) {
  HeldImageServer server;
  chat_ui::ImageRefs refs;
  BubbleArgs a = text("");
  a.attachment_url = server.url();
  a.image_refs = &refs;
  chat_ui::append_chat_bubble(list, a);
  ASSERT_TRUE(server.wait_for_request());
  chat_ui::reset_chat_scroll(list);
  list->clear_rows();
  server.release();
  // A later image, after the dropped one in the same queue, proves the first one has finished.
  PictureServer pictures;
  BubbleArgs later = text("");
  later.attachment_url = pictures.url(50, 40);
  later.image_refs = &refs;
  chat_ui::append_chat_bubble(list, later);
  ASSERT_TRUE(QTest::qWaitFor([&] { return refs.size() == 1; }, 10000));
  settle();
  EXPECT_EQ(refs.images()[0].size(), QSize(50, 40));
  EXPECT_EQ(list->rows().size(), 1u);
}

// Pictures load by themselves only from the CRM server's origin or a host PREVIEW_HOSTS names;
// any other shows a button naming its host, and loads when it is pressed.
TEST_F(ChatListTest, PicturesFromOtherHostsWaitForAClick) {
  HeldImageServer server;
  server.release();
  const std::string origin = server.url().substr(0, server.url().find("/photo.png"));
  struct Row {
    const char* name;
    std::string crm_base_url;
    std::vector<std::string> preview_hosts;
    bool by_itself;
  };
  const std::vector<Row> rows = {
      {"the CRM server", origin + "/", {}, true},
      {"a named host", "https://support.velto.example", {"127.0.0.1"}, true},
      {"the same host on another port", "http://127.0.0.1:1", {"127.0.0.1:1"}, false},
      {"another host", "https://support.velto.example", {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    config::Settings settings = saved_settings;
    settings.CRM_BASE_URL = row.crm_base_url;
    settings.PREVIEW_HOSTS = row.preview_hosts;
    config::set_settings(settings);
    chat_ui::reset_chat_scroll(list);
    list->clear_rows();
    BubbleArgs a = text(row.name);  // a row of its own, not one kept from the last round
    a.attachment_url = server.url();
    chat_ui::append_chat_bubble(list, a);
    QWidget* bubble = only_row();
    ASSERT_NE(bubble, nullptr);
    auto* button = bubble->findChild<QPushButton*>("chat_image_load_button");
    if (row.by_itself) {
      EXPECT_EQ(button, nullptr);
    } else {
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->text(), "🖼 Load picture from 127.0.0.1…");
      EXPECT_EQ(bubble->findChild<QLabel*>("chat_image_placeholder"), nullptr);
      button->click();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return bubble->findChild<QLabel*>("chat_image") != nullptr; }, 10000));
    EXPECT_EQ(bubble->findChild<QLabel*>("chat_image")->pixmap().size(), QSize(240, 120));
  }
}

TEST_F(ChatListTest, UnloadableImageShowsOpenImageAndFilesShowOpenAttachment) {
  QTemporaryDir dir;
  std::vector<std::string> opened;
  // Adds a message without text, so the attachment is all the bubble holds besides the time. The
  // type is optional because the kind of attachment can come from the URL's ending or from the
  // message type.
  const auto add = [&](const std::string& url, std::optional<std::string> type = std::nullopt) {
    BubbleArgs a = text("");
    a.attachment_url = url;
    a.message_type = type;
    a.on_open_attachment = [&](const std::string& u) { opened.push_back(u); };
    chat_ui::append_chat_bubble(list, a);
  };
  add(dir.filePath("missing.png").toStdString());
  // This file exists and has a picture's ending but cannot be decoded, unlike the missing one
  // before it. Both failures have to end in the same button.
  add(write_file(dir, "broken.jpg", QByteArray("not a picture")));
  // The name has no ending, so only the message type "image" marks it as a picture.
  add(dir.filePath("scan").toStdString(), "image");
  add("https://example.com/invoice.pdf");
  const auto rows = list->rows();
  ASSERT_EQ(rows.size(), 4u);
  // Gives an empty string unless the row has exactly one button, so a row still showing its
  // placeholder never matches and the wait below goes on.
  const auto button_text = [](QWidget* row) {
    auto buttons = row->findChildren<QPushButton*>();
    return buttons.size() == 1 ? buttons[0]->text() : QString();
  };
  const QString open_image = QString::fromUtf8("📎 Open image");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return button_text(rows[0]) == open_image && button_text(rows[1]) == open_image &&
               button_text(rows[2]) == open_image;
      },
      10000));
  EXPECT_EQ(button_text(rows[3]), QString::fromUtf8("📎 Open attachment"));
  for (QWidget* row : rows) EXPECT_EQ(row->findChild<QLabel*>("chat_image_placeholder"), nullptr);
  QTest::mouseClick(rows[0]->findChild<QPushButton*>(), Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], dir.filePath("missing.png").toStdString());
}

TEST_F(ChatListTest, LongTextWrapsAt260AndShortTextDoesNot) {
  chat_ui::append_chat_bubble(list, text("Short one"));
  std::string long_text;
  for (int i = 0; i < 40; ++i) long_text += "word" + std::to_string(i) + " ";
  chat_ui::append_chat_bubble(list, text(long_text));
  chat_ui::append_chat_bubble(list, text("first line\nsecond line"));
  settle();
  const auto rows = list->rows();
  ASSERT_EQ(rows.size(), 3u);
  QWidget* short_label = body_of(rows[0]);
  QWidget* long_label = body_of(rows[1]);
  QWidget* two_lines = body_of(rows[2]);
  EXPECT_LT(short_label->width(), 260);
  EXPECT_EQ(long_label->width(), 260);
  EXPECT_GT(long_label->height(), 3 * short_label->height());
  // A second line must add height, but the bound is one and a half lines and not two, which leaves
  // room for differences between fonts. With a 16 px line the text has to be taller than 24 px.
  EXPECT_GT(two_lines->height(), short_label->height() * 3 / 2);
  // The 260 px of wrapped text plus 10 px of padding on either side.
  EXPECT_EQ(bubble_of(rows[1])->width(), 280);
}

// Formatted replies are measured like plain ones: as wide as their widest line, or the wrap width
// once a line breaks there; links make the text a link target.
TEST_F(ChatListTest, FormattedRepliesTakeTheirOwnWidthUpToTheWrap) {
  // `wraps` picks the expected width: 260 when a line breaks at the limit, otherwise the natural
  // width of the document. Line breaks written in the source do not count as wrapping.
  const struct {
    const char* markdown;
    bool wraps;
    bool links;
  } cases[] = {
      {"**Done**", false, false},
      {"**Note**\nfirst line\nsecond line", false, false},
      {"See [the guide](https://velto.example/vat).", false, true},
      {"A *long* answer that runs on about VAT returns, their deadlines, the penalties for late "
       "filing and the documents to keep for five years.",
       true, false},
      {"| code | rate |\n|---|---|\n| SR | 5 % |", false, false},
  };
  for (const auto& c : cases) {
    BubbleArgs a = text(c.markdown);
    a.markdown = true;
    chat_ui::append_chat_bubble(list, a);
  }
  settle();
  const auto rows = list->rows();
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(cases[i].markdown);
    chat_ui::BubbleText* body = body_of(rows[i]);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->has_links(), cases[i].links);
    // The same document unbounded: its natural width.
    std::unique_ptr<QTextDocument> doc(
        markdown_view::make_document(QString::fromUtf8(cases[i].markdown), 13, "#53BDEB", "#111B21"));
    // Font and margin have to match those of the body before measuring. The default margin of a
    // QTextDocument is 4 px on each side, which alone would make the natural width 8 px too large.
    doc->setDefaultFont(body->font());
    doc->setDocumentMargin(0);
    // The ideal width is fractional and is rounded up: 87.2 becomes 88, and the tolerance below
    // then accepts a body of 87 to 89 px.
    const int natural = static_cast<int>(std::ceil(doc->idealWidth()));
    if (cases[i].wraps) {
      EXPECT_GT(natural, 260);
      EXPECT_EQ(body->width(), 260);
      EXPECT_GT(body->height(), 2 * QFontMetrics(body->font()).height());
    } else {
      EXPECT_LT(body->width(), 260);
      EXPECT_NEAR(body->width(), natural, 1);
    }
  }
  // The line breaks of the writer are kept, not merged into one line.
  EXPECT_GE(body_of(rows[1])->height(), 3 * QFontMetrics(body_of(rows[1])->font()).height());
}

// The column keeps the rows' sizes; a row that grows, near the end or far up a long conversation,
// moves every row below it, and one taken out by a reload and drawn again finds its place.
TEST_F(ChatListTest, ARowThatGrowsMovesTheRowsBelowIt) {
  constexpr int N = 120;
  for (int i = 0; i < N; ++i) chat_ui::append_chat_bubble(list, text("Message " + std::to_string(i)));
  chat_ui::scroll_chat_to_bottom(list);
  settle();
  auto rows = list->rows();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(N));
  // Checks that there is neither gap nor overlap and names the first row out of place. Since
  // bottom() is y + height - 1, a row at y 0 with height 40 has bottom 39, and the next one must
  // start at 40.
  const auto stacked = [&] {
    const auto now = list->rows();
    for (std::size_t i = 1; i < now.size(); ++i)
      if (now[i]->y() != now[i - 1]->geometry().bottom() + 1) return testing::AssertionFailure() << "row " << i;
    return testing::AssertionSuccess();
  };
  // With 120 rows these are index 118, next to the end, and index 3, far above the view, which is
  // at the bottom.
  for (const int grown : {N - 2, 3}) {
    SCOPED_TRACE(grown);
    const int last_y = rows.back()->y();
    const int before = rows[grown]->height();
    row_of(rows[grown])->set_body_text("line one\nline two\nline three\nline four");
    settle();
    // The new height depends on the font, so the growth is measured, and the last row has to move
    // by exactly that amount.
    const int delta = rows[grown]->height() - before;
    EXPECT_GT(delta, 0);
    EXPECT_EQ(rows.back()->y(), last_y + delta);
    EXPECT_TRUE(stacked());
  }
  // A full reload that draws the same messages again, the first one changed.
  chat_ui::reset_chat_scroll(list);
  list->clear_rows();
  // Only the first message differs, and it is taller than the old one, so positions kept from
  // before the reload would leave every later row in the wrong place.
  chat_ui::append_chat_bubble(list, text("A new first message\nover two lines"));
  for (int i = 1; i < N; ++i) chat_ui::append_chat_bubble(list, text("Message " + std::to_string(i)));
  chat_ui::scroll_chat_to_bottom(list);
  settle();
  rows = list->rows();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(N));
  EXPECT_EQ(rows[0]->y(), 0);
  EXPECT_TRUE(stacked());
}

TEST_F(ChatListTest, MessageTextIsSelectableAndCopyable) {
  chat_ui::append_chat_bubble(list, text("Invoice VAT-2024-17 is ready"));
  settle();
  chat_ui::BubbleText* label = body_of(only_row());
  ASSERT_NE(label, nullptr);
  // Select with the mouse: press at the start and drag to the end.
  const QPoint start(0, label->height() / 2);
  const QPoint end(label->width() - 1, label->height() / 2);
  QTest::mousePress(label, Qt::LeftButton, Qt::NoModifier, start);
  // Built by hand so that the event says the left button is held: the first button argument is the
  // one that caused the event, none for a move, and the second is the set of buttons down during
  // it.
  QMouseEvent move(QEvent::MouseMove, QPointF(end), label->mapToGlobal(QPointF(end)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(label, &move);
  QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, end);
  EXPECT_EQ(label->selected_text(), "Invoice VAT-2024-17 is ready");
  // Emptied first, so the text found afterwards can only have come from the key press.
  QApplication::clipboard()->clear();
  QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "Invoice VAT-2024-17 is ready");
  // A double click takes one word.
  QTest::mouseDClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(2, label->height() / 2));
  EXPECT_EQ(label->selected_text(), "Invoice");
}

TEST_F(ChatListTest, LongWordsBreakInsideTheWordAtTheBubbleWidth) {
  // One word without any place to break; at word boundaries alone it would run far past the wrap
  // width.
  const std::string token(300, 'A');
  const std::string path = "C:\\Users\\accounts\\" + std::string(120, 'f') + ".pdf";
  chat_ui::append_chat_bubble(list, text("token " + token));
  chat_ui::append_chat_bubble(list, text(path));
  BubbleArgs pill = text("connected with " + std::string(200, 'x'));
  pill.system = true;
  chat_ui::append_chat_bubble(list, pill);
  settle();
  const auto rows = list->rows();
  ASSERT_EQ(rows.size(), 3u);
  const int line = QFontMetrics(chat_ui::chat_font(13)).height();
  // Messages wrap at 260 px but a system pill at 300 px. min_lines is a cautious lower bound, not
  // the exact number of lines.
  const struct {
    QWidget* row;
    int wrap;
    int min_lines;
  } cases[] = {{rows[0], 260, 5}, {rows[1], 260, 3}, {rows[2], 300, 3}};
  for (const auto& c : cases) {
    chat_ui::BubbleText* body = body_of(c.row);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->width(), c.wrap);
    // Allows a quarter less than the line count times the line height. With 16 px lines the first
    // case needs 5 * 16 * 3 / 4 = 60 px.
    EXPECT_GE(body->height(), c.min_lines * line * 3 / 4) << body->text().toStdString();
    // Nothing runs past the bubble: the text and the bubble both fit in the row.
    EXPECT_LE(body->mapTo(c.row, QPoint(body->width(), 0)).x(), bubble_of(c.row)->geometry().right());
    EXPECT_LE(bubble_of(c.row)->geometry().right(), c.row->width());
  }
  EXPECT_EQ(body_of(rows[0])->text().toStdString(), "token " + token) << "the text itself is unchanged";
}

TEST_F(ChatListTest, ChatListBackgroundIsThePatternColour) {
  settle();
  // The list is empty here, so a point in the middle just above the lower edge shows nothing but
  // background.
  const QImage shot = list->viewport()->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(QColor(shot.pixel(shot.width() / 2, shot.height() - 5)), QColor(0x11, 0x1B, 0x21));
}

TEST_F(ChatListTest, AFullRedrawReusesUnchangedRowsAndDropsTheRest) {
  for (const char* t : {"one", "two", "three"}) chat_ui::append_chat_bubble(list, text(t));
  settle();
  const auto before = list->rows();
  ASSERT_EQ(before.size(), 3u);
  // Set on a row that the redraw will reuse, to show that taking a row back does not bring along
  // state added after it was drawn.
  row_of(before[1])->set_status_line(QStringLiteral("Not delivered"), Qt::red);
  // A QPointer turns null when its widget is destroyed. The raw pointer in `before` would dangle,
  // so from here on before[2] must not be dereferenced.
  QPointer<QWidget> gone(before[2]);

  chat_ui::reset_chat_scroll(list);
  list->clear_rows();
  EXPECT_TRUE(list->rows().empty());
  for (const char* t : {"one", "two", "two and a half"}) chat_ui::append_chat_bubble(list, text(t));
  chat_ui::pin_chat_bottom_spacer(list);
  settle();
  const auto after = list->rows();
  ASSERT_EQ(after.size(), 3u);
  // Comparing pointers shows that the very same widgets came back, not new ones with equal text.
  // The changed third message is the one that gets a different row.
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(body_of(after[2])->text(), "two and a half");
  EXPECT_TRUE(gone.isNull()) << "a row no redraw took back is destroyed";
  EXPECT_EQ(row_of(after[1])->status_line(), nullptr) << "a mark from before the redraw is gone";
  for (std::size_t i = 1; i < after.size(); ++i) EXPECT_GE(after[i]->y(), after[i - 1]->geometry().bottom());
}

TEST_F(ChatListTest, ImagesOfClearedBubblesAreReleased) {
  PictureServer pictures;
  chat_ui::ImageRefs refs;
  const auto add_image = [&](const QString& name) {
    BubbleArgs a = text("");
    a.attachment_url = pictures.url(name == "a.png" ? 60 : 61, 40);
    a.image_refs = &refs;
    chat_ui::append_chat_bubble(list, a);
  };
  add_image("a.png");
  add_image("b.png");
  ASSERT_TRUE(QTest::qWaitFor([&] { return refs.size() == 2; }, 10000));
  // A full redraw that draws only the first picture again: the second one's image goes.
  chat_ui::reset_chat_scroll(list);
  list->clear_rows();
  add_image("a.png");
  chat_ui::pin_chat_bottom_spacer(list);
  settle();
  EXPECT_EQ(refs.size(), 1u);
  chat_ui::reset_chat_scroll(list);
  list->clear_rows();
  chat_ui::pin_chat_bottom_spacer(list);
  settle();
  EXPECT_EQ(refs.size(), 0u);
}

TEST_F(ChatListTest, WebLinksInTextOpenThroughTheOpener) {
  auto opener = std::make_shared<RecordingUrlOpener>();
  auto dialogs = std::make_shared<ScriptedDialogs>();
  BubbleArgs a = text("See https://velto.example/help?a=1&b=<2>. Or javascript:alert(1)");
  // The opener and the dialogs are shared with the message, and the test keeps its own reference
  // to read what was recorded.
  a.url_opener = opener;
  a.dialogs = dialogs;
  chat_ui::append_chat_bubble(list, a);
  chat_ui::append_chat_bubble(list, text("javascript:alert(1) and file:///etc/passwd"));
  settle();
  const auto rows = list->rows();
  chat_ui::BubbleText* with_link = body_of(rows[0]);
  EXPECT_TRUE(with_link->has_links());
  EXPECT_EQ(with_link->text(), "See https://velto.example/help?a=1&b=<2>. Or javascript:alert(1)")
      << "message text is escaped, not markup";
  // Clicking the link: press and release on it.
  QPoint on_link(-1, -1);
  // Where the link is drawn depends on the font, so the text is probed every 3 px from the top
  // left. A hit makes on_link.x() non-negative, which ends both loops.
  for (int y = 1; y < with_link->height() && on_link.x() < 0; y += 3)
    for (int x = 1; x < with_link->width() && on_link.x() < 0; x += 3)
      if (!with_link->link_at(QPointF(x, y)).isEmpty()) on_link = QPoint(x, y);
  ASSERT_GE(on_link.x(), 0) << "no link drawn";
  EXPECT_EQ(with_link->link_at(QPointF(on_link)), "https://velto.example/help?a=1&b=");
  QTest::mouseClick(with_link, Qt::LeftButton, Qt::NoModifier, on_link);
  ASSERT_EQ(opener->opened.size(), 1u);
  EXPECT_EQ(opener->opened[0], "https://velto.example/help?a=1&b=");
  // The text before the link is plain text: a click there opens nothing.
  ASSERT_TRUE(with_link->link_at(QPointF(2, 3)).isEmpty());
  QTest::mouseClick(with_link, Qt::LeftButton, Qt::NoModifier, QPoint(2, 3));
  EXPECT_EQ(opener->opened.size(), 1u);

  // Neither scheme becomes a link inside message text. That is stricter than open_chat_link, which
  // does accept a file URL for a harmless local file.
  chat_ui::BubbleText* no_links = body_of(rows[1]);
  EXPECT_FALSE(no_links->has_links());
  EXPECT_EQ(no_links->text(), "javascript:alert(1) and file:///etc/passwd");
}

TEST(ChatLinks, OnlyWebPagesAndHarmlessLocalFilesOpen) {
  QTemporaryDir dir;
  const std::string pdf = write_file(dir, "statement.pdf", "pdf");
  const std::string exe = write_file(dir, "setup.exe", "MZ");
  const std::string script = write_file(dir, "fix.sh", "#!/bin/sh");
  const std::string bat = write_file(dir, "run.BAT", "echo");
  const std::string tool =
      write_file(dir, "tool", "#!/bin/sh", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QFile::link(QString::fromStdString(exe), dir.filePath("harmless.pdf"));
  const std::string disguised = dir.filePath("harmless.pdf").toStdString();
  const std::string file_url =
      QUrl::fromLocalFile(QString::fromStdString(pdf)).toString().toStdString();
  // Not programs, but not harmless either: a page runs its scripts, a disk image mounts.
  const std::string page = write_file(dir, "invoice.html", "<script></script>");
  const std::string disk = write_file(dir, "update.iso", "CD001");
  const std::string notes = write_file(dir, "notes.txt", "hello");
  const std::string picture = write_file(dir, "shot.png", png_bytes(4, 4));

  struct Case {
    std::string url;
    bool opens;
    std::string opened_as;
  };
  std::vector<Case> cases = {
      {"https://velto.example/ticket/42", true, "https://velto.example/ticket/42"},
      {"http://127.0.0.1:8765/uploads/a.pdf", true, "http://127.0.0.1:8765/uploads/a.pdf"},
      {pdf, true, file_url},
      {file_url, true, file_url},
      {"file://localhost" + std::string(pdf.front() == '/' ? "" : "/") + pdf, true, file_url},
      {exe, false, ""},
      {script, false, ""},
      {bat, false, ""},
      {dir.path().toStdString(), false, ""},
      {"javascript:alert(1)", false, ""},
      {"file:///no/such/file.pdf", false, ""},
      {"file://fileserver/share/statement.pdf", false, ""},
      {"//fileserver/share/statement.pdf", false, ""},
      {"/\\fileserver\\share\\statement.pdf", false, ""},
      {"\\/fileserver/share/statement.pdf", false, ""},
      {"file:////fileserver/share/statement.pdf", false, ""},
      {page, false, ""},
      {disk, false, ""},
      {notes, true, QUrl::fromLocalFile(QString::fromStdString(notes)).toString().toStdString()},
      {picture, true, QUrl::fromLocalFile(QString::fromStdString(picture)).toString().toStdString()},
      {"statement.pdf", false, ""},
      {"ftp://velto.example/a.pdf", false, ""},
      {"http://", false, ""},
      {"", false, ""},
  };
#ifndef _WIN32
  // An executable bit, and a harmless name that links to a program.
  cases.push_back({tool, false, ""});
  cases.push_back({disguised, false, ""});
#endif
  for (const Case& c : cases) {
    RecordingUrlOpener opener;
    ScriptedDialogs dialogs;
    EXPECT_EQ(chat_ui::is_safe_link(c.url), c.opens) << c.url;
    EXPECT_EQ(chat_ui::open_chat_link(nullptr, c.url, &opener, &dialogs), c.opens) << c.url;
    if (c.opens) {
      ASSERT_EQ(opener.opened.size(), 1u) << c.url;
      EXPECT_EQ(opener.opened[0], c.opened_as);
      EXPECT_TRUE(dialogs.shown.empty());
    } else {
      EXPECT_TRUE(opener.opened.empty()) << c.url;
      ASSERT_EQ(dialogs.of_kind("warning").size(), 1u) << c.url;
    }
  }
}

// A link whose text is not its address, or whose address reads otherwise than it is, opens only
// after the customer has seen the real host and the address with its hidden characters written out.
TEST(ChatLinks, MisleadingLinksAskFirst) {
  struct Case {
    const char* name;
    std::string url;
    std::string shown;
    std::vector<std::string> question;  // parts of the question; empty: opens without one
  };
  const std::vector<Case> cases = {
      {"text that is the address", "https://velto.example/vat", "https://velto.example/vat", {}},
      {"no text given", "https://velto.example/vat", "", {}},
      {"another address as text", "http://other.example/phish", "https://bank.example.com/login",
       {"This link opens a page on other.example.", "It shows: https://bank.example.com/login\n",
        "It opens: http://other.example/phish\n"}},
      {"a right-to-left override", "https://files.example/invoice\u202Egpj.exe",
       "https://files.example/invoice\u202Egpj.exe", {"It opens: https://files.example/invoice<U+202E>gpj.exe\n"}},
      {"a zero-width space", "https://bank\u200B.example/", "", {"<U+200B>"}},
      {"a user name before the host", "https://bank.example.com@evil.example/", "",
       {"a page on evil.example."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool answer : {false, true}) {
      RecordingUrlOpener opener;
      ScriptedDialogs dialogs;
      dialogs.yes_no_answers.push_back(answer);
      const bool opened = chat_ui::open_chat_link(nullptr, c.url, &opener, &dialogs, c.shown);
      const bool asks = !c.question.empty();
      EXPECT_EQ(opened, !asks || answer);
      EXPECT_EQ(opener.opened, opened ? std::vector<std::string>{c.url} : std::vector<std::string>{});
      ASSERT_EQ(dialogs.of_kind("yes_no").size(), asks ? 1u : 0u);
      for (const std::string& part : c.question)
        EXPECT_NE(dialogs.shown[0].text.find(part), std::string::npos) << dialogs.shown[0].text;
    }
  }
}

// The text a click passes on is the link's own, even when emphasis splits it.
TEST(ChatLinks, LinkTextsComeFromTheDocument) {
  QTextDocument* doc = markdown_view::make_document(
      QStringLiteral("[https://bank.example.com/login](http://other.example/phish) [**Your** bank](http://other.example/b) and [https://velto.example/a](https://velto.example/a)"),
      13, "#53BDEB", "#111B21");
  const auto links = chat_ui::link_texts(*doc);
  EXPECT_EQ(chat_ui::shown_text_for(links, QStringLiteral("http://other.example/phish")),
            "https://bank.example.com/login");
  EXPECT_EQ(chat_ui::shown_text_for(links, QStringLiteral("http://other.example/b")), "Your bank");
  EXPECT_EQ(chat_ui::shown_text_for(links, QStringLiteral("https://velto.example/a")), "https://velto.example/a");
  delete doc;
}

// The time is printed on the clock of the value and not converted to UTC or the zone of the
// machine: 12:30 at one hour ahead of UTC stays 12:30. The hour after midnight is written as 12,
// so 00:05 becomes "12:05 am".
TEST(ChatTimeQt, DateTimeValueKeepsItsOwnClock) {
  EXPECT_EQ(chat_ui::format_chat_time(QDateTime(QDate(2024, 3, 5), QTime(0, 5), Qt::UTC)),
            "12:05 am");
  EXPECT_EQ(chat_ui::format_chat_time(
                QDateTime(QDate(2024, 3, 5), QTime(12, 30), Qt::OffsetFromUTC, 3600)),
            "12:30 pm");
}

TEST_F(ChatListTest, PinningAnEmptyListMakesTheSpacerTheOnlyRowAndStaysAtTop) {
  chat_ui::pin_chat_bottom_spacer(list);
  ASSERT_TRUE(list->_chat_bottom_spacer);
  EXPECT_TRUE(list->rows().empty());
  // The spacer is an item of the layout but not a message row, so rows() stays empty while the
  // layout counts one.
  EXPECT_EQ(list->rows_layout()->count(), 1);
  EXPECT_EQ(list->_chat_bottom_spacer->height(), 16);
  EXPECT_EQ(list->verticalScrollBar()->value(), 0);

  // A second pin keeps the same spacer.
  QWidget* spacer = list->_chat_bottom_spacer.data();
  chat_ui::pin_chat_bottom_spacer(list);
  EXPECT_EQ(list->_chat_bottom_spacer.data(), spacer);
}

TEST_F(ChatListTest, SpacerStaysTheLastRowAndIsRemadeAfterAClear) {
  chat_ui::append_chat_bubble(list, text("one"));
  chat_ui::pin_chat_bottom_spacer(list);
  chat_ui::append_chat_bubble(list, text("two"));
  chat_ui::pin_chat_bottom_spacer(list);
  QLayout* rows = list->rows_layout();
  // Two messages and one spacer. The second pin must leave a single spacer at the end, not a stale
  // one between the messages.
  ASSERT_EQ(rows->count(), 3);
  EXPECT_EQ(rows->itemAt(2)->widget(), list->_chat_bottom_spacer.data());

  // The window's clear: reset, then every row goes; the next pin starts over.
  chat_ui::reset_chat_scroll(list);
  EXPECT_FALSE(list->_chat_bottom_spacer);
  list->clear_rows();
  chat_ui::pin_chat_bottom_spacer(list);
  ASSERT_TRUE(list->_chat_bottom_spacer);
  EXPECT_EQ(rows->count(), 1);

  // Rows destroyed behind the list's back, spacer included: the next pin replaces it.
  chat_ui::append_chat_bubble(list, text("three"));
  // No reset this time: the spacer goes together with the rows, and the list's pointer to it has
  // to become empty by itself.
  list->clear_rows();
  EXPECT_FALSE(list->_chat_bottom_spacer);
  chat_ui::pin_chat_bottom_spacer(list);
  ASSERT_TRUE(list->_chat_bottom_spacer);
  EXPECT_EQ(rows->count(), 1);
  // Resetting twice in a row has to be harmless, also when the first call has left nothing to
  // reset.
  chat_ui::reset_chat_scroll(list);
  chat_ui::reset_chat_scroll(list);
}

TEST_F(ChatListTest, TallConversationEndsWithTheNewestFooterAndSpacerAtTheBottom) {
  for (int i = 0; i < 60; ++i) {
    // Every third message is long: 50 letters, a space, 349 letters and " end". Rows of very
    // different heights make an error in the summed height show up at the bottom.
    BubbleArgs a = text(i % 3 == 0 ? std::string(400, 'x').replace(50, 1, " ") + " end"
                                   : "message " + std::to_string(i));
    a.outgoing = i % 2 == 0;
    chat_ui::append_chat_bubble(list, a);
  }
  BubbleArgs last = text("the newest message");
  last.auto_scroll = true;
  chat_ui::append_chat_bubble(list, last);
  EXPECT_TRUE(at_bottom()) << "pinned within the call, before any event runs";
  settle();
  // Later layout passes may still change the height of the content, so the position is checked
  // again once they have run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return at_bottom(); }, 2000));

  const auto rows = list->rows();
  ASSERT_EQ(rows.size(), 61u);
  for (std::size_t i = 1; i < rows.size(); ++i)
    ASSERT_GE(rows[i]->y(), rows[i - 1]->geometry().bottom()) << i;
  EXPECT_EQ(list->rows_layout()->itemAt(list->rows_layout()->count() - 1)->widget(),
            list->_chat_bottom_spacer.data());
  QFrame* bubble = bubble_of(rows.back());
  ASSERT_NE(bubble, nullptr);
  // Measured in viewport coordinates, so the distance is the one the user sees and not a position
  // within the scrolled content.
  const int bubble_bottom = bubble->mapTo(list->viewport(), QPoint(0, bubble->height())).y();
  // The bubble (its footer and 6 px padding), the row's 2 px margin, then the 16 px spacer.
  EXPECT_EQ(list->viewport()->height() - bubble_bottom, 2 + 16);
}

// A long conversation is measured only near the view: the rest carry an estimated size until they
// come near it, and then take their real one without moving what the customer is looking at.
TEST_F(ChatListTest, RowsAwayFromTheViewAreMeasuredAsTheyComeNearIt) {
  chat_ui::bind_chat_autoscroll(list);
  constexpr int N = 300;
  // Texts whose estimate is off: narrow letters that fill fewer lines than their count suggests,
  // wide ones that fill more, Markdown whose markers take no room.
  const auto body = [](int i) -> std::string {
    switch (i % 4) {
      case 0: return std::string(180, 'i') + " " + std::to_string(i);
      case 1: return "WWW WWWW " + std::string(60, 'M') + " " + std::to_string(i);
      case 2: return "**Step " + std::to_string(i) + "**\n\n1. Open `Taxes`\n2. Press *Submit*";
      default: return "short " + std::to_string(i);
    }
  };
  for (int i = 0; i < N; ++i) {
    BubbleArgs a = text(body(i));
    a.markdown = true;
    a.outgoing = i % 4 == 3;
    chat_ui::append_chat_bubble(list, a);
  }
  // One pin, without the later ones that would pull the view back while the test scrolls.
  chat_ui::pin_chat_bottom_spacer(list);
  settle();
  ASSERT_TRUE(at_bottom());
  auto rows = list->rows();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(N));
  QScrollBar* bar = list->verticalScrollBar();
  // True for a row that is only partly visible as well. A row at y 1000 with height 50 and the bar
  // at 1030 has top -30 and still shows its last 20 px.
  const auto in_view = [&](QWidget* row) {
    const int top = row->y() - bar->value();
    return top + row->height() > 0 && top < list->viewport()->height();
  };
  const auto stacked = [&] {
    for (std::size_t i = 1; i < rows.size(); ++i)
      if (rows[i]->y() != rows[i - 1]->geometry().bottom() + 1) return testing::AssertionFailure() << "row " << i;
    return testing::AssertionSuccess();
  };
  // Every row in view has its real size; the first rows are still estimates.
  for (QWidget* row : rows) {
    if (in_view(row)) {
      EXPECT_TRUE(row_of(row)->realized()) << row_of(row)->body_text().toStdString();
    }
  }
  EXPECT_FALSE(row_of(rows[0])->realized());
  EXPECT_FALSE(row_of(rows[N / 2])->realized());
  EXPECT_TRUE(stacked());
  // The newest message sits at the bottom, above the spacer, as without the estimates.
  QFrame* last = bubble_of(rows.back());
  EXPECT_EQ(list->viewport()->height() - last->mapTo(list->viewport(), QPoint(0, last->height())).y(), 2 + 16);
  // Search and export read a row's text without drawing it.
  EXPECT_EQ(row_of(rows[2])->body_text(), "Step 2\nOpen Taxes\nPress Submit");

  // Scrolling up a little at a time: the rows coming near the view take their real size above
  // it, and the row at the top of the view stays where it was.
  for (int step = 0; step < 60 && bar->value() > 0; ++step) {
    QWidget* anchor = nullptr;
    for (QWidget* row : rows)
      if (in_view(row)) {
        anchor = row;
        break;
      }
    ASSERT_NE(anchor, nullptr);
    // Position of the topmost visible row relative to the view; negative when its upper part is
    // cut off.
    const int offset = anchor->y() - bar->value();
    bar->setValue(bar->value() - 120);
    settle();
    // The last step may have been shorter than 120 px because the bar stops at 0, so the exact
    // comparison below would not hold.
    if (bar->value() == 0) break;
    // Scrolling up by 120 px moves the row down by 120 px in the view: an offset of -30 becomes
    // 90. The bar's own value may change by another amount, because rows above that take their
    // real height shift everything below them.
    ASSERT_EQ(anchor->y() - bar->value(), offset + 120) << "step " << step;
    for (QWidget* row : rows) {
      if (in_view(row)) {
        ASSERT_TRUE(row_of(row)->realized()) << "step " << step;
      }
    }
  }
  // At the top: the first row measured and in view, nothing out of place.
  bar->setValue(0);
  settle();
  EXPECT_TRUE(row_of(rows[0])->realized());
  EXPECT_EQ(bar->value(), 0);
  EXPECT_TRUE(stacked());
  // A row measured while shown is measured at once, wherever the view is.
  row_of(rows[0])->set_body_text("one\ntwo\nthree");
  EXPECT_TRUE(row_of(rows[0])->realized());

  // A new message while the view is pinned: it is measured and the view stays at the bottom.
  chat_ui::pin_chat_bottom_spacer(list);
  settle();
  BubbleArgs newest = text(std::string(400, 'W'));
  newest.auto_scroll = true;
  chat_ui::append_chat_bubble(list, newest);
  settle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return at_bottom(); }, 2000));
  // rows() was copied before the append. It has to be read again, or back() would still be the
  // previous newest message.
  rows = list->rows();
  EXPECT_TRUE(row_of(rows.back())->realized());
  EXPECT_TRUE(in_view(rows.back()));
  EXPECT_EQ(body_of(rows.back())->width(), 260);
}

// Rows away from the view wait out of sight; the view brought to them, by scrolling or by the
// keyboard's path to a message, shows them in place and focusable, and the rows shown stand among
// the content's children in the column's order (the order a screen reader reads them in), also
// while a row far up keeps the focus.
TEST_F(ChatListTest, RowsAwayFromTheViewComeBackInPlaceInOrderAndFocusable) {
  host->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
  constexpr int N = 200;
  for (int i = 0; i < N; ++i) chat_ui::append_chat_bubble(list, text("Message " + std::to_string(i)));
  chat_ui::pin_chat_bottom_spacer(list);
  settle();
  auto rows = list->rows();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(N));
  QScrollBar* bar = list->verticalScrollBar();
  const auto shown_in_order = [&]() -> testing::AssertionResult {
    std::vector<QWidget*> by_children, by_column;
    for (QObject* o : list->content()->children())
      if (auto* w = qobject_cast<QWidget*>(o); row_of(w) && w->isVisible()) by_children.push_back(w);
    for (QWidget* row : list->rows())
      if (row->isVisible()) by_column.push_back(row);
    if (by_column.empty()) return testing::AssertionFailure() << "no row shown";
    if (by_children != by_column) return testing::AssertionFailure() << "out of order";
    return testing::AssertionSuccess();
  };
  const auto in_view = [&](QWidget* w) {
    const QRect r(w->mapTo(list->viewport(), QPoint(0, 0)), w->size());
    return w->isVisible() && r.intersects(list->viewport()->rect());
  };
  EXPECT_TRUE(in_view(rows.back()));
  EXPECT_FALSE(rows.front()->isVisible());
  EXPECT_TRUE(shown_in_order());

  for (int v = bar->value(); v > 0; v -= 400) {
    bar->setValue(v);
    settle();
    ASSERT_TRUE(shown_in_order()) << v;
  }
  bar->setValue(0);
  settle();
  EXPECT_TRUE(in_view(rows.front()));
  EXPECT_FALSE(rows.back()->isVisible());
  EXPECT_TRUE(shown_in_order());
  QWidget* first = body_of(rows.front());
  first->setFocus();
  ASSERT_TRUE(first->hasFocus());

  // A new message: the view goes to it, the focused row stays where it is, still focused.
  BubbleArgs newest = text("newest");
  newest.auto_scroll = true;
  chat_ui::append_chat_bubble(list, newest);
  ASSERT_TRUE(QTest::qWaitFor([&] { return at_bottom(); }, 2000));
  rows = list->rows();
  EXPECT_TRUE(in_view(rows.back()));
  EXPECT_TRUE(first->hasFocus());
  EXPECT_EQ(rows.front()->y(), 0);
  EXPECT_TRUE(shown_in_order());

  // A message in the middle, reached the way the keyboard reaches one.
  QWidget* middle = body_of(rows[N / 2]);
  ASSERT_FALSE(middle->isVisible());
  list->ensureWidgetVisible(middle, 0, 8);
  EXPECT_TRUE(in_view(middle));
  middle->setFocus();
  EXPECT_TRUE(middle->hasFocus());
  EXPECT_EQ(rows[N / 2]->y(), rows[N / 2 - 1]->geometry().bottom() + 1);
  EXPECT_TRUE(shown_in_order());
}

TEST_F(ChatListTest, ManualScrollStaysUntilTheContentNextChangesSize) {
  chat_ui::bind_chat_autoscroll(list);
  // Bound twice on purpose: a second call on the same list has to be harmless.
  chat_ui::bind_chat_autoscroll(list);
  for (int i = 0; i < 50; ++i)
    chat_ui::append_chat_bubble(list, text("message " + std::to_string(i)));
  chat_ui::pin_chat_bottom_spacer(list);
  settle();
  ASSERT_TRUE(at_bottom());

  // Moving the bar does not change the size of the content, so the view must stay at 40 and not be
  // pulled back down.
  list->verticalScrollBar()->setValue(40);
  settle();
  EXPECT_EQ(list->verticalScrollBar()->value(), 40);

  // A new bubble changes the content's size: the view follows it to the bottom.
  chat_ui::append_chat_bubble(list, text("a new reply"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return at_bottom(); }, 2000));

  // So does a resized window.
  list->verticalScrollBar()->setValue(10);
  settle();
  EXPECT_EQ(list->verticalScrollBar()->value(), 10);
  host->resize(460, 520);
  ASSERT_TRUE(QTest::qWaitFor([&] { return at_bottom(); }, 2000));
}

TEST_F(ChatListTest, DelayedPinsOfADestroyedListDoNothing) {
  for (int i = 0; i < 30; ++i)
    chat_ui::append_chat_bubble(list, text("message " + std::to_string(i)));
  // Leaves delayed pins pending, which then come due after the list has been deleted.
  chat_ui::scroll_chat_to_bottom(list);
  chat_ui::bind_chat_autoscroll(list);
  delete list;
  list = nullptr;
  // Outlive the 60 ms pin.
  QElapsedTimer timer;
  timer.start();
  // The condition is never met, so this runs the event loop for the full 150 ms, past the time of
  // the delayed pin, and returns false as expected. A pin still using the destroyed list would do
  // so here.
  EXPECT_FALSE(QTest::qWaitFor([] { return false; }, 150));
  EXPECT_GE(timer.elapsed(), 100);
  // Null is a valid argument for all three calls and has to do nothing.
  chat_ui::scroll_chat_to_bottom(nullptr);
  chat_ui::reset_chat_scroll(nullptr);
  chat_ui::bind_chat_autoscroll(nullptr);
}

}  // namespace
