// Every screen in Arabic, offscreen: no widget shows or says an English source text, dialogs
// reach the screen translated, and a switch of language at run time sets every text again, both
// ways.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "core/user_prefs.h"
#include "i18n/i18n_walk.h"
#include "ui/calls/call_window.h"
#include "ui/calls/incoming_call_panel.h"
#include "ui/chat/chat_ui.h"
#include "ui/chat/find_bar.h"
#include "ui/chat/transcript_export.h"
#include "ui/flows_fixture.h"
#include "ui/language.h"
#include "ui/session_texts.h"
#include "ui/window_test_util.h"
#include "voice/fake_audio_device.h"
#include "voice/test_relay.h"

namespace {

// Takes the real window through its screens in Arabic and reads every widget's text back, so that
// a text left in English fails with the name of its widget. The fixture turns Arabic on before a
// window exists, then builds its own window on a fake audio device and a preferences file in a
// temporary directory. Screens are checked by expect_arabic; the switching tests instead compare
// the texts before and after the menu's language actions. The language belongs to the whole
// process, so whatever turns Arabic on here also puts English back.
class ArabicScreens : public FlowTest {
 protected:
  // Arabic is applied before the base fixture runs, so no window here is first built in English
  // and then switched: the screens test sees texts as their constructors set them.
  void SetUp() override {
    ASSERT_TRUE(language::apply(language::Choice::Arabic));
    FlowTest::SetUp();
    warm_up_sockets();
    // The base fixture's window goes before the new one is made. Assigning the new window alone
    // would destroy the old one only after the new constructor had run, with both alive for a
    // while.
    app.reset();
    AppServices services;
    services.crm = client;
    services.dialogs = dialogs;
    services.opener = opener;
    // The screens test expects the sign-in screen as the first thing shown, so no stored login may
    // skip it.
    services.restore_saved_login = false;
    services.call_options.audio_factory = FakeAudioDevice::factory_for(audio);
    // The preferences live in this test's own directory. The switching test opens the same path a
    // second time to see what was really written.
    services.prefs =
        std::make_shared<user_prefs::Preferences>(dir.filePath("preferences.json").toStdString());
    app = std::make_unique<CustomerChatApp>(services);
    server.set("call-respond", 200, {{"ok", true}});
    server.set("end-call", 200, {{"ok", true}});
    app->show();
    QCoreApplication::processEvents();
  }
  // The window's teardown still runs in Arabic; English comes back last, because the setting
  // outlives the fixture and the next test in the process would inherit it.
  void TearDown() override {
    FlowTest::TearDown();
    language::apply(language::Choice::English);
  }

  // Fills the chat with one row of each kind that is drawn differently: a customer's line, a
  // Markdown reply with a list, and a plain reply with a link. Their English bodies do not trip
  // the Latin-letter check, which leaves out whatever sits inside a message row.
  void chat_with_messages() {
    sign_in(
        {{"executives", Json::array({{{"staff_user_id", 3}, {"name", "Sam"}}})},
         {"contact_profile", {{"name", "Dana"}, {"phone", "+971509876543"}, {"role", "owner"}}}});
    ASSERT_TRUE(show_chat_loaded());
    app->_append_bubble("customer", "How do I file my VAT return?", std::nullopt,
                        "2027-01-02T09:05:00");
    app->_append_bubble("ai", "Open **Taxes**, then:\n\n1. VAT\n2. File", std::nullopt,
                        "2027-01-02T09:06:00", "markdown");
    app->_append_bubble("ai", "See https://velto.example/help", std::nullopt,
                        "2027-01-02T09:07:00");
    QCoreApplication::processEvents();
  }

