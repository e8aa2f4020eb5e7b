#pragma once
// The window's dialogs in its language: titles and texts are looked up as the English source
// texts they are (marked for translation where they are written) and shown translated. A text
// that is no source (the server's own words, a file name) is shown as it comes.
#include <memory>
#include <string>

#include "ui/dialogs.h"

namespace translated_dialogs {

// The translation of text in the window's context, or text itself when it has none.
std::string translate(const std::string& text);

// Dialogs that translate every title, text and filter label before handing them to inner.
std::shared_ptr<Dialogs> wrap(std::shared_ptr<Dialogs> inner);

}  // namespace translated_dialogs
