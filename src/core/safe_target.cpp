/*
 * Classifies a link as a web URL, a local file or neither, and makes hidden characters in text
 * visible. check tries parse_web_url first; only a target that is no web URL and is not meant for
 * fetching goes on through local_path_of to checked_local_file, which asks the file system.
 * parse_web_url also supplies the origin and host that preview_loads_by_itself compares with the
 * CRM address and a host list, in the lower-case form parse_host_list produces. The functions
 * share no mutable state.
 */
#include "core/safe_target.h"
#include "core/platform.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace safe_target {

namespace {

namespace fs = std::filesystem;

bool is_sep(char c) { return c == '/' || c == '\\'; }

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower_ascii);
  return out;
}

// Only `text` is folded, so `prefix` must already be lower case; a capital letter in it would
// never match.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower_ascii(text[i]) != prefix[i]) return false;
  return true;
}

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// One code point from UTF-8 at text[at]; length 0 for a byte that starts no valid sequence.
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;
};

// `at` must be below text.size(). For the bytes C3 A9 the lead byte gives 3 and n = 2; the next
// byte makes it 3 * 64 + 0x29 = 0xE9, so the result is U+00E9 with length 2.
CodePoint next_code_point(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(at);
  if (b0 < 0x80) return {b0, 1};
  std::size_t n = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {};
  }
  if (at + n > text.size()) return {};
  for (std::size_t i = 1; i < n; ++i) {
    const unsigned char b = byte(at + i);
    if ((b & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (b & 0x3F);
  }
  // `min` catches overlong forms: C0 80 decodes to 0, below 0x80, and is refused. Surrogates and
  // values past U+10FFFF are refused too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, n};
}

bool is_hidden(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // C0, DEL, C1 (NEL among them)
  switch (c) {
    case 0x00AD:  // soft hyphen
    case 0x034F:  // combining grapheme joiner
    case 0x061C:  // Arabic letter mark
    case 0x180E:  // Mongolian vowel separator
    case 0xFEFF:  // zero-width no-break space
      return true;
    default:
      break;
  }
  return (c >= 0x200B && c <= 0x200F) ||  // zero-width space, joiners, LRM, RLM
         (c >= 0x2028 && c <= 0x202E) ||  // line / paragraph separator, embeddings, overrides
         (c >= 0x2060 && c <= 0x2064) ||  // word joiner, invisible operators
         (c >= 0x2066 && c <= 0x206F) ||  // isolates and deprecated format characters
         (c >= 0xFFF9 && c <= 0xFFFB) ||  // interlinear annotation
         (c >= 0xE0000 && c <= 0xE007F);  // tags
}

bool valid_host_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
         u >= 0x80;
}

