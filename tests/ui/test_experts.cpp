// Expert menu, hand-off, mode line, contact box and ticket link against a real server.
#include "ui/flows_fixture.h"
#include "ui/window_test_util.h"
#include "core/text_util.h"

namespace {

// Checks how the window deals with experts, contact details, tickets and the mode line by setting
// a test server's answers and acting as the user would. Data given at sign-in fills the menu and
// the contact box; choices, hand-offs and saves then go out as requests, and their answers come
// back later to change labels, mode or dialogs. Tests therefore wait for a visible result before
// reading the recorded requests. The expert menu has to be refreshed after sign-in and before a
// choice, because a choice finds its expert's id through the labels built then.
bool wait_text(QLabel* label, const QString& text) {
  return QTest::qWaitFor([&] { return label->text() == text; }, 10000);
}

QStringList menu_entries(QComboBox* menu) {
  QStringList out;
  for (int i = 0; i < menu->count(); ++i) out << menu->itemText(i);
  return out;
}

// One row of the menu table: the experts as the server sends them, the entries the user sees, and
// the ids behind the labels. Entries and ids may differ in number, as placeholders, repeated names
// and unusable ids show.
struct MenuCase {
  const char* name;
  Json executives;
  QStringList entries;
  std::map<std::string, std::int64_t> map;
};

class ExpertMenu : public FlowTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(ExpertMenu, EntriesAndMap) {
  const MenuCase& c = GetParam();
  sign_in({{"executives", c.executives}});
  app->_refresh_exec_menu();
  EXPECT_EQ(menu_entries(app->exec_menu), c.entries);
  EXPECT_EQ(app->_experts().exec_map(), c.map);
  // Filling the menu chooses no one: the placeholder stays current even when there is just one
  // expert.
  EXPECT_EQ(app->exec_menu->currentText(), QStringLiteral("Select expert…"));
}

// An empty list gets a second placeholder and no ids. An expert without a name is labelled from
// the id, so 12 gives "Executive 12", with the number between U+2068 and U+2069; these invisible
// marks keep inserted text from reordering the words around it in mixed-direction text. An id sent
// as the text "7" is stored as the number 7. Row names become part of the test names, so they keep
// to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ExpertMenu,
    ::testing::Values(
        MenuCase{"none", Json::array(), {"Select expert…", "No experts available"}, {}},
        MenuCase{"unnamed",
                 Json::array({{{"staff_user_id", 12}}}),
                 {"Select expert…", "Executive \u206812\u2069"},
                 {{"Executive \u206812\u2069", 12}}},
        // Both stay listed; the label maps to the one listed later.
        MenuCase{"two_sams",
                 Json::array({{{"staff_user_id", 3}, {"name", "Sam"}},
                              {{"staff_user_id", 9}, {"name", "Sam"}}}),
                 {"Select expert…", "Sam", "Sam"},
                 {{"Sam", 9}}},
        MenuCase{"id_as_text",
                 Json::array({{{"staff_user_id", "7"}, {"name", "Lee"}}}),
                 {"Select expert…", "Lee"},
                 {{"Lee", 7}}},
        // The title the server sends shows beside the name; the name stays the expert's label.
        MenuCase{"with_title",
                 Json::array({{{"staff_user_id", 7}, {"name", "Sara Ahmed"}, {"title", "VAT specialist"}},
                              {{"staff_user_id", 8}, {"name", "Omar"}, {"title", ""}}}),
                 {"Select expert…", "Sara Ahmed — VAT specialist", "Omar"},
                 {{"Sara Ahmed", 7}, {"Omar", 8}}},
        // Listed, but stands for no one.
        MenuCase{"unusable_id",
                 Json::array({{{"staff_user_id", "x"}, {"name", "Kim"}}, {{"name", "Ola"}}}),
                 {"Select expert…", "Kim", "Ola"},
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The titled entry stands for its expert: chosen, connected and named in the header by name.
TEST_F(FlowTest, TitledExpertIsChosenAndNamedByName) {
  sign_in({{"executives",
            Json::array({{{"staff_user_id", 7}, {"name", "Sara Ahmed"}, {"title", "VAT specialist"}}})}});
  server.set("request-human", 200, {{"ok", true}});
  app->_refresh_exec_menu();
  // The entry is chosen by its full visible text, while the id is filed under "Sara Ahmed" alone.
  // The id 7 in both requests shows that the title does not get in the way of finding it.
  choose("Sara Ahmed — VAT specialist");
  ASSERT_TRUE(wait_requests("select-executive", 1));
  EXPECT_EQ(server.requests("select-executive")[0].json()["staff_user_id"], 7);
  app->_request_human();
  ASSERT_TRUE(wait_text(app->mode_label, "Expert · \u2068Sara Ahmed\u2069"));
  EXPECT_EQ(server.requests("request-human")[0].json()["staff_user_id"], 7);
}

// A hand-off's answer carries no figures: the usage is fetched, so "Expert chats left" is right at
// once rather than after the next message.
TEST_F(FlowTest, UsageIsFetchedAfterAHandOff) {
  sign_in({{"executives", Json::array({{{"staff_user_id", 3}, {"name", "Sam"}}})}});
  server.set("request-human", 200, {{"ok", true}});
  server.set("usage", 200,
             {{"ok", true}, {"usage", {{"package_name", "Gold"}, {"ai_remaining", 10}, {"human_remaining", 1}}}});
  app->_refresh_exec_menu();
  choose("Sam");
  app->_request_human();
  ASSERT_TRUE(wait_text(app->mode_label, "Expert · \u2068Sam\u2069"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->usage_label->text().contains("Expert chats left: 1"); }, WAIT_MS));
  // The count runs from the start of the test, so exactly one means that neither sign-in nor the
  // choice fetched usage as well.
  EXPECT_EQ(server.count("usage"), 1u);
}

TEST_F(FlowTest, ChoosingPlaceholdersOrUnmappedDoesNothing) {
  // Ola has no id: the menu lists her, but nothing can be sent for her.
  sign_in({{"executives", Json::array({{{"name", "Ola"}}})}});
  app->_refresh_exec_menu();
  app->_on_exec_selected("Select expert…");
  app->_on_exec_selected("No experts available");
  choose("Ola");
  app->_request_human();
  // Requests go out in the background, so the zero counts below mean something only after waiting
  // work has had its turn.
  drain();
  EXPECT_EQ(server.count("select-executive"), 0u);
  EXPECT_EQ(server.count("request-human"), 0u);
  // The single dialog comes from the attempt to connect; picking a placeholder or an expert
  // without an id is passed over in silence.
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "info");
  EXPECT_EQ(dialogs->shown[0].title, "Connect with Expert");
  EXPECT_EQ(dialogs->shown[0].text, "Please select a support expert from the dropdown first.");
}

TEST_F(FlowTest, SelectingAnExpertWritesTicketLineAndReloadsCallInfo) {
  sign_in({{"executives", Json::array({{{"staff_user_id", 3}, {"name", "Sam"}},
                                       {{"staff_user_id", 9}, {"name", "Sam"}}})}});
  server.set("select-executive", 200, {{"ok", true}, {"ticket", {{"ticket_number", 42}}}});
  server.set("call-info", 200, {{"ok", true}, {"sales_phone", "04 555 0101"}});
  app->_refresh_exec_menu();
  app->exec_menu->setCurrentIndex(1);  // the first "Sam"
  // Setting the index from code does not emit textActivated, which Qt keeps for a user's choice,
  // so the signal is sent by hand. Choosing by label could not say which of the two Sams is meant.
  emit app->exec_menu->textActivated("Sam");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return app->ticket_label->text() == "Support ticket: \u206842\u2069 (\u2068Open\u2069)"; }, WAIT_MS));
  // The first Sam was picked, yet 9 is sent: the lookup goes by label, and the Sam listed later
  // has taken the place of id 3.
  EXPECT_EQ(server.requests("select-executive").at(0).json()["staff_user_id"], 9);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->_calls().call_info().has_value(); }, WAIT_MS));
  EXPECT_EQ((*app->_calls().call_info())["sales_phone"], "04 555 0101");
  // Choosing an expert does not change the mode.
  EXPECT_EQ(client->chat_mode(), "ai");
}

