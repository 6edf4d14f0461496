/*
 * Pins the exact bytes of JSONWriter's two output forms and checks that they lose nothing. A table
 * compares one value with both its stored and its result text, and further tests parse written
 * text again and compare values. Input that JSON cannot represent must raise std::invalid_argument
 * from either form.
 */
#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Core/JSONWriter.h"

using namespace Quillet;
using nlohmann::json;

namespace {

struct WriterCase
{
    const char* name;
    json value;
    // Compact form: no added spaces, and slashes in strings escaped.
    const char* stored;
    // Indented form: two spaces a level, a space on both sides of the colon and bare slashes.
    // Empty containers stay on one line.
    const char* result;

    friend void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }
};

class JSONWriterForms : public testing::TestWithParam<WriterCase>
{
};

TEST_P(JSONWriterForms, writesBothFormsByteExact)
{
    EXPECT_EQ(JSONWriter::storedState(GetParam().value), GetParam().stored);
    EXPECT_EQ(JSONWriter::resultFile(GetParam().value), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Values,
    JSONWriterForms,
    testing::Values(WriterCase{"slashEscapedOnlyInStoredState", json{{"path", "/tmp/a b"}}, R"({"path":"\/tmp\/a b"})",
                        "{\n  \"path\" : \"/tmp/a b\"\n}"},
        WriterCase{"wholeDoubleWithoutFraction", json{{"end", 10.0}, {"start", 2.5}}, R"({"end":10,"start":2.5})",
            "{\n  \"end\" : 10,\n  \"start\" : 2.5\n}"},
        WriterCase{"keysSortedAtEveryLevel", json::parse(R"({"b":{"z":1,"a":[true,null]},"a":[]})"),
            R"({"a":[],"b":{"a":[true,null],"z":1}})",
            "{\n  \"a\" : [],\n  \"b\" : {\n    \"a\" : [\n      true,\n      null\n    ],\n    \"z\" : 1\n  }\n}"},
        WriterCase{"emptyObject", json::object(), "{}", "{}"},
        WriterCase{"integersStayIntegers", json::array({1600, -3, std::numeric_limits<std::int64_t>::min()}),
            "[1600,-3,-9223372036854775808]", "[\n  1600,\n  -3,\n  -9223372036854775808\n]"},
        WriterCase{"seventeenDigitDouble", json(0.1 + 0.2), "0.30000000000000004", "0.30000000000000004"},
        WriterCase{
            "escapesAndUTF8", json("\"q\"\\\n\t\x01 é 😀"), R"("\"q\"\\\n\t\u0001 é 😀")", R"("\"q\"\\\n\t\u0001 é 😀")"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JSONWriter, doublesReadBackExactly)
{
    // Includes the smallest subnormal and the largest finite double. 0.1 + 0.2 needs all 17
    // digits: cut to 16 it would read back as 0.3, a different double.
    for (double value : {0.1 + 0.2, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, -0.8, 1e21, 741484800.123456}) {
        auto text = JSONWriter::storedState(json(value));
        EXPECT_EQ(json::parse(text).get<double>(), value) << text;
    }
}

TEST(JSONWriter, refusesWhatJSONCannotHold)
{
    for (double value : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        // The bad number is tried inside an object here and as the whole document below, so
        // nesting must not hide it.
        EXPECT_THROW(JSONWriter::storedState(json{{"x", value}}), std::invalid_argument);
        EXPECT_THROW(JSONWriter::resultFile(json(value)), std::invalid_argument);
    }
    // The byte 0xff cannot occur in UTF-8 at all.
    EXPECT_THROW(JSONWriter::storedState(json(std::string("a\xff"))), std::invalid_argument);
    EXPECT_THROW(JSONWriter::storedState(json(std::string("\xed\xa0\x80"))), std::invalid_argument); // surrogate
    EXPECT_THROW(JSONWriter::storedState(json(std::string("\xc0\xaf"))), std::invalid_argument); // overlong "/"
}

TEST(JSONWriter, storedStateParsesBackToTheSameValue)
{
    // The unsigned number is the largest 64-bit one, which neither a signed integer nor a double
    // can hold exactly.
    auto value = json::parse(R"({"a/b":["\/x",{"k":-0.5}],"n":null,"u":18446744073709551615})");
    EXPECT_EQ(json::parse(JSONWriter::storedState(value)), value);
    EXPECT_EQ(json::parse(JSONWriter::resultFile(value)), value);
}

} // namespace
