// The main window as built: sizes, screens, texts, the card's placement, the controls' wiring, and
// the start-up error dialog.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QFile>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "ui/startup.h"
#include "ui/window_style.h"
#include "core/paths.h"
#include "ui/flows_fixture.h"
#include "ui/window_test_util.h"

namespace {

class WindowTest : public FlowTest {
 protected:
  void SetUp() override {
    // The call button's caption must ignore configured numbers.
    FlowTest::SetUp();
    settings.SUPPORT_PHONE = "+971 4 555 0100";
    settings.SALES_PHONE = "+971 4 555 0199";
    config::set_settings(settings);
    app->show();
    QCoreApplication::processEvents();
  }
  TempAppData appdata;
};

QLabel* label_with_text(QWidget* root, const QString& text) {
  for (QLabel* l : root->findChildren<QLabel*>())
    if (l->text() == text) return l;
  return nullptr;
}

QPushButton* button_with_text(QWidget* root, const QString& text) {
  for (QPushButton* b : root->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

TEST_F(WindowTest, BuildsBothScreensWithTheSignInScreenShown) {
  EXPECT_EQ(app->windowTitle(), "Velto Support");
  EXPECT_EQ(app->minimumSize(), QSize(380, 600));
  EXPECT_TRUE(app->login_frame->isVisible());
  EXPECT_FALSE(app->chat_frame->isVisible());

  // Sign-in screen.
  EXPECT_NE(label_with_text(app->login_frame, "Velto Support"), nullptr);
  EXPECT_NE(label_with_text(app->login_frame, "Chat with Norvane Velto support"), nullptr);
  EXPECT_NE(label_with_text(app->login_frame, "Enter Velto serial, email, or phone"), nullptr);
  EXPECT_EQ(app->login_entry->placeholderText(), "Serial / email / phone…");
  EXPECT_EQ(app->login_entry->text(), "");
  EXPECT_EQ(app->login_status->text(), "");
  EXPECT_FALSE(app->customer_pick_frame->isVisible());
  EXPECT_EQ(app->customer_pick_frame->height(), 120);
  QPushButton* start = button_with_text(app->login_frame, "Start Support");
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->height(), 42);
  EXPECT_EQ(app->login_entry->height(), 40);

  // Chat screen: built, updatable, hidden.
  EXPECT_EQ(app->header_title->text(), "Velto Support");
  EXPECT_EQ(app->mode_label->text(), "Online");
  EXPECT_EQ(app->usage_label->text(), "");
  EXPECT_EQ(app->ticket_label->text(), "");
  EXPECT_FALSE(app->contact_frame->isHidden());
  EXPECT_TRUE(app->app_call_exec_btn->isHidden());
  ASSERT_EQ(app->exec_menu->count(), 1);
  EXPECT_EQ(app->exec_menu->itemText(0), "Select expert…");
  EXPECT_EQ(app->exec_var, "Select expert…");
  EXPECT_EQ(app->contact_name_entry->placeholderText(), "Your name");
  EXPECT_EQ(app->contact_phone_entry->placeholderText(), "Mobile");
  EXPECT_EQ(app->contact_role_entry->placeholderText(), "Role (owner/accountant)");
  EXPECT_EQ(app->connect_expert_btn->text(), "Connect with Expert");
  EXPECT_EQ(app->connect_expert_btn->size(), QSize(148, 34));
  EXPECT_EQ(app->app_call_exec_btn->text(), "📞 App Call Executive");
  EXPECT_EQ(app->open_ticket_btn->text(), "Open Ticket");
  EXPECT_EQ(app->msg_entry->placeholderText(), "Type a message…");
  EXPECT_EQ(app->send_btn->text(), "Send");
  EXPECT_EQ(app->send_btn->size(), QSize(70, 40));
  // Before the server's call info, the caption names the configured number that a press dials.
  config::set_settings(settings);
  CustomerChatApp again(AppServices{client, dialogs, opener, false});
  EXPECT_EQ(again._call_btn->text(), "📞 Call +971 4 555 0199");
  // The hints are tooltips of the controls they are about; the scope note is a line of its own.
  EXPECT_EQ(app->exec_menu->toolTip(), "Need a specialist? Pick an expert, then tap Connect:");
  EXPECT_EQ(app->msg_entry->toolTip(), "Ctrl+V paste screenshot — add a short note in the box below for best help");
  EXPECT_EQ(app->_image_btn->toolTip(), app->msg_entry->toolTip());
  EXPECT_NE(label_with_text(app->chat_frame, "UAE VAT · e-invoicing · corporate tax welcome here. Indian GST → Call Support."), nullptr);
  EXPECT_NE(label_with_text(app->chat_frame, "Your details (for support records)"), nullptr);
  EXPECT_NE(button_with_text(app->chat_frame, "📷 Image"), nullptr);
  EXPECT_NE(button_with_text(app->chat_frame, "🎤 Voice"), nullptr);

  // Header widgets live in the fixed 52 px header.
  EXPECT_EQ(app->_header->maximumHeight(), 52);
  EXPECT_EQ(app->_header->minimumHeight(), 52);
  EXPECT_NE(app->_header_min_btn, nullptr);
  EXPECT_TRUE(app->_dock != nullptr);
  EXPECT_FALSE(app->_dock->isVisible());
}

// The client's own start builds the sign-in card alone, paints it, and builds the chat screen in
// the next pass, to the same window. A sign-in started before that builds the chat screen first.
TEST_F(WindowTest, TheChatScreenCanWaitForTheFirstShowAndASignInBuildsItSooner) {
  AppServices deferred{client, dialogs, opener, false};
  deferred.defer_chat_screen = true;
  CustomerChatApp later(deferred);
  EXPECT_FALSE(later.chat_screen_built());
  EXPECT_EQ(later.msg_entry, nullptr);
  EXPECT_EQ(later.login_entry->placeholderText(), "Serial / email / phone…");
  later.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return later.chat_screen_built(); }, WAIT_MS));
  QCoreApplication::processEvents();
  EXPECT_EQ(later.size(), app->size());
  EXPECT_EQ(later.minimumSize(), app->minimumSize());
  EXPECT_TRUE(later.login_frame->isVisible());
  EXPECT_FALSE(later.chat_frame->isVisible());
  EXPECT_EQ(later.msg_entry->placeholderText(), "Type a message…");
  EXPECT_EQ(later.send_btn->size(), QSize(70, 40));
  EXPECT_EQ(later._header->height(), 52);
  EXPECT_NE(later._dock, nullptr);
  EXPECT_NE(later.header_menu, nullptr);

  CustomerChatApp sooner(deferred);  // never shown
  sooner._do_login();
  EXPECT_TRUE(sooner.chat_screen_built());
  EXPECT_EQ(sooner.login_status->text(), "Enter serial, email, or phone");
  EXPECT_NE(sooner.msg_entry, nullptr);
}

