#include "core/regex_util.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace regex_util {

namespace {

// Length of the well-formed UTF-8 sequence at the front of s, or 0 when it is ill-formed.
std::size_t valid_sequence(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  return n;
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = valid_sequence(text.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string sanitize_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (std::size_t n = valid_sequence(text.substr(i))) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

Regex::Regex(std::string_view pattern, bool caseless) {
  std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> ctx(pcre2_compile_context_create(nullptr),
                                                                                     &pcre2_compile_context_free);
  // The library's default line end is a build option; "." must stop at a line feed only.
  pcre2_set_newline(ctx.get(), PCRE2_NEWLINE_LF);
  int err = 0;
  PCRE2_SIZE err_offset = 0;
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP | (caseless ? PCRE2_CASELESS : 0u);
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &err, &err_offset,
                        ctx.get());
  if (!code_) {
    PCRE2_UCHAR msg[256];
    pcre2_get_error_message(err, msg, sizeof msg);
    throw std::logic_error("bad pattern " + std::string(pattern) + ": " + reinterpret_cast<const char*>(msg));
  }
}

Regex::~Regex() { pcre2_code_free(code_); }

std::optional<std::pair<std::size_t, std::size_t>> Regex::find(std::string_view text, std::size_t offset) const {
  if (offset > text.size()) return std::nullopt;
  // One ovector pair is all a search needs. The block is made per search: a thread_local one with
  // a destructor crashes short-lived threads at their exit with mingw-w64's thread-local storage.
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(pcre2_match_data_create(1, nullptr));
  if (!md) return std::nullopt;
  // Callers pass sanitised text; skipping the check keeps repeated searches over one long text
  // from validating the whole of it each time.
  int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), offset, PCRE2_NO_UTF_CHECK,
                       md.get(), nullptr);
  if (rc < 0) return std::nullopt;  // no match, an ill-formed subject, or a resource limit
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
  return std::make_pair(static_cast<std::size_t>(ov[0]), static_cast<std::size_t>(ov[1]));
}

Pattern::Pattern(std::string_view p, bool caseless) {
  // Only a plain concatenation splits: with an alternation "X.*Y" is not the whole pattern.
  if (auto star = p.find(".*"); star != std::string_view::npos && p.find('|') == std::string_view::npos) {
    head_ = std::make_unique<Regex>(p.substr(0, star), caseless);
    tail_ = std::make_unique<Regex>(p.substr(star + 2), caseless);
  } else {
    head_ = std::make_unique<Regex>(p, caseless);
  }
}

bool Pattern::search(std::string_view text) const {
  if (!tail_) return head_->search(text);
  // X.*Y matches when some match of X is followed by Y on the line where that X ends ("." stops at
  // a line feed). Once Y was not found from some point of a line, a later X that ends at or after
  // that point on the same line cannot do better, so that part is not searched again.
  std::size_t pos = 0;
  std::optional<std::size_t> failed_line_end;
  std::size_t failed_from = 0;
  while (auto h = head_->find(text, pos)) {
    std::size_t line_end = text.find('\n', h->second);
    if (line_end == std::string_view::npos) line_end = text.size();
    if (failed_line_end != line_end || h->second < failed_from) {
      if (tail_->find(text.substr(0, line_end), h->second)) return true;
      failed_line_end = line_end;
      failed_from = h->second;
    }
    // Every start of X counts, also one inside the previous match: step one character.
    pos = h->first + 1;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  return false;
}

}  // namespace regex_util