TEST_F(FlowTest, SelectFailureShowsExecutiveError) {
  sign_in({{"executives", Json::array({{{"staff_user_id", 3}, {"name", "Sam"}}})}});
  // The HTTP status is 200, so the refusal is known only from "ok" being false.
  server.set("select-executive", 200, {{"ok", false}, {"error", "Expert is offline"}});
  app->_refresh_exec_menu();
  // A marker text, so that a rewrite of the ticket line by the failed choice would be noticed.
  app->ticket_label->setText("before");
  choose("Sam");
  ASSERT_TRUE(wait_dialogs(1));
  EXPECT_EQ(dialogs->shown[0].kind, "error");
  EXPECT_EQ(dialogs->shown[0].title, "Executive");
  EXPECT_EQ(dialogs->shown[0].text, "Expert is offline");
  EXPECT_EQ(app->ticket_label->text(), "before");
  EXPECT_EQ(server.count("call-info"), 0u);
}

TEST_F(FlowTest, ConnectSwitchesToExpertModeAndReloads) {
  sign_in({{"executives", Json::array({{{"staff_user_id", 3}, {"name", "Sam"}}})}});
  server.set("request-human", 200, {{"ok", true}});
  app->_refresh_exec_menu();
  app->_update_mode_ui();
  EXPECT_EQ(app->mode_label->text(), "Oria · Online");
  EXPECT_TRUE(app->app_call_exec_btn->isHidden());
  choose("Sam");
  // Taken before the hand-off, so that earlier downloads are not mistaken for the reload it
  // causes.
  const auto reloads_before = server.count("messages");
  app->_request_human();
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->mode_label->text() == "Expert · \u2068Sam\u2069"; }, WAIT_MS));
  EXPECT_FALSE(app->app_call_exec_btn->isHidden());
  EXPECT_EQ(server.requests("request-human").at(0).json()["staff_user_id"], 3);
  ASSERT_TRUE(wait_requests("messages", reloads_before + 1));
  // A since_id of 0 asks for the whole conversation and not just for messages newer than those
  // already shown.
  EXPECT_EQ(server.requests("messages").back().query["since_id"], "0");
}

