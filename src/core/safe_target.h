#pragma once
// The one check for every path or address that the program opens, reads or fetches on behalf of
// a message: previews, the image viewer, voice notes, link clicks and the "Open" menus. Messages
// come from the server, so a message's address is never trusted to name a network share, a
// program, or anything but a web page (and, for a click, a harmless kind of local file).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace safe_target {

// An http or https address with a host. scheme and host are lower-case; port is the explicit
// one or the scheme's default.
struct WebUrl {
  std::string scheme;
  std::string host;
  int port = 0;
  // scheme://host[:port], the origin that redirects may not leave.
  std::string origin() const;
};

// nullopt unless url is http:// or https:// (any letter case) with a host, and holds no blank,
// control character or backslash.
std::optional<WebUrl> parse_web_url(std::string_view url);

// A path that names another machine: \\host\share, //host/share, and the mixed forms /\host and
// \/host that reach the same place on Windows; also \\?\ and \\.\ device paths.
bool is_network_path(std::string_view path);

// Images, PDF and plain text: kinds that no handler runs as a program.
bool is_harmless_file_name(std::string_view name);

enum class Use {
  // Loaded without a click (previews, voice notes, the viewer): web addresses only.
  Fetch,
  // Opened on the customer's click: web addresses, or an existing local file of a harmless kind.
  Open,
};

enum class Kind { Web, LocalFile, Refused };

struct Target {
  Kind kind = Kind::Refused;
  std::string url;   // Web: the address, trimmed
  std::string path;  // LocalFile: the absolute path, links resolved
  std::optional<WebUrl> web;
};

// What target (an address, a file: URL or a path) may be used for; Refused for everything else.
Target check(std::string_view target, Use use);

// Whether text holds characters that change how it reads without being seen: bidi controls and
// marks, zero-width characters, line separators and other control characters.
bool has_hidden_characters(std::string_view utf8);
// text with each such character written out as "<U+202E>", so that what is shown is what it is.
std::string escape_hidden(std::string_view utf8);

// Whether a preview from url loads by itself: the CRM server's own origin, or a host that
// preview_hosts names ("host" or "host:port"; either scheme).
bool preview_loads_by_itself(std::string_view url, std::string_view crm_base_url,
                             const std::vector<std::string>& preview_hosts);

// The PREVIEW_HOSTS setting's list: comma- or blank-separated host names, lower-cased.
std::vector<std::string> parse_host_list(std::string_view text);

}  // namespace safe_target
