// .env text: parsing ends in entries with usable names, or in the size cap's error for a line of
// the text; it never takes more than the cap's worth of memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/env_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto lookup = [](const std::string& name) -> std::optional<std::string> {
    if (name == "HOME") return std::string("/home/user");
    return std::nullopt;
  };
  std::vector<env_file::Entry> entries;
  try {
    entries = env_file::parse(text, lookup);
  } catch (const env_file::Error& e) {
    if (e.line() < 1 || e.line() > size + 1) std::abort();
    return 0;
  }
  std::size_t total = 0;
  for (const auto& [name, value] : entries) {
    if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos) std::abort();
    if (value.size() > env_file::MAX_VALUE_BYTES) std::abort();
    total += value.size();
  }
  if (total > env_file::MAX_TOTAL_BYTES) std::abort();
  return 0;
}
