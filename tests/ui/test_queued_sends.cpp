// The sends that wait for the link, as the customer meets them: the waiting bubbles under the
// conversation, their buttons by keyboard, the mode line, and no dialog.
#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "session/outbox.h"
#include "ui/composer/queued_sends.h"
#include "ui/flows_fixture.h"
#include "ui/window_test_util.h"

namespace {

class QueuedSendsTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    sign_in();
  }
  void type_and_send(const QString& text) {
    app->msg_entry->setText(text);
    app->_send_text();
  }
  bool any_row_contains(const QString& text) const {
    for (const DrawnRow& r : drawn_rows(app->messages_box))
      if (QString::fromStdString(r.text).contains(text)) return true;
    return false;
  }
};

// Messages the link lost wait under the conversation, each with "Retry now" and "Cancel" that the
// keyboard reaches and presses; no dialog opens, and the mode line says the client is offline.
// The tax filter's local answer never waits. Once the server is back, Retry now sends what is left,
// once each, and the mode line is back online.
TEST_F(QueuedSendsTest, QueuedBubbleRetriesAndCancelsByKeyboard) {
  app->_show_chat();
  app->show();
  app->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
  app->_outbox()->set_retry_waits(60000, 60000);  // only the keys below send anything
  const Json history = {{"ok", true}, {"messages", Json::array({{{"id", 5}, {"sender", "ai"}, {"body", "Hello"}}})}};
  server.set("messages", 200, history);
  app->_load_all_messages();
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->_last_message_id() == 5 && !app->_reloads_outstanding; }, WAIT_MS));
  server.set_raw("send", 502, "<html><h1>502 Bad Gateway</h1></html>");
  server.set_raw("messages", 502, "<html><h1>502 Bad Gateway</h1></html>");
  type_and_send("Is VAT due on exports?");
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->_outbox()->has_queued() && !app->_send_in_progress(); }, WAIT_MS));
  type_and_send("And on re-exports?");
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->_outbox()->queued().size() == 2 && !app->_outbox()->in_flight(); }, WAIT_MS));
  type_and_send("What is the GST rate in India?");
  drain();

  auto* queued = app->findChild<QueuedSends*>(QStringLiteral("queued_sends"));
  ASSERT_NE(queued, nullptr);
  EXPECT_TRUE(queued->isVisible());
  EXPECT_EQ(queued->count(), 2);  // the local answer is not among them
  EXPECT_TRUE(any_row_contains(QString::fromUtf8("GST")));
  EXPECT_EQ(app->_outbox()->queued().size(), 2u);
  EXPECT_EQ(server.count("send"), 1u);  // the second waits behind the first without a try of its own
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_EQ(app->mode_label->text(), "Oria · Offline");
  EXPECT_EQ(app->mode_label->toolTip(), "Messages will be sent when the connection is back");
  const auto rows_ = queued->findChildren<QFrame*>(QStringLiteral("queued_send"));
  ASSERT_EQ(rows_.size(), 2);
  EXPECT_EQ(rows_[0]->findChild<QLabel*>(QStringLiteral("queued_status"))->text(), "Waiting to send");
  EXPECT_EQ(rows_[0]->accessibleName(), "Waiting to send: Is VAT due on exports?");
  auto* retry = rows_[0]->findChild<QPushButton*>(QStringLiteral("queued_retry"));
  auto* cancel_second = rows_[1]->findChild<QPushButton*>(QStringLiteral("queued_cancel"));
  EXPECT_EQ(retry->accessibleName(), "Retry now");
  EXPECT_EQ(cancel_second->accessibleName(), "Cancel");
  EXPECT_EQ(cancel_second->accessibleDescription(), "And on re-exports?");

  // From the entry, the keyboard reaches both; Space presses them.
  const auto focus_by_keys = [&](QWidget* target, Qt::Key key) {
    app->msg_entry->setFocus();
    for (int i = 0; i < 60 && QApplication::focusWidget() != target; ++i)
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : app.get(), key);
    return QApplication::focusWidget() == target;
  };
  ASSERT_TRUE(focus_by_keys(cancel_second, Qt::Key_Backtab));
  QTest::keyClick(cancel_second, Qt::Key_Space);
  drain();
  EXPECT_EQ(queued->count(), 1);
  ASSERT_EQ(app->_outbox()->queued().size(), 1u);
  EXPECT_EQ(app->_outbox()->queued().front().text, "Is VAT due on exports?");

  server.set("send", 200, {{"ok", true}, {"message_id", 70}});
  server.set("messages", 200, history);
  ASSERT_TRUE(focus_by_keys(retry, Qt::Key_Tab));
  QTest::keyClick(retry, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->_outbox()->has_queued() && !app->_outbox()->in_flight(); }, WAIT_MS));
  drain();
  EXPECT_FALSE(queued->isVisible());
  EXPECT_EQ(app->mode_label->text(), "Oria · Online");
  const auto sends = server.requests("send");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[1].json()["message"], "Is VAT due on exports?");
  EXPECT_EQ(sends[0].header("Idempotency-Key"), sends[1].header("Idempotency-Key"));
  EXPECT_TRUE(dialogs->shown.empty());
}

}  // namespace
