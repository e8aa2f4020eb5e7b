// .env text: parsing never fails, and every entry has a usable name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/env_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto lookup = [](const std::string& name) -> std::optional<std::string> {
    if (name == "HOME") return std::string("/home/user");
    return std::nullopt;
  };
  for (const auto& [name, value] : env_file::parse(text, lookup)) {
    if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos) std::abort();
  }
  return 0;
}
