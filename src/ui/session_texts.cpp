#include "ui/session_texts.h"

#include <QCoreApplication>
#include <iterator>

#include "ui/ui_text.h"

namespace session_texts {

namespace {

// Whole texts. (The window's own marked texts are found by the same lookup.)
[[maybe_unused]] constexpr const char* WHOLE[] = {
    QT_TRANSLATE_NOOP("UiText", "Your session has ended. Please sign in again."),
    QT_TRANSLATE_NOOP("UiText", "Can't reach Velto Support. Check your internet connection; we'll keep trying."),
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
    QT_TRANSLATE_NOOP("UiText",
                      "Velto Support can't save on this computer right now, so this conversation and anything "
                      "typed are kept only until the program is closed."),
    QT_TRANSLATE_NOOP("UiText",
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
    QT_TRANSLATE_NOOP("UiText", "Sign-in failed"),  // a refused sign-in the server gave no words for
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

}  // namespace

QString translate(const std::string& text) {
  if (text.empty()) return {};
  const QString whole = QCoreApplication::translate(ui_text::CONTEXT, text.c_str());
  const QString as_is = QString::fromStdString(text);
  if (whole != as_is) return whole;
  for (const char* lead : LEAD_INS) {
    const std::string_view l(lead);
    if (text.size() > l.size() && text.compare(0, l.size(), l) == 0)
      return QCoreApplication::translate(ui_text::CONTEXT, lead) + translate(text.substr(l.size()));
  }
  return as_is;
}

}  // namespace session_texts
