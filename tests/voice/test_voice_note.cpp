// Voice notes: recorded from the (fake) microphone into Ogg Opus, decoded back and played.
#include <cmath>
#include <memory>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "voice/voice_note_files.h"
#include "voice/voice_note_player.h"
#include "voice/voice_note_recorder.h"
#include "voice/fake_audio_device.h"
#include "voice/opus_fixtures.h"

namespace {

// Drives the voice-note recorder, decoder and player against a scripted fake audio device, so no
// real sound hardware is needed. In the recording tests a known tone goes in at the microphone and
// the file that comes out is checked for length, loudness, permissions and clean-up. The decoding
// tests feed in hand-built Ogg Opus and WAV bytes, damaged ones included, and expect samples or a
// precise reason. The player test compares what reached the fake speaker with the note, sample by
// sample. Results arrive as Qt signals, so the tests must run the event loop while they wait, with
// WAIT_MS as the upper bound.
constexpr int WAIT_MS = 20000;
constexpr double PI = 3.14159265358979323846;

// A file that cannot be opened reads as empty, which then fails the caller's check for the "OggS"
// signature.
QByteArray read_all(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The phase comes from the absolute sample index, so the tone runs on without a jump from block to
// block, and period changes only how fast blocks arrive, not what they contain. The device is
// shared so that a test can still read its counters after handing it to a recorder.
std::shared_ptr<FakeAudioDevice> tone_device(std::chrono::microseconds period) {
  FakeAudioDevice::Script script;
  script.period = period;
  script.capture_sample = [](std::size_t block, std::size_t i) {
    const double t = double(block * voice_note::BLOCK_SIZE + i) / voice_note::SAMPLE_RATE;
    return float(0.4 * std::sin(2 * PI * 440.0 * t));
  };
  // One flagged block in the middle: kept as silence, so the length is still right.
  script.capture_flagged = [](std::size_t block) { return block == 20; };
  return std::make_shared<FakeAudioDevice>(script);
}

struct RoundTrip {
  const char* name;
  std::chrono::microseconds period;  // the fake microphone's pace per 20 ms block
  // Measured against elapsed_ms(), which is recorded time, not the test's wall clock.
  std::int64_t stop_after_ms;        // the customer's second press; 0: never (the limit stops it)
  // Both ends are inclusive; equal values demand an exact length.
  std::int64_t expect_min_ms, expect_max_ms;
};

class VoiceNoteRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(VoiceNoteRoundTrip, EncodedNoteDecodesToTheRecordedLength) {
  const RoundTrip& row = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto device = tone_device(row.period);
  VoiceNoteRecorder recorder(FakeAudioDevice::factory_for(device));
  QSignalSpy done(&recorder, &VoiceNoteRecorder::finished);
  QSignalSpy failed(&recorder, &VoiceNoteRecorder::failed);
  ASSERT_TRUE(recorder.start(dir.path()));
  EXPECT_TRUE(recorder.recording());
  // The elapsed time is polled, so the stop lands somewhat after the target. The row for 1500 ms
  // therefore accepts up to 1700, ten blocks of 20 ms more.
  if (row.stop_after_ms > 0) {
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return recorder.elapsed_ms() >= row.stop_after_ms; }, WAIT_MS));
    // The tone peaks at 0.4 and its RMS is about 0.283, so a meter showing the plain RMS would not
    // get past 0.3.
    EXPECT_GT(recorder.level(), 0.3f);
    recorder.stop();
  }
  // QSignalSpy::wait sees only signals that arrive after it is called, so the count is checked
  // first; otherwise a finish already reported would run into the timeout. value(0) gives an empty
  // default when nothing failed, so building the message cannot index past the end.
  ASSERT_TRUE(done.count() == 1 || done.wait(WAIT_MS))
      << failed.value(0).value(0).toString().toStdString();
  EXPECT_FALSE(recorder.recording());
  EXPECT_EQ(device->capture().stopped, 1);
  EXPECT_EQ(device->capture().closed, 1);

  // The signal carries the file's path first and its length in milliseconds second.
  const QString path = done.at(0).at(0).toString();
  const qint64 duration = done.at(0).at(1).toLongLong();
  EXPECT_GE(duration, row.expect_min_ms);
  EXPECT_LE(duration, row.expect_max_ms);
  EXPECT_TRUE(path.endsWith(".ogg"));
  const QByteArray bytes = read_all(path);
  ASSERT_TRUE(bytes.startsWith("OggS"));
  // Small enough for the upload limit at any length the recorder allows.
  EXPECT_LT(bytes.size(), duration * voice_note::BITRATE / 8 / 1000 * 2 + 4096);

  std::string error;
  const auto pcm = voice_note::decode_ogg_opus(bytes, &error);
  ASSERT_TRUE(pcm) << error;
  // The tolerance is one 20 ms block.
  EXPECT_NEAR(double(pcm->duration_ms()), double(duration), 20.0);
  // The tone survived the codec: its loudness is close to the original's (RMS 0.4 / sqrt 2).
  // Measured over the middle half, clear of the codec's start-up.
  double sum = 0;
  const std::size_t from = pcm->samples.size() / 4, to = pcm->samples.size() * 3 / 4;
  for (std::size_t i = from; i < to; ++i) sum += double(pcm->samples[i]) * pcm->samples[i];
  // Guards the division below: with no samples, or just one, both bounds are 0.
  ASSERT_GT(to, from);
  // Accepts about 0.20 to 0.36. The flagged block covers 400 to 420 ms, inside the middle half of
  // a 1500 ms note (375 to 1125 ms), but 20 silent ms in 750 lower the RMS only from 0.283 to
  // about 0.279.
  EXPECT_NEAR(std::sqrt(sum / double(to - from)), 0.4 / std::sqrt(2.0), 0.08);
}

