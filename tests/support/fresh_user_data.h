#pragma once
// A user-data folder of the test program's own, made fresh at start and removed at exit: test
// programs run side by side, and a shared preferences file, saved sign-in or local store would let
// one test's leftovers reach another (or the next run). Tests that need a folder of their own for
// a case still set APPDATA themselves; this is what they go back to.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "core/platform.h"

namespace test_support {

class FreshUserData {
 public:
  FreshUserData() {
    std::random_device seed;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      std::filesystem::path candidate = base / ("velto-test-data-" + std::to_string(seed()));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) dir_ = candidate;
    }
    if (!dir_.empty()) platform::set_env("APPDATA", dir_.string());
  }
  ~FreshUserData() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  FreshUserData(const FreshUserData&) = delete;
  FreshUserData& operator=(const FreshUserData&) = delete;

 private:
  std::filesystem::path dir_;
};

}  // namespace test_support
