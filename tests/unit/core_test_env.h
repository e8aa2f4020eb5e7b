/*
 * Isolates core tests from the disk and environment of the machine through two scope-bound
 * objects, one owning a scratch folder and the other a set of saved variables. Each makes its
 * change in the constructor and undoes it in the destructor, so it must outlive the code that
 * relies on it. The file helpers work in binary mode, so bytes read back just as they were
 * written.
 */
#pragma once
// Test helpers for the core: a temporary folder, and a guard that clears the variables a test
// touches and puts their old values back afterwards.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/platform.h"

namespace core_test {

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("velto-core-" + std::to_string(platform::process_id()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    // Resolved last, because canonical fails on a path that does not exist yet.
    path_ = std::filesystem::canonical(path_);
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

class EnvGuard {
 public:
  explicit EnvGuard(std::vector<std::string> names) {
    for (auto& n : names) {
      // An empty optional records that the variable was unset, so the destructor unsets it again.
      // Names must be distinct: a repeat would save the cleared state over the old value.
      saved_[n] = platform::get_env(n);
      platform::unset_env(n);
    }
  }
  ~EnvGuard() {
    for (auto& [n, v] : saved_) {
      if (v) {
        platform::set_env(n, *v);
      } else {
        platform::unset_env(n);
      }
    }
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Every variable the settings code reads, plus the folders the user-data folder comes from.
inline std::vector<std::string> settings_variables() {
  return {"CRM_BASE_URL", "CRM_TIMEOUT", "CRM_POLL_SECONDS", "SUPPORT_PHONE", "NORVANE_SUPPORT_PHONE",
          "SALES_PHONE",  "APPDATA",     "HOME",             "XDG_CONFIG_HOME", "USERPROFILE"};
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace core_test
