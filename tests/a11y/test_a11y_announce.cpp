// What assistive technology is told when the client announces something: the text as the
// customer sees it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QTest>

#include "ui/announcer.h"

namespace {

TEST(StatusLine, AnAnnouncedStatusLineReadsAsShownAndIsRecorded) {
  // How many events reach the bus per announcement is counted by the AT-SPI walk, on the real bus.
  QWidget host;
  Announcer announcer(&host);
  auto* mode = new QLabel(&host);
  host.show();
  for (const char* text : {"Expert · Sara Ahmed", "Expert · Sara Ahmed · Reconnecting…"}) {
    announcer::set_status_text(mode, QString::fromUtf8(text), &announcer);
    EXPECT_EQ(mode->text(), QString::fromUtf8(text));
    EXPECT_EQ(mode->accessibleName(), QString::fromUtf8(text));
    EXPECT_EQ(announcer.last_announcement(), QString::fromUtf8(text));
  }
}

TEST(SpokenText, RepliesAreReadAsDrawnNotAsTheirMarkdownSource) {
  const struct {
    const char* source;
    bool markdown;
    const char* spoken;
  } rows[] = {
      {"1. Open **Taxes**\n2. Press *New code*", true, "1. Open Taxes\n2. Press New code"},
      {"Use `SR5` and see [the guide](https://example.com)", true, "Use SR5 and see the guide"},
      {"a **literal** of the customer's own", false, "a **literal** of the customer's own"},
      {"  plain reply  ", true, "plain reply"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(announcer::spoken_text(QString::fromUtf8(row.source), row.markdown), QString::fromUtf8(row.spoken))
        << row.source;
}

}  // namespace
