#include "ui/session_texts.h"

#include <QCoreApplication>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/ui_text.h"

namespace session_texts {

namespace {

// Whole texts. (The window's own marked texts are found by the same lookup.)
[[maybe_unused]] constexpr const char* WHOLE[] = {
    QT_TRANSLATE_NOOP("UiText", "Your session has ended. Please sign in again."),
    // The assistant's greeting of an empty conversation is the client's own text.
    QT_TRANSLATE_NOOP("UiText",
                      "Hello! I'm Oria from Norvane Velto support. May I know your name, mobile "
                      "number, and role (owner/accountant)? Ask me anything about Veltora UAE — "
                      "VAT, e-invoicing, or daily usage."),
    QT_TRANSLATE_NOOP(
        "UiText", "Can't reach Velto Support. Check your internet connection; we'll keep trying."),
    QT_TRANSLATE_NOOP("UiText", "Could not start a background task."),
    QT_TRANSLATE_NOOP("UiText", "No valid phone number available."),
    QT_TRANSLATE_NOOP("UiText", "Waiting for other party…"),
    QT_TRANSLATE_NOOP("UiText", "Ringing…"),
    QT_TRANSLATE_NOOP("UiText", "Connected — speak now"),
    QT_TRANSLATE_NOOP("UiText", "Call ended"),
    QT_TRANSLATE_NOOP("UiText", "Call error"),
    QT_TRANSLATE_NOOP("UiText", "Call disconnected"),
    QT_TRANSLATE_NOOP("UiText", "Connecting…"),
    // The local store's notes about its own mode.
    QT_TRANSLATE_NOOP(
        "UiText",
        "Velto Support can't save on this computer right now, so this conversation and anything "
        "typed are kept only until the program is closed."),
    QT_TRANSLATE_NOOP(
        "UiText",
        "Your saved conversation is from a newer version of Velto Support, so this version does "
        "not use it."),
    QT_TRANSLATE_NOOP("UiText", "Microphone audio needs PortAudio, which is not available."),
    QT_TRANSLATE_NOOP("UiText", "Not signed in (401)"),
    QT_TRANSLATE_NOOP("UiText", "no microphone (input device) found"),
    QT_TRANSLATE_NOOP("UiText", "no speaker (output device) found"),
    // The expert and call desks: the expert menu's entries for no one, a caller without a name,
    // and the titles of what they report.
    QT_TRANSLATE_NOOP("UiText", "Select expert…"),
    QT_TRANSLATE_NOOP("UiText", "No experts available"),
    QT_TRANSLATE_NOOP("UiText", "Support Executive"),
    QT_TRANSLATE_NOOP("UiText", "Executive"),
    QT_TRANSLATE_NOOP("UiText", "Incoming App Call"),
    QT_TRANSLATE_NOOP("UiText", "App Call Executive"),
    QT_TRANSLATE_NOOP("UiText", "Connect with Expert"),
    QT_TRANSLATE_NOOP("UiText", "Support limit"),
    QT_TRANSLATE_NOOP("UiText", "Back to Oria"),
    QT_TRANSLATE_NOOP("UiText", "Save failed"),
    QT_TRANSLATE_NOOP("UiText", "Call session was not created on the server."),
    QT_TRANSLATE_NOOP("UiText",
                      "Sign-in failed"),  // a refused sign-in the server gave no words for
    // Why the program could not start: the display, the toolkit's runtime, a malformed setting.
    QT_TRANSLATE_NOOP("UiText",
                      "No display is available (neither DISPLAY nor WAYLAND_DISPLAY is set)."),
    QT_TRANSLATE_NOOP("UiText", "No display is available (DISPLAY is not set)."),
    QT_TRANSLATE_NOOP("UiText", "Cannot open the Wayland display."),
    QT_TRANSLATE_NOOP(
        "UiText",
        "For a development run, run windeployqt on the folder of velto-support.exe, or add the Qt "
        "installation's bin folder to PATH."),
    QT_TRANSLATE_NOOP(
        "UiText",
        "For a development run, install the toolkit's runtime packages (on Debian: sudo apt-get "
        "install qt6-qpa-plugins libqt6gui6 libqt6widgets6), or run ./scripts/setup-debian.sh."),
    QT_TRANSLATE_NOOP("UiText", "a whole number of seconds"),
    QT_TRANSLATE_NOOP("UiText", "a whole number of seconds that fits an integer"),
    QT_TRANSLATE_NOOP("UiText", "a number of seconds"),
    QT_TRANSLATE_NOOP("UiText", "a number of seconds in range"),
};

// Lead-ins: the details after them stay as they are.
constexpr const char* LEAD_INS[] = {
    QT_TRANSLATE_NOOP("UiText", "Could not start the call: "),
    QT_TRANSLATE_NOOP("UiText", "Connection error: "),
    QT_TRANSLATE_NOOP("UiText", "Could not start call.\n"),
    QT_TRANSLATE_NOOP("UiText", "Microphone audio needs PortAudio, which is not available: "),
    QT_TRANSLATE_NOOP("UiText", "Call failed: "),
    QT_TRANSLATE_NOOP("UiText", "Microphone/speaker error: "),
    QT_TRANSLATE_NOOP("UiText", "Executive "),
};

// Texts with details inside, recognised by their fixed parts. A detail is translated in turn when
// it is a listed text (a display's or a setting's problem), else kept as it came (a name, a
// version, the server's own words).
constexpr const char* SHAPES[] = {
    // The update notice: its title, its built-in text, and the download line after either that or
    // the server's message.
    QT_TRANSLATE_NOOP("UiText", "%1 — Update available"),
    QT_TRANSLATE_NOOP(
        "UiText",
        "A newer version of %1 is available.\n\nYour version: %2\nLatest required: %3\n\nPlease "
        "install the update when convenient."),
    QT_TRANSLATE_NOOP("UiText", "%1\n\nDownload from %2:\n%3"),
    // Why the program could not start.
    QT_TRANSLATE_NOOP("UiText", "Could not start:\n\n%1"),
    QT_TRANSLATE_NOOP("UiText", "Could not start (missing package):\n%1\n\n%2"),
    QT_TRANSLATE_NOOP("UiText", "Cannot open the display \"%1\"."),
    QT_TRANSLATE_NOOP("UiText", "The toolkit's platform plugin \"%1\" was not found in %2"),
    QT_TRANSLATE_NOOP("UiText", "Invalid %1 value '%2': expected %3"),
    // The chat's own notes about calls (their parts; see note()).
    QT_TRANSLATE_NOOP("UiText", "Missed call from %1"),
    QT_TRANSLATE_NOOP("UiText", "📞 Call with %1"),
};

// The fixed parts of a shape, between its %1, %2, ... (at most 9).
std::vector<std::string_view> fixed_parts(std::string_view shape) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (std::size_t i = 0; i + 1 < shape.size(); ++i) {
    if (shape[i] == '%' && shape[i + 1] >= '1' && shape[i + 1] <= '9') {
      parts.push_back(shape.substr(from, i - from));
      from = i + 2;
      ++i;
    }
  }
  parts.push_back(shape.substr(from));
  return parts;
}

// The details of text when it has the shape (each one non-empty), in the order of the shape's
// placeholders. The fixed parts are found from the end: the first detail is the one that may be
// anyone's words (the server's message before a download line).
std::optional<std::vector<std::string>> details_of(std::string_view shape, std::string_view text) {
  const std::vector<std::string_view> parts = fixed_parts(shape);
  if (parts.size() < 2 || text.size() < parts.front().size() + parts.back().size())
    return std::nullopt;
  if (text.substr(0, parts.front().size()) != parts.front()) return std::nullopt;
  if (text.substr(text.size() - parts.back().size()) != parts.back()) return std::nullopt;
  std::vector<std::string> details(parts.size() - 1);
  std::size_t end = text.size() - parts.back().size();
  const std::size_t begin = parts.front().size();
  for (std::size_t i = parts.size() - 2; i > 0; --i) {
    if (end < begin + parts[i].size()) return std::nullopt;
    const std::size_t at = text.substr(begin, end - begin).rfind(parts[i]);
    if (at == std::string_view::npos) return std::nullopt;
    details[i] = std::string(
        text.substr(begin + at + parts[i].size(), end - (begin + at + parts[i].size())));
    end = begin + at;
  }
  if (end < begin) return std::nullopt;
  details[0] = std::string(text.substr(begin, end - begin));
  for (const std::string& d : details)
    if (d.empty()) return std::nullopt;
  return details;
}

QString fill(QString shape, const std::vector<QString>& details) {
  // One pass, so that a '%' inside a detail is never taken for a placeholder.
  switch (details.size()) {
    case 1:
      return shape.arg(details[0]);
    case 2:
      return shape.arg(details[0], details[1]);
    case 3:
      return shape.arg(details[0], details[1], details[2]);
    default:
      return shape;
  }
}

QString translate_except(const std::string& text, const char* except);

}  // namespace

