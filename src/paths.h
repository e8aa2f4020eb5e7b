#pragma once
// Where the program's files are. Packaged mode is an installed build; development mode runs from
// the build tree and uses the source tree's root as its installation folder.
#include <filesystem>
#include <optional>

namespace paths {

inline constexpr const char* APP_NAME = "VeltoSupport";
inline constexpr const char* APP_VERSION = "1.2.7";

bool is_frozen();
std::filesystem::path bundle_dir();
std::filesystem::path assets_dir();
std::optional<std::filesystem::path> app_icon_path();
// Creates the folder (and its parents) when missing; throws std::filesystem::filesystem_error.
std::filesystem::path user_data_dir();
std::filesystem::path customer_session_file();
// Packaged mode only: writes the user .env from .env.example or a two-line default when missing.
void ensure_first_run();

}  // namespace paths
