#include "voice/call_session.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include "voice/call_session_state.h"

namespace call_session {

QByteArray encode_block(const float* samples, std::size_t count) {
  QByteArray out(static_cast<qsizetype>(count * 2), Qt::Uninitialized);
  encode_into(samples, count, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

void encode_into(const float* samples, std::size_t count, unsigned char* bytes) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    double x = samples[i];
    if (std::isnan(x)) x = 0.0;
    x = std::clamp(x, -1.0, 1.0);
    const auto v = static_cast<std::int16_t>(x * 32767.0);  // truncates toward zero
    const auto u = static_cast<std::uint16_t>(v);
    bytes[2 * i] = static_cast<unsigned char>(u & 0xFF);
    bytes[2 * i + 1] = static_cast<unsigned char>(u >> 8);
  }
}

void decode_into(const unsigned char* bytes, std::size_t count, float* samples) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    const auto v = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(bytes[2 * i] | (static_cast<unsigned>(bytes[2 * i + 1]) << 8)));
    samples[i] = static_cast<float>(v / 32767.0);
  }
}

std::string format_call_time(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

void report_exception() noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "call session: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "call session: unknown error\n");
  }
  std::fflush(stderr);
}

}  // namespace call_session

using namespace call_session;

AppVoiceCall::State::State(std::string url, StatusCallback status, EndedCallback ended,
                           Options opts)
    : ws_url(std::move(url)),
      on_status(std::move(status)),
      on_ended(std::move(ended)),
      options(std::move(opts)) {
  const QUrlQuery query(QUrl(QString::fromStdString(ws_url)));
  token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toStdString();
  token_encoded = query.queryItemValue(QStringLiteral("token"), QUrl::FullyEncoded).toStdString();
}

AppVoiceCall::State::~State() { _stop_audio(); }

// Only the first reason counts: the close that follows an "ended" message is not news.
void AppVoiceCall::State::_note_ending(Ending::Reason reason, const std::string& detail) {
  std::lock_guard lock(ending_lock);
  if (ending.reason == Ending::Reason::none) ending = Ending{reason, scrub(detail)};
}

std::string AppVoiceCall::State::scrub(std::string text) const {
  for (const std::string* secret : {&token, &token_encoded}) {
    if (secret->empty()) continue;
    for (auto pos = text.find(*secret); pos != std::string::npos;
         pos = text.find(*secret, pos + 3))
      text.replace(pos, secret->size(), "***");
  }
  return text;
}

void AppVoiceCall::State::_emit_status(const std::string& text) {
  if (on_status) guarded([&] { on_status(scrub(text)); });
}

void AppVoiceCall::State::_emit_ended() {
  if (on_ended) guarded([&] { on_ended(); });
}

void AppVoiceCall::State::stop() {
  started.store(true);  // a stopped session never starts
  _running.store(false);
  close_requested.store(true);
  {
    std::lock_guard lock(ws_app_lock);
    if (wake) QMetaObject::invokeMethod(wake, "start", Qt::QueuedConnection);
  }
  _stop_audio();
}

void AppVoiceCall::State::_stop_audio() {
  // The lock is held until both streams are stopped and closed: a second caller (the owner's stop
  // racing the socket thread's close) then returns only once the audio really is off. Stopping
  // waits for the callbacks, which never take this lock.
  std::lock_guard lock(audio_lock);
  std::unique_ptr<audio_device::AudioStream> in = std::move(_stream_in);
  std::unique_ptr<audio_device::AudioStream> out = std::move(_stream_out);
  for (auto* stream : {&in, &out}) {
    if (!*stream) continue;
    try {
      (*stream)->stop();
      (*stream)->close();
    } catch (...) {
      // A stream that would not stop is abandoned to its destructor, which aborts it.
    }
  }
}

