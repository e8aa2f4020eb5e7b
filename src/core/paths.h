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

// The mode and installation folder of one executable. The functions above use the running
// executable's layout; the ones below take a layout so that both modes can be exercised.
struct Layout {
  bool frozen = true;
  std::filesystem::path bundle;
};

// Development mode when `exe` lies inside `build_dir` and `source_dir`/src is a folder; the
// bundle is then `source_dir`. Otherwise packaged mode, with the bundle the executable's folder.
Layout detect_layout(const std::filesystem::path& exe, const std::filesystem::path& source_dir,
                     const std::filesystem::path& build_dir);
// The running executable's layout, worked out once.
const Layout& current_layout();

std::filesystem::path assets_dir(const std::filesystem::path& bundle);
std::optional<std::filesystem::path> app_icon_path(const std::filesystem::path& bundle);
void ensure_first_run(const Layout& layout);

}  // namespace paths
