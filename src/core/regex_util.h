#pragma once
// A small wrapper over PCRE2 (8-bit, UTF + UCP) for the fixed patterns of the support rules.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct pcre2_real_code_8;

namespace regex_util {

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD; well-formed text is unchanged.
std::string sanitize_utf8(std::string_view text);
bool is_valid_utf8(std::string_view text);

class Regex {
 public:
  // Compiled with PCRE2_UTF | PCRE2_UCP (Unicode \b \w \s \d), caseless unless told otherwise, and
  // "." stopping only at a line feed. Throws std::logic_error on a bad pattern.
  explicit Regex(std::string_view pattern, bool caseless = true);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // The first match at or after `offset` as [begin, end) byte offsets. `text` must be valid UTF-8
  // (see sanitize_utf8) and `offset` a character boundary: neither is checked again here. A search
  // that hits PCRE2's resource limits counts as no match.
  std::optional<std::pair<std::size_t, std::size_t>> find(std::string_view text, std::size_t offset = 0) const;
  bool search(std::string_view text) const { return find(text).has_value(); }

 private:
  pcre2_real_code_8* code_ = nullptr;
};

// A pattern searched exactly like Regex::search. The one form "X.*Y" is kept as its two halves:
// PCRE2 would retry ".*" from every match of X to the end of the line, which is quadratic on a
// long text that never completes it; here Y is looked for about once per line. (Patterns with
// "|" are searched whole; anchors and back-references are not supported.)
class Pattern {
 public:
  explicit Pattern(std::string_view pattern, bool caseless = true);
  // `text` must be valid UTF-8.
  bool search(std::string_view text) const;

 private:
  std::unique_ptr<Regex> head_, tail_;
};

}  // namespace regex_util