// Decodes in one pass: %2541 becomes %41 and is not decoded again. A "%" without two hex digits
// after it stays as text. *ok is only ever cleared, on a decoded zero byte, so the caller must set
// it to true first.
std::string percent_decoded(std::string_view text, bool* ok) {
  std::string out;
  out.reserve(text.size());
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower_ascii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex(text[i + 1]);
      const int lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        const char c = static_cast<char>(hi * 16 + lo);
        if (c == '\0') *ok = false;
        out.push_back(c);
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// The local path a link names, or nullopt when it names something else (another scheme, a file:
// URL on another host).
std::optional<std::string> local_path_of(std::string_view target) {
  if (starts_with_nocase(target, "file:")) {
    std::string_view rest = target.substr(5);
    if (rest.substr(0, 2) == "//") {
      rest.remove_prefix(2);
      const auto slash = rest.find('/');
      const std::string host = lower(rest.substr(0, slash));
      // An empty host and localhost both mean this machine. Four slashes after "file:" give an
      // empty host and a rest of //server/share, which checked_local_file then refuses as a
      // network path.
      if (!host.empty() && host != "localhost") return std::nullopt;
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    // The query and fragment are cut off before decoding, so an encoded %23 stays in the file name
    // as "#" instead of ending it.
    const auto end = rest.find_first_of("?#");
    bool ok = true;
    std::string path = percent_decoded(rest.substr(0, end), &ok);
    if (!ok) return std::nullopt;
#ifdef _WIN32
    if (path.size() > 2 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
#endif
    return path;
  }
  // A scheme of two or more letters is some other kind of link; one letter is a drive ("C:\…").
  const auto colon = target.find(':');
  if (colon != std::string_view::npos && colon >= 2) {
    const std::string_view scheme = target.substr(0, colon);
    const bool is_scheme =
        std::isalpha(static_cast<unsigned char>(scheme[0])) &&
        std::all_of(scheme.begin(), scheme.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        });
    if (is_scheme) return std::nullopt;
  }
  return std::string(target);
}

std::string utf8_of(const fs::path& p) {
  const std::u8string text = p.u8string();
  return std::string(text.begin(), text.end());
}

bool is_executable(const fs::path& p) {
#ifdef _WIN32
  (void)p;
  return false;
#else
  std::error_code ec;
  const auto perms = fs::status(p, ec).permissions();
  // Permissions that cannot be read count as executable, so checked_local_file refuses the file.
  if (ec) return true;
  return (perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) !=
         fs::perms::none;
#endif
}

std::optional<std::string> checked_local_file(const std::string& path) {
  // Asking whether a network path exists already makes the system contact (and sign in to) the
  // host it names, so those are refused before the file system is asked anything.
  if (path.empty() || is_network_path(path)) return std::nullopt;
  if (path.find('\0') != std::string::npos) return std::nullopt;
  // A colon past a drive letter names an alternate data stream on Windows ("a.png:b.exe").
  const auto colon = path.find(':', 2);
  if (colon != std::string::npos) return std::nullopt;
  const fs::path given = platform::path_from_utf8(path);
  // A relative path would depend on the folder the program happens to run in.
  if (!given.is_absolute()) return std::nullopt;
  std::error_code ec;
  const fs::path real = fs::canonical(given, ec);
  if (ec || !fs::is_regular_file(real, ec) || ec) return std::nullopt;
  // Both names must pass: a link photo.png that leads to run.sh has an accepted name of its own
  // but fails on the resolved one.
  if (!is_harmless_file_name(utf8_of(given.filename())) ||
      !is_harmless_file_name(utf8_of(real.filename())))
    return std::nullopt;
  if (is_executable(real)) return std::nullopt;
  // The resolved path is returned, so a caller that uses it does not go through the given link
  // again.
  return utf8_of(real);
}

}  // namespace

// An https URL with :443 and one without a port give the same string, so origins can be compared
// with ==.
std::string WebUrl::origin() const {
  const bool default_port = (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
  return scheme + "://" + host + (default_port ? std::string() : ":" + std::to_string(port));
}

std::optional<WebUrl> parse_web_url(std::string_view url) {
  WebUrl out;
  if (starts_with_nocase(url, "https://")) {
    out.scheme = "https", out.port = 443;
  } else if (starts_with_nocase(url, "http://")) {
    out.scheme = "http", out.port = 80;
  } else {
    return std::nullopt;
  }
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    // Spaces, control characters and backslashes are refused anywhere in the URL, because URL
    // parsers differ on them: some read a backslash as a slash, which would move the end of the
    // host.
    if (u <= 0x20 || u == 0x7F || c == '\\') return std::nullopt;
  }
  std::string_view authority = url.substr(out.scheme.size() + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  // An IPv6 literal contains colons itself, so the port is looked for only after the "]". The
  // brackets stay part of the host.
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    port = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!port.empty() && port.front() != ':') return std::nullopt;
  } else {
    const auto colon = host.find(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon);
      host = host.substr(0, colon);
    }
    if (!std::all_of(host.begin(), host.end(),
                     [](char c) { return valid_host_char(lower_ascii(c)); }))
      return std::nullopt;
  }
  if (host.empty() || host == "[]") return std::nullopt;
  if (!port.empty()) {
    port.remove_prefix(1);
    // A colon with nothing after it is refused. At most five digits keep std::stoi in range: 99999
    // still fits an int and then fails the range test below.
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    const int n = std::stoi(std::string(port));
    if (n < 1 || n > 65535) return std::nullopt;
    out.port = n;
  }
  out.host = lower(host);
  return out;
}

// Two leading separators of either kind are enough on every platform, so //server/share,
// \\server\share and a mixed pair all match.
bool is_network_path(std::string_view path) {
  return path.size() >= 2 && is_sep(path[0]) && is_sep(path[1]);
}

