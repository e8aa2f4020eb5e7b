#pragma once
// The chat window against a FlowServer: a real window (offscreen), a real client on 127.0.0.1,
// scripted dialogs. Polling is slowed to an hour so that only the ticks a test runs happen.
#include <memory>

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ui/chat/chat_ui.h"
#include "ui/customer_chat.h"
#include "core/config.h"
#include "crm/http.h"
#include "support/scripted_dialogs.h"
#include "ui/flows_server.h"

class FlowTest : public ::testing::Test {
 protected:
  static constexpr int WAIT_MS = 10000;

  void SetUp() override {
    http::global_init();
    settings.CRM_BASE_URL = server.base_url();
    settings.CRM_TIMEOUT = 5;
    settings.CRM_POLL_SECONDS = 3600;
    settings.SUPPORT_PHONE = "800 83586";
    settings.SALES_PHONE = "800 83586";
    config::set_settings(settings);
    server.set("messages", 200, {{"ok", true}, {"messages", Json::array()}});
    server.set("select-executive", 200, {{"ok", true}});
    client = std::make_shared<crm::CustomerCrmClient>(server.base_url(), settings.CRM_TIMEOUT);
    AppServices services;
    services.crm = client;
    services.dialogs = dialogs;
    services.opener = opener;
    services.restore_saved_login = false;
    app = std::make_unique<CustomerChatApp>(services);
  }

  void TearDown() override {
    app.reset();
    config::set_settings(config::Settings{});
  }

  // Signs the client in with the given extra fields of the auth response.
  void sign_in(const Json& extra = Json::object()) {
    Json auth = {
        {"ok", true},
        {"token", "tok-123"},
        {"customer", {{"id", 1}, {"name", "Dana"}}},
        {"usage", {{"package_name", "Gold"}, {"ai_remaining", 10}, {"human_remaining", 2}}}};
    for (const auto& [k, v] : extra.items()) auth[k] = v;
    server.set("auth", 200, auth);
    client->auth("AB-1");
    // The window's session for that customer, as a sign-in through the card makes it.
    if (!app->_session->signed_in()) app->_start_session();
  }

  // Chooses a menu entry by its text, as the customer would.
  void choose(const QString& label) {
    const int i = app->exec_menu->findText(label);
    ASSERT_GE(i, 0) << label.toStdString();
    app->exec_menu->setCurrentIndex(i);
    emit app->exec_menu->textActivated(label);
  }

  bool wait_requests(const std::string& endpoint, std::size_t n) {
    return QTest::qWaitFor([&] { return server.count(endpoint) >= n; }, WAIT_MS);
  }
  bool wait_dialogs(std::size_t n) {
    return QTest::qWaitFor([&] { return dialogs->shown.size() >= n; }, WAIT_MS);
  }
  // Waits for the composer to go idle again.
  bool wait_idle() {
    return QTest::qWaitFor([&] { return !app->_send_in_progress(); }, WAIT_MS);
  }
  // Waits until the running poll tick has re-armed.
  bool wait_tick() {
    return QTest::qWaitFor([&] { return !app->_poll().tick_running(); }, WAIT_MS);
  }
  // Shows the chat screen and waits until its first reload is drawn, so that rows a case adds come
  // after it: on a slow machine that reload's answer can land after them and be drawn over them.
  bool show_chat_loaded() {
    app->_show_chat();
    return QTest::qWaitFor(
        [&] {
          return !app->_conversation()->entries().empty() && !app->_msg_sync_inflight().load() &&
                 !app->_render_job;
        },
        WAIT_MS);
  }
  // Lets already-posted UI steps run.
  void drain() { QCoreApplication::processEvents(); }

  FlowServer server;
  config::Settings settings;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
  std::shared_ptr<crm::CustomerCrmClient> client;
  std::unique_ptr<CustomerChatApp> app;
};
