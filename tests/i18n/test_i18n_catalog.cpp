// The Arabic catalog: every entry finished, its placeholders kept, and every text of the code in
// it (lupdate over the sources, compared with the committed file).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ui/language.h"
#include "ui/ui_text.h"

namespace {

struct Entry {
  QString source;
  QString comment;
  QString type;  // the translation's type attribute: "unfinished", "vanished", "obsolete" or ""
  std::vector<QString> forms;  // one, or the plural forms
  bool plural = false;
};

std::vector<Entry> read_ts(const QString& path) {
  std::vector<Entry> out;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "cannot read " << path.toStdString();
    return out;
  }
  QXmlStreamReader xml(&file);
  Entry e;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      const auto n = xml.name();
      if (n == QLatin1String("message")) {
        e = {};
        e.plural = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
      } else if (n == QLatin1String("source")) {
        e.source = xml.readElementText();
      } else if (n == QLatin1String("comment")) {
        e.comment = xml.readElementText();
      } else if (n == QLatin1String("translation")) {
        e.type = xml.attributes().value(QLatin1String("type")).toString();
        if (!e.plural) e.forms.push_back(xml.readElementText());
      } else if (n == QLatin1String("numerusform")) {
        e.forms.push_back(xml.readElementText());
      }
    } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
      out.push_back(e);
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return out;
}

QString source_dir() { return qEnvironmentVariable("VELTO_TEST_SOURCE_DIR"); }
QString committed() { return source_dir() + QStringLiteral("/translations/velto_support_ar.ts"); }

std::set<QString> placeholders(const QString& text) {
  std::set<QString> out;
  static const QRegularExpression re(QStringLiteral("%(\\d|n)"));
  for (auto it = re.globalMatch(text); it.hasNext();) out.insert(it.next().captured(0));
  return out;
}

std::string key(const Entry& e) { return (e.source + QStringLiteral(" // ") + e.comment).toStdString(); }

TEST(Catalog, EveryEntryIsFinishedAndKeepsItsPlaceholders) {
  const std::vector<Entry> entries = read_ts(committed());
  ASSERT_GT(entries.size(), 150u);
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.source.toStdString());
    EXPECT_TRUE(e.type.isEmpty()) << "translation is " << e.type.toStdString();
    // Arabic has six plural forms: zero, one, two, few, many, other.
    ASSERT_EQ(e.forms.size(), e.plural ? 6u : 1u);
    for (const QString& form : e.forms) {
      EXPECT_FALSE(form.trimmed().isEmpty());
      // An Arabic text: a translation left in English is no translation.
      EXPECT_TRUE(form.contains(QRegularExpression(QStringLiteral("[\\x{0600}-\\x{06FF}]")))) << form.toStdString();
      // The figures and names the code puts in must have their places. (A plural's zero, one
      // and two forms may say the count in words.)
      std::set<QString> want = placeholders(e.source), have = placeholders(form);
      if (e.plural) want.erase(QStringLiteral("%n")), have.erase(QStringLiteral("%n"));
      EXPECT_EQ(have, want) << form.toStdString();
      // The product's names and the names of what it needs stay as they are.
      for (const char* name : {"Velto", "Oria", "PortAudio", "PDF"})
        if (e.source.contains(QLatin1String(name))) {
          EXPECT_TRUE(form.contains(QLatin1String(name))) << name << " in " << form.toStdString();
        }
    }
  }
}

TEST(Catalog, EveryTextOfTheCodeIsInTheCatalog) {
#ifdef _WIN32
  // The Windows build's tests run under Wine; lupdate is a program of the build machine, and the
  // sources are the same: the Linux leg runs this check.
  GTEST_SKIP() << "lupdate runs on the build machine (the Linux leg checks this)";
#endif
  const QString lupdate = QStringLiteral(VELTO_LUPDATE);
  ASSERT_FALSE(lupdate.isEmpty()) << "lupdate was not found at configure time (qt6-l10n-tools)";
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString fresh = tmp.filePath(QStringLiteral("fresh.ts"));
  QProcess p;
  p.start(lupdate, {QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"),
                    source_dir() + QStringLiteral("/src/ui"), QStringLiteral("-ts"), fresh});
  ASSERT_TRUE(p.waitForFinished(120000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  std::set<std::string> code, catalog;
  for (const Entry& e : read_ts(fresh)) code.insert(key(e));
  for (const Entry& e : read_ts(committed())) catalog.insert(key(e));
  ASSERT_GT(code.size(), 150u);
  for (const std::string& k : code)
    EXPECT_TRUE(catalog.count(k)) << "not in translations/velto_support_ar.ts (run lupdate, then translate): " << k;
  for (const std::string& k : catalog)
    EXPECT_TRUE(code.count(k)) << "no longer in the code (run lupdate -no-obsolete): " << k;
}

// The compiled catalog is the one in the executable, and the source texts read as before.
TEST(Catalog, TheEmbeddedTranslationIsLoadedAndEnglishIsTheSource) {
  ASSERT_TRUE(language::apply(language::Choice::Arabic));
  EXPECT_EQ(UiText::tr("Send"), QStringLiteral("إرسال"));
  EXPECT_EQ(UiText::tr("%n new replies — %1", nullptr, 2).arg(QStringLiteral("x")), QStringLiteral("ردّان جديدان — x"));
  EXPECT_EQ(UiText::tr("%n new replies — %1", nullptr, 11).arg(QStringLiteral("x")), QStringLiteral("11 ردًا جديدًا — x"));
  EXPECT_TRUE(ui_text::is_source_text(QStringLiteral("Send")));
  EXPECT_FALSE(ui_text::is_source_text(QStringLiteral("إرسال")));
  ASSERT_TRUE(language::apply(language::Choice::English));
  EXPECT_EQ(UiText::tr("Send"), QStringLiteral("Send"));
  EXPECT_EQ(UiText::tr("%n new replies — %1", nullptr, 3).arg(QStringLiteral("x")), QStringLiteral("3 new replies — x"));
}

}  // namespace
