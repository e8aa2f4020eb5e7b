// GoogleTest main for the core CRM tests (no Qt): libcurl is set up before any test thread exists.
#include <gtest/gtest.h>

#include "crm/http.h"

int main(int argc, char** argv) {
  http::global_init();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
