#include "core/config.h"
#include "core/safe_target.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

#include "core/env_file.h"
#include "core/paths.h"
#include "core/platform.h"

namespace config {

namespace {

Settings g_settings;

std::string_view trim_blanks(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void malformed(const char* name, const std::string& value, const char* expected) {
  throw SettingsError("Invalid " + std::string(name) + " value '" + value + "': expected " + expected);
}

int parse_whole_number(const char* name, const std::string& raw) {
  std::string_view s = trim_blanks(raw);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || !std::all_of(s.begin(), s.end(), is_digit)) malformed(name, raw, "a whole number of seconds");
  long long v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (negative) v = -v;
  if (ec != std::errc() || ptr != s.data() + s.size() || v > std::numeric_limits<int>::max() ||
      v < std::numeric_limits<int>::min()) {
    malformed(name, raw, "a whole number of seconds that fits an integer");
  }
  return static_cast<int>(v);
}

double parse_decimal_number(const char* name, const std::string& raw) {
  std::string_view s = trim_blanks(raw);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // digits [. digits] [e [sign] digits], with digits on at least one side of the dot.
  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
  }
  bool ok = int_digits + frac_digits > 0;
  if (ok && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    ok = exp_digits > 0;
  }
  if (!ok || i != s.size()) malformed(name, raw, "a number of seconds");
  double v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    malformed(name, raw, "a number of seconds in range");
  }
  if (ec != std::errc() || ptr != s.data() + s.size()) malformed(name, raw, "a number of seconds");
  return negative ? -v : v;
}

}  // namespace

Settings read_settings(const EnvLookup& lookup) {
  Settings s;
  if (auto v = lookup("CRM_BASE_URL")) {
    std::string url = *v;
    while (!url.empty() && url.back() == '/') url.pop_back();
    s.CRM_BASE_URL = url;
  } else {
    s.CRM_BASE_URL = DEFAULT_CRM_BASE_URL;
  }
  if (auto v = lookup("CRM_TIMEOUT")) s.CRM_TIMEOUT = parse_whole_number("CRM_TIMEOUT", *v);
  if (auto v = lookup("CRM_POLL_SECONDS")) s.CRM_POLL_SECONDS = parse_decimal_number("CRM_POLL_SECONDS", *v);
  if (auto v = lookup("SUPPORT_PHONE")) {
    s.SUPPORT_PHONE = *v;
  } else if (auto n = lookup("NORVANE_SUPPORT_PHONE")) {
    s.SUPPORT_PHONE = *n;
  } else {
    s.SUPPORT_PHONE = DEFAULT_SUPPORT_PHONE;
  }
  s.SALES_PHONE = lookup("SALES_PHONE").value_or(DEFAULT_SUPPORT_PHONE);
  if (auto v = lookup("PREVIEW_HOSTS")) s.PREVIEW_HOSTS = safe_target::parse_host_list(*v);
  return s;
}

std::optional<std::string> getenv_str(const std::string& name) { return platform::get_env(name); }

void load_settings(const paths::Layout& layout) {
  paths::ensure_first_run(layout);
  try {
    if (layout.frozen) {
      env_file::merge_into_environment(paths::user_data_dir() / ".env");
    }
    env_file::merge_into_environment(layout.bundle / ".env");
  } catch (const env_file::Error& e) {
    throw SettingsError(e.what());  // names the file and the line
  }
  set_settings(read_settings(getenv_str));
}

void load_settings() { load_settings(paths::current_layout()); }

const Settings& settings() { return g_settings; }

void set_settings(const Settings& s) { g_settings = s; }

}  // namespace config