INSTANTIATE_TEST_SUITE_P(
    Recorder, VoiceNoteRoundTrip,
    ::testing::Values(
        RoundTrip{"StoppedBySecondPress", std::chrono::microseconds(20000), 1500, 1500, 1700},
        // A quick press-press still gives a whole, playable note.
        RoundTrip{"ShortNote", std::chrono::microseconds(20000), 60, 60, 300},
        // A fast fake microphone delivers two minutes in about a second: the limit is exact.
        RoundTrip{"StopsItselfAtTwoMinutes", std::chrono::microseconds(150), 0, 120000, 120000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VoiceNoteRecorder, NoMicrophoneRecordsNothing) {
  QTemporaryDir dir;
  FakeAudioDevice::Script script;
  script.fail_open_capture = "no microphone (input device) found";
  auto device = std::make_shared<FakeAudioDevice>(script);
  VoiceNoteRecorder recorder(FakeAudioDevice::factory_for(device));
  QSignalSpy failed(&recorder, &VoiceNoteRecorder::failed);
  QSignalSpy done(&recorder, &VoiceNoteRecorder::finished);
  EXPECT_FALSE(recorder.start(dir.path()));
  // No events are processed between start() and this line, so the failure has to be reported from
  // within start() itself.
  ASSERT_EQ(failed.count(), 1);
  EXPECT_TRUE(failed.at(0).at(0).toString().startsWith("No microphone is available"));
  EXPECT_FALSE(recorder.recording());
  // Stopping a recorder that never started must not report a finished note.
  recorder.stop();
  EXPECT_EQ(done.count(), 0);
  EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "no file is left behind";
}

TEST(VoiceNoteRecorder, CancelAndDestructionLeaveNoFile) {
  QTemporaryDir dir;
  auto device = tone_device(std::chrono::microseconds(2000));
  {
    VoiceNoteRecorder recorder(FakeAudioDevice::factory_for(device));
    QSignalSpy done(&recorder, &VoiceNoteRecorder::finished);
    ASSERT_TRUE(recorder.start(dir.path()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.elapsed_ms() > 100; }, WAIT_MS));
    recorder.cancel();
    EXPECT_EQ(done.count(), 0);
    // Checked with no event loop in between: the file must be gone by the time cancel() returns.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    // A cancelled recorder can be started again. This second recording is left running so that the
    // destructor has to clean up.
    ASSERT_TRUE(recorder.start(dir.path()));
  }  // destroyed while recording
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
  // One close for each start: the first by cancel(), the second by the destructor.
  EXPECT_EQ(device->capture().closed, 2);
}

#if !defined(_WIN32)
// The recorder's own folder under a temporary folder of the test's: where a note goes without one.
class PrivateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    old_tmpdir_ = qgetenv("TMPDIR");
    // Qt takes its temporary path from TMPDIR on Unix, which steers the recorder's default folder
    // into this test's own. The variable belongs to the whole process, hence the saved copy.
    qputenv("TMPDIR", QFile::encodeName(tmp_.path()));
    folder_ = QDir(tmp_.path()).filePath(QStringLiteral("velto-support-%1").arg(::getuid()));
  }
  void TearDown() override { qputenv("TMPDIR", old_tmpdir_); }

  // lstat looks at a link itself instead of following it. A missing path gives 0, which matches
  // none of the modes the tests expect. The mask keeps the setuid, setgid and sticky bits, so a
  // stray one fails the comparison too.
  static unsigned mode_of(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  // Records a little over 200 ms into the default folder, by calling start() without a path. It
  // returns an empty string if any step fails. The recorder is destroyed on return, yet the
  // callers go on to inspect the file, so a finished note must outlive its recorder.
  QString record_note() {
    auto device = tone_device(std::chrono::microseconds(500));
    VoiceNoteRecorder recorder(FakeAudioDevice::factory_for(device));
    QSignalSpy done(&recorder, &VoiceNoteRecorder::finished);
    if (!recorder.start()) return {};
    if (!QTest::qWaitFor([&] { return recorder.elapsed_ms() > 200; }, WAIT_MS)) return {};
    recorder.stop();
    if (done.count() == 0 && !done.wait(WAIT_MS)) return {};
    return done.at(0).at(0).toString();
  }

  QTemporaryDir tmp_;
  QByteArray old_tmpdir_;
  QString folder_;
};

