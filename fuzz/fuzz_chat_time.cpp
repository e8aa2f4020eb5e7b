// Message times from the server: every text, JSON value and local date-time gives a clock text of
// the form "h:mm am" / "h:mm pm", and nothing reads out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "core/chat_time.h"

namespace {

bool is_clock_text(const std::string& s) {
  // "h:mm am": the hour 1..12 without a leading zero, two minute digits 00..59.
  const auto colon = s.find(':');
  if (colon != 1 && colon != 2) return false;
  if (s.size() != colon + 6) return false;
  const std::string hour = s.substr(0, colon);
  if (hour[0] < '1' || hour[0] > '9') return false;
  if (hour.size() == 2 && (hour[0] != '1' || hour[1] < '0' || hour[1] > '2')) return false;
  if (s[colon + 1] < '0' || s[colon + 1] > '5' || s[colon + 2] < '0' || s[colon + 2] > '9') return false;
  const std::string tail = s.substr(colon + 3);
  return tail == " am" || tail == " pm";
}

void check(const std::string& s) {
  if (!is_clock_text(s)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A zone with summer time, so that offsets are converted across its changes.
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(chat_time::format_chat_time(text));
  check(chat_time::format_chat_time(std::string(text)));

  // The same bytes as a JSON field of a message (any type), when they are JSON.
  const Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (!value.is_discarded()) check(chat_time::format_chat_time(value));

  // A local date-time value built from the first bytes: its own hour and minute are shown.
  if (size >= 2) {
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mday = 1;
    tm.tm_hour = data[0] % 24;
    tm.tm_min = data[1] % 60;
    const std::string s = chat_time::format_chat_time(tm);
    check(s);
    if (s != chat_time::format_clock(tm.tm_hour, tm.tm_min)) std::abort();
  }
  return 0;
}
