#pragma once
// The short clock text under every chat bubble ("9:05 am"). No Qt: the rules are plain text work.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_util.h"

namespace chat_time {

// A message time as text; no argument means absent. Absent, blank or unreadable text gives the
// current local time. A time with a UTC offset ("Z" counts as +00:00) is converted to the local
// zone; one without an offset is taken as local time. Never throws.
std::string format_chat_time();
std::string format_chat_time(std::string_view text);
std::string format_chat_time(const std::string& text);
std::string format_chat_time(const char* text);  // null: the current time
std::string format_chat_time(const std::optional<std::string>& text);
// A local date-time value: its own hour and minute, no zone conversion.
std::string format_chat_time(const std::tm& local_value);
// A JSON field as read from a message: null gives the current time, a string is read as above,
// any other value is read through its JSON text.
std::string format_chat_time(const Json& created_at);

// The same reading as a local date and time: nullopt for absent, blank or unreadable text. The
// fields tm_year (since 1900), tm_mon (0-11), tm_mday, tm_hour, tm_min and tm_sec are filled in.
std::optional<std::tm> local_time(std::string_view text);
// local_time, or the current local time where it has none.
std::tm local_time_or_now(std::string_view text);

// "h:mm am" on the 12-hour clock, hour without a leading zero.
std::string format_clock(int hour, int minute);

}  // namespace chat_time
