// GoogleTest main for tests of the session layer: a QCoreApplication, no widgets.
#include <gtest/gtest.h>
#include <QCoreApplication>

#include "support/end_process.h"
#include "support/fresh_user_data.h"

int main(int argc, char** argv) {
  int status = 0;
  {
    test_support::FreshUserData user_data;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    status = RUN_ALL_TESTS();
  }
  return test_support::end_process(status);
}
