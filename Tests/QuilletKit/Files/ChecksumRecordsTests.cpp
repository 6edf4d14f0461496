#include "Files/ChecksumRecords.h"

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Core/JSONReader.h"
#include "Files/ResultWriter.h"

namespace Quillet {

void PrintTo(const ChecksumEntry& entry, std::ostream* out)
{
    *out << "{\"" << entry.name << "\", " << entry.bytes << ", " << entry.sha256 << "}";
}

} // namespace Quillet

namespace {

using namespace Quillet;

const std::string emptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string abcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::string text(const std::vector<std::byte>& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

ChecksumManifest read(const std::string& json)
{
    const nlohmann::json parsed = JSONReader::parse(json);
    return checksumManifestFromJSON(JSONReader(parsed));
}

struct GoldenCase
{
    std::string name;
    ChecksumManifest manifest;
    std::string json;

    friend void PrintTo(const GoldenCase& row, std::ostream* out) { *out << row.name; }
};

class Golden : public testing::TestWithParam<GoldenCase>
{
};

TEST_P(Golden, writesAndReadsBack)
{
    const GoldenCase& row = GetParam();
    EXPECT_EQ(text(FileProcessor::json(row.manifest)), row.json);
    EXPECT_EQ(read(row.json), row.manifest);
}

INSTANTIATE_TEST_SUITE_P(ChecksumRecords,
    Golden,
    testing::Values(GoldenCase{"noFiles", ChecksumManifest{},
                        "{\n"
                        "  \"algorithm\" : \"SHA-256\",\n"
                        "  \"files\" : [],\n"
                        "  \"schemaVersion\" : 1\n"
                        "}"},
        // Both entries of the same name stay, in order; "/" is written as it is.
        GoldenCase{"sameNameTwiceAndASlash",
            ChecksumManifest{1, "SHA-256",
                {ChecksumEntry{"a/b", 0, emptyDigest}, ChecksumEntry{"a/b", 3, abcDigest},
                    ChecksumEntry{"Ñandú €.txt", 3, abcDigest}}},
            "{\n"
            "  \"algorithm\" : \"SHA-256\",\n"
            "  \"files\" : [\n"
            "    {\n"
            "      \"bytes\" : 0,\n"
            "      \"name\" : \"a/b\",\n"
            "      \"sha256\" : \""
                + emptyDigest
                + "\"\n"
                  "    },\n"
                  "    {\n"
                  "      \"bytes\" : 3,\n"
                  "      \"name\" : \"a/b\",\n"
                  "      \"sha256\" : \""
                + abcDigest
                + "\"\n"
                  "    },\n"
                  "    {\n"
                  "      \"bytes\" : 3,\n"
                  "      \"name\" : \"Ñandú €.txt\",\n"
                  "      \"sha256\" : \""
                + abcDigest
                + "\"\n"
                  "    }\n"
                  "  ],\n"
                  "  \"schemaVersion\" : 1\n"
                  "}"}),
    [](const testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });

TEST(ChecksumRecords, readsAnyVersionAndAlgorithm)
{
    const ChecksumManifest manifest
        = read(R"({"schemaVersion":7,"algorithm":"MD5","files":[{"name":"x","bytes":5,"sha256":"not hex"}]})");
    EXPECT_EQ(manifest, (ChecksumManifest{7, "MD5", {ChecksumEntry{"x", 5, "not hex"}}}));
}

struct BrokenCase
{
    std::string name;
    std::string json;
    DecodingError::Kind kind;

    friend void PrintTo(const BrokenCase& row, std::ostream* out) { *out << row.name; }
};

class Broken : public testing::TestWithParam<BrokenCase>
{
};

TEST_P(Broken, failsToRead)
{
    try {
        read(GetParam().json);
        ADD_FAILURE() << "read a broken manifest";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), GetParam().kind) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(ChecksumRecords,
    Broken,
    testing::Values(BrokenCase{"noAlgorithm", R"({"schemaVersion":1,"files":[]})", DecodingError::Kind::keyNotFound},
        BrokenCase{"noSchemaVersion", R"({"algorithm":"SHA-256","files":[]})", DecodingError::Kind::keyNotFound},
        BrokenCase{"nullFiles", R"({"schemaVersion":1,"algorithm":"SHA-256","files":null})",
            DecodingError::Kind::valueNotFound},
        BrokenCase{"entryWithoutDigest",
            R"({"schemaVersion":1,"algorithm":"SHA-256","files":[{"name":"a","bytes":1}]})",
            DecodingError::Kind::keyNotFound},
        BrokenCase{"bytesAsText",
            R"({"schemaVersion":1,"algorithm":"SHA-256","files":[{"name":"a","bytes":"1","sha256":""}]})",
            DecodingError::Kind::typeMismatch},
        BrokenCase{"fractionalVersion", R"({"schemaVersion":1.5,"algorithm":"SHA-256","files":[]})",
            DecodingError::Kind::typeMismatch},
        BrokenCase{"notAnObject", R"([])", DecodingError::Kind::typeMismatch}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

TEST(ResultWriter, writesListsAndISODates)
{
    const std::vector<ChecksumEntry> entries{ChecksumEntry{"b", 1, "x"}, ChecksumEntry{"a", 2, "y"}};
    EXPECT_EQ(text(FileProcessor::json(entries)),
        "[\n"
        "  {\n"
        "    \"bytes\" : 1,\n"
        "    \"name\" : \"b\",\n"
        "    \"sha256\" : \"x\"\n"
        "  },\n"
        "  {\n"
        "    \"bytes\" : 2,\n"
        "    \"name\" : \"a\",\n"
        "    \"sha256\" : \"y\"\n"
        "  }\n"
        "]");
    // 2024-03-05T14:07:09.75Z: the fraction is dropped.
    const Date when{std::chrono::milliseconds(1'709'647'629'750)};
    EXPECT_EQ(text(FileProcessor::json(nlohmann::json{{"finished", FileProcessor::date(when)}})),
        "{\n  \"finished\" : \"2024-03-05T14:07:09Z\"\n}");
}

} // namespace
