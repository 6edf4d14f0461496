/*
 * Checks the small value types that stored data depends on: UUIDs, Base64 text and dates. Each is
 * converted to text or a number and back, and the parsers are given near misses that they must
 * refuse. Unparsable UUID, Base64 and ISO 8601 text yields an empty result, whereas a number of
 * seconds that cannot be represented throws DecodingError.
 */
#include <chrono>
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "Core/DecodingError.h"
#include "Platform/Base64.h"
#include "Platform/ReferenceDate.h"
#include "Platform/UUID.h"

using namespace Quillet;
using namespace std::chrono;

namespace {

TEST(UUID, writesUpperCaseAndParsesEitherCase)
{
    auto parsed = UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->uppercaseString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(UUID::parse(parsed->uppercaseString()), parsed);
    EXPECT_EQ(UUID().uppercaseString(), "00000000-0000-0000-0000-000000000000");
}

TEST(UUID, refusesOtherShapes)
{
    // Each text breaks the form in its own way: empty, no hyphens, one digit short, one too many,
    // a letter that is not hexadecimal, an underscore for a hyphen, and braces.
    for (const char* text : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
             "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
             "E621E1F8_C36C-495A-93FC-0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5}"})
        EXPECT_FALSE(UUID::parse(text)) << text;
}

TEST(UUID, randomIsVersionFourAndDistinct)
{
    std::set<UUID> seen;
    for (int i = 0; i < 100; ++i) {
        auto uuid = UUID::random();
        // Counting hyphens, position 14 starts the third group and holds the version. Position 19
        // starts the fourth group, whose top two bits are fixed to 10, which leaves only 8, 9, A
        // or B.
        EXPECT_EQ(uuid.uppercaseString()[14], '4');
        EXPECT_NE(std::string("89AB").find(uuid.uppercaseString()[19]), std::string::npos);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
}

struct Base64Case
{
    // A plain C string is enough because none of these vectors contains a zero byte.
    const char* bytes;
    const char* text;
};

TEST(Base64, publishedVectorsBothWays)
{
    // RFC 4648, section 10.
    for (auto [bytes, text] : {Base64Case{"", ""}, Base64Case{"f", "Zg=="}, Base64Case{"fo", "Zm8="},
             Base64Case{"foo", "Zm9v"}, Base64Case{"foob", "Zm9vYg=="}, Base64Case{"fooba", "Zm9vYmE="},
             Base64Case{"foobar", "Zm9vYmFy"}, Base64Case{"\xFB\xFF\xBF", "+/+/"}}) {
        EXPECT_EQ(Base64::encoded(std::string_view(bytes)), text);
        auto decoded = Base64::decoded(text);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded->data()), decoded->size()), bytes);
    }
    // Covers every byte value, including zero. As 256 is 85 x 3 + 1, the text also ends in
    // padding.
    std::vector<std::byte> all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<std::byte>(i));
    EXPECT_EQ(Base64::decoded(Base64::encoded(all)), all);
}

TEST(Base64, refusesTextItDoesNotWrite)
{
    // "Zm9=" is refused because three letters carry 18 bits for two bytes, and the two left over
    // are not zero in "9" (111101).
    for (const char* text : {"Zg", "Zg=", "Zm9", "Z===", "====", "Zm=v", "Zg==Zg==", "Zh==", "Zm9=", "Zm 9v", "Zm9v\n",
             "Zm9v\nYmFy", "Zm9*", "-_-_"})
        EXPECT_FALSE(Base64::decoded(text)) << text;
}

TEST(ReferenceDate, secondsSince2001)
{
    auto reference = sys_days(year(2001) / January / 1);
    EXPECT_EQ(ReferenceDate::secondsSinceReferenceDate(reference), 0.0);
    // The 11,323 days from 1970 to 2001 make 978,307,200 seconds, the offset between the two
    // epochs.
    EXPECT_EQ(ReferenceDate::secondsSinceReferenceDate(sys_days(year(1970) / January / 1)), -978307200.0);
    auto date = sys_days(year(2024) / March / 5) + hours(14) + minutes(7) + seconds(9) + microseconds(250);
    double value = ReferenceDate::secondsSinceReferenceDate(date);
    EXPECT_EQ(value, 731340429.00025);
    auto back = ReferenceDate::fromSecondsSinceReferenceDate(value);
    // A double cannot hold every fraction of a second exactly at this size, so the way back is
    // allowed to differ by one microsecond.
    EXPECT_LE(std::chrono::abs(back - date), microseconds(1));
    EXPECT_THROW(ReferenceDate::fromSecondsSinceReferenceDate(std::nan("")), DecodingError);
    EXPECT_THROW(ReferenceDate::fromSecondsSinceReferenceDate(1e300), DecodingError);
    // Just past the clock's range from 1970, but within it from 2001 if the offset were forgotten.
    EXPECT_THROW(ReferenceDate::fromSecondsSinceReferenceDate(8.5e9), DecodingError);
    // Adding the offset gives about -7.02e9 seconds from 1970, inside the roughly 9.22e9 that a
    // 64-bit nanosecond clock reaches in either direction.
    EXPECT_NO_THROW(ReferenceDate::fromSecondsSinceReferenceDate(-8.0e9));
}

TEST(ReferenceDate, iso8601WholeSecondsUTC)
{
    auto date = sys_days(year(2024) / March / 5) + hours(14) + minutes(7) + seconds(9) + milliseconds(999);
    EXPECT_EQ(ReferenceDate::iso8601(date), "2024-03-05T14:07:09Z");
    // Before 1970 the count is negative: this moment is -3540.5 seconds. Cutting towards zero
    // would give 23:01:00, so the fraction has to be rounded down to -3541.
    EXPECT_EQ(ReferenceDate::iso8601(sys_days(year(1969) / December / 31) + hours(23) + milliseconds(59500)),
        "1969-12-31T23:00:59Z");
    EXPECT_EQ(ReferenceDate::fromISO8601("2024-03-05T14:07:09Z"),
        time_point_cast<system_clock::duration>(
            sys_days(year(2024) / March / 5) + hours(14) + minutes(7) + seconds(9)));
    // Only the exact form that iso8601 writes is read back. A day that does not exist, hour 24, a
    // fraction, a missing "Z" and a one-digit month are all refused.
    for (const char* text : {"2024-02-30T00:00:00Z", "2024-03-05 14:07:09Z", "2024-03-05T14:07:09",
             "2024-03-05T24:00:00Z", "2024-03-05T14:07:09.5Z", "2024-3-05T14:07:09Z"})
        EXPECT_FALSE(ReferenceDate::fromISO8601(text)) << text;
}

} // namespace
