#include "voice/voice_note_recorder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QTimer>

#include <opusenc.h>

#include "voice/voice_note_files.h"

namespace {

constexpr int DRAIN_INTERVAL_MS = 40;
constexpr std::int64_t MAX_SAMPLES = voice_note::MAX_DURATION_MS * voice_note::SAMPLE_RATE / 1000;

// What the capture callback shares with the owner's thread.
struct Capture {
  std::mutex lock;             // guards pending
  std::vector<float> pending;  // captured, not yet encoded
  std::atomic<std::int64_t> captured{0};
  std::atomic<float> peak{0.0f};
};

// Where the encoder's pages go; a failed write is remembered, the note is then not kept.
struct Sink {
  QFile file;
  bool failed = false;
};

int write_page(void* user, const unsigned char* data, opus_int32 len) {
  auto* sink = static_cast<Sink*>(user);
  if (sink->file.write(reinterpret_cast<const char*>(data), len) != len) sink->failed = true;
  return sink->failed ? 1 : 0;
}

int close_file(void* user) {
  auto* sink = static_cast<Sink*>(user);
  if (sink->file.isOpen() && !sink->file.flush()) sink->failed = true;
  sink->file.close();
  return 0;
}

}  // namespace

struct VoiceNoteRecorder::Impl {
  std::shared_ptr<Capture> capture = std::make_shared<Capture>();
  std::unique_ptr<audio_device::AudioStream> stream;
  std::shared_ptr<audio_device::AudioDevice> device;
  std::unique_ptr<Sink> sink;
  QString path;
  OggOpusComments* comments = nullptr;
  OggOpusEnc* encoder = nullptr;
  bool encode_failed = false;
  QTimer timer;
  std::vector<float> chunk;

  ~Impl() {
    if (encoder) ope_encoder_destroy(encoder);
    if (comments) ope_comments_destroy(comments);
  }
};

VoiceNoteRecorder::VoiceNoteRecorder(audio_device::AudioDeviceFactory factory, QObject* parent)
    : QObject(parent), _factory(std::move(factory)) {}

VoiceNoteRecorder::~VoiceNoteRecorder() { cancel(); }

bool VoiceNoteRecorder::recording() const { return _impl != nullptr; }

std::int64_t VoiceNoteRecorder::elapsed_ms() const {
  return _impl ? _impl->capture->captured.load() * 1000 / voice_note::SAMPLE_RATE : 0;
}

float VoiceNoteRecorder::level() const { return _impl ? _impl->capture->peak.load() : 0.0f; }

