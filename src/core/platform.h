#pragma once
// The few operating-system services that the standard library does not cover portably. Every
// platform-specific line of the core lives in platform.cpp.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// The running executable, absolute, with links resolved. Throws std::filesystem::filesystem_error.
std::filesystem::path executable_path();

// The per-user base folder for application data: APPDATA when set (and not empty); otherwise
// %USERPROFILE%\AppData\Roaming on Windows, and $XDG_CONFIG_HOME or ~/.config elsewhere.
std::filesystem::path user_base_dir();

// Environment variables as UTF-8 text. get_env: nullopt when absent (present-but-empty is "").
std::optional<std::string> get_env(const std::string& name);
// Sets the variable only when it is absent; returns true when it was set.
bool set_env_if_absent(const std::string& name, const std::string& value);
void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

// A path from UTF-8 text (environment values and compiled-in folders are UTF-8).
std::filesystem::path path_from_utf8(const std::string& text);

// The platform's text line end: "\r\n" on Windows, "\n" elsewhere.
std::string_view text_line_end();

// Creates `path`, which must not exist yet, readable and writable by the owner only where the
// platform has such modes, and writes `data` to it, flushed to disk. Throws filesystem_error.
void write_new_private_file(const std::filesystem::path& path, std::string_view data);

// The whole of a file's bytes. False, with err set, when it cannot be opened or read. Plain reads:
// the first std::ifstream of a process sets up the C++ locale's every facet, about half a MiB of
// the runtime's pages, which a start that only reads small settings files need not pay.
bool read_file(const std::filesystem::path& path, std::string& out, std::error_code& err);

// A number that differs between processes, for temporary file names.
unsigned long process_id();

// Before any thread exists. Every background job runs on a thread of its own, and with glibc each
// such thread may take a heap arena of its own; fixed thresholds make every arena give freed
// memory back past 1 MiB instead of keeping what its biggest answer once took (see platform.cpp).
// Does nothing elsewhere.
void tune_heap();

}  // namespace platform