  // Runs two checks that complement each other: english_left finds texts that are in the catalog
  // but still shown in English, latin_only finds literals that were never marked for translation.
  // Each result is compared with an empty list, so a failure prints the widgets and their texts.
  void expect_arabic(QWidget* root, const char* screen) {
    // A null root ends only this helper; the calling test goes on after it.
    ASSERT_NE(root, nullptr) << screen;
    EXPECT_EQ(english_left(root), std::vector<std::string>{}) << screen;
    // The names the test data and the product bring, and what is the same in every language.
    static const std::vector<QString> names = {QStringLiteral("Velto Support"),
                                               QStringLiteral("Velto"),
                                               QStringLiteral("Oria"),
                                               QStringLiteral("Norvane"),
                                               QStringLiteral("Dana"),
                                               QStringLiteral("Sam"),
                                               QStringLiteral("Ravi"),
                                               QStringLiteral("Ann"),
                                               QStringLiteral("Bob"),
                                               QStringLiteral("Gold"),
                                               QStringLiteral("owner"),
                                               QStringLiteral("receipt.png"),
                                               QStringLiteral("English"),
                                               QStringLiteral("PortAudio"),
                                               QStringLiteral("GST"),
                                               QStringLiteral("VAT"),
                                               QStringLiteral("Ctrl+"),
                                               QStringLiteral("Alt+"),
                                               QStringLiteral("ann@example.com"),
                                               QStringLiteral("bob@example.com"),
                                               QStringLiteral("VS"),
                                               QStringLiteral("Tab")};
    // Each name is cut out wherever it occurs, in list order, and a text fails if two or more
    // Latin letters and no Arabic one remain. "Ctrl+F" becomes "F", one letter, and passes. The
    // longer name must stand before the shorter: with "Velto" cut first, "Velto Support" would
    // leave " Support" and fail.
    EXPECT_EQ(latin_only(root, names), std::vector<std::string>{}) << screen;
  }

