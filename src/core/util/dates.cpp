/*
 * Converts between YYYY-MM-DD text, calendar dates and day numbers counted from 1970-01-01, and
 * does date arithmetic on those numbers. Parsing checks each day against daysInMonth and
 * formatting pads with zeros; addDays, addMonths and daysBetween parse, shift and format again.
 * Timestamps split epoch milliseconds into a day number and a UTC time of day, and only localToday
 * reads the local time zone.
 */
#include "core/util/dates.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace fenira::util {

namespace {

    bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

    int twoDigits(std::string_view text, std::size_t at)
    {
        char a = text[at];
        char b = text[at + 1];
        // A non-digit yields -1, which every caller treats as invalid.
        if (a < '0' || a > '9' || b < '0' || b > '9')
            return -1;
        return (a - '0') * 10 + (b - '0');
    }

}

int daysInMonth(int year, int month)
{
    static constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    if (month == 2 && isLeapYear(year))
        return 29;
    return days[(month - 1) % 12];
}

std::optional<CalendarDate> parseIsoDate(std::string_view text)
{
    // Checking the length first keeps the twoDigits reads, at offsets up to 9, inside the text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    int high = twoDigits(text, 0);
    int low = twoDigits(text, 2);
    int month = twoDigits(text, 5);
    int day = twoDigits(text, 8);
    if (high < 0 || low < 0 || month < 1 || month > 12 || day < 1)
        return std::nullopt;
    // The year is built from two digit pairs, so 0000 through 9999 are accepted.
    int year = high * 100 + low;
    if (day > daysInMonth(year, month))
        return std::nullopt;
    return CalendarDate { year, month, day };
}

std::string formatIsoDate(const CalendarDate& date)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
    return buffer;
}

// Days from civil, after Howard Hinnant's public-domain date algorithms.
std::int64_t dayNumber(const CalendarDate& date)
{
    // Counting from March puts the leap day at the end of the year, so January and February belong
    // to the previous year. Example: 1970-01-01 gives year 1969, era 4, yearOfEra 369, dayOfYear
    // 306, dayOfEra 135080, and 4·146097 + 135080 − 719468 = 0.
    std::int64_t year = date.year - (date.month <= 2 ? 1 : 0);
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    std::int64_t yearOfEra = year - era * 400;
    std::int64_t monthIndex = date.month > 2 ? date.month - 3 : date.month + 9;
    std::int64_t dayOfYear = (153 * monthIndex + 2) / 5 + date.day - 1;
    std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

CalendarDate fromDayNumber(std::int64_t days)
{
    days += 719468;
    // Floor division, so days before an era's start fall into the lower era instead of being
    // rounded toward zero.
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    std::int64_t dayOfEra = days - era * 146097;
    std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    return { year, month, day };
}

CalendarDate localToday()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    return { local.tm_year + 1900, local.tm_mon + 1, local.tm_mday };
}

std::string todayISO() { return formatIsoDate(localToday()); }

std::int64_t nowMillis()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string isoTimestamp(std::int64_t millis)
{
    // Floor division for times before 1970: −1 ms gives day −1 and rest 86399999, printed as
    // 1969-12-31T23:59:59.999Z.
    std::int64_t days = millis >= 0 ? millis / 86400000 : (millis - 86399999) / 86400000;
    std::int64_t rest = millis - days * 86400000;
    CalendarDate date = fromDayNumber(days);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", date.year, date.month, date.day,
        static_cast<int>(rest / 3600000), static_cast<int>(rest / 60000 % 60), static_cast<int>(rest / 1000 % 60),
        static_cast<int>(rest % 1000));
    return buffer;
}

std::string addDays(std::string_view isoDate, std::int64_t days, const CalendarDate& today)
{
    // Unlike addMonths, an invalid date is not returned unchanged: the days are still added to
    // today.
    CalendarDate start = parseIsoDate(isoDate).value_or(today);
    return formatIsoDate(fromDayNumber(dayNumber(start) + days));
}

std::string addMonths(std::string_view isoDate, int months, const CalendarDate& today)
{
    auto start = parseIsoDate(isoDate);
    if (!start)
        return formatIsoDate(today);
    int monthIndex = start->year * 12 + (start->month - 1) + months;
    // Floor division again. Example: 2024-01-31 plus one month gives index 24289, so year 2024 and
    // month 2, and the day is clamped from 31 to 29.
    int year = monthIndex >= 0 ? monthIndex / 12 : (monthIndex - 11) / 12;
    int month = monthIndex - year * 12 + 1;
    int day = std::min(start->day, daysInMonth(year, month));
    return formatIsoDate({ year, month, day });
}

std::optional<std::int64_t> daysBetween(std::string_view from, std::string_view to)
{
    auto start = parseIsoDate(from);
    auto end = parseIsoDate(to);
    if (!start || !end)
        return std::nullopt;
    return dayNumber(*end) - dayNumber(*start);
}

}
