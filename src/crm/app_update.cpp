#include "crm/app_update.h"
#include "core/safe_target.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <set>

#include "core/config.h"
#include "crm/http.h"
#include "core/paths.h"
#include "core/text_util.h"

namespace app_update {
namespace {

constexpr int MAX_CHECK_TIMEOUT = 12;
// A version answer is a few short fields; anything larger is not one.
constexpr std::size_t MAX_ANSWER_BYTES = 1024u * 1024u;

// The keys already warned about in this run; only grows.
std::mutex& warned_mutex() {
  static std::mutex m;
  return m;
}
std::set<std::string>& _warned_sessions() {
  static std::set<std::string> keys;
  return keys;
}

using text_util::trim;

// Compares two runs of digits without leading zeros by numeric value.
int compare_run(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

Version _parse_version(const std::string& v) {
  Version out;
  std::size_t i = 0;
  while (i < v.size()) {
    if (v[i] < '0' || v[i] > '9') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < v.size() && v[j] >= '0' && v[j] <= '9') ++j;
    std::size_t first = i;
    while (first + 1 < j && v[first] == '0') ++first;
    out.push_back(v.substr(first, j - first));
    i = j;
  }
  if (out.empty()) out.push_back("0");
  return out;
}

bool version_lt(const std::string& current, const std::string& minimum) {
  const Version a = _parse_version(current);
  const Version b = _parse_version(minimum);
  static const std::string zero = "0";
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k) {
    const int c = compare_run(k < a.size() ? a[k] : zero, k < b.size() ? b[k] : zero);
    if (c != 0) return c < 0;
  }
  return false;
}

std::optional<Json> fetch_app_version(const std::string& app_key) {
  return fetch_app_version(app_key, config::settings().CRM_BASE_URL, config::settings().CRM_TIMEOUT);
}

std::optional<Json> fetch_app_version(const std::string& app_key, const std::string& base_url,
                                      int crm_timeout) {
  http::Request req;
  req.url = base_url + "/api/customer-desktop/app-version?app=" + http::url_encode(app_key) +
            "&version=" + http::url_encode(paths::APP_VERSION);
  req.timeout_seconds = std::min(crm_timeout > 0 ? crm_timeout : MAX_CHECK_TIMEOUT, MAX_CHECK_TIMEOUT);
  req.max_response_bytes = MAX_ANSWER_BYTES;
  // A failed check is silent by design: every fault reads as "no answer".
  try {
    const http::Response r = http::perform(req);
    return _read_version_answer(r.status, r.body);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Json> _read_version_answer(long status, const std::string& body) {
  if (status == 404) return std::nullopt;
  Json info = Json::parse(body, nullptr, false);  // no exceptions: a bad body is "discarded"
  if (info.is_discarded() || !info.is_object() || !json_util::is_set(info, "ok")) return std::nullopt;
  return info;
}

std::string _required_version(const Json& info) {
  std::string required = trim(json_util::get_text(info, "min_version"));
  if (required.empty() && !json_util::is_set(info, "min_version")) {
    required = trim(json_util::get_text(info, "latest_version"));
  }
  return required;
}

std::string _build_update_message(const std::string& app_title, const std::string& min_ver,
                                  const Json& info) {
  const std::string download = trim(json_util::get_text(info, "download_url"));
  std::string text = json_util::get_string(info, "message")
                         .value_or("A newer version of " + app_title +
                                   " is available.\n\nYour version: " + paths::APP_VERSION +
                                   "\nLatest required: " + min_ver +
                                   "\n\nPlease install the update when convenient.");
  // Offered only over https, with the host it comes from written out: a plain-http download can be
  // swapped on the way, and the address alone may hide where it leads.
  if (const auto web = safe_target::parse_web_url(download); web && web->scheme == "https")
    text += "\n\nDownload from " + safe_target::escape_hidden(web->host) + ":\n" + download;
  return text;
}

std::string notice_title(const std::string& app_title) {
  return app_title + " \xE2\x80\x94 Update available";
}

void warn_if_outdated(const std::string& app_key, const std::string& app_title,
                      const NoticeFn& show_notice) {
  warn_if_outdated(app_key, app_title, show_notice, config::settings().CRM_BASE_URL,
                   config::settings().CRM_TIMEOUT);
}

void warn_if_outdated(const std::string& app_key, const std::string& app_title,
                      const NoticeFn& show_notice, const std::string& base_url, int crm_timeout) {
  {
    std::lock_guard<std::mutex> lock(warned_mutex());
    if (_warned_sessions().count(app_key)) return;
  }
  const std::optional<Json> info = fetch_app_version(app_key, base_url, crm_timeout);
  if (!info) return;
  const std::string required = _required_version(*info);
  if (required.empty() || !version_lt(paths::APP_VERSION, required)) return;
  {
    // Test-and-insert: of two overlapping checks, only the first to get here shows a notice.
    std::lock_guard<std::mutex> lock(warned_mutex());
    if (!_warned_sessions().insert(app_key).second) return;
  }
  const std::string text = _build_update_message(app_title, required, *info);
  if (show_notice) show_notice(notice_title(app_title), text);
}

bool enforce_app_update(const std::string& app_key, const std::string& app_title,
                        const NoticeFn& show_notice) {
  warn_if_outdated(app_key, app_title, show_notice);
  return true;
}

void check_and_exit_if_outdated(const std::string& app_key, const std::string& app_title,
                                const NoticeFn& show_notice) {
  warn_if_outdated(app_key, app_title, show_notice);
}

bool _was_warned(const std::string& app_key) {
  std::lock_guard<std::mutex> lock(warned_mutex());
  return _warned_sessions().count(app_key) > 0;
}

}  // namespace app_update
