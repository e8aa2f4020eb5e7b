// Libraries loaded on first use: a library or function that is missing is reported by name, and
// the functions found are the library's own.
#include <gtest/gtest.h>

#include <cstring>

#include "core/dynamic_library.h"

namespace {

TEST(DynamicLibrary, NamesWhatIsMissingAndCallsWhatIsFound) {
  DynamicLibrary missing("libvelto-no-such-library.so.0", "The test library");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.get<void (*)()>("anything"), nullptr);
  EXPECT_EQ(missing.error().rfind("The test library could not be loaded (libvelto-no-such-library.so.0): ", 0), 0u)
      << missing.error();

  DynamicLibrary libc("libc.so.6", "The C library");
  ASSERT_TRUE(libc.ok()) << libc.error();
  auto* length = libc.get<decltype(&std::strlen)>("strlen");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("velto"), 5u);
  EXPECT_TRUE(libc.ok());
  EXPECT_EQ(libc.get<void (*)()>("velto_no_such_function"), nullptr);
  EXPECT_FALSE(libc.ok());
  EXPECT_NE(libc.error().find("(velto_no_such_function)"), std::string::npos) << libc.error();
  // The first failure is the one reported.
  (void)libc.get<void (*)()>("velto_another_missing_function");
  EXPECT_EQ(libc.error().find("another"), std::string::npos) << libc.error();
}

}  // namespace
