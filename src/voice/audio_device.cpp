/*
 * Opens one-way mono float streams through PortAudio, lists devices and checks whether a call can
 * use them. Each stream owns a CallbackContext whose address PortAudio passes to a trampoline,
 * which forwards the block to the caller's callback. Calls into the library are made under
 * portaudio_mutex(), while the trampolines run without it. open_portaudio() comes first, as it
 * initialises the library before handing out a device. PortAudio failures are thrown as
 * AudioError, which check_call_devices() turns into a message.
 */
#include "voice/audio_device.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include <portaudio.h>

namespace audio_device {

// The mutex is not recursive: code that holds it must not call a stream or device method that
// locks it again.
std::mutex& portaudio_mutex() {
  static std::mutex mutex;
  return mutex;
}

namespace {

bool portaudio_ready = false;  // guarded by portaudio_mutex()

std::string pa_text(PaError err) {
  const char* text = Pa_GetErrorText(err);
  // Building a std::string from a null pointer is undefined, hence the fallback text.
  return text ? text : "unknown PortAudio error";
}

void check(PaError err) {
  if (err != paNoError) throw AudioError(pa_text(err));
}

// Only the callback for the stream's direction is filled in, and open() picks the trampoline that
// reads that one.
struct CallbackContext {
  CaptureCallback capture;
  PlaybackCallback playback;
};

// PortAudio calls this while the stream runs. The callback must not wait for portaudio_mutex(),
// because stop() holds it while Pa_StopStream waits for the callback to finish.
int capture_trampoline(const void* input, void*, unsigned long frames,
                       const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags flags, void* user) {
  auto* context = static_cast<CallbackContext*>(user);
  try {
    // The last argument is true when PortAudio reports a flag, such as an overflow, or delivers no
    // input. In the latter case the sample pointer is null, so the callback has to look before
    // reading.
    context->capture(static_cast<const float*>(input), frames, flags != 0 || input == nullptr);
  } catch (...) {
    // Nothing may reach the audio system; the block is lost.
  }
  // Also returned after an exception, so one failed block does not end the stream.
  return paContinue;
}

int playback_trampoline(const void*, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags flags, void* user) {
  auto* context = static_cast<CallbackContext*>(user);
  auto* out = static_cast<float*>(output);
  if (!out) return paContinue;
  try {
    context->playback(out, frames, flags != 0);
  } catch (...) {
    // Silence replaces whatever the callback wrote before it threw. With one channel, frames is
    // also the number of samples.
    std::fill(out, out + frames, 0.0f);
  }
  return paContinue;
}

class PortAudioStream : public AudioStream {
 public:
  PortAudioStream(PaStream* stream, std::unique_ptr<CallbackContext> context)
      : stream_(stream), context_(std::move(context)) {}

  ~PortAudioStream() override {
    if (closed_) return;
    std::lock_guard lock(portaudio_mutex());
    // Aborting drops sound still queued, where Pa_StopStream would play it out first. The result
    // is not checked, since a destructor must not throw.
    Pa_AbortStream(stream_);
    // While PortAudio still holds the stream, its callback may run: keep the context alive.
    if (Pa_CloseStream(stream_) != paNoError) (void)context_.release();
  }

  void start() override {
    std::lock_guard lock(portaudio_mutex());
    check(Pa_StartStream(stream_));
  }

  void stop() override {
    std::lock_guard lock(portaudio_mutex());
    // Stopping a stopped or never started stream is an error to PortAudio and would throw in
    // check(), so it returns early. Call this before close(), after which stream_ no longer names
    // a stream.
    if (Pa_IsStreamStopped(stream_) == 1) return;
    check(Pa_StopStream(stream_));
  }

  void close() override {
    std::lock_guard lock(portaudio_mutex());
    if (closed_) return;
    check(Pa_CloseStream(stream_));
    // Set only once closing succeeded: if check() throws, the destructor still tries to close the
    // stream.
    closed_ = true;
  }

 private:
  PaStream* stream_;
  std::unique_ptr<CallbackContext> context_;
  bool closed_ = false;
};

class PortAudioDevice : public AudioDevice {
 public:
  std::unique_ptr<AudioStream> open_capture(int sample_rate, int block_size, CaptureCallback callback,
                                            const std::string& device_name) override {
    auto context = std::make_unique<CallbackContext>();
    context->capture = std::move(callback);
    return open(true, sample_rate, block_size, std::move(context), device_name);
  }

  std::unique_ptr<AudioStream> open_playback(int sample_rate, int block_size, PlaybackCallback callback,
                                             const std::string& device_name) override {
    auto context = std::make_unique<CallbackContext>();
    context->playback = std::move(callback);
    return open(false, sample_rate, block_size, std::move(context), device_name);
  }

  std::vector<DeviceInfo> devices() override {
    std::lock_guard lock(portaudio_mutex());
    std::vector<DeviceInfo> out;
    // Windows lists every device once per host API (MME, DirectSound, WASAPI…); the default API's
    // entries are the ones the default devices come from.
    PaHostApiIndex host = -1;
    // The output's API is preferred: with the default output on API 2 and the default input on API
    // 0, host becomes 2. The input decides only when there is no default output.
    for (const PaDeviceIndex d : {Pa_GetDefaultOutputDevice(), Pa_GetDefaultInputDevice()}) {
      const PaDeviceInfo* info = d == paNoDevice ? nullptr : Pa_GetDeviceInfo(d);
      if (info && host < 0) host = info->hostApi;
    }
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
      if (!info || !info->name) continue;
      // Without a default device host stays -1 and the entries of every API are listed.
      if (host >= 0 && info->hostApi != host) continue;
      out.push_back({info->name, info->maxInputChannels > 0, info->maxOutputChannels > 0});
    }
    return out;
  }