TEST_F(FlowTest, QuotaRefusalOnConnectRedrawsUsage) {
  sign_in({{"executives", Json::array({{{"staff_user_id", 3}, {"name", "Sam"}}})}});
  server.set(
      "request-human", 402,
      {{"ok", false},
       {"error", "Expert chats used up"},
       {"usage", {{"package_name", "Platinum"}, {"ai_remaining", 0}, {"human_remaining", 0}}}});
  app->_refresh_exec_menu();
  // Another marker: the wait below ends only when the figures carried by the refusal have replaced
  // it.
  app->usage_label->setText("old");
  choose("Sam");
  app->_request_human();
  ASSERT_TRUE(wait_dialogs(1));
  EXPECT_EQ(dialogs->shown[0].kind, "error");
  EXPECT_EQ(dialogs->shown[0].title, "Support limit");
  EXPECT_EQ(dialogs->shown[0].text, "Expert chats used up");
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->usage_label->text() != "old"; }, WAIT_MS));
  EXPECT_EQ(app->usage_label->text().toStdString(), app->_format_usage());
  EXPECT_TRUE(app->usage_label->text().contains("Platinum"));
  // A refused hand-off must leave the assistant in charge.
  EXPECT_EQ(client->chat_mode(), "ai");
}

TEST_F(FlowTest, ModeLines) {
  sign_in({{"executives", Json::array({{{"staff_user_id", 3}, {"name", "Sam"}}})}});
  app->_refresh_exec_menu();
  // Sets the mode without a hand-off, as when the conversation was already with an expert before
  // this run. The header then has no name to show.
  client->set_chat_mode("human");
  app->_update_mode_ui();
  EXPECT_EQ(app->mode_label->text(), "Expert");  // no Connect of this run: the expert is unknown
  choose("Sam");
  app->_update_mode_ui();
  EXPECT_EQ(app->mode_label->text(), "Expert");  // a choice alone connects no one
  app->_update_mode_ui();  // showing the button twice places it once
  EXPECT_EQ(app->_call_row_layout->indexOf(app->app_call_exec_btn),
            app->_call_row_layout->indexOf(app->_call_btn) + 1);

  client->set_chat_mode("ai");
  app->_update_mode_ui();
  EXPECT_EQ(app->mode_label->text(), "Oria · Online");
  EXPECT_TRUE(app->app_call_exec_btn->isHidden());
  // indexOf gives -1 for a widget that is not in the layout, so the button has been taken out of
  // the row and not merely hidden.
  EXPECT_LT(app->_call_row_layout->indexOf(app->app_call_exec_btn), 0);
  // Leaving expert mode puts the menu back on its placeholder...
  EXPECT_EQ(app->exec_menu->currentText(), "Select expert…");
  // ...but in assistant mode a choice survives the refreshes of later ticks.
  app->_update_mode_ui();
  choose("Sam");
  app->_update_mode_ui();
  app->_update_mode_ui();
  EXPECT_EQ(app->exec_menu->currentText(), "Sam");
}

