#pragma once
// Field reads for records that come from the CRM server or from disk. A field is "set" when it is
// present and none of: null, false, 0, "", [], {}. No read here ever throws on a field of an
// unexpected type: it reads as not set.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace json_util {

inline bool is_set(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return v.get<bool>();
    case Json::value_t::number_integer: return v.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned: return v.get<std::uint64_t>() != 0;
    case Json::value_t::number_float: return v.get<double>() != 0.0;
    case Json::value_t::string: return !v.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !v.empty();
    default: return false;
  }
}

// The field `key` of `obj`, or nullptr when obj is not an object or lacks the key.
inline const Json* find(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

inline bool is_set(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  return v && is_set(*v);
}

// A set field as the JSON value, else nullopt.
inline std::optional<Json> get_set(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  if (!v || !is_set(*v)) return std::nullopt;
  return *v;
}

// Text of a field: a string as is; a number or boolean in its JSON form (a ticket number may be
// an integer); anything else, or not set, gives the fallback.
inline std::string get_text(const Json& obj, std::string_view key, std::string fallback = {}) {
  const Json* v = find(obj, key);
  if (!v || !is_set(*v)) return fallback;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number() || v->is_boolean()) return v->dump();
  return fallback;
}

// A string field only (no conversion of other types), when set.
inline std::optional<std::string> get_string(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  if (!v || !v->is_string() || v->get_ref<const std::string&>().empty()) return std::nullopt;
  return v->get<std::string>();
}

// An id: an integer, or a text that holds a decimal integer (blanks around it allowed).
// Anything else (including floats with a fraction, booleans, out-of-range values) is nullopt.
std::optional<std::int64_t> to_id(const Json& v);

// The id field `key` of obj; a missing, null or unusable id reads as 0.
inline std::int64_t get_id(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  if (!v) return 0;
  return to_id(*v).value_or(0);
}

// Truthiness of a flag field ("set").
inline bool get_flag(const Json& obj, std::string_view key) { return is_set(obj, key); }

}  // namespace json_util
