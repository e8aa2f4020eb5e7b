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
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace env_file {

using Entry = std::pair<std::string, std::string>;
using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

// The entries of a file's text, in order. `${VAR}` references resolve through `lookup` first
// (the environment), then through the entries parsed earlier in the same text.
std::vector<Entry> parse(std::string_view text, const Lookup& lookup = {});

// Merges the file into the process environment: each entry sets its variable only when that
// variable is not present yet. A missing file is skipped. An existing file that cannot be read
// throws std::filesystem::filesystem_error.
void merge_into_environment(const std::filesystem::path& file);

}  // namespace env_file