TEST_F(FlowTest, PromptFlashesButtonThenAsks) {
  // Kept before the prompt, since the flash replaces the style sheet and the last wait needs the
  // normal one to compare with.
  const QString normal = app->connect_expert_btn->styleSheet();
  app->_prompt_connect_expert();
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "info");
  EXPECT_EQ(dialogs->shown[0].title, "Connect with Expert");
  EXPECT_EQ(dialogs->shown[0].text,
            "Choose a support expert from the list, then tap 'Connect with Expert' on the right.");
  EXPECT_TRUE(app->connect_expert_btn->styleSheet().contains("#0D6E62"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return app->connect_expert_btn->styleSheet() == normal; }, WAIT_MS));
}

// One row of the contact table. The value in name_entry is compared only when on_record is false,
// as the form is folded away otherwise.
struct ContactCase {
  const char* name;
  Json profile;
  bool on_record;
  const char* bottom_line;
  const char* name_entry;
};

class ContactBox : public FlowTest, public ::testing::WithParamInterface<ContactCase> {};

TEST_P(ContactBox, States) {
  const ContactCase& c = GetParam();
  sign_in({{"contact_profile", c.profile}});
  app->_refresh_contact_ui();
  EXPECT_FALSE(app->contact_frame->isHidden());
  EXPECT_EQ(app->contact_name_entry->isHidden(), c.on_record);
  EXPECT_EQ(app->_contact_save_btn->isHidden(), c.on_record);
  EXPECT_EQ(app->contact_saved_label->text().toStdString(), c.bottom_line);
  if (!c.on_record) {
    EXPECT_EQ(app->contact_name_entry->text().toStdString(), c.name_entry);
  }
}