// Caller holds audio_lock. Opens and starts both streams on the chosen devices. Without any
// microphone the call still plays what the expert says; true then.
bool AppVoiceCall::State::_open_streams() {
  bool no_microphone = false;
  try {
    _stream_in = device->open_capture(
        SAMPLE_RATE, BLOCK_SIZE,
        [this](const float* s, unsigned long n, bool flagged) { mic_callback(s, n, flagged); }, input_name);
  } catch (const audio_device::AudioError& e) {
    if (e.kind != audio_device::AudioError::Kind::no_input) throw;
    no_microphone = true;
  }
  _stream_out = device->open_playback(
      SAMPLE_RATE, BLOCK_SIZE,
      [this](float* s, unsigned long n, bool flagged) { speaker_callback(s, n, flagged); }, output_name);
  if (_stream_in) _stream_in->start();
  _stream_out->start();
  listening_only.store(no_microphone);
  return no_microphone;
}

// Another microphone or speaker while the call runs: both streams are stopped and opened again.
void AppVoiceCall::State::switch_devices(const std::string& input, const std::string& output) {
  std::string failure;
  {
    std::lock_guard lock(audio_lock);
    input_name = input;
    output_name = output;
    if (!device || !_running.load()) return;
    for (auto* stream : {&_stream_in, &_stream_out}) {
      if (!*stream) continue;
      try {
        (*stream)->stop();
        (*stream)->close();
      } catch (...) {
        // Abandoned to its destructor, which aborts it.
      }
      stream->reset();
    }
    try {
      if (_open_streams()) failure = NO_MICROPHONE_STATUS;
    } catch (const std::exception& e) {
      failure = std::string("Microphone/speaker error: ") + e.what();
    }
  }
  if (!failure.empty()) _emit_status(failure);
}

void AppVoiceCall::State::_start_audio() {
  if (!ws_open.load()) return;
  std::string failure;
  {
    std::lock_guard lock(audio_lock);
    // A repeated "peer_ready" leaves the running pair alone; a stopped session opens nothing.
    if (!_running.load() || audio_started) return;
    audio_started = true;
    try {
      device = options.audio_factory ? options.audio_factory() : audio_device::open_portaudio();
    } catch (const std::exception& e) {
      device.reset();
      failure = std::string("Microphone audio needs PortAudio, which is not available: ") + e.what();
    }
    if (!device && failure.empty())
      failure = "Microphone audio needs PortAudio, which is not available.";
    if (device) {
      try {
        if (_open_streams()) failure = NO_MICROPHONE_STATUS;
      } catch (const std::exception& e) {
        failure = std::string("Microphone/speaker error: ") + e.what();
      }
    }
  }
  if (!failure.empty()) _emit_status(failure);
}

// Both callbacks run on the audio system's real-time threads: a fixed amount of work, no
// allocation, no lock and no system call.
void AppVoiceCall::State::mic_callback(const float* samples, unsigned long frames,
                                       bool flagged) noexcept {
  if (flagged || !samples || !_running.load(std::memory_order_relaxed)) return;
  const std::size_t n = std::min<std::size_t>(frames, BLOCK_SIZE);
  float peak = 0.0f;
  for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(samples[i]));
  mic_level.store(std::min(peak, 1.0f), std::memory_order_relaxed);
  if (!ws_open.load(std::memory_order_acquire)) return;
  // Muted, the block still goes out as silence: the relay and the peer see no gap.
  unsigned char* slot = send_ring.slot_to_fill();
  if (muted.load(std::memory_order_relaxed)) {
    std::memset(slot, 0, n * 2);
  } else {
    encode_into(samples, n, slot);
  }
  send_ring.publish(n * 2);
  frames_captured.fetch_add(1, std::memory_order_relaxed);
}