bool VoiceNoteRecorder::start(const QString& dir) {
  if (_impl) return true;
  auto impl = std::make_unique<Impl>();
  const auto fail = [this, &impl](const QString& message) {
    if (impl->sink) impl->sink->file.remove();
    emit failed(message);
    return false;
  };

  // The file's name is what the support desk sees: the time of the recording, then a random part
  // so that nobody can guess it. Without a folder it goes to the user's private folder, 0600.
  const QString prefix = QStringLiteral("voice-note-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-"));
  if (dir.isEmpty()) {
    impl->path = voice_note_files::create_file(prefix, QStringLiteral(".ogg"));
  } else {
    QTemporaryFile made(QDir(dir).filePath(prefix + QStringLiteral("XXXXXXXXXXXX.ogg")));
    made.setAutoRemove(false);
    if (made.open()) impl->path = made.fileName();
  }
  impl->sink = std::make_unique<Sink>();
  if (!impl->path.isEmpty()) {
    impl->sink->file.setFileName(impl->path);
    // The file was made empty and exclusively just now; this only opens it for the encoder.
    if (!impl->sink->file.open(QIODevice::WriteOnly | QIODevice::ExistingOnly)) QFile::remove(impl->path);
  }
  if (!impl->sink->file.isOpen()) {
    impl->sink.reset();
    return fail(QStringLiteral("Could not create a file for the voice note."));
  }

  impl->comments = ope_comments_create();
  int error = OPE_OK;
  const OpusEncCallbacks callbacks{write_page, close_file};
  if (impl->comments)
    impl->encoder = ope_encoder_create_callbacks(&callbacks, impl->sink.get(), impl->comments,
                                                 voice_note::SAMPLE_RATE, 1, 0, &error);
  if (!impl->encoder) return fail(QStringLiteral("The voice note encoder could not start."));
  ope_encoder_ctl(impl->encoder, OPUS_SET_BITRATE(voice_note::BITRATE));
  ope_encoder_ctl(impl->encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
  // By default the encoder holds back two seconds of audio to choose frame sizes, and encodes it
  // all when the note ends: a stall of tens of milliseconds on this thread at the second press.
  // The frames are always 20 ms, so each drain can encode what it brings.
  ope_encoder_ctl(impl->encoder, OPE_SET_DECISION_DELAY(0));

  std::shared_ptr<Capture> capture = impl->capture;
  try {
    impl->device = _factory ? _factory() : audio_device::open_portaudio();
    if (!impl->device) throw audio_device::AudioError("no audio device");
    impl->stream = impl->device->open_capture(
        voice_note::SAMPLE_RATE, voice_note::BLOCK_SIZE,
        [capture](const float* samples, unsigned long frames, bool flagged) {
          // Past the limit nothing more is kept, however late the owner stops the stream.
          const std::int64_t before = capture->captured.load();
          const std::int64_t room = std::max<std::int64_t>(0, MAX_SAMPLES - before);
          const auto n =
              static_cast<std::size_t>(std::min<std::int64_t>(room, std::int64_t(frames)));
          if (n == 0) return;
          float peak = 0.0f;
          {
            std::lock_guard lock(capture->lock);
            // A block the audio system flagged becomes silence, so the note keeps its length.
            if (flagged || !samples) {
              capture->pending.insert(capture->pending.end(), n, 0.0f);
            } else {
              capture->pending.insert(capture->pending.end(), samples, samples + n);
              for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(samples[i]));
            }
          }
          capture->peak.store(std::min(peak, 1.0f));
          capture->captured.store(before + std::int64_t(n));
        });
    impl->stream->start();
  } catch (const audio_device::AudioError& e) {
    if (impl->stream) {
      try {
        impl->stream->close();
      } catch (const audio_device::AudioError&) {
        // The stream never ran; a failed close leaves nothing to undo.
      }
    }
    impl->stream.reset();
    ope_encoder_destroy(impl->encoder);
    impl->encoder = nullptr;
    impl->sink->file.close();
    return fail(QStringLiteral("No microphone is available, so nothing was recorded. (%1)")
                    .arg(QString::fromStdString(e.what())));
  }

  impl->timer.setInterval(DRAIN_INTERVAL_MS);
  connect(&impl->timer, &QTimer::timeout, this, [this] { _drain(); });
  impl->timer.start();
  _impl = std::move(impl);
  return true;
}

void VoiceNoteRecorder::_drain() {
  if (!_impl) return;
  {
    std::lock_guard lock(_impl->capture->lock);
    _impl->chunk.swap(_impl->capture->pending);
  }
  if (!_impl->chunk.empty() && !_impl->encode_failed) {
    if (ope_encoder_write_float(_impl->encoder, _impl->chunk.data(),
                                static_cast<int>(_impl->chunk.size())) != OPE_OK)
      _impl->encode_failed = true;
  }
  _impl->chunk.clear();
  const std::int64_t captured = _impl->capture->captured.load();
  emit progress(captured * 1000 / voice_note::SAMPLE_RATE, _impl->capture->peak.load());
  if (captured >= MAX_SAMPLES) stop();
}

void VoiceNoteRecorder::stop() { _finish(true); }

void VoiceNoteRecorder::cancel() { _finish(false); }

void VoiceNoteRecorder::_finish(bool keep) {
  if (!_impl) return;
  std::unique_ptr<Impl> impl = std::move(_impl);
  impl->timer.stop();
  // Stopping waits for the callback, so everything it captured is in pending afterwards.
  try {
    impl->stream->stop();
    impl->stream->close();
  } catch (const audio_device::AudioError&) {
    // The audio already captured is kept; the stream is gone either way.
  }
  impl->stream.reset();
  const std::int64_t samples = impl->capture->captured.load();
  if (keep && !impl->encode_failed && !impl->capture->pending.empty()) {
    if (ope_encoder_write_float(impl->encoder, impl->capture->pending.data(),
                                static_cast<int>(impl->capture->pending.size())) != OPE_OK)
      impl->encode_failed = true;
  }
  if (!keep) {
    ope_encoder_destroy(impl->encoder);
    impl->encoder = nullptr;
    close_file(impl->sink.get());
    QFile::remove(impl->path);
    return;
  }
  const bool drained = samples > 0 && ope_encoder_drain(impl->encoder) == OPE_OK;
  ope_encoder_destroy(impl->encoder);
  impl->encoder = nullptr;
  close_file(impl->sink.get());
  const bool written = !impl->sink->failed;
  if (samples == 0 || impl->encode_failed || !drained || !written) {
    QFile::remove(impl->path);
    emit failed(samples == 0 ? QStringLiteral("Nothing was recorded.")
                             : QStringLiteral("The voice note could not be saved."));
    return;
  }
  emit finished(impl->path, samples * 1000 / voice_note::SAMPLE_RATE);
}
