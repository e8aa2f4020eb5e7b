#pragma once
// One in-app voice call through the CRM server's call relay: a WebSocket on its own thread, the
// microphone streamed out and the relay's audio played, progress reported as status texts. The
// socket itself is a relay_socket::RelaySocket, loaded when the first session starts.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QByteArray>

#include "voice/audio_device.h"

namespace call_session {

inline constexpr int SAMPLE_RATE = 16000;
inline constexpr int BLOCK_SIZE = 320;  // 20 ms at SAMPLE_RATE
inline constexpr std::size_t BLOCK_BYTES = BLOCK_SIZE * 2;

// Received audio waiting for the speaker: at most this many chunks (4 s of 20 ms blocks). Each is
// kept up to one block's bytes, the most of a chunk that can ever be played.
inline constexpr std::size_t PLAY_QUEUE_CHUNKS = 200;
// Microphone blocks waiting for the socket thread (100 ms); beyond that the oldest is lost.
inline constexpr std::size_t MAX_WAITING_FRAMES = 5;
// Received audio frames larger than this are dropped.
inline constexpr std::size_t MAX_INCOMING_MESSAGE = 64 * 1024;

// Float samples to 16-bit signed little-endian PCM: clamped to [-1, 1], scaled by 32767 and
// truncated toward zero (NaN counts as 0).
QByteArray encode_block(const float* samples, std::size_t count);
// The same conversion into count * 2 bytes the caller provides; and back (divided by 32767).
void encode_into(const float* samples, std::size_t count, unsigned char* bytes) noexcept;
void decode_into(const unsigned char* bytes, std::size_t count, float* samples) noexcept;

// A call's running time as the call window shows it: "0:07", "3:12", "1:02:03".
std::string format_call_time(std::int64_t seconds);

// The status a call without any microphone shows: it goes on, the customer only listens.
inline constexpr const char* NO_MICROPHONE_STATUS = "No microphone: the expert cannot hear you";

// Why a call ended on its own, that is not by the owner's stop().
struct Ending {
  enum class Reason { none, peer_hung_up, failed };
  Reason reason = Reason::none;
  std::string detail;  // failed: what went wrong, for the customer (no secrets)
};

// How a session reaches its audio and keeps its connection alive.
struct Options {
  audio_device::AudioDeviceFactory audio_factory;  // empty: PortAudio
  std::chrono::milliseconds ping_interval{20000};
  std::chrono::milliseconds pong_timeout{10000};  // a ping unanswered this long ends the call
  std::string input_device, output_device;  // device names; empty: the system's defaults
  // The relay socket's module file (Linux; tests); empty: the one beside the program.
  std::string relay_module;
};

}  // namespace call_session

class AppVoiceCall {
 public:
  static constexpr int SAMPLE_RATE = call_session::SAMPLE_RATE;
  static constexpr int BLOCK_SIZE = call_session::BLOCK_SIZE;

  using StatusCallback = std::function<void(const std::string& text)>;
  using EndedCallback = std::function<void()>;

  using Options = call_session::Options;

  // on_status and on_ended are called on the session's socket thread. No I/O happens here.
  AppVoiceCall(std::string ws_url, StatusCallback on_status = {}, EndedCallback on_ended = {},
               Options options = {});
  // Stops the session; the socket thread winds down on its own.
  ~AppVoiceCall();
  AppVoiceCall(const AppVoiceCall&) = delete;
  AppVoiceCall& operator=(const AppVoiceCall&) = delete;

  // Starts the socket thread. A session starts once: later calls, and a call after stop(), do nothing.
  void start();
  // Ends the session: closes the connection if there is one and stops the audio. Any thread, any
  // number of times; does not wait for the socket thread.
  void stop();
  bool running() const;
  // The first reason the session ended by itself; Reason::none while it runs or after stop().
  call_session::Ending ending() const;
  // Audio runs without a capture stream: no microphone could be opened.
  bool listening_only() const;
  // True once the socket thread has ended (or never started and never will).
  bool finished() const;

  // The audio callbacks (called by the audio system on its own threads).
  void mic_callback(const float* samples, unsigned long frames, bool flagged);
  void speaker_callback(float* samples, unsigned long frames, bool flagged);

  // Received chunks (and their bytes) waiting for the speaker.
  std::size_t queued_chunks() const;
  std::size_t queued_bytes() const;

  // Muted, the microphone's blocks are sent as silence, at the same pace.
  void set_muted(bool muted);
  bool muted() const;
  // The last microphone block's peak, 0..1.
  float mic_level() const;
  // Microphone blocks queued by the capture callback, and sent by the socket thread.
  std::uint64_t frames_captured() const;
  std::uint64_t frames_sent() const;
  // Reopens both streams on other devices when audio runs; otherwise the names are used when it
  // starts. Any thread but the audio ones.
  void switch_devices(const std::string& input_name, const std::string& output_name);

  struct State;

 private:
  std::shared_ptr<State> _state;
};