// Both a name and a phone are needed to count as on record, so "name_only" keeps the form open
// with the name filled in. Values lose their outer spaces: "  Dana  " is entered as "Dana", and "
// owner " becomes the third part of the saved line as "owner".
INSTANTIATE_TEST_SUITE_P(
    Table, ContactBox,
    ::testing::Values(ContactCase{"none", nullptr, false,
                                  "You can also share your details by replying in chat.", ""},
                      ContactCase{"name_only",
                                  {{"name", "  Dana  "}},
                                  false,
                                  "You can also share your details by replying in chat.",
                                  "Dana"},
                      ContactCase{"name_phone",
                                  {{"name", "Dana"}, {"phone", "050 1234567"}},
                                  true,
                                  "Saved: \u2068Dana\u2069 · \u2068050 1234567\u2069",
                                  ""},
                      ContactCase{"with_role",
                                  {{"name", "Dana"}, {"phone", "0501"}, {"role", " owner "}},
                                  true,
                                  "Saved: \u2068Dana\u2069 · \u20680501\u2069 · \u2068owner\u2069",
                                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A mobile number that cannot be dialled is refused in the box itself: no dialog, no request, and
// the note goes once the number is being corrected.
TEST_F(FlowTest, MobileNumberMustBeDiallable) {
  // The digits are what counts: these have 0, 2, 6 and 5 of them, all under the minimum of 7.
  // "123456" is the nearest miss.
  for (const char* typed : {"abc", "12", "123456", "050-12"}) {
    SCOPED_TRACE(typed);
    app->contact_name_entry->setText("Dana");
    app->contact_phone_entry->setText(typed);
    app->_save_contact_profile();
    EXPECT_EQ(app->contact_saved_label->text(),
              "Please enter a mobile number we can call back, with at least 7 digits.");
    // The same note is set as the field's accessible description, so a screen reader can give it
    // together with the field.
    EXPECT_EQ(app->contact_phone_entry->accessibleDescription(), app->contact_saved_label->text());
  }
  drain();
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_EQ(server.count("contact-profile"), 0u);
  // The field goes from "050-12" to "050-124", which has six digits and is still too short. The
  // note goes because the number was edited, not because it became valid.
  QTest::keyClick(app->contact_phone_entry, Qt::Key_4);
  EXPECT_EQ(app->contact_saved_label->text(), "You can also share your details by replying in chat.");
  EXPECT_TRUE(app->contact_phone_entry->accessibleDescription().isEmpty());
}

TEST_F(FlowTest, ContactRefreshNeverOverwritesTypedText) {
  sign_in({{"contact_profile", {{"name", "Dana"}, {"role", "owner"}}}});
  app->contact_name_entry->setText("Typed");
  app->_refresh_contact_ui();
  EXPECT_EQ(app->contact_name_entry->text(), "Typed");
  // Each field is judged by itself: the name keeps what was typed, while the untouched role shows
  // the value from the record.
  EXPECT_EQ(app->contact_role_entry->text(), "owner");
}

TEST_F(FlowTest, SavingContactDetails) {
  app->contact_name_entry->setText(" Dana ");
  app->_save_contact_profile();  // no phone
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "info");
  EXPECT_EQ(dialogs->shown[0].title, "Your details");
  EXPECT_EQ(dialogs->shown[0].text, "Please enter at least your name and mobile number.");
  EXPECT_EQ(server.count("contact-profile"), 0u);

  // The queued answer serves one request and then the standing one applies, so the first save
  // fails and the second succeeds.
  server.queue("contact-profile", 200, {{"ok", false}, {"error", "Phone looks wrong"}});
  server.set("contact-profile", 200,
             {{"ok", true}, {"contact_profile", {{"name", "Dana"}, {"phone", "0501234567"}}}});
  app->contact_phone_entry->setText("0501234567");
  app->_save_contact_profile();
  ASSERT_TRUE(wait_dialogs(2));
  EXPECT_EQ(dialogs->shown[1].kind, "error");
  EXPECT_EQ(dialogs->shown[1].title, "Save failed");
  EXPECT_EQ(dialogs->shown[1].text, "Phone looks wrong");
  EXPECT_EQ(app->contact_name_entry->text(), " Dana ");  // entries keep their text

  // Saves again without typing anything, which works only because the failed save left the entries
  // as they were.
  app->_save_contact_profile();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return app->contact_saved_label->text() == "Saved: \u2068Dana\u2069 · \u20680501234567\u2069"; }, WAIT_MS));
  const Json body = server.requests("contact-profile").back().json();
  // The name is trimmed for sending although the entry still reads " Dana ". Fields left blank go
  // out as empty strings and are not left out.
  EXPECT_EQ(body, Json({{"name", "Dana"}, {"phone", "0501234567"}, {"role", ""}, {"details", ""}}));
}