  std::shared_ptr<FakeAudioDevice> audio = std::make_shared<FakeAudioDevice>();
  QTemporaryDir dir;
  TempAppData appdata;
};

// One window goes through all the screens, each step building on the state the last one left. The
// walk skips hidden widgets, so a screen has to be really open at the moment it is checked.
TEST_F(ArabicScreens, EveryScreenIsInArabic) {
  expect_arabic(app.get(), "sign-in");
  // The walk ignores empty texts, so a button without a caption would pass it; one exact caption
  // shows that there is a text at all.
  EXPECT_EQ(app->_start_btn->text(), QStringLiteral("ابدأ الدعم"));

  // The picker is filled directly, without a server reply. The names and addresses used here are
  // also in the list of names in expect_arabic; other test data would have to be added there.
  app->_pending_customers =
      std::vector<Json>{{{"id", 1}, {"name", "Ann"}, {"email", "ann@example.com"}},
                        {{"id", 2}, {"name", "Bob"}, {"email", "bob@example.com"}}};
  app->_show_customer_picker();
  expect_arabic(app.get(), "picker");

  chat_with_messages();
  expect_arabic(app.get(), "chat with Oria");
  EXPECT_TRUE(app->mode_label->text().contains(QStringLiteral("متصل")))
      << app->mode_label->text().toStdString();

  // The mode is set on the client behind the window's back, so the refreshes that bring the labels
  // and rows up to date are called by hand before the walk.
  client->set_chat_mode("human");
  app->_update_mode_ui();
  app->_refresh_contact_ui();
  app->_refresh_usage_lines();
  expect_arabic(app.get(), "chat with an expert");
  // The contact box has two states and the walk sees only the one on the screen: it was walked
  // folded just above, and is opened and walked again below.
  ASSERT_TRUE(app->_contact_edit_link->isVisible()) << "the contact box folded, with its Edit link";
  app->_edit_contact_details();
  expect_arabic(app.get(), "contact box");

  // A real image file, so the tray has something to load. Its name is among the allowed names, and
  // a tooltip holding its full path is skipped as an absolute path.
  const QString png = dir.filePath(QStringLiteral("receipt.png"));
  QImage(8, 8, QImage::Format_RGB32).save(png);
  app->_add_to_tray(png.toStdString(), composer_tray::Source::ImagePicker);
  QCoreApplication::processEvents();
  expect_arabic(app.get(), "tray with a file");

  auto* find = app->findChild<chat_ui::FindBar*>();
  ASSERT_NE(find, nullptr);
  find->open();
  QCoreApplication::processEvents();
  expect_arabic(app.get(), "find bar");

  // The hold is set before the click on Accept below, which starts the call.
  server.hold("ws/desktop-call");
  app->_show_incoming_call({{"id", 51}, {"staff_name", "Ravi"}});
  QCoreApplication::processEvents();
  expect_arabic(app.get(), "ring panel");
  app->_incoming_panel->accept_button->click();
  // The call window does not have to exist when click() returns, so it is waited for; the lines
  // after this one use it without another check.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_call_window.isNull(); }, WAIT_MS));
  QCoreApplication::processEvents();
  expect_arabic(app->_call_window.data(), "call window");
  EXPECT_TRUE(app->_call_window->isRightToLeft());
  app->_call_window->close();

  app->_minimize_to_dock();
  QCoreApplication::processEvents();
  ASSERT_TRUE(app->_dock);
  expect_arabic(app->_dock, "dock");
  EXPECT_TRUE(app->_dock->isRightToLeft());
  // A dialog of the window, as the Qt dialogs make it: right to left too.
  QMessageBox box(QMessageBox::Information, QStringLiteral("x"), QStringLiteral("y"),
                  QMessageBox::Ok, app.get());
  // The boxes are never shown. Their direction and their buttons' captions can be read as soon as
  // they are built, and "x" and "y" only fill the places of title and text.
  EXPECT_TRUE(box.isRightToLeft());
  // Its buttons are Qt's own texts, carried by the window's translation.
  EXPECT_EQ(box.button(QMessageBox::Ok)->text().toStdString(), "حسنًا");
  QMessageBox ask(QMessageBox::Question, QStringLiteral("x"), QStringLiteral("y"),
                  QMessageBox::Yes | QMessageBox::No, app.get());
  // The "&" marks the keyboard shortcut's letter and is part of what text() returns, so the
  // expected captions carry it.
  EXPECT_EQ(ask.button(QMessageBox::Yes)->text().toStdString(), "&نعم");
  EXPECT_EQ(ask.button(QMessageBox::No)->text().toStdString(), "&لا");
  app->_restore_from_dock();
}

// Dialogs are shown through the Dialogs seam: what reaches it is in Arabic, the server's words
// excepted.
// The greeting of an empty conversation is the client's own text, not the server's: drawn in the
// window's language, and again in the other one after a switch.
TEST_F(ArabicScreens, TheGreetingIsInTheWindowsLanguage) {
  sign_in();
  ASSERT_TRUE(show_chat_loaded());
  // With no row drawn yet this gives an empty string, which fails the prefix checks below instead
  // of reading a row that is not there.
  const auto greeting = [&] {
    const auto rows = drawn_rows(app->messages_box);
    return rows.empty() ? std::string() : rows.front().text;
  };
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with"
  // and the rest of the greeting is left open.
  EXPECT_EQ(greeting().rfind("مرحبًا! أنا Oria", 0), 0u) << greeting();
  language::apply(language::Choice::English);
  app->_load_all_messages();
  // The reload may draw the greeting later, so it is read again and again for up to ten seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return greeting().rfind("Hello! I'm Oria", 0) == 0; }, 10000)) << greeting();
}

// Five actions that are refused, each with exactly one dialog. The checks at the end pick dialogs
// by position (0 the ticket, 4 the link), so the order of the calls matters.
TEST_F(ArabicScreens, DialogsAreInArabic) {
  sign_in();
  ASSERT_TRUE(show_chat_loaded());
  app->_open_ticket();     // no ticket yet
  app->_call_executive();  // nobody chosen
  app->_request_human();   // nobody chosen
  app->contact_name_entry->clear();
  app->_save_contact_profile();  // no name
  chat_ui::open_chat_link(app.get(), "javascript:alert(1)", opener.get(), app->dialogs.get(), "");
  ASSERT_EQ(dialogs->shown.size(), 5u);
  for (const ShownDialog& d : dialogs->shown) {
    SCOPED_TRACE(d.title + " / " + d.text);
    EXPECT_FALSE(ui_text::is_source_text(QString::fromStdString(d.title)));
    EXPECT_FALSE(ui_text::is_source_text(QString::fromStdString(d.text)));
    // Title and text are joined here, so Arabic in either one is enough; the two checks above look
    // at each separately.
    EXPECT_TRUE(QString::fromStdString(d.title + d.text)
                    .contains(QRegularExpression(QStringLiteral("[\\x{0600}-\\x{06FF}]"))));
  }
  EXPECT_EQ(dialogs->shown[0].title, "التذكرة");
  // The refused address stays as it was written.
  EXPECT_NE(dialogs->shown[4].text.find("javascript:alert(1)"), std::string::npos);
}

// A failure the server words is shown in its words; the window's own lead-in is translated.
TEST_F(ArabicScreens, ServerTextsStayAsTheyCome) {
  sign_in();
  ASSERT_TRUE(show_chat_loaded());
  // The English texts go in through the window's dialogs and are read from the fixture's recorder,
  // after the translation between the two. A listed title is replaced, a text the catalog does not
  // know passes through, and in "Connection error: relay closed" only the part up to the colon
  // changes.
  app->dialogs->error(app.get(), "Send failed", "Quota exceeded for this month");
  app->dialogs->error(app.get(), "Call failed: ", "Connection error: relay closed");
  ASSERT_EQ(dialogs->shown.size(), 2u);
  EXPECT_EQ(dialogs->shown[0].title, "تعذر الإرسال");
  EXPECT_EQ(dialogs->shown[0].text, "Quota exceeded for this month");
  EXPECT_EQ(dialogs->shown[1].text, "خطأ في الاتصال: relay closed");
  // A lead-in whose details are listed texts too: both translated.
  EXPECT_EQ(session_texts::translate("Microphone/speaker error: no speaker (output device) found")
                .toStdString(),
            "خطأ في الميكروفون/السماعة: لم يُعثر على سماعة (جهاز إخراج)");
  // The same lead-in with details that are not a listed text: only the lead-in changes.
  EXPECT_EQ(session_texts::translate("Microphone/speaker error: ALSA lib pcm.c:8526").toStdString(),
            "خطأ في الميكروفون/السماعة: ALSA lib pcm.c:8526");
}

// The choice from the menu: applied at once both ways, remembered, and every text set again in
// place, so a window switched back reads as one that was never switched.
TEST_F(ArabicScreens, SwitchingLanguageSetsEveryTextAgainAndIsRemembered) {
  // The window was built in Arabic, so the English texts recorded below have already been through
  // one switch.
  language::apply(language::Choice::English);
  chat_with_messages();
  client->set_chat_mode("human");
  app->_update_mode_ui();
  app->_refresh_usage_lines();
  QCoreApplication::processEvents();
  const std::vector<ShownText> english = shown_texts(app.get());
  // Guards the comparison at the end: two nearly empty lists would also be equal.
  ASSERT_GT(english.size(), 40u);
  EXPECT_EQ(app->layoutDirection(), Qt::LeftToRight);

  QAction* arabic =
      app->_language_menu->findChild<QAction*>(QStringLiteral("language_arabic_action"));
  ASSERT_NE(arabic, nullptr);
  // The menu's action is triggered, not language::apply, so that saving the choice and moving the
  // check mark are tested too.
  arabic->trigger();
  QCoreApplication::processEvents();
  EXPECT_TRUE(language::is_arabic());
  EXPECT_EQ(app->layoutDirection(), Qt::RightToLeft);
  expect_arabic(app.get(), "switched to Arabic");
  EXPECT_EQ(app->_language_menu->title(), QStringLiteral("اللغة"));
  // A new Preferences object reads the file again, so this sees what was stored on disk and not a
  // value the window holds in memory.
  EXPECT_EQ(user_prefs::Preferences(dir.filePath("preferences.json").toStdString())
                .get_string(user_prefs::LANGUAGE),
            "ar");
  EXPECT_TRUE(arabic->isChecked());

  app->_language_menu->findChild<QAction*>(QStringLiteral("language_english_action"))->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(app->layoutDirection(), Qt::LeftToRight);
  const std::vector<ShownText> again = shown_texts(app.get());
  // The texts are compared by position, which needs the same widgets in the same order. A text
  // lost in the switch shortens the list, since empty ones are not recorded, and stops the test
  // here.
  ASSERT_EQ(again.size(), english.size());
  for (std::size_t i = 0; i < english.size(); ++i)
    EXPECT_EQ(again[i].text.toStdString(), english[i].text.toStdString()) << english[i].where;
  EXPECT_EQ(user_prefs::Preferences(dir.filePath("preferences.json").toStdString())
                .get_string(user_prefs::LANGUAGE),
            "en");
}

// The chat's own notes, the day separators and an open call window's status line are drawn from
// what they came from, so a switch redraws them in the new language, both ways.
TEST_F(ArabicScreens, NotesDaysAndTheCallStatusFollowASwitch) {
  language::apply(language::Choice::English);
  // Counted back from now, so the message falls under "Yesterday" on whatever day the test runs,
  // while the notes added below fall under "Today".
  const QString yesterday =
      QDateTime::currentDateTime().addDays(-1).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
  server.set("messages", 200,
             {{"ok", true},
              {"messages", Json::array({{{"id", 7},
                                         {"sender", "ai"},
                                         {"body", "Hello"},
                                         {"created_at", yesterday.toStdString()}}})}});
  sign_in();
  ASSERT_TRUE(show_chat_loaded());
  // The loaded message has to be in the list before the notes are added, so that they come after
  // it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return drawn_rows(app->messages_box).size() == 1; }, WAIT_MS));
  app->_note_missed_call("Ravi");
  // The given text does not appear in the note: the expected line is the same whatever is passed.
  app->_note_late_delivery("anything");
  server.hold("ws/desktop-call");
  app->_open_in_app_call("Ravi", 51);
  ASSERT_FALSE(app->_call_window.isNull());
  app->_call_window->_on_status(QStringLiteral("Connection error: relay closed"));
  app->_add_call_pill(app->_call_window->call_note());
  QCoreApplication::processEvents();

  // Collects the system rows, then the day labels, then the call's status, so the expected lists
  // below follow this order and not the order on the screen. The server's "Hello" is not a system
  // row and is left out.
  const auto rows = [&] {
    std::vector<std::string> out;
    for (const DrawnRow& row : drawn_rows(app->messages_box))
      if (row.kind == "system") out.push_back(row.text);
    for (QLabel* day : app->messages_box->findChildren<QLabel*>(QStringLiteral("chat_day_label")))
      out.push_back(day->text().toStdString());
    out.push_back(app->_call_window->status_label->text().toStdString());
    return out;
  };
  // U+2068 and U+2069 isolate the name: its direction is worked out apart from the sentence, so a
  // Latin name does not reorder the Arabic around it.
  const std::vector<std::string> english = {"Missed call from \u2068Ravi\u2069",
                                            "Your message was delivered.",
                                            "📞 Call with \u2068Ravi\u2069 · not answered",
                                            "Yesterday",
                                            "Today",
                                            "Connection error: relay closed"};
  ASSERT_EQ(rows(), english);
  const std::vector<std::string> arabic = {"مكالمة فائتة من \u2068Ravi\u2069",
                                           "تم تسليم رسالتك.",
                                           "📞 مكالمة مع \u2068Ravi\u2069 · لم يتم الرد",
                                           "أمس",
                                           "اليوم",
                                           "خطأ في الاتصال: relay closed"};
  QAction* to_arabic =
      app->_language_menu->findChild<QAction*>(QStringLiteral("language_arabic_action"));
  QAction* to_english =
      app->_language_menu->findChild<QAction*>(QStringLiteral("language_english_action"));
  to_arabic->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(rows(), arabic);
  to_english->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(rows(), english);
}

struct ResolveCase {
  language::Choice choice;
  const char* system;
  language::Choice resolved;
};

// The locale is passed in, so the result does not depend on the machine. Only its language counts:
// ar_AE and ar_SA both give Arabic, hi_IN falls back to English, and an explicit choice wins over
// any locale.
TEST(Language, SystemFollowsTheSystemLanguageAndAChoiceIsKeptByItsKey) {
  const ResolveCase cases[] = {
      {language::Choice::System, "ar_AE", language::Choice::Arabic},
      {language::Choice::System, "ar_SA", language::Choice::Arabic},
      {language::Choice::System, "en_GB", language::Choice::English},
      {language::Choice::System, "hi_IN", language::Choice::English},
      {language::Choice::English, "ar_AE", language::Choice::English},
      {language::Choice::Arabic, "en_US", language::Choice::Arabic},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.system);
    EXPECT_EQ(language::resolve(c.choice, QLocale(QString::fromLatin1(c.system))), c.resolved);
  }
  for (auto choice :
       {language::Choice::System, language::Choice::English, language::Choice::Arabic})
    EXPECT_EQ(language::choice_of(language::key_of(choice)), choice);
  // An unknown or damaged value reads as System, never as a failure.
  EXPECT_EQ(language::choice_of("fr"), language::Choice::System);
  EXPECT_EQ(language::choice_of(""), language::Choice::System);
}

}  // namespace