TEST_F(PrivateFolder, NotesAreTheUsersAloneUnderNamesNobodyCanGuess) {
  const QString first = record_note(), second = record_note();
  ASSERT_FALSE(first.isEmpty());
  ASSERT_FALSE(second.isEmpty());
  EXPECT_EQ(QFileInfo(first).absolutePath(), folder_);
  EXPECT_EQ(mode_of(folder_), 0700u);
  EXPECT_EQ(mode_of(first), 0600u);
  EXPECT_EQ(mode_of(second), 0600u);
  // Two notes in the same second still differ, by more than a counter.
  const QString a = QFileInfo(first).completeBaseName(), b = QFileInfo(second).completeBaseName();
  EXPECT_NE(a.right(12), b.right(12));
  EXPECT_TRUE(a.startsWith("voice-note-"));
}

TEST_F(PrivateFolder, AFolderLeftOpenIsClosedAgain) {
  ASSERT_TRUE(QDir().mkpath(folder_));
  // The mode mkpath leaves depends on the umask, so it is set explicitly.
  ASSERT_EQ(::chmod(QFile::encodeName(folder_).constData(), 0755), 0);
  EXPECT_FALSE(record_note().isEmpty());
  // A folder with loose permissions is tightened and used, unlike a link, which is refused.
  EXPECT_EQ(mode_of(folder_), 0700u);
}

TEST_F(PrivateFolder, ALinkInTheFoldersPlaceIsRefused) {
  // Someone else's link, made before the program first ran: nothing is written through it.
  QTemporaryDir elsewhere;
  // The link leads to a real, writable folder, so following it would succeed and the failure below
  // can only come from noticing the link.
  ASSERT_TRUE(QFile::link(elsewhere.path(), folder_));
  auto device = tone_device(std::chrono::microseconds(500));
  VoiceNoteRecorder recorder(FakeAudioDevice::factory_for(device));
  QSignalSpy failed(&recorder, &VoiceNoteRecorder::failed);
  EXPECT_FALSE(recorder.start());
  ASSERT_EQ(failed.count(), 1);
  EXPECT_EQ(failed.at(0).at(0).toString(), "Could not create a file for the voice note.");
  EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
  // create_file refuses as well, and says so with an empty path.
  EXPECT_TRUE(voice_note_files::create_file("velto_paste_", ".png").isEmpty());
}

TEST_F(PrivateFolder, OnlyTheProgramsOwnFilesAreEverDeleted) {
  // This also creates the folder, which must exist for the ".." path further down to resolve.
  const QString own = voice_note_files::create_file("velto_paste_", ".png");
  ASSERT_FALSE(own.isEmpty());
  EXPECT_TRUE(voice_note_files::is_private_file(own));
  // A file the customer picked, beside the folder or reached through "..", stays.
  const QString picked = QDir(tmp_.path()).filePath("invoice.pdf");
  ASSERT_TRUE(QFile(picked).open(QIODevice::WriteOnly));
  voice_note_files::remove_file(picked);
  // As text this path begins with the private folder, but it resolves to the file beside it, so
  // comparing prefixes alone would delete the customer's file.
  voice_note_files::remove_file(folder_ + "/../invoice.pdf");
  EXPECT_TRUE(QFile::exists(picked));
  voice_note_files::remove_file(own);
  EXPECT_FALSE(QFile::exists(own));
}
#endif  // !_WIN32