TEST_F(FlowTest, OpenTicket) {
  app->_open_ticket();  // no ticket yet: nothing claims one is on its way
  sign_in({{"ticket", {{"ticket_number", "T-9"}, {"url", "https://crm.example/tickets/9"}}}});
  app->_open_ticket();
  // One dialog after two calls: it belongs to the first, made without a ticket. The second opens
  // the link and shows nothing.
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "info");
  EXPECT_EQ(dialogs->shown[0].title, "Ticket");
  EXPECT_EQ(dialogs->shown[0].text, "No ticket yet.");
  EXPECT_EQ(opener->opened, std::vector<std::string>{"https://crm.example/tickets/9"});
}

TEST_F(FlowTest, TicketLinkThatIsAProgramIsNotOpened) {
  sign_in({{"ticket", {{"ticket_number", "T-9"}, {"url", "file:///usr/bin/env"}}}});
  // The ticket has the same shape as one with a web link; only the kind of address differs, and it
  // must be turned down before it gets to the opener.
  app->_open_ticket();
  EXPECT_TRUE(opener->opened.empty());
}

// The header names the expert whose Connect succeeded; a later choice in the menu is sent to the
// server but leaves the header until Connect is pressed again.
TEST_F(FlowTest, HeaderNamesTheConnectedExpertNotTheMenu) {
  sign_in({{"executives", Json::array({{{"staff_user_id", 3}, {"name", "Sam"}}, {{"staff_user_id", 4}, {"name", "Ann"}}})}});
  server.set("request-human", 200, {{"ok", true}});
  app->_refresh_exec_menu();
  choose("Sam");
  // Waits for Sam's request to arrive, so that the request at index 1 below is certain to be
  // Ann's.
  ASSERT_TRUE(wait_requests("select-executive", 1));
  app->_request_human();
  ASSERT_TRUE(wait_text(app->mode_label, "Expert · \u2068Sam\u2069"));
  // The server hears of the new choice (a later in-app call rings that expert); the header still
  // names the expert who has the conversation.
  choose("Ann");
  ASSERT_TRUE(wait_requests("select-executive", 2));
  EXPECT_EQ(server.requests("select-executive")[1].json()["staff_user_id"], 4);
  app->_update_mode_ui();
  drain();
  // The name shown comes from the last successful Connect. Reading it from the menu would give Ann
  // here, although Sam still has the conversation.
  EXPECT_EQ(app->mode_label->text(), "Expert · \u2068Sam\u2069");
  // Connect makes the new choice count.
  app->_request_human();
  ASSERT_TRUE(wait_text(app->mode_label, "Expert · \u2068Ann\u2069"));
  EXPECT_EQ(server.requests("request-human").back().json()["staff_user_id"], 4);
  // Expert bubbles carry the connected expert's name.
  app->_append_bubble("expert", "Hello, how can I help?");
  EXPECT_EQ(drawn_rows(app->messages_box).back(), (DrawnRow{"in", "Ann", "Hello, how can I help?"}));
}