 private:
  // Caller holds portaudio_mutex().
  static PaDeviceIndex find(bool capture, const std::string& name) {
    // An empty name asks for the default device, and so does a name that no longer matches, such
    // as that of an unplugged headset. The comparison is exact and the first match in index order
    // wins.
    if (!name.empty()) {
      const PaDeviceIndex count = Pa_GetDeviceCount();
      for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        // An input and an output entry may share a name, so the entry must also have channels in
        // the wanted direction.
        if (info && info->name && name == info->name &&
            (capture ? info->maxInputChannels : info->maxOutputChannels) > 0)
          return i;
      }
    }
    return capture ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
  }

  static std::unique_ptr<AudioStream> open(bool capture, int sample_rate, int block_size,
                                           std::unique_ptr<CallbackContext> context,
                                           const std::string& device_name) {
    // Held from the lookup to the opening, as find() requires.
    std::lock_guard lock(portaudio_mutex());
    const PaDeviceIndex device = find(capture, device_name);
    // The kind lets check_call_devices() tell a missing device from one that fails to open.
    if (device == paNoDevice)
      throw AudioError(capture ? "no microphone (input device) found" : "no speaker (output device) found",
                       capture ? AudioError::Kind::no_input : AudioError::Kind::no_output);
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = 1;
    params.sampleFormat = paFloat32;
    // In seconds: 0.05 stands in as 50 ms when the device has no info.
    params.suggestedLatency =
        info ? (capture ? info->defaultLowInputLatency : info->defaultLowOutputLatency) : 0.05;
    PaStream* stream = nullptr;
    // A null parameter block for the other direction makes the stream one-way. If opening fails,
    // check() throws and the context is freed here.
    check(Pa_OpenStream(&stream, capture ? &params : nullptr, capture ? nullptr : &params,
                        sample_rate, static_cast<unsigned long>(block_size), paNoFlag,
                        capture ? capture_trampoline : playback_trampoline, context.get()));
    // Moving the unique_ptr leaves the context at the same address, so the pointer PortAudio holds
    // stays valid.
    return std::make_unique<PortAudioStream>(stream, std::move(context));
  }
};

}  // namespace

// Returns an empty string when both directions could be opened, otherwise the first problem found.
// The device list is looked at before any stream is opened.
std::string check_call_devices(AudioDevice& device, int sample_rate, int block_size,
                               const std::string& input_name, const std::string& output_name) {
  bool have_input = false;
  bool have_output = false;
  for (const DeviceInfo& d : device.devices()) {
    have_input = have_input || d.input;
    have_output = have_output || d.output;
  }
  // The speaker first: without a microphone a call still works one way, without a speaker not.
  if (!have_output) return NO_SPEAKER;
  if (!have_input) return NO_MICROPHONE;
  // Opens and closes a stream without starting it, so the dummy callbacks only fill the parameter.
  // Errors other than AudioError pass through to the caller.
  const auto probe = [&](bool capture) -> std::string {
    try {
      std::unique_ptr<AudioStream> stream =
          capture ? device.open_capture(sample_rate, block_size, [](const float*, unsigned long, bool) {},
                                        input_name)
                  : device.open_playback(
                        sample_rate, block_size,
                        [](float* s, unsigned long n, bool) { std::fill(s, s + n, 0.0f); }, output_name);
      // Closed explicitly because close() reports a failure, which the destructor would swallow.
      stream->close();
      return {};
    } catch (const AudioError& e) {
      // Can still happen after the list check: a device may be listed while no default one is set.
      if (e.kind == AudioError::Kind::no_input) return NO_MICROPHONE;
      if (e.kind == AudioError::Kind::no_output) return NO_SPEAKER;
      return std::string("Microphone/speaker error: ") + e.what();
    }
  };
  std::string problem = probe(false);
  // The microphone is tried only when the speaker opened, so a speaker problem is the one
  // reported.
  if (problem.empty()) problem = probe(true);
  return problem;
}

// The result is for display only: find() compares whole names, so the unshortened name must be
// kept for opening the device. An empty result marks a sound system alias, matched exactly, rather
// than a device.
std::string device_label(const std::string& name) {
  static const std::set<std::string> aliases = {
      "default",    "sysdefault", "pulse",      "pipewire",   "jack",       "oss",      "dmix",
      "dsnoop",     "null",       "samplerate", "speexrate",  "lavrate",    "upmix",    "vdownmix",
      "front",      "rear",       "center_lfe", "side",       "surround21", "surround40",
      "surround41", "surround50", "surround51", "surround71", "iec958",     "spdif",    "hdmi",
      "modem",      "phoneline"};
  if (aliases.count(name)) return {};
  std::string label = name;
  // "HDA Intel PCH: ALC892 Analog (hw:0,0)": the address says nothing to the customer.
  if (const auto at = label.rfind(" (hw:"); at != std::string::npos && label.back() == ')') label.erase(at);
  // The example above becomes "HDA Intel PCH: ALC892 Analog"; a name that does not end in ")" is
  // returned whole.
  return label;
}

// Later calls skip the initialisation and return another device object on the same library.
std::shared_ptr<AudioDevice> open_portaudio() {
  {
    std::lock_guard lock(portaudio_mutex());
    if (!portaudio_ready) {
      check(Pa_Initialize());
      // Reached only if Pa_Initialize() succeeded, so a failed start is tried again on the next
      // call.
      portaudio_ready = true;
    }
  }
  return std::make_shared<PortAudioDevice>();
}

}  // namespace audio_device
