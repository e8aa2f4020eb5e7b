// Received voice notes: the ▶ control in a bubble downloads the note from a real local server,
// decodes it and plays it through the (fake) speaker with progress.
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "ui/chat/chat_ui.h"
#include "ui/media/voice_note_widget.h"
#include "voice/voice_note_player.h"
#include "voice/voice_note_recorder.h"
#include "crm/http.h"
#include "voice/fake_audio_device.h"

namespace {

// Upper bound for each wait. qWaitFor returns as soon as its condition holds, so only a failing
// run takes this long.
constexpr int WAIT_MS = 20000;

struct PlayableCase {
  const char* url;
  const char* type;
  bool playable;
};

class Playable : public ::testing::TestWithParam<PlayableCase> {};

TEST_P(Playable, ByNameOrKind) {
  EXPECT_EQ(voice_note_widget::is_playable(GetParam().url, GetParam().type), GetParam().playable)
      << GetParam().url;
}

// The extension is read from the path alone, ignoring case, query and fragment:
// "Note.OPUS?sig=1#t" passes, while "download?name=note.ogg" does not. The type "audio" helps only
// a name without an extension, so "voice" passes but "memo.mp3" stays refused, and an empty
// address is refused whatever its type.
INSTANTIATE_TEST_SUITE_P(
    VoiceNote, Playable,
    ::testing::Values(PlayableCase{"https://h/files/x/note.ogg", "", true},
                      PlayableCase{"https://h/files/x/Note.OPUS?sig=1#t", "", true},
                      PlayableCase{"C:\\Users\\d\\reply.wav", "", true},
                      PlayableCase{"https://h/files/x/voice", "audio", true},
                      PlayableCase{"https://h/files/x/memo.mp3", "audio", false},
                      PlayableCase{"https://h/files/x/memo.mp3", "", false},
                      PlayableCase{"https://h/download?name=note.ogg", "", false},
                      PlayableCase{"", "audio", false}));

// A real note, recorded through the fake microphone, served by a real server.
class VoiceNoteServer : public ::testing::Test {
 protected:
  void SetUp() override {
    http::global_init();
    ASSERT_TRUE(dir.isValid());
    FakeAudioDevice::Script mic;
    mic.period = std::chrono::microseconds(500);
    // A square wave of 96 samples, 48 at 0.25 and then 48 at -0.25, so the note holds sound and
    // not silence.
    mic.capture_sample = [](std::size_t, std::size_t i) { return i % 96 < 48 ? 0.25f : -0.25f; };
    VoiceNoteRecorder recorder(
        FakeAudioDevice::factory_for(std::make_shared<FakeAudioDevice>(mic)));
    // Connected before stop(), because the count is checked right after it with no event loop in
    // between.
    QSignalSpy done(&recorder, &VoiceNoteRecorder::finished);
    ASSERT_TRUE(recorder.start(dir.path()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.elapsed_ms() >= 1200; }, WAIT_MS));
    recorder.stop();
    ASSERT_EQ(done.count(), 1);
    QFile f(done.at(0).at(0).toString());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    note = f.readAll().toStdString();
    // Runs on a server thread and reads note without a lock. That holds because note is filled
    // before the thread starts and is not changed afterwards.
    server.Get("/files/a1/note.ogg", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(note, "audio/ogg");
    });
    // Downloads successfully but cannot be decoded, which separates this failure from a path with
    // no handler, which gets a 404.
    server.Get("/files/a2/broken.ogg", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("not a voice note", "audio/ogg");
    });
    // Idle kept-alive connections occupy server workers, and the join in TearDown waits for those
    // to finish.
    server.set_keep_alive_timeout(1);
    // The system picks a free port, and binding before the thread starts makes it known to url().
    port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    // The wait below matters for TearDown too: stop() has no effect on a server that is not yet
    // running, and join() would then hang.
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
  }
  void TearDown() override {
    server.stop();
    // TearDown also runs when an assertion in SetUp failed, possibly before the thread was
    // started.
    if (thread.joinable()) thread.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }

  // Returns the first player found in the whole list, or null if the bubble got none. With several
  // bubbles it would not be the newest.
  VoiceNoteWidget* bubble_with(const std::string& attachment) {
    chat_ui::BubbleArgs args;
    args.body = "Here is my answer";
    args.sender_label = "Expert";
    args.attachment_url = attachment;
    args.message_type = "audio";
    args.audio_factory = FakeAudioDevice::factory_for(speaker);
    chat_ui::append_chat_bubble(&list, args);
    return list.content()->findChild<VoiceNoteWidget*>();
  }

  QTemporaryDir dir;
  std::string note;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  // Shared by every bubble of a test, so its opened and closed counts add up across plays.
  std::shared_ptr<FakeAudioDevice> speaker = std::make_shared<FakeAudioDevice>([] {
    FakeAudioDevice::Script s;
    s.period = std::chrono::microseconds(2000);
    return s;
  }());
  // Declared last and so destroyed first, while the speaker its widgets use still exists.
  chat_ui::ChatList list;
};

