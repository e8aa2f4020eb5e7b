// The clock text under chat bubbles, under fixed time zones set for the process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/chat_time.h"

namespace {

void set_zone(const char* tz) {
#ifdef _WIN32
  _putenv_s("TZ", tz);
  _tzset();
#else
  setenv("TZ", tz, 1);
  tzset();
#endif
}

// POSIX zone rules, so that the test needs no time-zone database: "<+04>-4" is four hours ahead
// of UTC; the Central European rule has summer time from the last Sunday of March.
constexpr const char* PLUS_FOUR = "<+04>-4";
constexpr const char* CENTRAL_EUROPE = "CET-1CEST,M3.5.0,M10.5.0/3";

struct Row {
  const char* name;
  const char* zone;
  const char* input;
  const char* expected;
};

class ChatTimeTable : public ::testing::TestWithParam<Row> {};

TEST_P(ChatTimeTable, Formats) {
  const Row& row = GetParam();
  set_zone(row.zone);
  EXPECT_EQ(chat_time::format_chat_time(std::string(row.input)), row.expected) << row.input;
  EXPECT_EQ(chat_time::format_chat_time(Json(row.input)), row.expected) << row.input;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ChatTimeTable,
    ::testing::Values(
        // Offsets are converted to local time.
        Row{"utc_z_to_plus_four", PLUS_FOUR, "2024-03-05T14:07:00Z", "6:07 pm"},
        Row{"z_crosses_midnight", PLUS_FOUR, "2024-03-05T23:30:00Z", "3:30 am"},
        Row{"same_offset_as_local", PLUS_FOUR, "2024-03-05T12:00:00+04:00", "12:00 pm"},
        Row{"negative_half_hour_offset", PLUS_FOUR, "2024-03-05T12:00:00-01:30", "5:30 pm"},
        Row{"offset_without_colon", PLUS_FOUR, "2024-03-05T10:00:00+0530", "8:30 am"},
        Row{"fraction_and_offset", PLUS_FOUR, "2024-03-05T12:30:00.123456+00:00", "4:30 pm"},
        Row{"winter_time", CENTRAL_EUROPE, "2024-01-15T12:00:00Z", "1:00 pm"},
        Row{"summer_time", CENTRAL_EUROPE, "2024-07-01T12:00:00Z", "2:00 pm"},
        // Without an offset the value is local time already.
        Row{"space_separator", PLUS_FOUR, "2024-03-05 09:03:00", "9:03 am"},
        Row{"no_seconds", CENTRAL_EUROPE, "2024-03-05T21:07", "9:07 pm"},
        Row{"fraction_and_blanks", PLUS_FOUR, "  2024-03-05T00:05:00.5  ", "12:05 am"},
        Row{"date_alone_is_midnight", PLUS_FOUR, "2024-03-05", "12:00 am"},
        Row{"noon", PLUS_FOUR, "2024-03-05 12:30:00", "12:30 pm"},
        Row{"one_pm", PLUS_FOUR, "2024-03-05 13:00:00", "1:00 pm"},
        Row{"last_minute", PLUS_FOUR, "2024-12-31 23:59:59", "11:59 pm"},
        // Not ISO: the first 19 characters, local time, whatever follows ignored.
        Row{"trailing_zone_name", PLUS_FOUR, "2024-03-05 00:15:00 GMT", "12:15 am"},
        Row{"t_form_with_zone_name", PLUS_FOUR, "2024-03-05T14:07:00 UTC", "2:07 pm"},
        Row{"bad_offset_is_ignored", CENTRAL_EUROPE, "2024-03-05 14:07:00+99:00", "2:07 pm"},
        Row{"short_fields", PLUS_FOUR, "2024-3-5 9:03:00", "9:03 am"},
        // Unicode white space: a no-break space (U+00A0), a narrow one (U+202F) or an ideographic
        // one (U+3000) around the time is trimmed like a blank.
        Row{"no_break_spaces_around", PLUS_FOUR, "\u00a02024-03-05 09:03:00\u00a0", "9:03 am"},
        Row{"narrow_and_ideographic_spaces", PLUS_FOUR, "\u202f2024-03-05T14:07:00Z\u3000", "6:07 pm"},
        // The pattern's blank reads a run of white space, Unicode's included; its 19 are characters.
        Row{"run_of_blanks", PLUS_FOUR, "2024-3-5   9:03:00", "9:03 am"},
        Row{"tab_and_no_break_space", PLUS_FOUR, "2024-3-5\t\u00a09:03:00", "9:03 am"},
        Row{"no_break_space_separator", PLUS_FOUR, "2024-03-05\u00a000:15:00 GMT", "12:15 am"}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Unreadable values show the current local time; the minute may turn while the test runs.
TEST(ChatTime, UnreadableValuesShowTheCurrentTime) {
  set_zone(PLUS_FOUR);
  const std::vector<Json> values = {Json(nullptr),
                                    Json(""),
                                    Json("   "),
                                    Json("no time at all"),
                                    Json("2024-02-30T10:00:00"),
                                    Json("25:00"),
                                    Json(1709647620),
                                    Json(true),
                                    Json::array({1, 2})};
  for (const Json& value : values) {
    const std::string before = chat_time::format_chat_time();
    const std::string got = chat_time::format_chat_time(value);
    const std::string after = chat_time::format_chat_time();
    EXPECT_TRUE(got == before || got == after) << value.dump() << " gave " << got;
  }
  const std::string before = chat_time::format_chat_time();
  const std::string got = chat_time::format_chat_time(std::optional<std::string>{});
  EXPECT_TRUE(got == before || got == chat_time::format_chat_time());

  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  EXPECT_EQ(chat_time::format_chat_time(local),
            chat_time::format_clock(local.tm_hour, local.tm_min));
}

TEST(ChatTime, DateTimeValueIsUsedUnchanged) {
  set_zone(CENTRAL_EUROPE);
  std::tm value{};
  value.tm_hour = 0;
  value.tm_min = 5;
  EXPECT_EQ(chat_time::format_chat_time(value), "12:05 am");
  value.tm_hour = 21;
  value.tm_min = 7;
  EXPECT_EQ(chat_time::format_chat_time(value), "9:07 pm");
}

}  // namespace
