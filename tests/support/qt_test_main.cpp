// GoogleTest main for tests that need a QApplication (widgets, timers, sockets).
#include <QApplication>
#include <gtest/gtest.h>

#include "support/end_process.h"
#include "support/fresh_user_data.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int status = 0;
  {
    test_support::FreshUserData user_data;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    status = RUN_ALL_TESTS();
  }
  return test_support::end_process(status);
}