TEST(VoiceNotePlayer, PlaysTheWholeNoteThenFinishes) {
  auto pcm = std::make_shared<voice_note::Pcm>();
  pcm->samples.resize(48000 / 2);  // half a second
  // A ramp from 0 to 0.495 that repeats every 100 samples. A block holds 960, so neighbouring
  // blocks start at different points (0, then 0.3), and a skipped or swapped neighbour shows up in
  // the comparison.
  for (std::size_t i = 0; i < pcm->samples.size(); ++i) pcm->samples[i] = float(i % 100) / 200.0f;
  FakeAudioDevice::Script script;
  script.period = std::chrono::microseconds(2000);
  auto device = std::make_shared<FakeAudioDevice>(script);
  VoiceNotePlayer player(FakeAudioDevice::factory_for(device));
  QSignalSpy finished(&player, &VoiceNotePlayer::finished);
  QSignalSpy progress(&player, &VoiceNotePlayer::progress);
  ASSERT_TRUE(player.play(pcm));
  EXPECT_TRUE(player.playing());
  ASSERT_TRUE(finished.wait(WAIT_MS));
  EXPECT_FALSE(player.playing());
  EXPECT_DOUBLE_EQ(player.position(), 1.0);
  EXPECT_GE(progress.count(), 1);
  const auto played = device->played();
  // 24000 / 960 is exactly 25; more blocks are allowed because the device may ask for some after
  // the note ends.
  ASSERT_GE(played.size(), 25u);  // 24 000 samples in 960-sample blocks
  std::vector<float> joined;
  for (const auto& block : played) joined.insert(joined.end(), block.begin(), block.end());
  // Must come before std::equal, which reads as many samples from joined as the note holds without
  // checking its end.
  ASSERT_GE(joined.size(), pcm->samples.size());
  EXPECT_TRUE(std::equal(pcm->samples.begin(), pcm->samples.end(), joined.begin()));
  // After the note, silence (never the device's leftovers).
  EXPECT_TRUE(std::all_of(joined.begin() + std::ptrdiff_t(pcm->samples.size()), joined.end(),
                          [](float s) { return s == 0.0f; }));
  EXPECT_EQ(device->playback().closed, 1);
}

TEST(VoiceNotePlayer, NoSpeakerFailsWithAMessage) {
  FakeAudioDevice::Script script;
  script.fail_open_playback = "no speaker (output device) found";
  auto device = std::make_shared<FakeAudioDevice>(script);
  VoiceNotePlayer player(FakeAudioDevice::factory_for(device));
  QSignalSpy failed(&player, &VoiceNotePlayer::failed);
  auto pcm = std::make_shared<voice_note::Pcm>();
  // A real block of sound, so an empty note cannot be the reason for the refusal.
  pcm->samples.assign(960, 0.1f);
  EXPECT_FALSE(player.play(pcm));
  ASSERT_EQ(failed.count(), 1);
  EXPECT_TRUE(failed.at(0).at(0).toString().startsWith("No speaker is available"));
  EXPECT_FALSE(player.playing());
}

struct DecodeCase {
  const char* name;
  QByteArray bytes;
  // Compared in full, so rewording a decoder message means changing its row here.
  const char* error;
};

class DecodeRefusals : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeRefusals, BadBytesGiveAReasonNotACrash) {
  std::string error;
  EXPECT_FALSE(voice_note::decode_audio(GetParam().bytes, &error));
  EXPECT_EQ(error, GetParam().error);
}

// Builds the 44-byte header of a mono, 16 kHz WAV file without any samples; data_len is only what
// the header claims. The numbers go in lowest byte first, so 1000 becomes E8 03 00 00. The
// explicit 16 keeps the zero bytes in the literal, which would otherwise end the string. The RIFF
// size stays 0, and WavMonoSamples expects such a file to decode.
QByteArray wav_header(std::uint16_t format, std::uint16_t bits, std::uint32_t data_len) {
  QByteArray b("RIFF\0\0\0\0WAVEfmt ", 16);
  auto put32 = [&b](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.append(char(v >> (8 * i)));
  };
  auto put16 = [&b](std::uint16_t v) {
    b.append(char(v));
    b.append(char(v >> 8));
  };
  put32(16);
  put16(format);
  put16(1);
  put32(16000);
  put32(32000);
  put16(2);
  put16(bits);
  b.append("data");
  put32(data_len);
  return b;
}

