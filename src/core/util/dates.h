#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Calendar dates are YYYY-MM-DD text, computed on day numbers (never time_t + 86400), so no time
// zone or summer-time change can shift them. Timestamps are ISO-8601 UTC with milliseconds.
namespace fenira::util {

struct CalendarDate {
    int year = 1970;
    int month = 1;
    int day = 1;
    auto operator<=>(const CalendarDate&) const = default;
};

// Strict YYYY-MM-DD (a real calendar day); nullopt otherwise.
std::optional<CalendarDate> parseIsoDate(std::string_view text);
std::string formatIsoDate(const CalendarDate& date);

// Days since 1970-01-01 (proleptic Gregorian).
std::int64_t dayNumber(const CalendarDate& date);
CalendarDate fromDayNumber(std::int64_t days);
int daysInMonth(int year, int month);

// The local calendar day now, and the time in milliseconds since the epoch.
CalendarDate localToday();
std::string todayISO();
std::int64_t nowMillis();

// "2026-12-15T02:46:46.123Z" for a time in milliseconds since the epoch.
std::string isoTimestamp(std::int64_t millis);

// The date `days` later; an invalid date counts from `today`.
std::string addDays(std::string_view isoDate, std::int64_t days, const CalendarDate& today);
// The same day `months` later, clamped to the target month's last day; an invalid date gives `today`.
std::string addMonths(std::string_view isoDate, int months, const CalendarDate& today);

// Whole days from `from` to `to` (negative when `to` is earlier); nullopt when either is invalid.
std::optional<std::int64_t> daysBetween(std::string_view from, std::string_view to);

}