// Only a quota refusal is a support limit; other failures to connect say what was tried, and a
// server that cannot be reached gets a sentence with the technical text as details.
TEST_F(FlowTest, ConnectFailureTitles) {
  struct Row {
    const char* name;
    int status;  // 0: the server cannot be reached
    const char* title;
    const char* text;
  };
  // The unreachable row has to stay last: it starts a session on a server that is then gone, and
  // later rows would ask that one instead of the fixture's server.
  const std::vector<Row> rows = {
      {"quota", 402, "Support limit", "Expert chats used up"},
      {"other refusal", 409, "Connect with Expert", "Expert is offline"},
      {"server error", 500, "Connect with Expert", "Expert is offline"},
      {"unreachable", 0, "Connect with Expert", CANT_REACH_TEXT},
  };
  sign_in({{"executives", Json::array({{{"staff_user_id", 3}, {"name", "Sam"}}})}});
  app->_refresh_exec_menu();
  choose("Sam");
  ASSERT_TRUE(wait_requests("select-executive", 1));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The wait below ends at any error dialog, so one left from the previous row would end it too
    // early.
    dialogs->shown.clear();
    if (r.status == 0) {
      // The session's own client is the one that asks: sign in on a server that then goes away.
      auto gone = std::make_unique<FlowServer>();
      gone->set("auth", 200,
                {{"ok", true},
                 {"token", "tok-9"},
                 {"customer", {{"id", 1}, {"name", "Dana"}}},
                 {"executives", Json::array({{{"staff_user_id", 3}, {"name", "Sam"}}})}});
      auto unreachable = std::make_shared<crm::CustomerCrmClient>(gone->base_url(), 2);
      // Signing in needs a live server, so it is done before gone.reset() takes the server away.
      // The hand-off then fails on the connection itself and not for want of a session.
      unreachable->auth("AB-1");
      gone.reset();
      app->_start_session(std::nullopt, {}, unreachable);
      // The new session brings its own expert list, so the menu is filled and Sam chosen again;
      // without a choice the hand-off would stop at the request to pick an expert.
      app->_refresh_exec_menu();
      app->exec_menu->setCurrentIndex(app->exec_menu->findText("Sam"));
    } else {
      server.set("request-human", r.status,
                 {{"ok", false}, {"error", r.status == 402 ? "Expert chats used up" : "Expert is offline"}});
    }
    app->_request_human();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs->of_kind("error").empty(); }, WAIT_MS));
    const ShownDialog d = dialogs->of_kind("error").at(0);
    EXPECT_EQ(d.title, r.title);
    EXPECT_EQ(d.text, r.text);
    // Details are expected for status 0 only. When the server did answer, its own error text is
    // the message and there is nothing to add.
    EXPECT_EQ(d.details.empty(), r.status != 0) << d.details;
  }
}

TEST_F(FlowTest, BackToOriaSwitchesTheConversationBack) {
  sign_in({{"executives", Json::array({{{"staff_user_id", 3}, {"name", "Sam"}}})}});
  server.set("request-human", 200, {{"ok", true}});
  server.set("switch-ai", 200, {{"ok", true}});
  app->_refresh_exec_menu();
  app->_update_mode_ui();
  EXPECT_TRUE(app->_back_to_oria_btn->isHidden());
  choose("Sam");
  app->_request_human();
  ASSERT_TRUE(wait_text(app->mode_label, "Expert · \u2068Sam\u2069"));
  // In expert mode the way back is at hand.
  EXPECT_FALSE(app->_back_to_oria_btn->isHidden());

  const auto reloads = server.count("messages");
  app->_back_to_oria_btn->click();
  ASSERT_TRUE(wait_text(app->mode_label, "Oria · Online"));
  EXPECT_EQ(server.requests("switch-ai").size(), 1u);
  EXPECT_EQ(server.requests("switch-ai").at(0).method, "POST");
  EXPECT_EQ(client->chat_mode(), "ai");
  EXPECT_TRUE(app->app_call_exec_btn->isHidden());
  EXPECT_TRUE(app->_back_to_oria_btn->isHidden());
  ASSERT_TRUE(wait_requests("messages", reloads + 1));

  // A refusal is shown, and the mode stays as the server has it.
  client->set_chat_mode("human");
  app->_update_mode_ui();
  server.set("switch-ai", 500, {{"ok", false}, {"error", "Oria is unavailable"}});
  app->_back_to_oria();
  ASSERT_TRUE(wait_dialogs(1));
  EXPECT_EQ(dialogs->shown[0].title, "Back to Oria");
  EXPECT_EQ(dialogs->shown[0].text, "Oria is unavailable");
  // The mode changes only on a successful answer; switching earlier would show Oria while the
  // expert still has the conversation.
  EXPECT_EQ(client->chat_mode(), "human");
}

