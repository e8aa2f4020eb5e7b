#include "core/phone_util.h"

#include <exception>
#include <stdexcept>

#include "core/regex_util.h"

namespace phone_util {

namespace {

const regex_util::Regex& kept_character() {
  static const regex_util::Regex re(R"(\p{Nd}|\+)", /*caseless=*/false);
  return re;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::optional<std::string> normalize_phone(std::optional<std::string> raw) {
  if (!raw || raw->empty()) return std::nullopt;
  // Ill-formed bytes become U+FFFD, which is not a digit and so drops out with the rest.
  const std::string text = regex_util::sanitize_utf8(*raw);
  std::string kept;
  std::size_t pos = 0;
  while (auto m = kept_character().find(text, pos)) {
    kept.append(text, m->first, m->second - m->first);
    pos = m->second;
  }
  // (Rebuilt rather than replace()d: GCC 12 reports a false -Wrestrict on the in-place form.)
  if (kept.rfind("00", 0) == 0) kept = "+" + kept.substr(2);
  std::string digits;
  std::size_t digit_count = 0;
  for (char c : kept) {
    if (c == '+') continue;
    digits += c;
    if (!is_continuation(c)) ++digit_count;
  }
  if (digit_count < 7) return std::nullopt;
  if (kept.front() == '+') return kept;
  return "+" + digits;
}

bool dial_phone(const std::optional<std::string>& number, const std::string& label, const DialServices& services) {
  const auto normalized = normalize_phone(number);
  if (!normalized) {
    if (services.show_warning) services.show_warning(label, "No valid phone number available.");
    return false;
  }
  const std::string url = "tel:" + *normalized;
  try {
    if (services.open_url && services.open_url(url)) return true;
  } catch (const std::exception&) {
    // No tel: handler: the browser launcher below is the fallback, without a message.
  }
  try {
    if (services.open_in_browser) {
      services.open_in_browser(url);
    } else if (services.open_url) {
      services.open_url(url);
    } else {
      throw std::runtime_error("no URL launcher is available");
    }
    return true;
  } catch (const std::exception& e) {
    if (services.show_error) services.show_error(label, std::string("Could not start call.\n") + e.what());
    return false;
  }
}

}  // namespace phone_util
