/*
 * Turns message timestamps into local clock texts such as "9:05 pm". A text is trimmed and read as
 * ISO 8601 first, then by a looser pattern over its first 19 characters. Times with an offset are
 * converted through UTC to the machine's zone, while times without one are taken as local already.
 * The format_chat_time overloads fall back to the current time for absent or unreadable input;
 * local_time instead returns nullopt, so a caller can tell the difference.
 */
#include "core/chat_time.h"

#include <chrono>
#include <cstddef>

#include "core/text_util.h"

namespace chat_time {

namespace {

struct Parsed {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  // Empty means no offset was given, which differs from 0: an offset of 0 is UTC and still gets
  // converted to local time.
  std::optional<int> offset_seconds;  // east of UTC
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The first n characters (code points, not bytes) of a UTF-8 text.
std::string_view first_chars(std::string_view s, std::size_t n) {
  // Each round takes one lead byte and the continuation bytes (10xxxxxx) after it, so "é" counts
  // as one character though it has two bytes, and the cut never splits a character.
  std::size_t pos = 0;
  while (pos < s.size() && n > 0) {
    ++pos;
    while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
    --n;
  }
  return s.substr(0, pos);
}

// The pattern's blank: a run of one or more white-space characters, as strptime reads it.
bool take_blanks(std::string_view s, std::size_t& pos) {
  std::size_t n = text_util::space_at(s, pos);
  if (n == 0) return false;
  while (n > 0) {
    pos += n;
    n = text_util::space_at(s, pos);
  }
  return true;
}

// Reads exactly n digits at pos.
bool digits(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
  // On failure both pos and out keep their values; pos moves only once all n digits have been
  // read.
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!is_digit(s[pos + i])) return false;
    v = v * 10 + (s[pos + i] - '0');
  }
  pos += n;
  out = v;
  return true;
}

// Reads one or two digits at pos (the strptime-style fields).
bool one_or_two_digits(std::string_view s, std::size_t& pos, int& out) {
  if (pos >= s.size() || !is_digit(s[pos])) return false;
  out = s[pos++] - '0';
  if (pos < s.size() && is_digit(s[pos])) out = out * 10 + (s[pos++] - '0');
  return true;
}

// Moves pos only on a match, so callers can also use it to probe for optional parts.
bool take(std::string_view s, std::size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

bool valid_date(int y, int m, int d) {
  // The range checks come before the casts to unsigned. The calendar check then knows month
  // lengths and leap years: 2024-02-29 passes, 2023-02-29 does not.
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  const auto ymd = std::chrono::year{y} / std::chrono::month{static_cast<unsigned>(m)} /
                   std::chrono::day{static_cast<unsigned>(d)};
  return ymd.ok();
}

// No lower bounds are needed, because the parsers read digits only and never give a negative
// value.
bool valid_time(int h, int mi, int s) { return h <= 23 && mi <= 59 && s <= 59; }

// YYYY-MM-DD, optionally [T or space]HH:MM[:SS[.frac]], optionally ±HH[:MM[:SS]] or ±HHMM after a
// time. The whole text must be used.
std::optional<Parsed> parse_iso(std::string_view s) {
  Parsed p;
  std::size_t pos = 0;
  if (!digits(s, pos, 4, p.year) || !take(s, pos, '-') || !digits(s, pos, 2, p.month) ||
      !take(s, pos, '-') || !digits(s, pos, 2, p.day))
    return std::nullopt;
  if (!valid_date(p.year, p.month, p.day)) return std::nullopt;
  // A date alone is complete and means midnight, as the time fields start at 0.
  if (pos == s.size()) return p;

  if (s[pos] != 'T' && s[pos] != ' ') return std::nullopt;
  ++pos;
  if (!digits(s, pos, 2, p.hour) || !take(s, pos, ':') || !digits(s, pos, 2, p.minute))
    return std::nullopt;
  if (take(s, pos, ':')) {
    if (!digits(s, pos, 2, p.second)) return std::nullopt;
    // The fraction may have any number of digits but needs at least one. It is checked and then
    // dropped, so 59.9 seconds stays 59.
    if (take(s, pos, '.') || take(s, pos, ',')) {
      const std::size_t start = pos;
      while (pos < s.size() && is_digit(s[pos])) ++pos;
      if (pos == start) return std::nullopt;
    }
  }
  if (!valid_time(p.hour, p.minute, p.second)) return std::nullopt;
  if (pos == s.size()) return p;

  if (s[pos] != '+' && s[pos] != '-') return std::nullopt;
  const int sign = s[pos] == '-' ? -1 : 1;
  ++pos;
  int oh = 0, om = 0, os = 0;
  if (!digits(s, pos, 2, oh)) return std::nullopt;
  if (take(s, pos, ':')) {
    if (!digits(s, pos, 2, om)) return std::nullopt;
    if (take(s, pos, ':') && !digits(s, pos, 2, os)) return std::nullopt;
  } else if (pos < s.size() && !digits(s, pos, 2, om)) {
    return std::nullopt;
  }
  if (pos != s.size() || oh > 23 || om > 59 || os > 59) return std::nullopt;
  // "+05:30" and "+0530" both give 5 * 3600 + 30 * 60 = 19800, and "-03:00" gives -10800.
  p.offset_seconds = sign * (oh * 3600 + om * 60 + os);
  return p;
}

// "%Y-%m-%d<sep>%H:%M:%S" over the whole of s, strptime-style (fields of one or two digits; a
// blank separator reads a run of white space).
std::optional<Parsed> parse_pattern(std::string_view s, char sep) {
  Parsed p;
  std::size_t pos = 0;
  const auto separator = [&] { return sep == ' ' ? take_blanks(s, pos) : take(s, pos, sep); };
  if (!digits(s, pos, 4, p.year) || !take(s, pos, '-') || !one_or_two_digits(s, pos, p.month) ||
      !take(s, pos, '-') || !one_or_two_digits(s, pos, p.day) || !separator() ||
      !one_or_two_digits(s, pos, p.hour) || !take(s, pos, ':') ||
      !one_or_two_digits(s, pos, p.minute) || !take(s, pos, ':') ||
      !one_or_two_digits(s, pos, p.second) || pos != s.size())
    return std::nullopt;
  // strptime allows leap seconds (up to 61).
  if (!valid_date(p.year, p.month, p.day) || p.hour > 23 || p.minute > 59 || p.second > 61)
    return std::nullopt;
  return p;
}

// Both variants fill the caller's tm rather than a shared buffer, so threads do not overwrite each
// other's result. They differ in argument order and in how they report success: 0 on Windows, a
// non-null pointer elsewhere.
bool local_tm(std::time_t t, std::tm& out) {
#ifdef _WIN32
  return localtime_s(&out, &t) == 0;
#else
  return localtime_r(&t, &out) != nullptr;
#endif
}

std::tm now_tm() {
  std::tm tm{};
  // If the clock cannot be converted the fields are all 0, which format_clock shows as "12:00 am".
  if (!local_tm(std::time(nullptr), tm)) tm = std::tm{};
  return tm;
}

std::string now_text() {
  const std::tm tm = now_tm();
  return format_clock(tm.tm_hour, tm.tm_min);
}

std::tm plain_tm(const Parsed& p) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so May 2024 is stored as 124 and 4.
  tm.tm_year = p.year - 1900;
  tm.tm_mon = p.month - 1;
  tm.tm_mday = p.day;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  // Negative means that it is not known whether daylight saving time applies.
  tm.tm_isdst = -1;
  return tm;
}

std::optional<std::tm> local_of(const Parsed& p) {
  if (!p.offset_seconds) return plain_tm(p);
  using namespace std::chrono;
  const sys_days date{year{p.year} / month{static_cast<unsigned>(p.month)} /
                      std::chrono::day{static_cast<unsigned>(p.day)}};
  // The offset is east of UTC and so is subtracted: 1970-01-02 01:00 at +01:00 gives 86400 + 3600
  // - 3600 = 86400. The LL factors keep the sum in 64 bits.
  const long long utc = date.time_since_epoch().count() * 86400LL + p.hour * 3600LL +
                        p.minute * 60LL + p.second - *p.offset_seconds;
  std::tm tm{};
  if (!local_tm(static_cast<std::time_t>(utc), tm)) return std::nullopt;
  return tm;
}

}  // namespace

