#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace Quillet {

using Date = std::chrono::system_clock::time_point;

namespace ReferenceDate {

// Stored state writes dates as seconds since 2001-01-01 00:00:00 UTC, a double (negative before it).
// Converting to seconds and back keeps the date to the microsecond for any date in this millennium;
// the double itself is written with round-trip precision by JSONWriter.
double secondsSinceReferenceDate(Date date) noexcept;
// Throws DecodingError (dataCorrupted) for NaN, an infinity or a value beyond the clock's range:
// such a number was read from a damaged record.
Date fromSecondsSinceReferenceDate(double seconds);

// Result files write dates in ISO-8601 UTC with whole seconds, "2024-03-05T14:07:09Z"; the fraction
// of a second is dropped (rounded towards the past).
std::string iso8601(Date date);
// Reads exactly the form `iso8601` writes; anything else gives nothing.
std::optional<Date> fromISO8601(std::string_view text) noexcept;

} // namespace ReferenceDate

} // namespace Quillet
