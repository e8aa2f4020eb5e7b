#pragma once
// Texts made below the window (the session, the CRM client, calls, phone dialling) that reach the
// screen as they are. They are English sources of the window's translation, listed in
// session_texts.cpp so the translation tools see them, and translated where they are shown.
#include <QString>
#include <string>

namespace session_texts {

// text in the window's language: a listed text whole, or a listed lead-in ("Call failed: ")
// followed by details (translated in turn when listed, else as they came). Anything else (the
// server's own words) as it is.
QString translate(const std::string& text);

// A note of the chat in the window's language. Notes are kept as their English source texts (what
// the local store saves too), so that a switch of language redraws them in the new one; a note
// saved in another language by an earlier version reads as it was saved.
QString note(const std::string& text);

}  // namespace session_texts
