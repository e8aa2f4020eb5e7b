#include "core/user_prefs.h"

#include <system_error>

#include "core/paths.h"
#include "core/platform.h"

namespace fs = std::filesystem;

namespace user_prefs {

Preferences::Preferences() : Preferences(paths::user_data_dir() / FILE_NAME) {}

Preferences::Preferences(fs::path file) : _file(std::move(file)) {
  std::string text;
  std::error_code err;
  if (!platform::read_file(_file, text, err)) return;
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_object()) _values = std::move(parsed);
}

std::optional<Json> Preferences::value_of(const std::string& key) const {
  std::lock_guard g(_lock);
  auto it = _values.find(key);
  if (it == _values.end()) return std::nullopt;
  return *it;
}

bool Preferences::get_bool(const std::string& key, bool fallback) const {
  auto v = value_of(key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

int Preferences::get_int(const std::string& key, int fallback) const {
  auto v = value_of(key);
  return v && v->is_number_integer() ? v->get<int>() : fallback;
}

std::string Preferences::get_string(const std::string& key, const std::string& fallback) const {
  auto v = value_of(key);
  return v && v->is_string() ? v->get<std::string>() : fallback;
}

bool Preferences::set(const std::string& key, const Json& value) {
  std::lock_guard g(_lock);
  // Another window or feature may have written its own keys since this one read the file: take
  // them in first, so a write never drops them.
  {
    std::string text;
    std::error_code err;
    if (platform::read_file(_file, text, err)) {
      Json on_disk = Json::parse(text, nullptr, /*allow_exceptions=*/false);
      if (on_disk.is_object()) {
        for (auto it = on_disk.begin(); it != on_disk.end(); ++it) _values[it.key()] = it.value();
      }
    }
  }
  _values[key] = value;
  const std::string bytes = _values.dump(2, ' ', true);
  // Written beside the file and renamed over it, so a failed write never leaves half a file.
  std::error_code ec;
  const fs::path tmp = _file.parent_path() / (_file.filename().string() + ".tmp");
  try {
    fs::create_directories(_file.parent_path());
    fs::remove(tmp, ec);
    platform::write_new_private_file(tmp, bytes);
    fs::rename(tmp, _file);
    return true;
  } catch (const std::exception&) {
    fs::remove(tmp, ec);
    return false;
  }
}

}  // namespace user_prefs
