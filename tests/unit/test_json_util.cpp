// The "set" test and id reads that every field access goes through.
#include <gtest/gtest.h>

#include <vector>

#include "core/json_util.h"

// Runs the set test and the id reads over tables of JSON values, with each value put into the
// failure trace. Zero in three number types, an empty string and empty containers count as unset,
// yet the string "0" and an object whose one member is null count as set.
TEST(JsonUtil, IsSet) {
  const std::vector<std::pair<Json, bool>> rows = {
      {nullptr, false}, {false, false},         {true, true},           {0, false},
      {0u, false},      {0.0, false},           {-1, true},             {0.5, true},
      {"", false},      {"0", true},            {Json::array(), false}, {Json::array({0}), true},
      {Json::object(), false}, {Json{{"a", nullptr}}, true},
  };
  for (const auto& [v, want] : rows) {
    SCOPED_TRACE(v.dump());
    EXPECT_EQ(json_util::is_set(v), want);
    // The keyed form has to agree with the plain one, so a key that holds null reads just like a
    // missing key.
    EXPECT_EQ(json_util::is_set(Json{{"k", v}}, "k"), want);
  }
  EXPECT_FALSE(json_util::is_set(Json::object(), "k"));
  EXPECT_FALSE(json_util::is_set(Json::array({1}), "k")) << "not an object";
}

// Ids must fit a signed 64-bit integer: 9223372036854775807 passes and one more gives nullopt.
TEST(JsonUtil, ToId) {
  const std::vector<std::pair<Json, std::optional<std::int64_t>>> rows = {
      {42, 42},
      {-3, -3},
      {std::uint64_t{9223372036854775807ull}, 9223372036854775807LL},
      {std::uint64_t{9223372036854775808ull}, std::nullopt},
      {7.0, 7},
      {7.5, std::nullopt},
      {"42", 42},
      {" 42\t", 42},
      {"+42", 42},
      {"-42", -42},
      {"4 2", std::nullopt},
      {"42abc", std::nullopt},
      {"", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {true, std::nullopt},
      {nullptr, std::nullopt},
      {Json::array({1}), std::nullopt},
  };
  for (const auto& [v, want] : rows) {
    SCOPED_TRACE(v.dump());
    EXPECT_EQ(json_util::to_id(v), want);
  }
  EXPECT_EQ(json_util::get_id(Json{{"id", "12"}}, "id"), 12);
  // Unreadable text and a missing key both come back as 0.
  EXPECT_EQ(json_util::get_id(Json{{"id", "x"}}, "id"), 0);
  EXPECT_EQ(json_util::get_id(Json::object(), "id"), 0);
}
