/*
 * Tests the calendar helpers: strict ISO date parsing, day numbers counted from 1970-01-01, adding
 * days and months, UTC timestamps and day differences. The fixed TODAY is passed to the helpers
 * that fall back to it on invalid input, so those results do not depend on the real date.
 */
#include <gtest/gtest.h>

#include "core/util/dates.h"

using namespace fenira;

namespace {
const util::CalendarDate TODAY { 2026, 12, 15 };
}

TEST(Dates, ParseIsStrict)
{
    EXPECT_TRUE(util::parseIsoDate("2024-02-29"));
    for (const char* bad :
        { "2026-02-29", "2026-13-01", "2026-00-10", "2026-1-01", "26-01-01", "2026-01-32", "", "2026-01-01T00:00" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(util::parseIsoDate(bad));
    }
}

TEST(Dates, DayNumbersRoundTrip)
{
    EXPECT_EQ(util::dayNumber({ 1970, 1, 1 }), 0);
    // 30 years with 7 leap days give 10957 days to 2000-01-01, and 31 + 29 more days give 11017.
    EXPECT_EQ(util::dayNumber({ 2000, 3, 1 }), 11017);
    // Steps of 997 days over ±800000 cover about 2190 years on each side of the epoch.
    for (std::int64_t day = -800000; day < 800000; day += 997)
        EXPECT_EQ(util::dayNumber(util::fromDayNumber(day)), day);
}

TEST(Dates, AddDaysAndMonths)
{
    struct Case {
        const char* name;
        std::string actual;
        const char* expected;
    };
    const Case cases[] = {
        { "summer_time_change", util::addDays("2026-03-20", 30, TODAY), "2026-04-19" },
        { "year_end", util::addDays("2026-12-31", 1, TODAY), "2027-01-01" },
        { "negative", util::addDays("2026-03-01", -1, TODAY), "2026-02-28" },
        { "invalid_counts_from_today", util::addDays("garbage", 0, TODAY), "2026-12-15" },
        { "month_end_clamp", util::addMonths("2026-01-31", 1, TODAY), "2026-02-28" },
        { "leap_clamp", util::addMonths("2024-01-31", 1, TODAY), "2024-02-29" },
        { "over_year", util::addMonths("2026-11-30", 3, TODAY), "2027-02-28" },
        { "backwards", util::addMonths("2026-03-31", -1, TODAY), "2026-02-28" },
        { "invalid_gives_today", util::addMonths("", 2, TODAY), "2026-12-15" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(Dates, IsoTimestampInUtcWithMilliseconds)
{
    EXPECT_EQ(util::isoTimestamp(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(util::isoTimestamp(1765766806123), "2025-12-15T02:46:46.123Z");
    // -1 ms lands on .999 of the previous second, so negative values are floored, not truncated.
    EXPECT_EQ(util::isoTimestamp(-1), "1969-12-31T23:59:59.999Z");
}

TEST(Dates, DaysBetween)
{
    // 31 days of January plus 28 of February give 59; reversing the dates gives the negative, and
    // invalid input gives an empty result.
    EXPECT_EQ(util::daysBetween("2026-01-01", "2026-03-01"), 59);
    EXPECT_EQ(util::daysBetween("2026-03-01", "2026-01-01"), -59);
    EXPECT_FALSE(util::daysBetween("x", "2026-01-01"));
}
