#pragma once
// The app version notice: asks the CRM server which version it requires and, when the running one
// is older, shows a warning once per app key in this run. It never ends the program. Core has no
// toolkit, so the dialog is passed in by the caller.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json_util.h"

namespace app_update {

// Shows the warning; called on the checking thread at the "show" step. The UI layer passes a
// function that shows the dialog (start-up) or hands it to the UI thread (poll loop).
using NoticeFn = std::function<void(const std::string& title, const std::string& text)>;

// A parsed version: each maximal run of decimal digits, as its digits without leading zeros ("0"
// for a run of zeros), so runs of any length compare by numeric value. Never empty.
using Version = std::vector<std::string>;

Version _parse_version(const std::string& v);
bool version_lt(const std::string& current, const std::string& minimum);

// The server's version answer when it sets ok; nullopt for every failure (nothing is reported).
// The defaults come from the loaded settings; time-out min(CRM_TIMEOUT, 12).
std::optional<Json> fetch_app_version(const std::string& app_key);
std::optional<Json> fetch_app_version(const std::string& app_key, const std::string& base_url,
                                      int crm_timeout);

// The response step of fetch_app_version: 404 or anything but a JSON object with ok set is nullopt.
std::optional<Json> _read_version_answer(long status, const std::string& body);

// min_version when set, else latest_version when set, as text and trimmed; "" when neither.
std::string _required_version(const Json& info);

// The server's message (or the built-in text), then, only for an https download_url,
// "\n\nDownload from {host}:\n{address}".
std::string _build_update_message(const std::string& app_title, const std::string& min_ver,
                                  const Json& info);

// "{app_title} — Update available".
std::string notice_title(const std::string& app_title);

void warn_if_outdated(const std::string& app_key, const std::string& app_title,
                      const NoticeFn& show_notice);
void warn_if_outdated(const std::string& app_key, const std::string& app_title,
                      const NoticeFn& show_notice, const std::string& base_url, int crm_timeout);

// Always true, after warn_if_outdated.
bool enforce_app_update(const std::string& app_key, const std::string& app_title,
                        const NoticeFn& show_notice);
// Warns only; never ends the program.
void check_and_exit_if_outdated(const std::string& app_key, const std::string& app_title,
                                const NoticeFn& show_notice);

// Whether a notice for app_key has been shown in this run.
bool _was_warned(const std::string& app_key);

}  // namespace app_update