void AppVoiceCall::State::speaker_callback(float* samples, unsigned long frames,
                                           bool flagged) noexcept {
  if (!samples) return;
  std::fill(samples, samples + frames, 0.0f);
  if (flagged) return;
  // Audio that piled up before the speaker ran (opening a stream can take a second or more) would
  // otherwise delay the whole call by that much: when the queue never ran down to this block
  // alone for a while, the blocks it always held beyond that are dropped. The frames that queue
  // behind a late one stay that long: a margin of one block for the next late frame.
  const std::size_t level = play_ring.size();
  backlog_min = std::min(backlog_min, level);
  if (++backlog_blocks >= BACKLOG_WINDOW) {
    if (backlog_min >= 2) play_ring.drop_oldest(backlog_min - 1);
    // (A level of one at entry is this very block: nothing waits behind it.)
    backlog_blocks = 0;
    backlog_min = SIZE_MAX;
  }
  // Whole chunks are taken until a block's bytes are there; what lies beyond is dropped and
  // silence fills a gap. A chunk never holds more than one block (see queue_audio).
  unsigned char pcm[BLOCK_BYTES];
  unsigned char chunk[BLOCK_BYTES];
  for (unsigned long done = 0; done < frames;) {
    const std::size_t count = std::min<std::size_t>(frames - done, BLOCK_SIZE);
    const std::size_t needed = count * 2;
    std::size_t have = 0;
    while (have < needed) {
      const long got = play_ring.pop(chunk);
      if (got < 0) break;
      const std::size_t take = std::min(needed - have, std::size_t(got));
      std::memcpy(pcm + have, chunk, take);
      have += take;
    }
    if (have < needed) std::memset(pcm + have, 0, needed - have);
    decode_into(pcm, count, samples + done);
    done += count;
  }
}

// Only the first block's worth of a chunk can ever be played, so that is all that is kept.
void AppVoiceCall::State::queue_audio(const QByteArray& chunk) {
  if (chunk.isEmpty() || std::size_t(chunk.size()) > MAX_INCOMING_MESSAGE) return;
  play_ring.push(chunk.constData(), std::size_t(chunk.size()));
}

AppVoiceCall::AppVoiceCall(std::string ws_url, StatusCallback on_status, EndedCallback on_ended,
                           Options options)
    : _state(std::make_shared<State>(std::move(ws_url), std::move(on_status), std::move(on_ended),
                                     std::move(options))) {
  _state->input_name = _state->options.input_device;
  _state->output_name = _state->options.output_device;
}

AppVoiceCall::~AppVoiceCall() { _state->stop(); }

void AppVoiceCall::start() {
  if (_state->started.exchange(true)) return;
  _state->_running.store(true);
  _state->thread_started.store(true);
  try {
    std::thread([state = _state] {
      try {
        State::_run_ws(state);
      } catch (...) {
        report_exception();
      }
      state->thread_done.store(true);
    }).detach();
  } catch (const std::system_error& e) {
    _state->_running.store(false);
    _state->thread_done.store(true);
    _state->_note_ending(Ending::Reason::failed, e.what());
    _state->_emit_status(std::string("Could not start the call: ") + e.what());
    _state->_emit_ended();
  }
}

void AppVoiceCall::stop() { _state->stop(); }

bool AppVoiceCall::running() const { return _state->_running.load(); }

call_session::Ending AppVoiceCall::ending() const {
  std::lock_guard lock(_state->ending_lock);
  return _state->ending;
}

bool AppVoiceCall::listening_only() const { return _state->listening_only.load(); }

bool AppVoiceCall::finished() const {
  return _state->thread_done.load() || (_state->started.load() && !_state->_running.load() &&
                                         !_state->thread_started.load());
}

void AppVoiceCall::mic_callback(const float* samples, unsigned long frames, bool flagged) {
  _state->mic_callback(samples, frames, flagged);
}

void AppVoiceCall::speaker_callback(float* samples, unsigned long frames, bool flagged) {
  _state->speaker_callback(samples, frames, flagged);
}

std::size_t AppVoiceCall::queued_chunks() const { return _state->play_ring.size(); }

std::size_t AppVoiceCall::queued_bytes() const { return _state->play_ring.bytes(); }

void AppVoiceCall::set_muted(bool muted) { _state->muted.store(muted); }

bool AppVoiceCall::muted() const { return _state->muted.load(); }

float AppVoiceCall::mic_level() const { return _state->mic_level.load(std::memory_order_relaxed); }

std::uint64_t AppVoiceCall::frames_sent() const { return _state->frames_sent.load(); }

std::uint64_t AppVoiceCall::frames_captured() const { return _state->frames_captured.load(); }

void AppVoiceCall::switch_devices(const std::string& input_name, const std::string& output_name) {
  _state->switch_devices(input_name, output_name);
}
