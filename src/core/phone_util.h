#pragma once
// Click-to-call: phone numbers normalised to an international-looking form and handed to the
// operating system as tel: links. The core has no toolkit, so opening links and showing dialogs
// come in as callbacks (the UI passes its UrlOpener and Dialogs through them).
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace phone_util {

inline constexpr const char* DEFAULT_DIAL_LABEL = "Call";

// Keeps decimal digits (of any script) and "+", turns a leading "00" into "+", and puts "+" in
// front when there is none. nullopt when fewer than 7 digits remain.
std::optional<std::string> normalize_phone(std::optional<std::string> raw);

struct DialServices {
  // Opens a URL with its registered handler (the shell's open); false or an exception when that
  // failed or is not available, and then the browser launcher is tried.
  std::function<bool(const std::string& url)> open_url;
  // Hands a URL to the default web browser; its result does not matter. An exception means the
  // launcher failed (what() is shown to the customer). When empty, open_url is used again.
  std::function<void(const std::string& url)> open_in_browser;
  std::function<void(const std::string& title, const std::string& text)> show_warning;
  std::function<void(const std::string& title, const std::string& text)> show_error;
};

// The services from the UI's URL opener and dialog service (any types with open_url(url) and
// warning/error(parent, title, text)), so the UI passes its UrlOpener and Dialogs straight in.
// The opener also serves as the browser launcher: on the desktop both are the same shell call.
template <class Opener, class DialogService, class Parent>
DialServices dial_services(std::shared_ptr<Opener> opener, std::shared_ptr<DialogService> dialogs, Parent* parent) {
  DialServices s;
  s.open_url = [opener](const std::string& url) { return opener->open_url(url); };
  s.show_warning = [dialogs, parent](const std::string& title, const std::string& text) {
    dialogs->warning(parent, title, text);
  };
  s.show_error = [dialogs, parent](const std::string& title, const std::string& text) {
    dialogs->error(parent, title, text);
  };
  return s;
}

// Dials `number` through a tel: link. True once the link has been handed over. Shows a warning
// titled `label` when there is no usable number, and an error when no launcher could take it.
bool dial_phone(const std::optional<std::string>& number, const std::string& label, const DialServices& services);
inline bool dial_phone(const std::optional<std::string>& number, const DialServices& services) {
  return dial_phone(number, DEFAULT_DIAL_LABEL, services);
}

}  // namespace phone_util
