#pragma once
// The customer's last successful sign-in, kept in customer_session.json in the user-data folder so
// that the next start can sign in again without asking.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_util.h"

namespace session_store {

// The file's JSON object with all its fields, unchanged; nullopt when the file is missing,
// unreadable, not UTF-8, not JSON or not an object. Throws only when the user-data folder cannot
// be created.
std::optional<Json> load_saved_login();

// Replaces the file with the record of this sign-in. Throws std::filesystem::filesystem_error
// with the operating system's description when the file cannot be written.
void save_login(const std::string& identifier = {}, std::optional<std::int64_t> user_id = {},
                std::optional<Json> customer = {});

// Deletes the file; a missing file or a failed deletion is ignored.
void clear_saved_login();

// The record that save_login writes, for a given moment of saving.
Json make_saved_login(const std::string& identifier, std::optional<std::int64_t> user_id,
                      const std::optional<Json>& customer, std::chrono::system_clock::time_point saved_at);

// The file's bytes for a record: 2-space indent, ASCII only (\uXXXX escapes), platform line ends,
// no final line end.
std::string encode_saved_login(const Json& record);

// ISO 8601 UTC with microseconds, "2025-03-04T09:05:00.123456+00:00"; no fraction when it is 0.
std::string format_saved_at(std::chrono::system_clock::time_point t);

// The saved record in a file's bytes: the top-level JSON object, or nullopt for anything else.
std::optional<Json> parse_saved_login(std::string_view bytes);

// Writes an already built record, atomically and serialised with other saves of this process.
void write_saved_login(const Json& record);

}  // namespace session_store