// The byte arrays state their lengths because they contain zeros. WavCutShort promises 1000 bytes
// and supplies none, while WavFloat promises 0, so its refusal has to come from the format and not
// from missing data.
INSTANTIATE_TEST_SUITE_P(
    Decode, DecodeRefusals,
    ::testing::Values(
        DecodeCase{"Empty", QByteArray(), "not an Ogg Opus voice note"},
        DecodeCase{"Mp3Bytes", QByteArray("ID3\x03\0\0\0\0\0\0", 10), "not an Ogg Opus voice note"},
        DecodeCase{"TruncatedOgg", QByteArray("OggS\0\x02", 6), "not an Ogg Opus voice note"},
        DecodeCase{"WavCutShort", wav_header(1, 16, 1000), "the WAV file is cut short"},
        DecodeCase{"WavFloat", wav_header(3, 32, 0), "only 16-bit PCM WAV files can be played"}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers from up to, but not including, to. An empty range gives 0.0 instead of a division by
// zero.
double rms(const std::vector<float>& samples, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
  return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// A tone in the first link and silence in the second: each link must decode as itself, so any
// sound in the second is the first's samples (or memory past them) read with the wrong layout.
struct ChainCase {
  const char* name;
  opus_fixtures::Link loud, quiet;
};

class ChainedNote : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ChainedNote, EachLinkDecodesWithItsOwnChannelCount) {
  const ChainCase& row = GetParam();
  const QByteArray bytes = opus_fixtures::make_ogg_opus({row.loud, row.quiet});
  std::string error;
  const auto pcm = voice_note::decode_ogg_opus(bytes, &error);
  ASSERT_TRUE(pcm) << error;
  // Opus decodes at 48 kHz. Counting one sample per tick whatever the link's channels means the
  // decoder must mix each link down to mono.
  const std::size_t per_ms = 48;
  EXPECT_NEAR(double(pcm->duration_ms()), double(row.loud.duration_ms + row.quiet.duration_ms),
              20.0);
  // For a 600 ms first link this is sample 28800.
  const std::size_t split = std::size_t(row.loud.duration_ms) * per_ms;
  ASSERT_GT(pcm->samples.size(), split);
  // The middle half of the loud link, samples 7200 to 21600, clear of the start-up and the join.
  EXPECT_GT(rms(pcm->samples, split / 4, split * 3 / 4), 0.1);
  // Starts 20 ms (960 samples) after the join, so that the tone's tail in the codec is not taken
  // for a wrong layout.
  EXPECT_LT(rms(pcm->samples, split + 20 * per_ms, pcm->samples.size()), 0.01);
}

// 120 ms is the longest an Opus packet can last: 5760 samples per channel at 48 kHz.
INSTANTIATE_TEST_SUITE_P(
    Decode, ChainedNote,
    ::testing::Values(
        // A 120 ms mono frame fills the whole read buffer right after eight channels.
        ChainCase{"EightChannelsThenMono", {8, 600, 0.4f, 20}, {1, 600, 0.0f, 120}},
        ChainCase{"MonoThenEightChannels", {1, 600, 0.4f, 120}, {8, 600, 0.0f, 20}},
        ChainCase{"SixChannelsThenStereo", {6, 600, 0.4f, 60}, {2, 600, 0.0f, 120}}),
    [](const auto& info) { return std::string(info.param.name); });

// A chained file cut short anywhere either decodes what arrived or gives a reason.
TEST(VoiceNoteDecode, CutOffChainedFileNeverReadsPastWhatArrived) {
  const QByteArray whole = opus_fixtures::make_ogg_opus({{8, 400, 0.4f, 20}, {1, 400, 0.4f, 120}});
  for (const double fraction : {0.01, 0.3, 0.5, 0.75, 0.99}) {
    SCOPED_TRACE(fraction);
    std::string error;
    const auto pcm = voice_note::decode_ogg_opus(
        whole.left(static_cast<qsizetype>(double(whole.size()) * fraction)), &error);
    if (pcm) {
      // The whole file lasts 400 + 400 ms, so a cut one must come out strictly shorter, even with
      // 99% of its bytes.
      EXPECT_LT(pcm->duration_ms(), 800);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(VoiceNoteDecode, WavMonoSamples) {
  // The claimed length of 4 matches the two 16-bit samples appended next.
  QByteArray wav = wav_header(1, 16, 4);
  wav.append(QByteArray("\x00\x40\x00\xC0", 4));  // 16384, -16384
  const auto pcm = voice_note::decode_audio(wav);
  ASSERT_TRUE(pcm);
  // The file's own rate is kept; WAV samples are not resampled to 48 kHz.
  EXPECT_EQ(pcm->sample_rate, 16000);
  ASSERT_EQ(pcm->samples.size(), 2u);
  // Full scale is 32768, so 16384 becomes exactly 0.5.
  EXPECT_FLOAT_EQ(pcm->samples[0], 0.5f);
  EXPECT_FLOAT_EQ(pcm->samples[1], -0.5f);
}

}  // namespace
