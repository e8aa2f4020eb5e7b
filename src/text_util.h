#pragma once
// Small text helpers shared by the core modules.
#include <string>
#include <string_view>

namespace text_util {

// The text without the ASCII white space around it.
inline std::string trim(std::string_view s) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  const auto b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(blanks);
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace text_util
