// What the start-up says before or outside the window, in Arabic: why a start failed and the
// update notice. Each text is made by the code that writes it in English, so the two cannot drift
// apart; details (a display's name, a setting's value, versions, addresses) stay as they came.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/paths.h"
#include "crm/app_update.h"
#include "ui/language.h"
#include "ui/session_texts.h"
#include "ui/startup.h"

namespace {

#if !defined(_WIN32)
std::string display_reason(std::map<std::string, std::string> env) {
  return startup::check_display([env](const std::string& name) -> std::optional<std::string> {
           const auto it = env.find(name);
           if (it == env.end()) return std::nullopt;
           return it->second;
         })
      .reason;
}
#endif

std::string settings_failure(const char* timeout) {
  try {
    config::read_settings([timeout](const std::string& name) -> std::optional<std::string> {
      if (name == "CRM_TIMEOUT") return timeout;
      return std::nullopt;
    });
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}

struct Row {
  const char* name;
  std::string english;
  std::string arabic;
};

TEST(ArabicStartup, FailuresAndTheUpdateNoticeAreSaidInArabic) {
  const std::string v = paths::APP_VERSION;
  const Json download = {{"download_url", "https://downloads.example/velto.exe"}};
  const std::vector<Row> rows = {
#if !defined(_WIN32)
      // Why there is no display: a Linux start's reasons (Windows always has one).
      {"no display at all", "Could not start:\n\n" + display_reason({}),
       "تعذر بدء التشغيل:\n\nلا تتوفر شاشة (لم يُضبط DISPLAY ولا WAYLAND_DISPLAY)."},
      {"xcb without DISPLAY", "Could not start:\n\n" + display_reason({{"QT_QPA_PLATFORM", "xcb"}}),
       "تعذر بدء التشغيل:\n\nلا تتوفر شاشة (لم يُضبط DISPLAY)."},
      {"a display nobody serves", "Could not start:\n\n" + display_reason({{"DISPLAY", ":917"}}),
       "تعذر بدء التشغيل:\n\nتعذر فتح الشاشة \":917\"."},
      {"wayland not there",
       display_reason({{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "nowhere-0"}}),
       "تعذر فتح شاشة Wayland."},
#endif
      {"a malformed setting", "Could not start:\n\n" + settings_failure("abc"),
       "تعذر بدء التشغيل:\n\nقيمة CRM_TIMEOUT غير صالحة 'abc': المتوقع عدد صحيح من الثواني"},
      {"a setting too large", settings_failure("99999999999"),
       "قيمة CRM_TIMEOUT غير صالحة '99999999999': المتوقع عدد صحيح من الثواني ضمن حدود الأعداد "
       "الصحيحة"},
      {"the platform plugin is missing",
       "Could not start (missing package):\nThe toolkit's platform plugin \"nosuch\" was not found "
       "in /opt/qt/platforms\n\n" +
           startup::missing_component_hint(),
       "تعذر بدء التشغيل (حزمة مفقودة):\nلم يُعثر على ملحق المنصة \"nosuch\" لمكتبة الواجهة في "
       "/opt/qt/platforms\n\n"
#if defined(_WIN32)
       "لتشغيل تطويري، شغّل windeployqt على مجلد velto-support.exe، أو أضف مجلد bin في تثبيت Qt إلى "
       "PATH."
#else
       "لتشغيل تطويري، ثبّت حزم تشغيل مكتبة الواجهة (على Debian: sudo apt-get install "
       "qt6-qpa-plugins libqt6gui6 "
       "libqt6widgets6)، أو شغّل ./scripts/setup-debian.sh."
#endif
      },
      // The loader's own words about a plugin that is there but does not load stay as they are.
      {"the toolkit's own reason",
       "Could not start (missing package):\nCannot load library libqxcb.so\n\n" +
           startup::missing_component_hint(),
       ""},
      {"update title", app_update::notice_title("Velto Support"), "Velto Support — يتوفر تحديث"},
      {"update notice", app_update::_build_update_message("Velto Support", "9.1.0", Json::object()),
       "يتوفر إصدار أحدث من Velto Support.\n\nإصدارك: " + v +
           "\nالإصدار المطلوب: 9.1.0\n\nيرجى تثبيت التحديث في أقرب وقت مناسب."},
      {"update notice with its download",
       app_update::_build_update_message("Velto Support", "9.1.0", download),
       "يتوفر إصدار أحدث من Velto Support.\n\nإصدارك: " + v +
           "\nالإصدار المطلوب: 9.1.0\n\nيرجى تثبيت التحديث في أقرب وقت مناسب.\n\nالتنزيل من "
           "downloads.example:\n"
           "https://downloads.example/velto.exe"},
      // The server's own message stays in its words, even one that mentions a download; the
      // download line the client adds is translated.
      {"the server's message",
       app_update::_build_update_message("Velto Support", "9.1.0",
                                         {{"message", "Update now.\n\nDownload from x:\ny"},
                                          {"download_url", "https://downloads.example/v.exe"}}),
       "Update now.\n\nDownload from x:\ny\n\nالتنزيل من "
       "downloads.example:\nhttps://downloads.example/v.exe"},
      {"a '%' in a detail is no placeholder", "Could not start:\n\n" + settings_failure("50%1"),
       "تعذر بدء التشغيل:\n\nقيمة CRM_TIMEOUT غير صالحة '50%1': المتوقع عدد صحيح من الثواني"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(language::apply(language::Choice::Arabic));
    const std::string arabic = session_texts::translate(r.english).toStdString();
    if (r.arabic.empty()) {
      EXPECT_NE(arabic.find("تعذر بدء التشغيل (حزمة مفقودة):\nCannot load library libqxcb.so\n\n"),
                std::string::npos)
          << arabic;
    } else {
      EXPECT_EQ(arabic, r.arabic);
    }
    // In English every text reads exactly as the code wrote it.
    ASSERT_TRUE(language::apply(language::Choice::English));
    EXPECT_EQ(session_texts::translate(r.english).toStdString(), r.english);
  }
}

}  // namespace