std::string format_clock(int hour, int minute) {
  // Hours 0 and 12 both show as 12: 0:05 is "12:05 am", 12:05 is "12:05 pm" and 13:05 is "1:05
  // pm".
  const int h12 = hour % 12 == 0 ? 12 : hour % 12;
  std::string out = std::to_string(h12);
  out += ':';
  if (minute < 10) out += '0';
  out += std::to_string(minute);
  out += hour < 12 ? " am" : " pm";
  return out;
}

std::string format_chat_time() { return now_text(); }

std::string format_chat_time(const std::string& text) {
  // The explicit string_view selects the parsing overload; passing the string itself would call
  // this function again without end.
  return format_chat_time(std::string_view(text));
}

std::string format_chat_time(const char* text) {
  return text ? format_chat_time(std::string_view(text)) : now_text();
}

std::string format_chat_time(const std::optional<std::string>& text) {
  return text ? format_chat_time(std::string_view(*text)) : now_text();
}

std::optional<std::tm> local_time(std::string_view created_at) {
  const std::string trimmed = text_util::trim(created_at);
  if (trimmed.empty()) return std::nullopt;

  std::string text;
  text.reserve(trimmed.size() + 8);
  for (char c : trimmed) {
    // parse_iso knows only numeric offsets, so "09:30:00Z" is handed to it as "09:30:00+00:00".
    if (c == 'Z')
      text += "+00:00";
    else
      text += c;
  }
  // Once the ISO form matches, its result is final: if the conversion to local time fails, nullopt
  // is returned without trying the patterns.
  if (auto p = parse_iso(text)) return local_of(*p);

  // The fallback reads the text as it came, not with "Z" replaced, and ignores what follows the
  // 19th character, an offset included.
  const std::string_view head = first_chars(trimmed, 19);
  if (auto p = parse_pattern(head, ' ')) return plain_tm(*p);
  if (auto p = parse_pattern(head, 'T')) return plain_tm(*p);
  return std::nullopt;
}

std::tm local_time_or_now(std::string_view created_at) {
  if (auto tm = local_time(created_at)) return *tm;
  return now_tm();
}

std::string format_chat_time(std::string_view created_at) {
  const std::tm tm = local_time_or_now(created_at);
  return format_clock(tm.tm_hour, tm.tm_min);
}

std::string format_chat_time(const std::tm& local_value) {
  return format_clock(local_value.tm_hour, local_value.tm_min);
}

std::string format_chat_time(const Json& created_at) {
  if (created_at.is_null()) return now_text();
  if (created_at.is_string()) return format_chat_time(created_at.get_ref<const std::string&>());
  // Other JSON types are parsed from their serialised text. A number such as 1700000000 has no "-"
  // after four digits, matches no format and so gives the current time.
  return format_chat_time(created_at.dump());
}

}  // namespace chat_time