TEST_F(VoiceNoteServer, PlayButtonDownloadsDecodesAndPlaysWithProgress) {
  VoiceNoteWidget* widget = bubble_with(url("/files/a1/note.ogg"));
  ASSERT_NE(widget, nullptr);
  // The attachment can still be opened as a file.
  EXPECT_NE(list.content()->findChild<QPushButton*>(QStringLiteral("chat_attachment_button")),
            nullptr);
  EXPECT_EQ(widget->play_button()->text(), "▶");
  widget->play_button()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return widget->playing(); }, WAIT_MS));
  EXPECT_EQ(widget->play_button()->text(), "■");
  ASSERT_TRUE(QTest::qWaitFor([&] { return widget->progress_bar()->value() > 0; }, WAIT_MS));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !widget->playing(); }, WAIT_MS));
  EXPECT_EQ(widget->progress_bar()->value(), widget->progress_bar()->maximum());
  EXPECT_EQ(widget->play_button()->text(), "▶");
  const auto decoded = voice_note::decode_ogg_opus(QByteArray::fromStdString(note));
  ASSERT_TRUE(decoded);
  // Rounded to the nearest second: 1200 ms gives 1700 / 1000 = 1, shown as "0:01". The fixed "0:"
  // suits notes under a minute.
  const std::int64_t s = (decoded->duration_ms() + 500) / 1000;
  EXPECT_EQ(widget->status_label()->text(), QString("0:%1").arg(s, 2, 10, QLatin1Char('0')));
  // Every decoded sample reached the speaker, then silence.
  std::vector<float> played;
  for (const auto& block : speaker->played())
    played.insert(played.end(), block.begin(), block.end());
  // Must come before std::equal, which reads as many samples from played as decoded holds.
  ASSERT_GE(played.size(), decoded->samples.size());
  EXPECT_TRUE(std::equal(decoded->samples.begin(), decoded->samples.end(), played.begin()));
  EXPECT_EQ(speaker->playback().closed, 1);

  // A second press plays again from the start without downloading; a press while playing stops.
  widget->play_button()->click();
  // Checked without a wait: playback has to be running by the time click() returns.
  ASSERT_TRUE(widget->playing());
  widget->play_button()->click();
  EXPECT_FALSE(widget->playing());
  EXPECT_EQ(speaker->playback().closed, 2);
}

TEST_F(VoiceNoteServer, BrokenOrMissingNoteSaysWhy) {
  struct Row {
    const char* path;
    const char* status;
  };
  for (const Row& row :
       {Row{"/files/a2/broken.ogg", "Can't play: not an Ogg Opus voice note"},
        Row{"/files/a3/missing.ogg", "Can't play: the voice note could not be downloaded"}}) {
    SCOPED_TRACE(row.path);
    // Otherwise bubble_with could return the previous row's widget, whose status already starts
    // with "Can't".
    list.clear_rows();
    VoiceNoteWidget* widget = bubble_with(url(row.path));
    ASSERT_NE(widget, nullptr);
    widget->play_button()->click();
    // Waits for the shared prefix only, so a wrong reason fails the comparison below instead of
    // timing out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->status_label()->text().startsWith("Can't"); },
                                WAIT_MS));
    EXPECT_EQ(widget->status_label()->text(), row.status);
    EXPECT_FALSE(widget->playing());
  }
  // Neither failure may reach the speaker, not even to open it.
  EXPECT_EQ(speaker->playback().opened, 0);
}

}  // namespace