TEST_F(WindowTest, SignInCardFollowsTheWindowSize) {
  for (QSize size : {QSize(420, 720), QSize(800, 1000), QSize(380, 600)}) {
    app->resize(size);
    QCoreApplication::processEvents();
    const QSize screen = app->login_frame->size();
    const QRect card = app->_login_card->geometry();
    EXPECT_NEAR(card.width(), screen.width() * 0.88, 1.0) << size.width();
    EXPECT_NEAR(card.height(), screen.height() * 0.62, 1.0) << size.height();
    EXPECT_NEAR(card.center().x(), screen.width() * 0.50, 1.5);
    EXPECT_NEAR(card.center().y(), screen.height() * 0.45, 1.5);
  }
  app->resize(200, 200);
  QCoreApplication::processEvents();
  EXPECT_GE(app->width(), 380);
  EXPECT_GE(app->height(), 600);
}

// The chat screen at a window width, laid out.
void show_chat_at(CustomerChatApp* app, int width) {
  app->_screens->setCurrentWidget(app->chat_frame);
  app->resize(width, 720);
  QCoreApplication::processEvents();
  app->chat_frame->layout()->activate();
  app->_call_row->layout()->activate();
}

TEST_F(WindowTest, CallRowKeepsItsSizesWithRoomAndNeverOverlapsWithout) {
  show_chat_at(app.get(), 420);
  EXPECT_EQ(app->_call_btn->size(), QSize(140, 32));
  EXPECT_EQ(app->open_ticket_btn->size(), QSize(110, 32));
  EXPECT_EQ(app->_call_btn->x(), 12);
  EXPECT_EQ(app->open_ticket_btn->geometry().right() + 1, app->_call_row->width() - 12);

  // With the in-app call button the row needs more than 420 px (and 380 is the least the window
  // allows): the buttons stay in order, inside the row, apart, and wide enough for their captions.
  app->_show_expert_panel();
  for (int width : {800, 420, 380}) {
    SCOPED_TRACE(width);
    show_chat_at(app.get(), width);
    const std::vector<QPushButton*> row{app->_call_btn, app->app_call_exec_btn, app->open_ticket_btn};
    for (size_t i = 0; i < row.size(); ++i) {
      QPushButton* b = row[i];
      SCOPED_TRACE(b->text().toStdString());
      EXPECT_TRUE(b->isVisible());
      EXPECT_EQ(b->height(), 32);
      EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 12);
      EXPECT_TRUE(app->_call_row->rect().contains(b->geometry()));
      // Apart, and in order: to the right of the one before on its line, or on a line below.
      if (i > 0) {
        const QRect before = row[i - 1]->geometry().adjusted(-1, -1, 1, 1);
        EXPECT_FALSE(b->geometry().intersects(before));
        EXPECT_TRUE(b->y() > before.bottom() || b->x() > before.right());
      }
    }
    if (width == 800) {
      EXPECT_EQ(app->_call_btn->width(), 140);
      EXPECT_GE(app->app_call_exec_btn->width(), 150);
      EXPECT_EQ(app->open_ticket_btn->width(), 110);
    }
  }
}

