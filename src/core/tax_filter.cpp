#include "core/tax_filter.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/regex_util.h"

namespace tax_filter {

namespace {

// The four lists keep their names without the leading underscore, which C++ reserves before a
// capital letter.
constexpr std::array<const char*, 9> INDIAN_GST_PATTERNS = {
    R"(\bgstr[\s-]?[0-9a-z]*)",
    R"(\bgstin\b)",
    R"(\bcgst\b)",
    R"(\bsgst\b)",
    R"(\bigst\b)",
    R"(goods\s+and\s+services\s+tax.*india)",
    R"(india.*\bgst\b)",
    R"(gst\s+portal)",
    R"(gst\s+return)",
};

constexpr std::array<const char*, 14> UAE_MARKET_HINTS = {
    R"(\buae\b)",     R"(\bfta\b)",         R"(emaratax)",   R"(emirates)",        R"(\bdubai\b)",
    R"(abu\s+dhabi)", R"(gcc\s+vat)",       R"(uae\s+vat)",  R"(corporate\s+tax)", R"(e[\s-]?invoice)",
    R"(peppol)",      R"(vat\s*201)",       R"(\btrn\b)",    R"(\bvat\b)",
};

constexpr std::array<const char*, 6> INDIAN_KB_HINTS = {"gstr", "gstin", "cgst", "sgst", "igst", "gst-return-india"};

constexpr std::array<const char*, 7> UAE_KB_ALLOW = {"uae-vat", "gcc-vat", "e-invoicing", "corporate-tax",
                                                      "fta",     "emaratax", "vat-201"};

struct Compiled {
  std::vector<regex_util::Pattern> indian;
  std::vector<regex_util::Pattern> uae;
  regex_util::Pattern gst_word{R"(\bgst\b)"};
  regex_util::Pattern vat_word{R"(\bvat\b)"};

  Compiled() {
    for (const char* p : INDIAN_GST_PATTERNS) indian.emplace_back(p);
    for (const char* p : UAE_MARKET_HINTS) uae.emplace_back(p);
  }
};

// Compiled on first use; a function-local static is initialised once even when threads race.
const Compiled& compiled() {
  static const Compiled c;
  return c;
}

bool any_search(const std::vector<regex_util::Pattern>& list, std::string_view text) {
  for (const auto& p : list) {
    if (p.search(text)) return true;
  }
  return false;
}

bool is_space_byte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_blank_text(std::string_view s) {
  for (char c : s) {
    if (!is_space_byte(c)) return false;
  }
  return true;
}

bool uae_context(std::string_view valid_text) { return any_search(compiled().uae, valid_text); }

bool indian_question(std::string_view valid_text) {
  // Text made only of Unicode spaces trims to empty too, but it matches no pattern either.
  if (is_blank_text(valid_text)) return false;
  const Compiled& c = compiled();
  if (uae_context(valid_text)) return false;
  if (any_search(c.indian, valid_text)) return true;
  return c.gst_word.search(valid_text) && !c.vat_word.search(valid_text);
}

std::string valid(std::string_view text) {
  return regex_util::is_valid_utf8(text) ? std::string(text) : regex_util::sanitize_utf8(text);
}

}  // namespace

bool is_indian_gst_question(std::optional<std::string_view> text) {
  if (!text) return false;
  return indian_question(valid(*text));
}

bool is_tax_gst_question(std::optional<std::string_view> text) { return is_indian_gst_question(text); }

bool _has_uae_market_context(std::string_view text) { return uae_context(valid(text)); }

bool is_tax_related_content(std::string_view text, std::string_view url, std::string_view category) {
  std::string joined = valid(std::string(text) + " " + std::string(url) + " " + std::string(category));
  // The hint lists are ASCII, so lowering ASCII letters is enough for the substring tests; the
  // patterns are caseless anyway.
  for (char& ch : joined) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  for (const char* allow : UAE_KB_ALLOW) {
    if (joined.find(allow) != std::string::npos) return false;
  }
  if (uae_context(joined)) return false;
  for (const char* hint : INDIAN_KB_HINTS) {
    if (joined.find(hint) != std::string::npos) return true;
  }
  return indian_question(joined);
}

}  // namespace tax_filter
