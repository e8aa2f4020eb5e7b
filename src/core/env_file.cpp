#include "core/env_file.h"

#include <map>
#include <system_error>

#include "core/platform.h"

namespace fs = std::filesystem;

namespace env_file {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }
bool is_eol(char c) { return c == '\n' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (is_blank(s.front()) || is_eol(s.front()))) s.remove_prefix(1);
  while (!s.empty() && (is_blank(s.back()) || is_eol(s.back()))) s.remove_suffix(1);
  return s;
}

bool is_name_char(char c) {
  return c != '=' && c != '#' && c != '\0' && !is_blank(c) && !is_eol(c) && c != '$' && c != '{' &&
         c != '}' && c != '\'' && c != '"';
}

class Parser {
 public:
  Parser(std::string_view text, const Lookup& lookup) : s_(text), lookup_(lookup) {
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;  // UTF-8 byte-order mark
  }

  std::vector<Entry> run() {
    while (pos_ < s_.size()) {
      line_ = line_at(pos_);
      if (auto e = statement()) {
        total_ += e->second.size();
        if (total_ > MAX_TOTAL_BYTES) {
          throw Error(line_, "line " + std::to_string(line_) + ": the values of the file add up to more than " +
                                 std::to_string(MAX_TOTAL_BYTES) + " bytes (with their references expanded)");
        }
        seen_[e->first] = e->second;
        out_.push_back(std::move(*e));
      }
    }
    return std::move(out_);
  }

 private:
  // The 1-based line at pos; counted on from the last call, since statements only move forward.
  std::size_t line_at(std::size_t pos) {
    for (; counted_ < pos && counted_ < s_.size(); ++counted_) {
      const char c = s_[counted_];
      if (c == '\n' || (c == '\r' && (counted_ + 1 >= s_.size() || s_[counted_ + 1] != '\n'))) ++line_count_;
    }
    return line_count_;
  }

  void check_size(const std::string& name, std::size_t size) const {
    if (size <= MAX_VALUE_BYTES) return;
    throw Error(line_, "line " + std::to_string(line_) + ": the value of " + name + " is longer than " +
                           std::to_string(MAX_VALUE_BYTES) + " bytes (with its references expanded)");
  }

  std::string_view rest_of_line() {
    std::size_t start = pos_;
    while (pos_ < s_.size() && !is_eol(s_[pos_])) ++pos_;
    return s_.substr(start, pos_ - start);
  }

  void skip_line() {
    rest_of_line();
    if (pos_ < s_.size() && s_[pos_] == '\r') ++pos_;
    if (pos_ < s_.size() && s_[pos_] == '\n') ++pos_;
  }

  void skip_blanks() {
    while (pos_ < s_.size() && is_blank(s_[pos_])) ++pos_;
  }

  // One line (or several, for a quoted value that spans lines); nullopt when it sets nothing.
  std::optional<Entry> statement() {
    skip_blanks();
    if (pos_ >= s_.size()) return std::nullopt;
    if (is_eol(s_[pos_]) || s_[pos_] == '#') {
      skip_line();
      return std::nullopt;
    }
    if (s_.compare(pos_, 6, "export") == 0 && pos_ + 6 < s_.size() && is_blank(s_[pos_ + 6])) {
      pos_ += 6;
      skip_blanks();
    }
    std::size_t name_start = pos_;
    while (pos_ < s_.size() && is_name_char(s_[pos_])) ++pos_;
    std::string name(s_.substr(name_start, pos_ - name_start));
    skip_blanks();
    if (name.empty() || pos_ >= s_.size() || s_[pos_] != '=') {
      skip_line();
      return std::nullopt;
    }
    ++pos_;
    skip_blanks();
    std::string value;
    char q = pos_ < s_.size() ? s_[pos_] : '\0';
    if ((q == '\'' || q == '"') && closing_quote(q) != std::string_view::npos) {
      std::size_t close = closing_quote(q);
      std::string_view raw = s_.substr(pos_ + 1, close - pos_ - 1);
      pos_ = close + 1;
      value = q == '\'' ? unescape(raw, "\\'") : expand(name, unescape(raw, "\\'\"abfnrtv"));
      skip_line();  // whatever follows the closing quote on its line is a comment
    } else {
      std::string_view raw = rest_of_line();
      // A comment needs a blank before its "#", so "a#b" keeps its hash.
      for (std::size_t i = 1; i < raw.size(); ++i) {
        if (raw[i] == '#' && is_blank(raw[i - 1])) {
          raw = raw.substr(0, i);
          break;
        }
      }
      value = expand(name, std::string(trim(raw)));
      skip_line();
    }
    check_size(name, value.size());
    return Entry{std::move(name), std::move(value)};
  }