// Details on record fold to "Saved: …" with an "Edit" link; Edit opens them again, filled in, and
// a successful save folds the box once more.
TEST_F(FlowTest, ContactBoxFoldsAndEditsAgain) {
  sign_in({{"contact_profile", {{"name", "Dana"}, {"phone", "0501"}, {"role", "owner"}}}});
  app->_refresh_contact_ui();
  EXPECT_TRUE(app->contact_name_entry->isHidden());
  EXPECT_TRUE(app->_contact_heading->isHidden());
  EXPECT_FALSE(app->_contact_edit_link->isHidden());
  EXPECT_EQ(app->contact_saved_label->text(), "Saved: \u2068Dana\u2069 · \u20680501\u2069 · \u2068owner\u2069");

  // Stands for a click on the link, which Qt reports through this signal with the link's target.
  emit app->_contact_edit_link->linkActivated("edit");
  EXPECT_FALSE(app->contact_name_entry->isHidden());
  EXPECT_FALSE(app->_contact_save_btn->isHidden());
  EXPECT_TRUE(app->_contact_edit_link->isHidden());
  EXPECT_EQ(app->contact_name_entry->text(), "Dana");
  EXPECT_EQ(app->contact_phone_entry->text(), "0501");
  // A refresh meanwhile (a send's answer) keeps the form open.
  app->_refresh_contact_ui();
  // The record still holds a name and a phone, which by itself would fold the box. Being in the
  // middle of an edit has to win, or the form would close under the user's hands.
  EXPECT_FALSE(app->contact_name_entry->isHidden());

  server.set("contact-profile", 200,
             {{"ok", true}, {"contact_profile", {{"name", "Dana K"}, {"phone", "050 200 0002"}}}});
  app->contact_name_entry->setText("Dana K");
  app->contact_phone_entry->setText("050 200 0002");
  app->_save_contact_profile();
  // The fold is the sign of success: it comes only once the server's answer is in.
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->contact_name_entry->isHidden(); }, WAIT_MS));
  EXPECT_TRUE(app->contact_saved_label->text().startsWith("Saved: \u2068Dana K\u2069 · \u2068050 200 0002"));
}

// A poll request outstanding for more than two intervals shows "Connecting…" without waiting for
// it to fail; its answer clears it.
TEST_F(FlowTest, ModeLineShowsConnectingWhileAPollRequestIsOverdue) {
  // Polling every 0.05 s makes a request overdue after two intervals, 0.1 s, which keeps the test
  // short. The value is put in force before polling starts.
  settings.CRM_POLL_SECONDS = 0.05;
  config::set_settings(settings);
  sign_in();
  // The server takes the request but holds back its answer, so the request is neither answered nor
  // failed.
  server.hold("incoming-calls");
  app->_poll().start();
  EXPECT_EQ(app->mode_label->text(), "Oria · Online");
  ASSERT_TRUE(wait_text(app->mode_label, "Oria · Connecting…"));
  // Being overdue is not counted as a failure: the line changes while the number of failed ticks
  // is still zero.
  EXPECT_EQ(app->_poll().failed_ticks(), 0);
  server.release("incoming-calls");
  ASSERT_TRUE(wait_text(app->mode_label, "Oria · Online"));
  // Ends the polling this test started, so that no further requests are made while the fixture is
  // taken down.
  app->_poll().stop();
}

}  // namespace
