/*
 * Stands in for audio hardware: each started stream runs a worker thread that calls its capture or
 * playback callback once per scripted period. The device and its streams hold one Shared object
 * together, so a stream may outlive the device and tests can read counters and recorded blocks
 * while it runs. Opening checks for scripted failures and records the request, start launches the
 * worker, and stop or destruction ends and joins it.
 */
#include "voice/fake_audio_device.h"

#include <condition_variable>
#include <thread>
#include <utility>

// The mutex guards the counters, the recorded blocks and the lists of opens. The script is read
// without it, so it must stay unchanged once streams exist.
struct FakeAudioDevice::Shared {
  Script script;
  mutable std::mutex mutex;
  Counters capture, playback;
  std::vector<std::vector<float>> played;
  std::vector<std::string> capture_opens, playback_opens;

  bool has(bool input) const {
    for (const auto& d : script.devices)
      if (input ? d.input : d.output) return true;
    return false;
  }
};

namespace {

class FakeStream : public audio_device::AudioStream {
 public:
  FakeStream(std::shared_ptr<FakeAudioDevice::Shared> shared, bool capture, int block_size,
             audio_device::CaptureCallback on_capture, audio_device::PlaybackCallback on_playback)
      : shared_(std::move(shared)),
        capture_(capture),
        block_size_(std::size_t(block_size)),
        on_capture_(std::move(on_capture)),
        on_playback_(std::move(on_playback)) {}

  ~FakeStream() override { halt(); }

  // A scripted failure is thrown before anything is counted or launched, so a failed start leaves
  // `started` as it was.
  void start() override {
    const std::string& failure =
        capture_ ? shared_->script.fail_start_capture : shared_->script.fail_start_playback;
    if (!failure.empty()) throw audio_device::AudioError(failure);
    {
      std::lock_guard lock(shared_->mutex);
      counters().started++;
    }
    worker_ = std::thread([this] { run(); });
  }

  void stop() override {
    // Joins before taking the shared mutex: the worker needs that mutex to count its last block,
    // so holding it here would deadlock.
    halt();
    std::lock_guard lock(shared_->mutex);
    counters().stopped++;
  }

  void close() override {
    std::lock_guard lock(shared_->mutex);
    counters().closed++;
  }

 private:
  FakeAudioDevice::Counters& counters() { return capture_ ? shared_->capture : shared_->playback; }

  // Like a real stream's stop: returns once the callback thread has finished its last block.
  void halt() {
    {
      std::lock_guard lock(pace_mutex_);
      // Set under the mutex the worker waits with, so the change cannot fall between its check of
      // the flag and its sleep, where the notification would be lost.
      halt_ = true;
    }
    pace_cv_.notify_all();
    // False for a stream that never started or was already halted, so the destructor can follow
    // stop. A callback must not get here, as a thread cannot join itself.
    if (worker_.joinable()) worker_.join();
  }

  void run() {
    const FakeAudioDevice::Script& script = shared_->script;
    std::vector<float> block(block_size_);
    auto next = std::chrono::steady_clock::now();
    for (std::size_t b = 0;; ++b) {
      {
        std::lock_guard lock(pace_mutex_);
        if (halt_) return;
      }
      if (capture_) {
        for (std::size_t i = 0; i < block_size_; ++i)
          block[i] = script.capture_sample ? script.capture_sample(b, i) : 0.0f;
        on_capture_(block.data(), block_size_, script.capture_flagged && script.capture_flagged(b));
      } else {
        std::fill(block.begin(), block.end(), 0.5f);  // garbage the callback must overwrite
        on_playback_(block.data(), block_size_, script.playback_flagged && script.playback_flagged(b));
      }
      {
        // Locked only after the callback has returned, so a callback may call the device's counter
        // methods without deadlock.
        std::lock_guard lock(shared_->mutex);
        counters().blocks++;
        if (!capture_ && shared_->played.size() < shared_->script.max_recorded_blocks)
          shared_->played.push_back(block);
      }
      // Advances from the planned time, not from now, so delays are caught up. With a period of 10
      // ms and a first callback of 25 ms, blocks 1 and 2 follow at once and block 3 waits until 30
      // ms.
      next += script.period;
      std::unique_lock lock(pace_mutex_);
      pace_cv_.wait_until(lock, next, [this] { return halt_; });
    }
  }