  std::size_t closing_quote(char q) const {
    for (std::size_t i = pos_ + 1; i < s_.size(); ++i) {
      if (s_[i] == '\\' && i + 1 < s_.size()) {
        ++i;
        continue;
      }
      if (s_[i] == q) return i;
    }
    return std::string_view::npos;
  }

  static std::string unescape(std::string_view raw, std::string_view escapable) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      char c = raw[i];
      if (c == '\\' && i + 1 < raw.size() && escapable.find(raw[i + 1]) != std::string_view::npos) {
        char e = raw[++i];
        switch (e) {
          case 'a': out += '\a'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'v': out += '\v'; break;
          default: out += e; break;
        }
      } else {
        out += c;
      }
    }
    return out;
  }

  std::optional<std::string> resolve(const std::string& name) const {
    if (lookup_) {
      if (auto v = lookup_(name)) return v;
    }
    if (auto it = seen_.find(name); it != seen_.end()) return it->second;
    return std::nullopt;
  }

  // ${NAME} and ${NAME:-default}; an unknown name expands to the default (or nothing). Anything
  // that is not such a reference is kept as written.
  std::string expand(const std::string& entry, const std::string& v) const {
    std::string out;
    std::size_t i = 0;
    while (i < v.size()) {
      if (v.compare(i, 2, "${") == 0) {
        std::size_t close = v.find('}', i + 2);
        if (close != std::string::npos) {
          std::string body = v.substr(i + 2, close - i - 2);
          std::string name = body, fallback;
          if (auto d = body.find(":-"); d != std::string::npos) {
            name = body.substr(0, d);
            fallback = body.substr(d + 2);
          }
          bool valid = !name.empty();
          for (char c : name) valid = valid && is_name_char(c);
          if (valid) {
            auto r = resolve(name);
            const std::string& piece = r && !r->empty() ? *r : fallback;
            // Checked before the append, so no value ever grows past the cap in memory.
            check_size(entry, out.size() + piece.size());
            out += piece;
            i = close + 1;
            continue;
          }
        }
      }
      out += v[i++];
    }
    return out;
  }

  std::string_view s_;
  const Lookup& lookup_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t counted_ = 0;
  std::size_t line_count_ = 1;
  std::size_t total_ = 0;
  std::map<std::string, std::string> seen_;
  std::vector<Entry> out_;
};

}  // namespace

std::vector<Entry> parse(std::string_view text, const Lookup& lookup) { return Parser(text, lookup).run(); }

void merge_into_environment(const fs::path& file) {
  std::error_code ec;
  auto st = fs::status(file, ec);
  if (ec || !fs::exists(st) || fs::is_directory(st)) return;
  std::string text;
  std::error_code err;
  if (!platform::read_file(file, text, err)) throw fs::filesystem_error("cannot read settings file", file, err);
  std::vector<Entry> entries;
  try {
    entries = parse(text, platform::get_env);
  } catch (const Error& e) {
    const std::u8string where = file.u8string();
    throw Error(e.line(), "Settings file " + std::string(where.begin(), where.end()) + ", " + e.what());
  }
  for (const auto& [name, value] : entries) {
    platform::set_env_if_absent(name, value);
  }
}

}  // namespace env_file
