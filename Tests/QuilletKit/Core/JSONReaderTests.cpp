/*
 * Checks how JSONReader turns parsed JSON into typed values and how it fails. Each test wraps
 * literal text in a reader or hands it to the parser, then looks up members and calls typed
 * getters. Failures surface as DecodingError, whose kind gives the cause and whose coding path
 * gives the place. Integer reading is table driven, with one row for each accepted or refused
 * spelling.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Core/JSONReader.h"

using namespace Quillet;
using nlohmann::json;

namespace {

// One spelling of a number and its outcome. Type and range are separate failures: 1600.5 is a
// typeMismatch, while 9223372036854775808, one past INT64_MAX, is dataCorrupted.
struct IntegerCase
{
    const char* name;
    const char* document;
    // An empty value means that the read must throw.
    std::optional<std::int64_t> expected;
    // Rows that name no kind expect a type mismatch; the null row overrides this with
    // valueNotFound.
    DecodingError::Kind kind = DecodingError::Kind::typeMismatch;

    // GoogleTest finds this through argument-dependent lookup, so a failing row prints its name
    // instead of its bytes.
    friend void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.name; }
};

class JSONReaderIntegers : public testing::TestWithParam<IntegerCase>
{
};

TEST_P(JSONReaderIntegers, readsOnlyExactIntegers)
{
    auto document = json::parse(GetParam().document);
    // The reader starts with a path, and a key lookup appends to it, so a failure must report root
    // and then value.
    JSONReader reader(document, {"root"});
    if (GetParam().expected) {
        EXPECT_EQ(reader["value"].integer(), *GetParam().expected);
        return;
    }
    try {
        reader["value"].integer();
        FAIL() << "read an integer";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), GetParam().kind);
        EXPECT_EQ(error.codingPath(), (std::vector<std::string>{"root", "value"}));
    }
}

// A number with a zero fraction is accepted as the integer it equals; this is pinned here once.
INSTANTIATE_TEST_SUITE_P(Values,
    JSONReaderIntegers,
    testing::Values(IntegerCase{"plain", R"({"value":1600})", 1600},
        IntegerCase{"zeroFractionAccepted", R"({"value":1600.0})", 1600},
        IntegerCase{"exponentAccepted", R"({"value":1.6e3})", 1600},
        IntegerCase{"negative", R"({"value":-7})", -7},
        IntegerCase{"largest", R"({"value":9223372036854775807})", INT64_MAX},
        IntegerCase{"smallest", R"({"value":-9223372036854775808})", INT64_MIN},
        IntegerCase{"fraction", R"({"value":1600.5})", std::nullopt},
        IntegerCase{"string", R"({"value":"1600"})", std::nullopt},
        IntegerCase{"boolean", R"({"value":true})", std::nullopt},
        IntegerCase{"null", R"({"value":null})", std::nullopt, DecodingError::Kind::valueNotFound},
        IntegerCase{
            "pastLargest", R"({"value":9223372036854775808})", std::nullopt, DecodingError::Kind::dataCorrupted},
        IntegerCase{"hugeDouble", R"({"value":1e19})", std::nullopt, DecodingError::Kind::dataCorrupted},
        IntegerCase{"hugeNegativeDouble", R"({"value":-1e19})", std::nullopt, DecodingError::Kind::dataCorrupted}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JSONReader, requiresAnObjectWhereMembersAreRead)
{
    for (const char* text : {"[]", "3", "\"x\"", "true"}) {
        auto document = json::parse(text);
        try {
            // Construction and lookup share one try block, so the mismatch may come from either
            // step.
            JSONReader reader(document);
            reader["key"];
            FAIL() << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch) << text;
        }
    }
    auto null = json();
    EXPECT_THROW(JSONReader(null).requireObject(), DecodingError);
}

TEST(JSONReader, missingAndOptionalKeys)
{
    auto document = json::parse(R"({"a":null,"list":[1,"2"],"map":{"x":"1","y":2}})");
    JSONReader reader(document);
    try {
        reader["b"];
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound);
        EXPECT_EQ(error.description(), "No value associated with key \"b\".");
    }
    // A null member counts as absent for optional() but as present for contains().
    EXPECT_FALSE(reader.optional("a"));
    EXPECT_FALSE(reader.optional("b"));
    EXPECT_TRUE(reader.contains("a"));
    try {
        reader["list"].integers();
        FAIL();
    } catch (const DecodingError& error) {
        // Element 0 is a valid integer, so the failure lies at element 1, named by its zero-based
        // position. This reader was given no starting path, so the key comes first.
        EXPECT_EQ(error.codingPath(), (std::vector<std::string>{"list", "Index 1"}));
    }
    try {
        reader["map"].stringMap();
        FAIL();
    } catch (const DecodingError& error) {
        // The number 2 under y is refused, not converted to a string.
        EXPECT_EQ(error.codingPath(), (std::vector<std::string>{"map", "y"}));
    }
}

TEST(JSONReader, numbersAcceptIntegersButNotOtherTypes)
{
    auto document = json::parse(R"({"a":10,"b":2.5,"c":"2.5"})");
    JSONReader reader(document);
    EXPECT_EQ(reader["a"].number(), 10.0);
    EXPECT_EQ(reader["b"].number(), 2.5);
    EXPECT_THROW(reader["c"].number(), DecodingError);
    EXPECT_THROW(reader["a"].string(), DecodingError);
    EXPECT_THROW(reader["a"].boolean(), DecodingError);
}

TEST(JSONReader, textThatIsNotJSON)
{
    EXPECT_THROW(JSONReader::parse("{\"a\":"), DecodingError);
    EXPECT_THROW(JSONReader::parse(""), DecodingError);
    // An escaped slash is legal JSON and decodes to a bare slash.
    EXPECT_EQ(JSONReader::parse(R"({"a":"\/"})"), json({{"a", "/"}}));
}

} // namespace
