#pragma once
// Small text helpers shared by the core modules. Texts are UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace text_util {

// The byte length of the white-space character that starts at pos, or 0 when none starts there.
// White space is Unicode's: the ASCII blanks and controls \t..\r, \x1c..\x1f, and U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 (a no-break space counts; a
// zero-width space does not, as it is not white space).
inline std::size_t space_at(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  const unsigned char c = b(0);
  if (c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f)) return 1;
  const std::size_t left = s.size() - pos;
  if (c == 0xC2 && left >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (left < 3) return 0;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
    return 3;                                                // U+2000..200A, 2028, 2029, 202F
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// The byte length of the white-space character that ends just before end, or 0.
inline std::size_t space_before(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    if (space_at(s, end - len) == len) return len;
  }
  return 0;
}

// The text without the white space around it.
inline std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e) {
    const std::size_t n = space_at(s, b);
    if (n == 0) break;
    b += n;
  }
  while (e > b) {
    const std::size_t n = space_before(s, e);
    if (n == 0) break;
    e -= n;
  }
  return std::string(s.substr(b, e - b));
}

// A text from the server set apart inside the client's own text: between FIRST STRONG ISOLATE
// (U+2068) and POP DIRECTIONAL ISOLATE (U+2069), so that a right-to-left name, or a direction
// override hidden in one, reads in its own direction without reordering what stands around it.
// The text cannot end the isolate early: a stray U+2069 in it is dropped, and isolates it leaves
// open are closed before the final one.
inline std::string isolate(std::string_view s) {
  if (s.empty()) return {};
  static constexpr std::string_view PDI = "\xE2\x81\xA9";
  std::string out = "\xE2\x81\xA8";
  out.reserve(s.size() + 2 * PDI.size());
  int open = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // U+2066..U+2068 open an isolate, U+2069 closes one: E2 81 A6..A9.
    if (i + 2 < s.size() && s[i] == '\xE2' && s[i + 1] == '\x81' && s[i + 2] >= '\xA6' && s[i + 2] <= '\xA9') {
      if (s[i + 2] != '\xA9') {
        ++open;
      } else if (open > 0) {
        --open;
      } else {
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  for (; open > 0; --open) out += PDI;
  out += PDI;
  return out;
}

}  // namespace text_util