namespace {

// The saved conversation in Arabic: its headings, day headings and times in the language, the
// customer's lines as "أنت", the names and the messages as they are.
TEST(ArabicTranscript, HeadingsDaysAndTimesAreInArabic) {
  ASSERT_TRUE(language::apply(language::Choice::Arabic));
  using transcript_export::Entry;
  // Two entries on different dates, so each gets its own day heading. The sender "You" becomes
  // "أنت" while "Oria" stays, and 22:10 is written as 10:10 م.
  const transcript_export::Transcript t{
      {"Layla Haddad", ""},
      {Entry{"You", "2026-12-20 22:10:00", "كيف أقدّم إقرار ضريبة القيمة المضافة؟", std::nullopt,
             false},
       Entry{"Oria", "2026-12-21 09:02:00", "Open Taxes.", std::nullopt, false}}};
  // The time of saving is an argument, which keeps the "saved" line the same on every run.
  const std::string text =
      transcript_export::to_text(t, QDateTime(QDate(2026, 12, 21), QTime(9, 30)));
  // The text is already built, so English can come back before the comparison.
  language::apply(language::Choice::English);
  EXPECT_EQ(text,
            "Velto Support — المحادثة\n"
            "العميل: \u2068Layla Haddad\u2069\n"
            "لا توجد تذكرة بعد\n"
            "المحفوظ: الاثنين 21 ديسمبر 2026, 9:30 ص\n"
            "\n"
            "الأحد 20 ديسمبر 2026\n"
            "[10:10 م] أنت: كيف أقدّم إقرار ضريبة القيمة المضافة؟\n"
            "\n"
            "الاثنين 21 ديسمبر 2026\n"
            "[9:02 ص] Oria: Open Taxes.\n");
}

}  // namespace

namespace {

// The update notice is written below the window in English: in the Arabic window its download
// address is still the one link, and a notice with the translated lead-in reads the same.
TEST(ArabicDialogs, TheUpdateNoticesDownloadAddressStaysALink) {
  ASSERT_TRUE(language::apply(language::Choice::Arabic));
  // The address has to become a link whichever language the line before it is in.
  for (const char* intro : {"Download from downloads.example:", "التنزيل من downloads.example:"}) {
    SCOPED_TRACE(intro);
    QMessageBox box;
    set_message_text(
        box, std::string("Please update.\n\n") + intro + "\nhttps://downloads.example/velto.exe");
    EXPECT_EQ(box.textFormat(), Qt::RichText);
    EXPECT_TRUE(
        box.text().contains(QStringLiteral("<a href=\"https://downloads.example/velto.exe\">")))
        << box.text().toStdString();
  }
  // There is no fixture here to put English back.
  language::apply(language::Choice::English);
}

}  // namespace