  std::shared_ptr<FakeAudioDevice::Shared> shared_;
  const bool capture_;
  const std::size_t block_size_;
  audio_device::CaptureCallback on_capture_;
  audio_device::PlaybackCallback on_playback_;
  std::mutex pace_mutex_;
  std::condition_variable pace_cv_;
  bool halt_ = false;
  std::thread worker_;
};

}  // namespace

FakeAudioDevice::FakeAudioDevice() : FakeAudioDevice(Script()) {}

FakeAudioDevice::FakeAudioDevice(Script script) : _shared(std::make_shared<Shared>()) {
  _shared->script = std::move(script);
}

FakeAudioDevice::~FakeAudioDevice() = default;

// A missing input device is reported before a scripted failure, and neither counts as an open. The
// name is recorded as asked for, without being looked up in the device list.
std::unique_ptr<audio_device::AudioStream> FakeAudioDevice::open_capture(
    int, int block_size, audio_device::CaptureCallback callback, const std::string& device_name) {
  if (!_shared->has(true))
    throw audio_device::AudioError("no input device", audio_device::AudioError::Kind::no_input);
  if (!_shared->script.fail_open_capture.empty())
    throw audio_device::AudioError(_shared->script.fail_open_capture);
  {
    std::lock_guard lock(_shared->mutex);
    _shared->capture.opened++;
    _shared->capture_opens.push_back(device_name);
  }
  return std::make_unique<FakeStream>(_shared, true, block_size, std::move(callback), nullptr);
}

std::unique_ptr<audio_device::AudioStream> FakeAudioDevice::open_playback(
    int, int block_size, audio_device::PlaybackCallback callback, const std::string& device_name) {
  if (!_shared->has(false))
    throw audio_device::AudioError("no output device", audio_device::AudioError::Kind::no_output);
  if (!_shared->script.fail_open_playback.empty())
    throw audio_device::AudioError(_shared->script.fail_open_playback);
  {
    std::lock_guard lock(_shared->mutex);
    _shared->playback.opened++;
    _shared->playback_opens.push_back(device_name);
  }
  return std::make_unique<FakeStream>(_shared, false, block_size, nullptr, std::move(callback));
}

std::vector<audio_device::DeviceInfo> FakeAudioDevice::devices() { return _shared->script.devices; }

std::vector<std::string> FakeAudioDevice::capture_opens() const {
  std::lock_guard lock(_shared->mutex);
  return _shared->capture_opens;
}

std::vector<std::string> FakeAudioDevice::playback_opens() const {
  std::lock_guard lock(_shared->mutex);
  return _shared->playback_opens;
}

FakeAudioDevice::Counters FakeAudioDevice::capture() const {
  std::lock_guard lock(_shared->mutex);
  return _shared->capture;
}

FakeAudioDevice::Counters FakeAudioDevice::playback() const {
  std::lock_guard lock(_shared->mutex);
  return _shared->playback;
}

std::vector<std::vector<float>> FakeAudioDevice::played() const {
  std::lock_guard lock(_shared->mutex);
  return _shared->played;
}

// Each call of the factory returns the same device, so a test can inspect what the code using the
// factory did. The captured pointer keeps the device alive.
audio_device::AudioDeviceFactory FakeAudioDevice::factory_for(
    const std::shared_ptr<FakeAudioDevice>& device) {
  return [device]() -> std::shared_ptr<audio_device::AudioDevice> { return device; };
}
