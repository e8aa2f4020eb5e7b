// Text helpers: a server's text set apart in the client's own, so that its direction marks stay
// inside it.
#include <gtest/gtest.h>

#include <string>

#include "core/text_util.h"

namespace {

constexpr const char* FSI = "\u2068";
constexpr const char* PDI = "\u2069";
constexpr const char* RLO = "\u202E";

std::string iso(const std::string& inner) { return FSI + inner + PDI; }

TEST(TextIsolate, ServerTextCannotReorderTheTextAroundIt) {
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain name", "Gold", iso("Gold")},
      {"right-to-left name", "\u0633\u0627\u0631\u0629", iso("\u0633\u0627\u0631\u0629")},
      // An override needs no closing of its own: the closing isolate ends it.
      {"override inside", std::string("VT-7") + RLO + "tnuocca", iso(std::string("VT-7") + RLO + "tnuocca")},
      {"stray close would end the isolate early", std::string("x") + PDI + RLO + "y", iso(std::string("x") + RLO + "y")},
      {"isolate left open is closed first", std::string("a") + FSI + RLO + "b", iso(std::string("a") + FSI + RLO + "b" + PDI)},
      {"isolate of its own is kept", std::string("a") + FSI + "b" + PDI + "c", iso(std::string("a") + FSI + "b" + PDI + "c")},
      {"empty stays empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text_util::isolate(c.in), c.out);
  }
}

}  // namespace
