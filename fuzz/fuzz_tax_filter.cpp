// Any bytes, also ill-formed UTF-8, go through every test of the tax filter without failing, and
// the two-halves search of the "X.*Y" patterns agrees with PCRE2 on the whole pattern.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/regex_util.h"
#include "core/tax_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  bool question = tax_filter::is_indian_gst_question(text);
  bool uae = tax_filter::_has_uae_market_context(text);
  if (question && uae) std::abort();  // the UAE context always wins
  if (question != tax_filter::is_tax_gst_question(text)) std::abort();
  std::size_t third = size / 3;
  tax_filter::is_tax_related_content(text.substr(0, third), text.substr(third, third), text.substr(2 * third));

  // Short inputs only: on long ones the whole regex may stop at PCRE2's match limit.
  if (size <= 512) {
    static const regex_util::Regex whole6(R"(goods\s+and\s+services\s+tax.*india)"), whole7(R"(india.*\bgst\b)");
    static const regex_util::Pattern split6(R"(goods\s+and\s+services\s+tax.*india)"), split7(R"(india.*\bgst\b)");
    const std::string valid = regex_util::sanitize_utf8(text);
    if (whole6.search(valid) != split6.search(valid) || whole7.search(valid) != split7.search(valid)) std::abort();
  }
  return 0;
}
