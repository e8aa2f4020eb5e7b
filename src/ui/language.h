#pragma once
// The window's language: English (the source texts) or Arabic, or whatever the system's language
// picks between them. Switching installs the translator and sets the layout direction at once;
// every widget then gets QEvent::LanguageChange and sets its texts again.
#include <QDate>
#include <QLocale>
#include <QString>
#include <string>

namespace user_prefs {
class Preferences;
}

namespace language {

enum class Choice { System, English, Arabic };

// The preferences value of each choice ("system", "en", "ar"); an unknown value reads as System.
std::string key_of(Choice choice);
Choice choice_of(const std::string& key);

// The language a choice comes to with the given system locale: Arabic for an Arabic system,
// English otherwise.
Choice resolve(Choice choice, const QLocale& system = QLocale::system());

// Installs the translation of choice (resolved) on the application, replacing the last one, and
// sets the application's layout direction. Returns false when the translation is missing from the
// executable (the window then stays English, left to right).
bool apply(Choice choice);
// The choice applied last, and the language it resolved to (English before any apply).
Choice current_choice();
Choice current();
bool is_arabic();

// Makes the Arabic font stand in for the window's family wherever that lacks a letter (Linux: the
// embedded Noto Sans Arabic; Windows: Segoe UI). Once, after the application's font is set; apply()
// calls it when Arabic is chosen.
void install_fonts();

// Reads the remembered choice from prefs and applies it; returns the choice.
Choice apply_saved(const user_prefs::Preferences& prefs);

// The locale dates and times are written in: en_US-style English (as before), or Arabic of the
// UAE. Arabic keeps Latin digits (see digits()).
QLocale locale();
// Arabic-Indic digits (U+0660..U+0669) of text written as Latin digits.
QString latin_digits(QString text);

// A number, phone number or code that must read left to right in one piece: in a right-to-left
// window, inside a left-to-right isolate; as it is otherwise.
QString keep_order(const QString& text);

// A message time as the core writes it ("9:05 am") in the current language ("9:05 م").
QString clock_text(const QString& english);
// A day separator's date: "Mon 14 Dec 2026", or "الاثنين 14 ديسمبر 2026".
QString day_text(const QDate& day);
// The transcript's day heading: "Monday 14 December 2026" in the current language.
QString long_day_text(const QDate& day);

}  // namespace language