TEST_F(WindowTest, OneLineTextsThatDoNotFitEndInAnEllipsis) {
  show_chat_at(app.get(), 420);
  const QString title = QStringLiteral("Velto Support — Amira Haddad Al-Mansouri");
  app->header_title->setText(title);
  app->mode_label->setText(QStringLiteral("Expert · Sara Ahmed"));
  app->usage_label->setText(QStringLiteral(
      "Velto Care Plus · Support messages left: 50 · Expert chats left: 5 · Upgrade to Velto Care Premium"));
  QCoreApplication::processEvents();
  app->chat_frame->layout()->activate();
  for (QLabel* label : {app->header_title, app->usage_label}) {
    auto* elided = dynamic_cast<window_style::ElidedLabel*>(label);
    ASSERT_NE(elided, nullptr);
    EXPECT_EQ(elided->text().left(5), QStringLiteral("Velto"));
    const QString shown = elided->shown_text();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_LE(elided->fontMetrics().horizontalAdvance(shown), elided->contentsRect().width());
  }
  EXPECT_EQ(app->header_title->text(), title);
  // The title gives way to the minimise button and the mode line, which stay whole.
  EXPECT_LE(app->header_title->geometry().right(), app->_header_buttons->geometry().left());
  EXPECT_EQ(app->mode_label->width(), app->mode_label->sizeHint().width());

  app->header_title->setText(QStringLiteral("Velto Support — Omar"));
  QCoreApplication::processEvents();
  app->chat_frame->layout()->activate();
  EXPECT_EQ(dynamic_cast<window_style::ElidedLabel*>(app->header_title)->shown_text(),
            QStringLiteral("Velto Support — Omar"));
}

TEST_F(WindowTest, EnterAndStartSupportBothSignIn) {
  server.set("auth", 200, {{"ok", false}, {"error", "Account suspended"}});
  app->login_entry->setText("AB-1");
  QTest::keyClick(app->login_entry, Qt::Key_Return);
  ASSERT_TRUE(wait_requests("auth", 1));
  button_with_text(app->login_frame, "Start Support")->click();
  ASSERT_TRUE(wait_requests("auth", 2));
  for (const auto& r : server.requests("auth")) EXPECT_EQ(r.json().value("identifier", ""), "AB-1");
}

TEST_F(WindowTest, AppliesTheIconFileWhenThereIsOne) {
  if (!paths::app_icon_path()) GTEST_SKIP() << "no icon file in this tree";
  // Decoded on a worker: it follows the window as soon as it is ready.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !app->windowIcon().isNull(); }, 5000));
}

TEST(StartupDialog, ShowsAModalErrorOwnedByAHiddenWindow) {
  std::string seen_title, seen_text;
  bool owner_hidden = false;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QTimer::singleShot(0, [&] {
    std::function<void()> look;
    look = [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) {
        QTimer::singleShot(10, look);
        return;
      }
      seen_title = box->windowTitle().toStdString();
      seen_text = box->text().toStdString();
      icon = box->icon();
      owner_hidden = box->parentWidget() && !box->parentWidget()->isVisible();
      box->accept();
    };
    look();
  });
  EXPECT_TRUE(startup::show_owned_message("error", "Velto Support", "Could not start:\n\nbroken"));
  EXPECT_EQ(seen_title, "Velto Support");
  EXPECT_EQ(seen_text, "Could not start:\n\nbroken");
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_TRUE(owner_hidden);
  // Nothing of the temporary owner stays behind.
  QCoreApplication::processEvents();
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
              std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                           [](QWidget* w) { return w->isVisible(); }));
}

