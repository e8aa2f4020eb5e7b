#include "core/session_store.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "core/paths.h"
#include "core/platform.h"

namespace fs = std::filesystem;

namespace session_store {

namespace {

// Saves from concurrent sign-ins replace the file one after the other, so the last one's record
// is what remains, whole.
std::mutex g_file_mutex;
std::atomic<unsigned> g_temp_counter{0};

// Length of the white-space character at the front of s (ASCII or a Unicode space), or 0.
std::size_t space_at(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f)) return 1;
  auto starts = [&](std::string_view p) { return s.substr(0, p.size()) == p; };
  if (starts("\xC2\x85") || starts("\xC2\xA0")) return 2;  // NEL, no-break space
  if (starts("\xE1\x9A\x80") || starts("\xE3\x80\x80")) return 3;  // ogham space, ideographic space
  if (s.size() >= 3 && c == 0xE2) {
    unsigned char b1 = static_cast<unsigned char>(s[1]), b2 = static_cast<unsigned char>(s[2]);
    if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
    if (b1 == 0x81 && b2 == 0x9F) return 3;  // medium mathematical space
  }
  return 0;
}

std::string trim_spaces(std::string_view s) {
  while (std::size_t n = space_at(s)) s.remove_prefix(n);
  // Walk forward to find where the trailing run of spaces starts (UTF-8 is not reversible byte-wise).
  std::size_t end = 0, i = 0;
  while (i < s.size()) {
    if (std::size_t n = space_at(s.substr(i))) {
      i += n;
    } else {
      ++i;
      end = i;
    }
  }
  return std::string(s.substr(0, end));
}

Json field_or_null(const Json& customer, std::string_view key) {
  const Json* v = json_util::find(customer, key);
  return v ? *v : Json(nullptr);
}

}  // namespace

std::string format_saved_at(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto us = floor<microseconds>(t);
  const auto day = floor<days>(us);
  const year_month_day ymd{day};
  const hh_mm_ss hms{us - day};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  std::string out = buf;
  if (const auto frac = hms.subseconds().count(); frac != 0) {
    std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(frac));
    out += buf;
  }
  return out + "+00:00";
}

Json make_saved_login(const std::string& identifier, std::optional<std::int64_t> user_id,
                      const std::optional<Json>& customer_arg, std::chrono::system_clock::time_point saved_at) {
  const Json customer = customer_arg && customer_arg->is_object() ? *customer_arg : Json::object();
  Json record = Json::object();
  record["identifier"] = trim_spaces(identifier);
  if (user_id && *user_id != 0) {
    record["user_id"] = *user_id;
  } else if (std::int64_t id = json_util::get_id(customer, "id"); id != 0) {
    record["user_id"] = id;
  } else {
    record["user_id"] = nullptr;
  }
  record["name"] = field_or_null(customer, "name");
  record["email"] = field_or_null(customer, "email");
  record["phone"] = field_or_null(customer, "phone");
  record["serial"] = json_util::is_set(customer, "serial") ? *json_util::find(customer, "serial") : field_or_null(customer, "velto_serial");
  record["saved_at"] = format_saved_at(saved_at);
  return record;
}

std::string encode_saved_login(const Json& record) {
  // Text that is not UTF-8 is written with U+FFFD in its place rather than failing the sign-in.
  std::string text = record.dump(2, ' ', true, Json::error_handler_t::replace);
  const std::string_view eol = platform::text_line_end();
  if (eol == "\n") return text;
  // String contents have their line feeds escaped, so every raw one is a line end of the layout.
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') {
      out += eol;
    } else {
      out += c;
    }
  }
  return out;
}

void write_saved_login(const Json& record) {
  const std::string bytes = encode_saved_login(record);
  std::lock_guard lock(g_file_mutex);
  const fs::path file = paths::customer_session_file();
  fs::create_directories(file.parent_path());
  const fs::path tmp = file.parent_path() / (file.filename().string() + "." + std::to_string(platform::process_id()) +
                                             "." + std::to_string(g_temp_counter++) + ".tmp");
  std::error_code ec;
  fs::remove(tmp, ec);  // a leftover of a crashed run with the same process id
  try {
    platform::write_new_private_file(tmp, bytes);
    fs::rename(tmp, file);
  } catch (...) {
    fs::remove(tmp, ec);
    throw;
  }
}

void save_login(const std::string& identifier, std::optional<std::int64_t> user_id, std::optional<Json> customer) {
  write_saved_login(make_saved_login(identifier, user_id, customer, std::chrono::system_clock::now()));
}

std::optional<Json> load_saved_login() {
  const fs::path file = paths::customer_session_file();
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::string text;
  if (!platform::read_file(file, text, ec)) return std::nullopt;
  return parse_saved_login(text);
}

std::optional<Json> parse_saved_login(std::string_view bytes) {
  // The parser rejects ill-formed UTF-8 inside strings, and stray bytes elsewhere are syntax errors.
  Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;  // also the "discarded" value of a failed parse
  return value;
}

void clear_saved_login() {
  const fs::path file = paths::customer_session_file();
  std::lock_guard lock(g_file_mutex);
  std::error_code ec;
  fs::remove(file, ec);
}

}  // namespace session_store
