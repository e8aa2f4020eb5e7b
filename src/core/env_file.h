#pragma once
// Reader for .env settings files: one NAME=value entry per line, in the usual dotenv form.
//
//   # comment              blank lines and lines starting with "#" are ignored
//   export NAME=value      a leading "export" word is allowed
//   NAME = value # note    blanks around name and value do not count; " #" starts a comment
//   NAME='raw ${X}'        single quotes: literal (only \' and \\ are escapes)
//   NAME="a\nb ${X}"       double quotes: \n \t \r \" \\ ... escapes; may span lines
//   NAME=${OTHER:-dflt}    ${VAR} and ${VAR:-default} expand outside single quotes
//   NAME                   a line without "=" sets nothing
#include <filesystem>
#include <functional>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace env_file {

using Entry = std::pair<std::string, std::string>;
using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

// References let a few lines of text grow without end (A=${A}${A} over and over), so a value and
// the file's values together are capped, counted as they expand. No real setting comes near:
// Windows holds at most 32767 characters in a variable.
inline constexpr std::size_t MAX_VALUE_BYTES = 64u * 1024u;
inline constexpr std::size_t MAX_TOTAL_BYTES = 1024u * 1024u;

// A file that cannot be taken in; what() names the line (and the file, from merge_into_environment).
class Error : public std::runtime_error {
 public:
  Error(std::size_t line, const std::string& text) : std::runtime_error(text), line_(line) {}
  std::size_t line() const { return line_; }

 private:
  std::size_t line_;
};

// The entries of a file's text, in order. `${VAR}` references resolve through `lookup` first
// (the environment), then through the entries parsed earlier in the same text. Throws Error when
// a value passes MAX_VALUE_BYTES or all of them MAX_TOTAL_BYTES.
std::vector<Entry> parse(std::string_view text, const Lookup& lookup = {});

// Merges the file into the process environment: each entry sets its variable only when that
// variable is not present yet. A missing file is skipped. An existing file that cannot be read
// throws std::filesystem::filesystem_error; one that parse refuses throws Error naming the file,
// and sets nothing.
void merge_into_environment(const std::filesystem::path& file);

}  // namespace env_file
