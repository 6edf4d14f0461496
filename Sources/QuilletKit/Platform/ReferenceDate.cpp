/*
 * Converts clock dates to and from two stored forms: a double counting seconds from the start of
 * 2001, and fixed-width UTC text. Dates are split with floor, not truncation, so those before
 * either epoch still get a non-negative fraction and time of day. Reading a bad number throws,
 * while reading malformed text returns nothing.
 */
#include "Platform/ReferenceDate.h"

#include <cmath>
#include <cstdio>

#include "Core/DecodingError.h"

namespace Quillet::ReferenceDate {

namespace {

using namespace std::chrono;

// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr sys_seconds referenceDate = sys_days(year(2001) / January / 1);

// Checks no bounds: the caller must make sure that from + count lies within the text. Signs and
// spaces are refused like other non-digits.
bool digits(std::string_view text, std::size_t from, std::size_t count, int& value) noexcept
{
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

double secondsSinceReferenceDate(Date date) noexcept
{
    // Whole and fractional parts apart, so the fraction is not lost in the addition's rounding.
    auto sinceReference = date - time_point_cast<Date::duration>(referenceDate);
    // A quarter second before the reference date gives whole -1 and fraction 0.75, which add up to
    // -0.25.
    auto whole = floor<seconds>(sinceReference);
    auto fraction = duration<double>(sinceReference - whole).count();
    return static_cast<double>(whole.count()) + fraction;
}

Date fromSecondsSinceReferenceDate(double value)
{
    if (!std::isfinite(value))
        throw DecodingError("date is not a finite number of seconds");
    double whole = std::floor(value);
    // system_clock counts nanoseconds in 64 bits: about 292 years either side of 1970, which is
    // 31 years before the reference date.
    if (std::fabs(whole) > 8.0e9)
        throw DecodingError("date is outside the clock's range");
    // The fraction lies between 0 and 1, also for negative values. Only it is converted from
    // floating point to clock ticks; the whole seconds are added as an integer.
    auto fraction = duration_cast<Date::duration>(duration<double>(value - whole));
    return time_point_cast<Date::duration>(referenceDate) + seconds(static_cast<long long>(whole)) + fraction;
}

std::string iso8601(Date date)
{
    auto secondsSince1970 = floor<seconds>(date);
    // Half a second before 1970 floors to second -1 and day -1, leaving 23:59:59 on 1969-12-31.
    auto day = floor<days>(secondsSince1970);
    year_month_day ymd(day);
    hh_mm_ss time(secondsSince1970 - day);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(time.hours().count()),
        static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    return buffer;
}

std::optional<Date> fromISO8601(std::string_view text) noexcept
{
    // The length test comes first, since the fixed positions here and in digits rely on exactly 20
    // characters.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':'
        || text[19] != 'Z')
        return std::nullopt;
    int y, mo, d, h, mi, s;
    if (!digits(text, 0, 4, y) || !digits(text, 5, 2, mo) || !digits(text, 8, 2, d) || !digits(text, 11, 2, h)
        || !digits(text, 14, 2, mi) || !digits(text, 17, 2, s))
        return std::nullopt;
    year_month_day ymd(year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d)));
    // ok() refuses dates such as 30 February or month 13. A leap second written as 60 gives
    // nothing.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    auto at = sys_days(ymd) + hours(h) + minutes(mi) + seconds(s);
    return time_point_cast<Date::duration>(at);
}

} // namespace Quillet::ReferenceDate
