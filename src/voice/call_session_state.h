#pragma once
// What one call session shares between its owner, its socket thread and the audio callbacks. Only
// the session's own files include this.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <QByteArray>
#include <QString>

#include "voice/audio_device.h"
#include "voice/audio_ring.h"
#include "voice/call_session.h"
#include "voice/relay_socket.h"

class QTimer;

namespace call_session {

// Writes the exception being handled to stderr.
void report_exception() noexcept;

// Qt does not let exceptions cross its event loop; a failing handler ends that handler only.
template <class F>
void guarded(F&& fn) noexcept {
  try {
    fn();
  } catch (...) {
    report_exception();
  }
}

}  // namespace call_session

struct AppVoiceCall::State {
  State(std::string url, StatusCallback status, EndedCallback ended, Options opts);
  ~State();

  const std::string ws_url;
  const StatusCallback on_status;
  const EndedCallback on_ended;
  const Options options;
  std::string token, token_encoded;  // kept out of every status text

  std::atomic<bool> _running{false};
  std::atomic<bool> started{false};
  std::atomic<bool> thread_started{false};
  std::atomic<bool> thread_done{false};

  // Other threads never touch the socket: they leave work for the socket thread (frames to send,
  // a close request) and start `wake`, a zero-delay timer of that thread, through Qt's queued slot
  // call. Only the call crosses the threads; what it is about goes through these locks.
  //
  // _ws_app: the socket thread's connection, from its creation until the thread is done with it.
  std::mutex ws_app_lock;
  relay_socket::RelaySocket* _ws_app = nullptr;
  QTimer* wake = nullptr;  // with _ws_app
  std::atomic<bool> close_requested{false};

  // Set while the connection is open; the capture callback only queues blocks then.
  std::atomic<bool> ws_open{false};
  // Microphone blocks on their way to the socket thread, and received audio on its way to the
  // speaker. Neither side ever waits for the other (see audio_ring).
  audio_ring::BlockRing<call_session::BLOCK_BYTES, 32, call_session::MAX_WAITING_FRAMES> send_ring;
  audio_ring::BlockRing<call_session::BLOCK_BYTES, call_session::PLAY_QUEUE_CHUNKS + 56,
                        call_session::PLAY_QUEUE_CHUNKS>
      play_ring;

  // Touched only by the playback callback: the queue's lowest level over the last blocks.
  static constexpr int BACKLOG_WINDOW = 25;  // 0.5 s
  int backlog_blocks = 0;
  std::size_t backlog_min = SIZE_MAX;

  mutable std::mutex ending_lock;
  call_session::Ending ending;
  std::atomic<bool> listening_only{false};

  std::atomic<bool> muted{false};
  std::atomic<float> mic_level{0.0f};
  std::atomic<std::uint64_t> frames_captured{0}, frames_sent{0};

  // Held while streams are created and started, and while they are taken over, stopped and closed,
  // so that each stream is stopped and closed by exactly one thread.
  std::mutex audio_lock;
  bool audio_started = false;
  std::shared_ptr<audio_device::AudioDevice> device;
  std::unique_ptr<audio_device::AudioStream> _stream_in, _stream_out;
  std::string input_name, output_name;  // the chosen devices; empty: the default ones

  void _note_ending(call_session::Ending::Reason reason, const std::string& detail);
  std::string scrub(std::string text) const;
  void _emit_status(const std::string& text);
  void _emit_ended();
  void stop();

  // The audio (call_session.cpp).
  void _stop_audio();
  bool _open_streams();
  void switch_devices(const std::string& input, const std::string& output);
  void _start_audio();
  void mic_callback(const float* samples, unsigned long frames, bool flagged) noexcept;
  void speaker_callback(float* samples, unsigned long frames, bool flagged) noexcept;
  void queue_audio(const QByteArray& chunk);

  // The relay connection (call_session_relay.cpp): its control messages, and the body of the
  // socket thread.
  void on_text(const QString& text);
  static void _run_ws(const std::shared_ptr<State>& self);
};
