#pragma once
// The program's settings: environment variables, after the .env files have been merged in.
// Read once at start (load_settings), before any window or thread exists; read-only afterwards.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/paths.h"

namespace config {

inline constexpr const char* DEFAULT_CRM_BASE_URL = "https://support.velto.example";
// Norvane's toll-free support line; also the caption of the chat screen's call button.
inline constexpr const char* DEFAULT_SUPPORT_PHONE = "800 83586";
inline constexpr int DEFAULT_CRM_TIMEOUT = 30;
inline constexpr double DEFAULT_CRM_POLL_SECONDS = 3.0;

struct Settings {
  std::string CRM_BASE_URL = DEFAULT_CRM_BASE_URL;
  int CRM_TIMEOUT = DEFAULT_CRM_TIMEOUT;
  double CRM_POLL_SECONDS = DEFAULT_CRM_POLL_SECONDS;
  std::string SUPPORT_PHONE = DEFAULT_SUPPORT_PHONE;
  std::string SALES_PHONE = DEFAULT_SUPPORT_PHONE;
  // Hosts besides the CRM server whose chat pictures load without a click ("host" or
  // "host:port", lower-case). Empty by default.
  std::vector<std::string> PREVIEW_HOSTS;
};

// Settings that stop the start: a malformed number (what() names the rejected value), or a
// settings file that cannot be taken in (what() names the file and the line).
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Looks a variable up: nullopt when it is not present (present-but-empty is "").
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Reads the five settings through `lookup` and applies the defaults. Throws SettingsError.
Settings read_settings(const EnvLookup& lookup);

// The process environment as an EnvLookup.
std::optional<std::string> getenv_str(const std::string& name);

// ensure_first_run, merge the .env files into the environment, read the settings. Throws.
void load_settings();
// The same for a given install layout (both modes can be exercised from one test binary).
void load_settings(const paths::Layout& layout);

// The settings loaded at start (built-in defaults before load_settings ran).
const Settings& settings();

// Replaces the process-wide settings; for tests and tools that build settings themselves.
void set_settings(const Settings& s);

}  // namespace config
