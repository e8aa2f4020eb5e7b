/*
 * Turns Ogg Opus or WAV bytes into mono float samples, then plays them through an audio stream.
 * The decoders touch no player state and report failure as nullopt plus an optional message.
 * During playback the stream's callback copies samples out and advances a shared atomic position,
 * while a timer on the owner's thread polls that state, emits progress and closes the stream once
 * the callback marks the end. Starting, stopping, finishing and destruction all go through the
 * same close step.
 */
#include "voice/voice_note_player.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <QTimer>

#include <opusfile.h>

namespace voice_note {
namespace {

std::optional<Pcm> failure(std::string* error, const std::string& text) {
  if (error) *error = text;
  return std::nullopt;
}

// Reads through unsigned char because plain char may be signed, and a byte of 0x80 or more would
// then sign-extend into the upper bits. Bytes 80 BB 00 00 give 0xBB80, which is 48000.
std::uint32_t le32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 |
         std::uint32_t(u[3]) << 24;
}

std::uint16_t le16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(u[0] | u[1] << 8);
}

}  // namespace

std::optional<Pcm> decode_ogg_opus(const QByteArray& bytes, std::string* error) {
  int err = 0;
  // opusfile reads from this memory without copying it, so bytes must stay alive and unchanged
  // until op_free. Each return after a successful open has to free file first.
  OggOpusFile* file = op_open_memory(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                     static_cast<size_t>(bytes.size()), &err);
  if (!file) return failure(error, "not an Ogg Opus voice note");
  Pcm pcm;
  // opusfile decodes to 48 kHz whatever the input rate of the original recording was.
  pcm.sample_rate = 48000;
  // A chained file may change its channel count from one link to the next, and op_read_float
  // interleaves each read by the count of the link that read came from: that link is only known
  // once the read returns, so the count is asked for afterwards, for that link.
  std::vector<float> buffer(48000 / 1000 * 120 * 2);
  for (;;) {
    int link = -1;
    const int per_channel =
        op_read_float(file, buffer.data(), static_cast<int>(buffer.size()), &link);
    if (per_channel == OP_HOLE) continue;  // a gap in the stream: carry on after it
    if (per_channel < 0) {
      op_free(file);
      return failure(error, "the voice note is damaged");
    }
    // Zero is the end of the stream. A stream without audio therefore yields an empty Pcm, not an
    // error, and play() is what refuses it.
    if (per_channel == 0) break;
    const int channels = op_channel_count(file, link);
    if (channels < 1 || std::size_t(per_channel) * std::size_t(channels) > buffer.size()) {
      op_free(file);
      return failure(error, "the voice note's channel layout cannot be played");
    }
    // Averaging instead of adding keeps the mix within the range of its inputs: a stereo frame of
    // 0.5 and -0.25 becomes 0.125.
    for (int i = 0; i < per_channel; ++i) {
      float sum = 0.0f;
      for (int c = 0; c < channels; ++c) sum += buffer[std::size_t(i * channels + c)];
      pcm.samples.push_back(sum / float(channels));
    }
    // Checked after every read, so a small file that decodes to hours of audio stops at most one
    // buffer past the limit.
    if (pcm.samples.size() > MAX_DECODED_SAMPLES) {
      op_free(file);
      return failure(error, "the voice note is too long");
    }
  }
  op_free(file);
  return pcm;
}

std::optional<Pcm> decode_wav(const QByteArray& bytes, std::string* error) {
  const char* d = bytes.constData();
  const auto size = static_cast<std::size_t>(bytes.size());
  if (size < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0)
    return failure(error, "not a WAV file");
  int channels = 0, bits = 0, rate = 0, format = 0;
  std::size_t pos = 12;
  while (pos + 8 <= size) {
    const std::uint32_t length = le32(d + pos + 4);
    const std::size_t body = pos + 8;
    // The loop condition guarantees body <= size, so the subtraction cannot wrap. Comparing this
    // way also avoids overflow from adding a huge length to body.
    if (length > size - body) return failure(error, "the WAV file is cut short");
    // The fields read here end at byte 16 of the chunk. A shorter one is skipped like an unknown
    // chunk.
    if (std::memcmp(d + pos, "fmt ", 4) == 0 && length >= 16) {
      format = le16(d + body);
      channels = le16(d + body + 2);
      rate = static_cast<int>(le32(d + body + 4));
      bits = le16(d + body + 14);
    } else if (std::memcmp(d + pos, "data", 4) == 0) {
      // The format chunk has to come before the data: otherwise format is still 0 and the file is
      // refused. A rate too large for int turns negative in the cast and fails here too.
      if (format != 1 || bits != 16 || channels < 1 || channels > 2 || rate <= 0 || rate > 192000)
        return failure(error, "only 16-bit PCM WAV files can be played");
      Pcm pcm;
      pcm.sample_rate = rate;
      // Rounds down, so an incomplete last frame is dropped: 10 bytes of stereo make 2 frames and
      // leave 2 bytes unused.
      const std::size_t frames = length / (2u * std::size_t(channels));
      if (frames > MAX_DECODED_SAMPLES) return failure(error, "the WAV file is too long");
      pcm.samples.resize(frames);
      for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        // The cast to int16 restores the sign before scaling to -1..1: bytes 00 C0 read as 49152,
        // become -16384 and end up as -0.5.
        for (int c = 0; c < channels; ++c)
          sum += float(static_cast<std::int16_t>(
                     le16(d + body + (i * std::size_t(channels) + std::size_t(c)) * 2))) /
                 32768.0f;
        pcm.samples[i] = sum / float(channels);
      }
      return pcm;
    }
    pos = body + length + (length & 1u);  // chunks are padded to even sizes
  }
  return failure(error, "the WAV file has no sound data");
}

