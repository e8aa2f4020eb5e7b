#pragma once
// The customer's own choices that outlive a run (notification switches, text size, call devices),
// kept as one JSON object in preferences.json in the user-data folder. Unknown keys are kept, so an
// older build never drops what a newer one wrote. A missing or damaged file reads as empty: the
// defaults apply and nothing is lost but the damaged file's contents.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/json_util.h"

namespace user_prefs {

inline constexpr const char* FILE_NAME = "preferences.json";

// Keys in use; each feature reads its own with a default.
inline constexpr const char* NOTIFY_FLASH = "notify_flash";    // bool, default true
inline constexpr const char* NOTIFY_POPUP = "notify_popup";    // bool, default true
inline constexpr const char* NOTIFY_SOUND = "notify_sound";    // bool, default true (also the call ring)
inline constexpr const char* TEXT_SCALE = "text_scale_percent";  // int, default 100
inline constexpr const char* CALL_INPUT_DEVICE = "call_input_device";    // string: device name
inline constexpr const char* CALL_OUTPUT_DEVICE = "call_output_device";  // string: device name
inline constexpr const char* LANGUAGE = "language";  // "system" (default), "en" or "ar"

// One preferences file. Reads it once on construction; every set writes the whole file atomically.
// Safe to share between threads.
class Preferences {
 public:
  // The file in the user-data folder.
  Preferences();
  explicit Preferences(std::filesystem::path file);

  bool get_bool(const std::string& key, bool fallback) const;
  int get_int(const std::string& key, int fallback) const;
  std::string get_string(const std::string& key, const std::string& fallback = {}) const;

  // Each returns false (and keeps the value for this run) when the file cannot be written.
  bool set(const std::string& key, const Json& value);

  const std::filesystem::path& file() const { return _file; }

 private:
  std::optional<Json> value_of(const std::string& key) const;

  std::filesystem::path _file;
  mutable std::mutex _lock;
  Json _values = Json::object();
};

}  // namespace user_prefs
