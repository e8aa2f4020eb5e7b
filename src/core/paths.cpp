/*
 * Works out where the running program's files are and prepares the user's settings on a first
 * start. The executable's resolved path decides between a development and a packaged layout, which
 * current_layout keeps for the life of the process; the overloads without arguments pass that
 * layout or its bundle on to the ones that take it. Asset and icon lookups only probe the file
 * system, while user_data_dir creates the per-user folder and ensure_first_run may add a .env
 * there.
 */
#include "core/paths.h"

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/config.h"
#include "core/platform.h"

namespace fs = std::filesystem;

namespace paths {

namespace {

bool same_component(const fs::path& a, const fs::path& b) {
#ifdef _WIN32
  // Windows file names compare without regard to case.
  const auto& x = a.native();
  const auto& y = b.native();
  return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                    [](wchar_t p, wchar_t q) { return std::towlower(p) == std::towlower(q); });
#else
  return a == b;
#endif
}

// Compares whole components, not characters: /home/u/build/app lies inside /home/u/build, while
// /home/u/build2/app fails at build2 against build. Both paths should come from resolved(), since
// a ".." or a link would be compared as a plain name.
bool is_inside(const fs::path& child, const fs::path& parent) {
  auto c = child.begin();
  for (auto p = parent.begin(); p != parent.end(); ++p, ++c) {
    if (p->empty()) continue;  // the empty element after a trailing separator
    if (c == child.end() || !same_component(*c, *p)) return false;
  }
  return true;
}

// weakly_canonical also accepts a path whose tail does not exist. If even that fails, the fallback
// tidies the absolute path by text alone, so links in it stay unresolved.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  return ec ? fs::absolute(p).lexically_normal() : r;
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace

Layout detect_layout(const fs::path& exe, const fs::path& source_dir, const fs::path& build_dir) {
  fs::path exe_r = resolved(exe);
  if (!source_dir.empty() && !build_dir.empty() && is_inside(exe_r, resolved(build_dir)) &&
      is_folder(source_dir / "src")) {
    return Layout{false, resolved(source_dir)};
  }
  return Layout{true, exe_r.parent_path()};
}

const Layout& current_layout() {
  // Initialised once even when several threads arrive together. An exception from executable_path
  // leaves it uninitialised, and the next call tries again.
  static const Layout layout = [] {
#if defined(VELTO_SOURCE_DIR) && defined(VELTO_BUILD_DIR)
    return detect_layout(platform::executable_path(), platform::path_from_utf8(VELTO_SOURCE_DIR), platform::path_from_utf8(VELTO_BUILD_DIR));
#else
    return detect_layout(platform::executable_path(), {}, {});
#endif
  }();
  return layout;
}

bool is_frozen() { return current_layout().frozen; }
fs::path bundle_dir() { return current_layout().bundle; }
fs::path assets_dir() { return assets_dir(bundle_dir()); }
std::optional<fs::path> app_icon_path() { return app_icon_path(bundle_dir()); }
void ensure_first_run() { ensure_first_run(current_layout()); }

fs::path assets_dir(const fs::path& bundle) {
  if (is_folder(bundle / "assets")) return bundle / "assets";
  if (is_folder(bundle / "_internal" / "assets")) return bundle / "_internal" / "assets";
  // With neither folder present the plain location is still returned, so callers can get a path
  // that does not exist.
  return bundle / "assets";
}

std::optional<fs::path> app_icon_path(const fs::path& bundle) {
  const fs::path assets = assets_dir(bundle);
  for (const fs::path& candidate : {bundle / "velto_support.ico", bundle / "_internal" / "velto_support.ico",
                                    assets / "velto_support.ico", assets / "velto_support.png"}) {
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

fs::path user_data_dir() {
  fs::path dir = platform::user_base_dir() / APP_NAME;
  std::error_code ec;
  fs::create_directories(dir, ec);
  // Another thread or process may have created it in the meantime; that is success too.
  if (ec && !is_folder(dir)) throw fs::filesystem_error("cannot create the user-data folder", dir, ec);
  return dir;
}

// Creates the folder as a side effect and throws when user_data_dir does; the file itself may not
// exist.
fs::path customer_session_file() { return user_data_dir() / "customer_session.json"; }

void ensure_first_run(const Layout& layout) {
  if (!layout.frozen) return;
  const fs::path target = user_data_dir() / ".env";
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link whose target is gone also counts and is
  // left alone.
  if (fs::exists(fs::symlink_status(target, ec))) return;  // any entry counts, even an empty file

  const fs::path example = layout.bundle / ".env.example";
  std::string text;
  if (is_file(example)) {
    // Read whole first: a template that cannot be read fails the start before anything is written.
    std::ifstream in(example, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    if (!in.good() && !in.eof()) {
      throw fs::filesystem_error("cannot read the settings template", example,
                                 std::make_error_code(std::errc::io_error));
    }
    text = contents.str();
  } else {
    const std::string eol(platform::text_line_end());
    text = std::string("CRM_BASE_URL=") + config::DEFAULT_CRM_BASE_URL + eol + "CRM_POLL_SECONDS=3" + eol;
  }
  try {
    platform::write_new_private_file(target, text);
  } catch (const fs::filesystem_error& e) {
    // A second start that wrote it first has done the job.
    if (e.code() == std::errc::file_exists) return;
    fs::remove(target, ec);  // no half-written file that later starts would take as the user's
    throw;
  }
}

}  // namespace paths
