#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Catalog/JobRecords.h"
#include "Core/JSONReader.h"
#include "Core/JSONWriter.h"
#include "Core/QuilletError.h"

using namespace Quillet;
using nlohmann::json;

namespace {

JobItemResult item(std::int64_t id, JobState state)
{
    return {
        id, "scan " + std::to_string(id) + ".pdf", state, state == JobState::failed ? "Damaged" : "Saved and verified"};
}

TEST(JobResult, partiallySucceededOnlyWithAFailedItem)
{
    JobResult result{"/tmp/out", {}, "Done.", {}};
    EXPECT_FALSE(result.partiallySucceeded());
    result.items = {item(0, JobState::succeeded), item(1, JobState::succeeded)};
    EXPECT_FALSE(result.partiallySucceeded());
    result.items.push_back(item(2, JobState::failed));
    EXPECT_TRUE(result.partiallySucceeded());
    result.items = {item(0, JobState::failed)};
    EXPECT_TRUE(result.partiallySucceeded());
}

TEST(JobItemResult, storedFormBothWays)
{
    JobItemResult value{3, "Informe/2024 ñ.pdf", JobState::failed, "A selected file cannot be read."};
    auto stored = JSONWriter::storedState(toJSON(value));
    EXPECT_EQ(stored,
        R"({"id":3,"message":"A selected file cannot be read.","name":"Informe\/2024 ñ.pdf","state":"failed"})");
    EXPECT_EQ(jobItemResultFromJSON(JSONReader::parse(stored)), value);
}

struct ItemReadingCase
{
    const char* name;
    const char* document;
    DecodingError::Kind kind;

    friend void PrintTo(const ItemReadingCase& c, std::ostream* os) { *os << c.name; }
};

class JobItemReading : public testing::TestWithParam<ItemReadingCase>
{
};

TEST_P(JobItemReading, refusesIncompleteOrWrongItems)
{
    try {
        jobItemResultFromJSON(json::parse(GetParam().document));
        FAIL() << "read";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), GetParam().kind);
    }
}

INSTANTIATE_TEST_SUITE_P(Documents,
    JobItemReading,
    testing::Values(ItemReadingCase{"withoutMessage", R"({"id":0,"name":"a","state":"succeeded"})",
                        DecodingError::Kind::keyNotFound},
        ItemReadingCase{"capitalisedState", R"({"id":0,"name":"a","state":"Succeeded","message":""})",
            DecodingError::Kind::dataCorrupted},
        ItemReadingCase{"britishSpelling", R"({"id":0,"name":"a","state":"cancelled","message":""})",
            DecodingError::Kind::dataCorrupted},
        ItemReadingCase{"fractionalId", R"({"id":0.5,"name":"a","state":"failed","message":""})",
            DecodingError::Kind::typeMismatch},
        ItemReadingCase{"notAnObject", R"([0,"a","failed",""])", DecodingError::Kind::typeMismatch}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JobState, rawValuesInDeclaredOrder)
{
    const std::vector<std::string_view> expected
        = {"queued", "running", "succeeded", "partiallySucceeded", "failed", "canceled", "interrupted"};
    auto cases = allCases<JobState>();
    ASSERT_EQ(cases.size(), expected.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(rawValue(cases[i]), expected[i]);
        EXPECT_EQ(fromRawValue<JobState>(expected[i]), cases[i]);
    }
    EXPECT_EQ(fromRawValue<JobState>("Succeeded"), std::nullopt);
}

TEST(JobRequest, comparesWholeValues)
{
    auto id = UUID::random();
    JobRequest a{
        id, WorkflowID::resizeImages, {"/tmp/a.jpg", "/tmp/b.jpg"}, "/tmp/out", {WorkflowOptions::ResizeImages{800}}};
    auto b = a;
    EXPECT_EQ(a, b);
    b.inputs = {"/tmp/b.jpg", "/tmp/a.jpg"};
    EXPECT_NE(a, b);
    b = a;
    b.options = {WorkflowOptions::ResizeImages{801}};
    EXPECT_NE(a, b);
}

} // namespace