QString translate(const std::string& text) { return translate_except(text, nullptr); }

namespace {

// A detail is never read as the shape it is a detail of: the server's message before the download
// line may itself mention a download, and is its own words.
QString translate_except(const std::string& text, const char* except) {
  if (text.empty()) return {};
  const QString whole = QCoreApplication::translate(ui_text::CONTEXT, text.c_str());
  const QString as_is = QString::fromStdString(text);
  if (whole != as_is) return whole;
  for (const char* lead : LEAD_INS) {
    const std::string_view l(lead);
    if (text.size() > l.size() && text.compare(0, l.size(), l) == 0)
      return QCoreApplication::translate(ui_text::CONTEXT, lead) + translate(text.substr(l.size()));
  }
  for (const char* shape : SHAPES) {
    if (shape == except) continue;
    const auto details = details_of(shape, text);
    if (!details) continue;
    std::vector<QString> shown;
    for (const std::string& d : *details) shown.push_back(translate_except(d, shape));
    return fill(QCoreApplication::translate(ui_text::CONTEXT, shape), shown);
  }
  return as_is;
}

}  // namespace

QString note(const std::string& text) {
  // A call's line is made of parts ("📞 Call with …", its length, how it ended), each a text of
  // its own. A part that is no listed text (a length, a name) reads as it came, so splitting
  // inside a name changes nothing.
  static constexpr std::string_view SEPARATOR = " · ";
  QString out;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(SEPARATOR, from);
    out += translate(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    out += QString::fromUtf8(SEPARATOR.data(), static_cast<qsizetype>(SEPARATOR.size()));
    from = at + SEPARATOR.size();
  }
  return out;
}

}  // namespace session_texts
