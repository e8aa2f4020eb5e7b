#include "ui/language.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>

#include "core/user_prefs.h"
#include "ui/ui_text.h"

namespace language {

namespace {

Choice g_choice = Choice::English;
Choice g_current = Choice::English;

// Owned by the application object, which is a bare QCoreApplication when a start fails before the
// toolkit's GUI (qApp would cast it to a QApplication it is not).
QTranslator* app_translator() {
  static QTranslator* t = new QTranslator(QCoreApplication::instance());
  return t;
}
QTranslator* qt_translator() {
  static QTranslator* t = new QTranslator(QCoreApplication::instance());
  return t;
}

}  // namespace

void install_fonts() {
  static const bool installed = [] {
#ifdef Q_OS_WIN
    const QString arabic = QStringLiteral("Segoe UI");
#else
    // Embedded (assets/fonts), so the letters are the same on every Linux system.
    const QString arabic = QStringLiteral("Noto Sans Arabic");
    for (const char* file :
         {":/fonts/NotoSansArabic-Regular.ttf", ":/fonts/NotoSansArabic-Bold.ttf"})
      QFontDatabase::addApplicationFont(QString::fromLatin1(file));
#endif
    // Where the window's family lacks a letter, the Arabic font stands in, by name rather than
    // whatever the system would pick first: at every size, since the family is what is matched.
    const QString family = QFontInfo(QApplication::font()).family();
    if (family != arabic) QFont::insertSubstitution(family, arabic);
    return true;
  }();
  (void)installed;
}

std::string key_of(Choice choice) {
  switch (choice) {
    case Choice::English:
      return "en";
    case Choice::Arabic:
      return "ar";
    case Choice::System:
      break;
  }
  return "system";
}

Choice choice_of(const std::string& key) {
  if (key == "en") return Choice::English;
  if (key == "ar") return Choice::Arabic;
  return Choice::System;
}

Choice resolve(Choice choice, const QLocale& system) {
  if (choice != Choice::System) return choice;
  return system.language() == QLocale::Arabic ? Choice::Arabic : Choice::English;
}

bool apply(Choice choice) {
  g_choice = choice;
  const Choice wanted = resolve(choice);
  QCoreApplication::removeTranslator(app_translator());
  QCoreApplication::removeTranslator(qt_translator());
  bool ok = true;
  if (wanted == Choice::Arabic) {
    // Fonts need the toolkit's GUI; a start that failed before it has text on stderr only.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) install_fonts();
    ok = app_translator()->load(QStringLiteral(":/i18n/velto_support_ar.qm"));
    if (ok) {
      QCoreApplication::installTranslator(app_translator());
      // Qt's own texts (the message boxes' buttons, the text fields' menus), where the system has
      // them; the window's texts do not depend on it.
      if (qt_translator()->load(QStringLiteral("qtbase_ar"),
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt_translator());
    }
  }
  g_current = ok ? wanted : Choice::English;
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    app->setLayoutDirection(g_current == Choice::Arabic ? Qt::RightToLeft : Qt::LeftToRight);
  // Without a translator to install or remove Qt sends no LanguageChange; the direction and the
  // dates changed all the same.
  // Every window, at once: its texts found by what they read, then its own LanguageChange
  // handling for the texts it makes with figures and names.
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      ui_text::retranslate(w);
      QEvent e(QEvent::LanguageChange);
      QCoreApplication::sendEvent(w, &e);
    }
  }
  return ok;
}

Choice current_choice() { return g_choice; }
Choice current() { return g_current; }
bool is_arabic() { return g_current == Choice::Arabic; }

Choice apply_saved(const user_prefs::Preferences& prefs) {
  const Choice choice = choice_of(prefs.get_string(user_prefs::LANGUAGE, "system"));
  apply(choice);
  return choice;
}

QLocale locale() {
  return is_arabic() ? QLocale(QLocale::Arabic, QLocale::UnitedArabEmirates)
                     : QLocale(QLocale::English, QLocale::UnitedStates);
}

// Arabic keeps Latin digits. CLDR writes ar_AE with Arabic-Indic digits, but the UAE's business
// paperwork (FTA tax invoices and returns, TRNs, bank statements, phone numbers) is written with
// Latin digits, and the amounts, ticket numbers and phone numbers in replies come that way: one
// kind of digit throughout the window reads best and keeps numbers comparable at a glance.
QString latin_digits(QString text) {
  for (QChar& c : text) {
    const char16_t u = c.unicode();
    if (u >= 0x0660 && u <= 0x0669)
      c = QChar(u'0' + (u - 0x0660));
    else if (u >= 0x06F0 && u <= 0x06F9)
      c = QChar(u'0' + (u - 0x06F0));
    else if (u == 0x066B)
      c = QChar(u'.');  // Arabic decimal separator
    else if (u == 0x066C)
      c = QChar(u',');  // Arabic thousands separator
  }
  return text;
}

QString keep_order(const QString& text) {
  if (!is_arabic() || text.isEmpty()) return text;
  return QChar(0x2066) + text + QChar(0x2069);
}

QString clock_text(const QString& english) {
  if (!is_arabic()) return english;
  QString out = english;
  const QLocale ar = locale();
  if (out.endsWith(QLatin1String(" am")))
    out.replace(out.size() - 2, 2, ar.amText());
  else if (out.endsWith(QLatin1String(" pm")))
    out.replace(out.size() - 2, 2, ar.pmText());
  return latin_digits(out);
}

QString day_text(const QDate& day) {
  // English as before, whatever the system's own language.
  if (!is_arabic()) return QLocale::c().toString(day, QStringLiteral("ddd d MMM yyyy"));
  return latin_digits(locale().toString(day, QStringLiteral("dddd d MMMM yyyy")));
}

QString long_day_text(const QDate& day) {
  if (!is_arabic()) return QLocale::c().toString(day, QStringLiteral("dddd d MMMM yyyy"));
  return latin_digits(locale().toString(day, QStringLiteral("dddd d MMMM yyyy")));
}

}  // namespace language