bool is_harmless_file_name(std::string_view name) {
  static const char* const kinds[] = {".png",  ".jpg", ".jpeg", ".gif",
                                      ".webp", ".bmp", ".pdf",  ".txt"};
  const std::string low = lower(name);
  return std::any_of(std::begin(kinds), std::end(kinds), [&](std::string_view ext) {
    // Only the last extension counts: a.png.exe fails and A.PNG passes. The strict size test
    // refuses a name that is nothing but ".png".
    return low.size() > ext.size() && low.compare(low.size() - ext.size(), ext.size(), ext) == 0;
  });
}

Target check(std::string_view target, Use use) {
  Target out;
  const std::string_view text = trim(target);
  if (text.empty()) return out;
  if (auto web = parse_web_url(text)) {
    out.kind = Kind::Web;
    out.url = std::string(text);
    out.web = std::move(web);
    return out;
  }
  // Nothing that loads by itself is read from this machine or its network: an address in a
  // message is the server's, and it never names a file of the customer's.
  if (use == Use::Fetch) return out;
  if (has_hidden_characters(text)) return out;
  const auto path = local_path_of(text);
  if (!path) return out;
  if (auto file = checked_local_file(*path)) {
    out.kind = Kind::LocalFile;
    out.path = std::move(*file);
  }
  return out;
}

bool has_hidden_characters(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const CodePoint cp = next_code_point(utf8, i);
    if (cp.length == 0 || is_hidden(cp.value)) return true;
    i += cp.length;
  }
  return false;
}

std::string escape_hidden(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  char buf[16];
  for (std::size_t i = 0; i < utf8.size();) {
    const CodePoint cp = next_code_point(utf8, i);
    if (cp.length == 0) {
      std::snprintf(buf, sizeof buf, "<0x%02X>", static_cast<unsigned char>(utf8[i]));
      out += buf;
      // Steps over one byte only, so valid text right after a bad byte is still decoded: FF 41
      // gives <0xFF>A.
      ++i;
      continue;
    }
    if (is_hidden(cp.value)) {
      std::snprintf(buf, sizeof buf, "<U+%04X>", static_cast<unsigned>(cp.value));
      out += buf;
    } else {
      out.append(utf8.substr(i, cp.length));
    }
    i += cp.length;
  }
  return out;
}

bool preview_loads_by_itself(std::string_view url, std::string_view crm_base_url,
                             const std::vector<std::string>& preview_hosts) {
  const auto web = parse_web_url(trim(url));
  if (!web) return false;
  // Scheme, host and port must all agree, so http does not match https. A CRM address that does
  // not parse only skips this test; the host list below still applies.
  if (const auto crm = parse_web_url(trim(crm_base_url)); crm && crm->origin() == web->origin())
    return true;
  for (const std::string& entry : preview_hosts) {
    std::string_view host = entry;
    std::optional<int> port;
    const auto colon = host.rfind(':');
    if (colon != std::string_view::npos && host.find(']') == std::string_view::npos) {
      try {
        port = std::stoi(std::string(host.substr(colon + 1)));
      } catch (...) {
        continue;  // not a port: the entry names nothing
      }
      host = host.substr(0, colon);
    }
    // An entry without a port matches the host on any port, while files.example:8443 matches that
    // port only. The comparison is case-sensitive and web->host is lower case, so entries must be
    // lower case too.
    if (host == web->host && (!port || *port == web->port)) return true;
  }
  return false;
}

// "Files.Example/, b.example:8443" gives files.example and b.example:8443. The comma and the space
// after it both flush, but the second flush finds an empty item and adds nothing.
std::vector<std::string> parse_host_list(std::string_view text) {
  std::vector<std::string> out;
  std::string item;
  const auto flush = [&] {
    std::string_view h = item;
    if (starts_with_nocase(h, "https://")) h.remove_prefix(8);
    if (starts_with_nocase(h, "http://")) h.remove_prefix(7);
    while (!h.empty() && h.back() == '/') h.remove_suffix(1);
    if (!h.empty()) out.push_back(lower(h));
    item.clear();
  };
  for (char c : text) {
    if (c == ',' || c == ' ' || c == '\t' || c == ';') {
      flush();
    } else {
      item.push_back(c);
    }
  }
  flush();
  return out;
}

}  // namespace safe_target