std::optional<Pcm> decode_audio(const QByteArray& bytes, std::string* error) {
  // RIFF data of another kind also goes to decode_wav, which rejects it for lacking the WAVE mark.
  if (bytes.startsWith("RIFF")) return decode_wav(bytes, error);
  return decode_ogg_opus(bytes, error);
}

}  // namespace voice_note

namespace {

constexpr int PROGRESS_INTERVAL_MS = 40;

// What the playback callback shares with the owner's thread.
struct Playback {
  std::shared_ptr<const voice_note::Pcm> pcm;
  // Index of the next sample to hand out. Only the callback writes it; position() reads it from
  // the owner's thread.
  std::atomic<std::size_t> position{0};
  std::atomic<bool> done{false};
};

}  // namespace

// Members are destroyed in reverse order, so a remaining stream goes before the device that opened
// it.
struct VoiceNotePlayer::Impl {
  std::shared_ptr<audio_device::AudioDevice> device;
  std::unique_ptr<audio_device::AudioStream> stream;
  std::shared_ptr<Playback> playback;
  QTimer timer;
};

VoiceNotePlayer::VoiceNotePlayer(audio_device::AudioDeviceFactory factory, QObject* parent)
    : QObject(parent), _factory(std::move(factory)), _impl(std::make_unique<Impl>()) {
  _impl->timer.setInterval(PROGRESS_INTERVAL_MS);
  connect(&_impl->timer, &QTimer::timeout, this, [this] { _tick(); });
}

VoiceNotePlayer::~VoiceNotePlayer() { _close_stream(); }

bool VoiceNotePlayer::playing() const { return _impl->stream != nullptr; }

double VoiceNotePlayer::position() const {
  const auto& p = _impl->playback;
  if (!p || !p->pcm || p->pcm->samples.empty()) return 0.0;
  return std::min(1.0, double(p->position.load()) / double(p->pcm->samples.size()));
}

bool VoiceNotePlayer::play(std::shared_ptr<const voice_note::Pcm> pcm) {
  // Comes before the check of pcm, so even a call with nothing to play ends the current note.
  _close_stream();
  if (!pcm || pcm->samples.empty()) {
    emit failed(QStringLiteral("There is no sound in this voice note."));
    return false;
  }
  // A new Playback for each call starts at position 0. The callback holds its own share of it,
  // which keeps the samples alive as long as the callback exists.
  auto playback = std::make_shared<Playback>();
  playback->pcm = pcm;
  try {
    // The device is opened on first use and kept for later notes. A null one is thrown as
    // AudioError so that it takes the same failure path as a stream that will not open.
    if (!_impl->device) _impl->device = _factory ? _factory() : audio_device::open_portaudio();
    if (!_impl->device) throw audio_device::AudioError("no audio device");
    _impl->stream = _impl->device->open_playback(
        pcm->sample_rate, std::max(1, pcm->sample_rate / 50),
        [playback](float* out, unsigned long frames, bool) {
          const auto& samples = playback->pcm->samples;
          std::size_t at = playback->position.load();
          // With 1000 samples and blocks of 960, the first call copies 960 and the second 40,
          // fills the other 920 with silence and sets done.
          const std::size_t n =
              std::min<std::size_t>(frames, samples.size() - std::min(at, samples.size()));
          std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(at), n, out);
          std::fill(out + n, out + frames, 0.0f);
          at += n;
          playback->position.store(at);
          if (at >= samples.size()) playback->done.store(true);
        });
    _impl->stream->start();
  } catch (const audio_device::AudioError& e) {
    // When start() is what threw, the stream is already stored, and playing() would stay true
    // without this.
    _close_stream();
    emit failed(
        QStringLiteral("No speaker is available. (%1)").arg(QString::fromStdString(e.what())));
    return false;
  }
  _impl->playback = playback;
  _impl->timer.start();
  return true;
}

void VoiceNotePlayer::stop() { _close_stream(); }

// Does nothing more than stop the timer when no stream is open, so it can be called repeatedly.
// playback is left in place, so position() still tells where the note ended.
void VoiceNotePlayer::_close_stream() {
  _impl->timer.stop();
  if (!_impl->stream) return;
  // Taken out of _impl first, so playing() is false even if stop() or close() throws.
  std::unique_ptr<audio_device::AudioStream> stream = std::move(_impl->stream);
  try {
    stream->stop();
    stream->close();
  } catch (const audio_device::AudioError&) {
    // The stream goes away with its handle either way.
  }
}

void VoiceNotePlayer::_tick() {
  if (!_impl->playback) return;
  emit progress(position());
  if (!_impl->playback->done.load()) return;
  // Closed before the signal, so a slot on finished() sees playing() as false and can start the
  // next note.
  _close_stream();
  emit finished();
}