TEST(StartupDialog, OffscreenHasNoDialogSoTheTextGoesToStderr) {
  // The test runs on the offscreen platform, where nobody could close a dialog.
  EXPECT_FALSE(startup::dialogs_possible());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(startup::_show_error("Velto Support", "Could not start:\n\nbad"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not start:\n\nbad\n");
}

// What a real message box shows, read once it is up, then closed.
struct SeenBox {
  Qt::TextFormat format = Qt::AutoText;
  QString text;
  QString plain;  // the text as the customer reads it
  QString detailed;
  bool opens_links = false;
};

SeenBox show_and_read(const std::function<void()>& show) {
  SeenBox seen;
  QTimer::singleShot(0, [&] {
    std::function<void()> look;
    look = [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) {
        QTimer::singleShot(10, look);
        return;
      }
      seen.format = box->textFormat();
      seen.text = box->text();
      seen.detailed = box->detailedText();
      auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
      seen.opens_links = label && label->openExternalLinks();
      if (seen.format == Qt::RichText) {
        QTextDocument doc;
        doc.setHtml(seen.text);
        seen.plain = doc.toPlainText();
      } else {
        seen.plain = seen.text;
      }
      box->accept();
    };
    look();
  });
  show();
  return seen;
}

// Server text in a dialog is shown as typed: markup is not interpreted, line breaks stay, and
// addresses in it are text. Only the update notice's https download line, under the host it comes
// from, is a link.
TEST(QtDialogs, ServerTextIsPlainAndTheDownloadAddressIsALink) {
  auto dialogs = make_qt_dialogs();
  const std::string markup = "<b>Quota</b> & <i>limits</i>\nsecond line";
  SeenBox error = show_and_read([&] { dialogs->error(nullptr, "Send failed", markup); });
  EXPECT_EQ(error.format, Qt::PlainText);
  EXPECT_EQ(error.plain.toStdString(), markup);

  for (const std::string& text : {
           std::string("Sign in again:\nhttps://velto-support.example.net/login\n\nThanks."),
           std::string("Please update.\n\nDownload from downloads.example:\nhttp://downloads.example/velto.exe"),
           std::string("Please update.\n\nDownload from downloads.example:\nhttps://other.example/velto.exe"),
       }) {
    SeenBox box = show_and_read([&] { dialogs->warning(nullptr, "Velto Support — Update available", text); });
    EXPECT_EQ(box.format, Qt::PlainText) << text;
    EXPECT_EQ(box.plain.toStdString(), text);
  }

  const std::string notice =
      "Please <b>update</b> now.\n\nDownload from downloads.example:\nhttps://downloads.example/velto?v=1.3&os=win";
  SeenBox update = show_and_read([&] { dialogs->warning(nullptr, "Velto Support — Update available", notice); });
  EXPECT_EQ(update.format, Qt::RichText);
  EXPECT_EQ(update.plain.toStdString(), notice);
  EXPECT_TRUE(update.text.contains(QStringLiteral("<a href=\"https://downloads.example/velto?v=1.3&amp;os=win\">")))
      << update.text.toStdString();
  EXPECT_EQ(update.text.count(QStringLiteral("<a ")), 1);
  EXPECT_TRUE(update.opens_links);

  // The start-up notice's own box reads its text the same way.
  SeenBox startup_box = show_and_read([&] { startup::show_owned_message("warning", "Velto Support", notice); });
  EXPECT_EQ(startup_box.plain.toStdString(), notice);

  // A failure to reach the server: the sentence, with the technical text under "Details".
  SeenBox failure = show_and_read(
      [&] { dialogs->error_with_details(nullptr, "Save failed", CANT_REACH_TEXT, "Couldn't connect to server"); });
  EXPECT_EQ(failure.plain.toStdString(), CANT_REACH_TEXT);
  EXPECT_EQ(failure.detailed, "Couldn't connect to server");
}

// The system's opener is the last gate: what the chat's link check refuses never reaches a
// handler, whoever passes it.
TEST(QtUrlOpener, RefusesWhatTheLinkCheckRefuses) {
  QTemporaryDir dir;
  const QString program = dir.filePath("setup.exe");
  {
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("MZ");
  }
  auto opener = make_qt_url_opener();
  for (const std::string& url : {std::string("\\\\host\\share\\a.png"), std::string("/\\host\\share\\a.png"),
                                 std::string("\\/host/share/a.png"), std::string("file://host/share/a.png"),
                                 std::string("javascript:alert(1)"), program.toStdString(),
                                 std::string("tel:+971 4 000; rm"), std::string("")})
    EXPECT_FALSE(opener->open_url(url)) << url;
}

TEST(QtDialogs, FileDialogsStartInPicturesOrHome) {
  QTemporaryDir home;
  const QByteArray old_home = qgetenv("HOME"), old_config = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
  const std::vector<Dialogs::FileFilter> images = {{"Images", "*.png *.jpg *.jpeg *.gif *.webp"}, {"All files", "*.*"}};
  const std::vector<Dialogs::FileFilter> audio = {{"Audio", "*.mp3 *.wav *.ogg *.m4a *.webm"}, {"All files", "*.*"}};
  // No Pictures folder yet: home.
  EXPECT_EQ(file_dialog_folder(images), home.path());
  QDir(home.path()).mkpath("Pictures");
  EXPECT_EQ(file_dialog_folder(images), home.path() + "/Pictures");
  EXPECT_EQ(file_dialog_folder(audio), home.path());
  EXPECT_NE(file_dialog_folder(audio), QDir::currentPath());
  qputenv("HOME", old_home);
  if (old_config.isEmpty()) {
    qunsetenv("XDG_CONFIG_HOME");
  } else {
    qputenv("XDG_CONFIG_HOME", old_config);
  }
}

// The entry takes several lines: Shift+Enter adds one, Enter sends through the same send flow.
TEST_F(WindowTest, MessageEntryShiftEnterAddsALineEnterSends) {
  sign_in();
  server.set("send", 200, {{"ok", true}, {"message_id", 5}});
  app->_show_chat();
  app->msg_entry->setFocus();
  QTest::keyClicks(app->msg_entry, "first");
  QTest::keyClick(app->msg_entry, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(app->msg_entry, "second");
  EXPECT_EQ(app->msg_entry->text(), "first\nsecond");
  EXPECT_EQ(server.count("send"), 0u);
  const int one_line = MessageEntry::MIN_HEIGHT;
  QCoreApplication::processEvents();
  EXPECT_GT(app->msg_entry->height(), one_line);
  EXPECT_LE(app->msg_entry->height(), MessageEntry::MAX_HEIGHT);
  QTest::keyClick(app->msg_entry, Qt::Key_Return);
  ASSERT_TRUE(wait_requests("send", 1));
  EXPECT_EQ(server.requests("send").at(0).json().value("message", ""), "first\nsecond");
  EXPECT_TRUE(QTest::qWaitFor([&] { return app->msg_entry->text().isEmpty(); }, WAIT_MS));
}

// Details on record fold the contact box to one line, and expert mode folds the expert row: the
// conversation gets the height they give back.
TEST_F(WindowTest, FoldedRowsGiveTheChatListTheirHeight) {
  sign_in({{"contact_profile", {{"name", "Dana"}}}, {"executives", Json::array({{{"staff_user_id", 3}, {"name", "Sam"}}})}});
  // Wide enough for the expert-mode rows to stay one line each with every caption whole.
  app->resize(480, 720);
  app->_show_chat();
  const auto list_height = [&] {
    QCoreApplication::processEvents();
    app->chat_frame->layout()->activate();
    return app->messages_box->height();
  };
  const int with_form = list_height();
  sign_in({{"contact_profile", {{"name", "Dana"}, {"phone", "0501"}, {"role", "owner"}}}});
  app->_refresh_contact_ui();
  const int folded = list_height();
  EXPECT_GE(folded - with_form, 40) << with_form << " -> " << folded;
  EXPECT_LE(app->contact_frame->height(), app->contact_saved_label->height() + 12);
  client->set_chat_mode("human");
  app->_update_mode_ui();
  EXPECT_GT(list_height(), folded);
}

// Bubble bodies are trimmed of Unicode white space: a no-break space alone is no text.
TEST_F(WindowTest, BubbleBodiesTrimUnicodeWhiteSpace) {
  app->_append_bubble("expert", "\u00a0\u3000 \u00a0");
  EXPECT_TRUE(app->messages_box->rows().empty());
  app->_append_bubble("expert", "\u00a0Hello\u202f");
  ASSERT_EQ(app->messages_box->rows().size(), 1u);
  EXPECT_EQ(drawn_rows(app->messages_box).at(0).text, "Hello");
}

}  // namespace

// At the default size the conversation gets at least 60 % of the window's height once the details
// are on record, with the assistant and with an expert; while the details form is open it still
// gets half. Every control of the composer and the call row stays on screen, off the list.
TEST_F(WindowTest, TheConversationGetsMostOfTheWindowAtTheDefaultSize) {
  struct Case {
    const char* state;
    Json profile;
    bool expert;
    double min_share;
  };
  const Case cases[] = {
      {"details to give", Json::object(), false, 0.50},
      {"details on record", {{"name", "Dana"}, {"phone", "0501"}, {"role", "owner"}}, false, 0.60},
      // The whole support number and the in-app call button need a second line of the call row
      // at 420 px, and "Back to Oria" one of the expert row.
      {"expert mode", {{"name", "Dana"}, {"phone", "0501"}, {"role", "owner"}}, true, 0.50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    sign_in({{"contact_profile", c.profile}, {"executives", Json::array({{{"staff_user_id", 3}, {"name", "Sam"}}})}});
    app->_show_chat();
    app->_refresh_contact_ui();
    client->set_chat_mode(c.expert ? "human" : "ai");
    app->_update_mode_ui();
    app->_refresh_usage_lines();
    // A support line as long as the stand-in's makes the call row too wide for the window.
    if (c.expert) app->_call_btn->setText(QStringLiteral("📞 Call +971 4 555 0199"));
    app->resize(420, 720);
    // Nested layouts settle through posted layout requests, one level per round.
    for (int i = 0; i < 4; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QCoreApplication::processEvents();
    }
    ASSERT_EQ(app->height(), 720);
    EXPECT_TRUE(app->_tray->isHidden());  // an empty tray takes no room
    const double share = double(app->messages_box->height()) / app->height();
    EXPECT_GE(share, c.min_share) << app->messages_box->height() << " of " << app->height();

    const QRect list(app->messages_box->mapTo(app.get(), QPoint(0, 0)), app->messages_box->size());
    for (QWidget* w : std::initializer_list<QWidget*>{app->msg_entry, app->send_btn, app->_image_btn,
                                                      app->_voice_btn, app->_voice_menu_btn,
                                                      app->_scope_label, app->exec_menu,
                                                      app->connect_expert_btn, app->_call_btn,
                                                      app->open_ticket_btn}) {
      SCOPED_TRACE(w->objectName().toStdString());
      ASSERT_TRUE(w->isVisible());
      const QRect r(w->mapTo(app.get(), QPoint(0, 0)), w->size());
      EXPECT_TRUE(app->rect().contains(r));
      EXPECT_FALSE(r.intersects(list));
    }
    // The scope note is shown whole beside the attachment buttons.
    EXPECT_GE(app->_scope_label->height(), app->_scope_label->heightForWidth(app->_scope_label->width()));
    if (!c.expert) continue;
    // The call row runs short of room with the in-app call button: the buttons stay apart and inside
    // the window, and a squeezed caption is drawn shortened to what its button can hold.
    ASSERT_TRUE(app->app_call_exec_btn->isVisible());
    std::vector<QRect> placed;
    for (auto* b : {app->_call_btn, app->app_call_exec_btn, app->open_ticket_btn}) {
      SCOPED_TRACE(b->objectName().toStdString());
      const QRect r(b->mapTo(app.get(), QPoint(0, 0)), b->size());
      EXPECT_TRUE(app->rect().contains(r));
      for (const QRect& other : placed) EXPECT_FALSE(r.intersects(other));
      placed.push_back(r);
      auto* row_button = static_cast<window_style::RowButton*>(b);
      EXPECT_LE(row_button->fontMetrics().horizontalAdvance(row_button->shown_text()), row_button->caption_room());
      EXPECT_TRUE(row_button->shown_text() == b->text() || row_button->shown_text().endsWith(QChar(0x2026)));
    }
  }
}
