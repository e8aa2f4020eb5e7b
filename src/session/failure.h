#pragma once
// What a customer is shown for a failed request: the server's own words for a refusal; for a
// failure to reach the server, a sentence that says what happened, with the technical text as
// details. The controllers hand it to the window, which shows it.
#include <exception>
#include <string>

struct FailureText {
  std::string text;
  std::string details;
};
inline constexpr const char* CANT_REACH_TEXT =
    "Can't reach Velto Support. Check your internet connection; we'll keep trying.";
FailureText failure_text(const std::exception& e);
