#include "Platform/SecureURL.h"

#include <gtest/gtest.h>

#include <string>

using namespace Quillet;

namespace {

struct SecureCase
{
    const char* name;
    std::string url;
    bool secure;

    friend void PrintTo(const SecureCase& row, std::ostream* out) { *out << row.name; }
};

class SecureURLTable : public testing::TestWithParam<SecureCase>
{
};

TEST_P(SecureURLTable, decidesWhetherTheAddressMayBeContacted)
{
    EXPECT_EQ(isSecureURL(GetParam().url), GetParam().secure) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Rules,
    SecureURLTable,
    testing::Values(SecureCase{"plainHost", "https://updates.example/appcast.xml", true},
        SecureCase{"hostOnly", "https://updates.example", true},
        SecureCase{"portAndQuery", "https://updates.example:8443/feed?channel=stable&x=1", true},
        SecureCase{"emptyQuery", "https://updates.example/?", true},
        SecureCase{"ipv6Literal", "https://[2001:db8::1]:443/feed", true},
        SecureCase{"percentEscapes", "https://updates.example/a%20b", true},
        SecureCase{"plainHTTP", "http://updates.example/feed", false},
        SecureCase{"upperCaseScheme", "HTTPS://updates.example/feed", false},
        SecureCase{"mixedCaseScheme", "Https://updates.example/feed", false},
        SecureCase{"otherScheme", "ftp://updates.example/feed", false},
        SecureCase{"fragment", "https://updates.example/feed#top", false},
        SecureCase{"emptyFragment", "https://updates.example/feed#", false},
        SecureCase{"user", "https://admin@updates.example/feed", false},
        SecureCase{"emptyUser", "https://@updates.example/feed", false},
        SecureCase{"userAndPassword", "https://admin:secret@updates.example/feed", false},
        SecureCase{"passwordOnly", "https://:secret@updates.example/feed", false},
        SecureCase{"noHost", "https:///feed", false},
        SecureCase{"portWithoutHost", "https://:443/feed", false},
        SecureCase{"noAuthority", "https:updates.example/feed", false},
        SecureCase{"empty", "", false},
        SecureCase{"noScheme", "updates.example/feed", false},
        SecureCase{"space", "https://updates.example/a b", false},
        SecureCase{"backslashHost", "https://updates.example\\@evil.example/", false},
        SecureCase{"nonNumericPort", "https://updates.example:https/", false},
        SecureCase{"portOutOfRange", "https://updates.example:65536/", false},
        SecureCase{"brokenEscape", "https://updates.example/%zz", false},
        SecureCase{"nulByte", std::string("https://updates.example/\0x", 26), false},
        SecureCase{"nonASCIIHost", "https://upd\xC3\xA4tes.example/", false},
        SecureCase{"twoAtSigns", "https://a@b@updates.example/", false}),
    [](const testing::TestParamInfo<SecureCase>& info) { return std::string(info.param.name); });

TEST(SecureURL, keepsEachPartAsWritten)
{
    const auto parts = parseURL("https://me:pw@Host.Example:8443/a/b?q=1#frag");
    ASSERT_TRUE(parts);
    EXPECT_EQ(*parts,
        (URLParts{.scheme = "https",
            .user = "me",
            .password = "pw",
            .host = "Host.Example",
            .port = "8443",
            .path = "/a/b",
            .query = "q=1",
            .fragment = "frag"}));
}

TEST(SecureURL, tellsAnEmptyUserFromNone)
{
    const auto withEmpty = parseURL("https://@host");
    ASSERT_TRUE(withEmpty);
    EXPECT_EQ(withEmpty->user, std::string());
    EXPECT_FALSE(withEmpty->password);
    EXPECT_EQ(withEmpty->host, "host");

    const auto without = parseURL("https://host");
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->user);
}

} // namespace
