#include "Support/SupportDiagnostics.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include <sys/utsname.h>

#include "Core/JSONReader.h"
#include "Core/JSONWriter.h"
#include "Stores/StoredJob.h"

using namespace Quillet;

namespace {

SupportDiagnostics withStates(std::vector<std::string> states)
{
    return SupportDiagnostics("1.0.0", "Debian GNU/Linux 12 (bookworm); Linux 6.1.0", "x86_64", "en", states, 48);
}

TEST(SupportDiagnostics, countsOnlyTheSevenStateNamesExactly)
{
    EXPECT_TRUE(withStates({}).taskCounts.empty());
    EXPECT_EQ(withStates({"failed", "queued", "failed", "failed"}).taskCounts,
        (std::map<std::string, std::int64_t>{{"failed", 3}, {"queued", 1}}));
    // Nine names go in and five are counted. The two with wrong case, the unknown "done" and the
    // empty string are dropped without an error.
    EXPECT_EQ(withStates({"Failed", "QUEUED", "done", "", "partiallySucceeded", "interrupted", "canceled", "running",
                             "succeeded"})
                  .taskCounts,
        (std::map<std::string, std::int64_t>{
            {"canceled", 1}, {"interrupted", 1}, {"partiallySucceeded", 1}, {"running", 1}, {"succeeded", 1}}));
}

TEST(SupportDiagnostics, writesEverySevenKeysEvenWithoutJobs)
{
    // The text is compared byte for byte, so key order counts, as does the slash written as \/. An
    // empty taskCounts stays in the output as {}.
    EXPECT_EQ(JSONWriter::storedState(withStates({}).json()),
        R"({"schemaVersion":1,"appVersion":"1.0.0","osVersion":"Debian GNU\/Linux 12 (bookworm); Linux 6.1.0",)"
        R"("architecture":"x86_64","locale":"en","taskCounts":{},"catalogCount":48})");
}

// The saved and previewed form: sorted keys, the encoder's pretty layout and its default escaping of "/", also
// next to an escaped backslash.
TEST(SupportDiagnostics, prettyFormSortsItsKeysAndEscapesSlashes)
{
    auto record = withStates({"queued", "failed", "failed"});
    record.appVersion = "1.0\\/beta";
    EXPECT_EQ(record.prettyJSON(),
        "{\n"
        "  \"appVersion\" : \"1.0\\\\\\/beta\",\n"
        "  \"architecture\" : \"x86_64\",\n"
        "  \"catalogCount\" : 48,\n"
        "  \"locale\" : \"en\",\n"
        "  \"osVersion\" : \"Debian GNU\\/Linux 12 (bookworm); Linux 6.1.0\",\n"
        "  \"schemaVersion\" : 1,\n"
        "  \"taskCounts\" : {\n"
        "    \"failed\" : 2,\n"
        "    \"queued\" : 1\n"
        "  }\n"
        "}");
    EXPECT_EQ(nlohmann::json::parse(record.prettyJSON()).at("appVersion"), "1.0\\/beta");
}

TEST(SupportDiagnostics, readsBackWhatItWritesAndAlwaysAsVersionOne)
{
    const auto record = withStates({"succeeded", "failed"});
    const auto written = nlohmann::json::parse(JSONWriter::storedState(record.json()));
    EXPECT_EQ(SupportDiagnostics::fromJSON(JSONReader(written)), record);

    auto later = written;
    // A higher version and an unknown key are both ignored on reading. The record reports version
    // 1 whatever the document says, and also when the key is missing altogether.
    later["schemaVersion"] = 2;
    later["extra"] = "ignored";
    EXPECT_EQ(SupportDiagnostics::fromJSON(JSONReader(later)).schemaVersion, 1);
    later.erase("schemaVersion");
    EXPECT_EQ(SupportDiagnostics::fromJSON(JSONReader(later)), record);
}

TEST(SupportDiagnostics, readingRefusesAMissingKeyOrAWrongType)
{
    const auto written = nlohmann::json::parse(JSONWriter::storedState(withStates({"failed"}).json()));
    struct Broken
    {
        const char* name;
        std::function<void(nlohmann::json&)> change;
        DecodingError::Kind kind;
    };
    // Each row damages one thing. A removed key must give keyNotFound, and a value of the wrong
    // type typeMismatch. A fraction such as 48.5 counts as a wrong type and is not rounded.
    const std::vector<Broken> rows{
        {"noCatalogCount", [](nlohmann::json& j) { j.erase("catalogCount"); }, DecodingError::Kind::keyNotFound},
        {"noTaskCounts", [](nlohmann::json& j) { j.erase("taskCounts"); }, DecodingError::Kind::keyNotFound},
        {"noLocale", [](nlohmann::json& j) { j.erase("locale"); }, DecodingError::Kind::keyNotFound},
        {"countAsText", [](nlohmann::json& j) { j["taskCounts"]["failed"] = "1"; }, DecodingError::Kind::typeMismatch},
        {"catalogCountFraction", [](nlohmann::json& j) { j["catalogCount"] = 48.5; },
            DecodingError::Kind::typeMismatch},
        {"versionAsNumber", [](nlohmann::json& j) { j["appVersion"] = 1; }, DecodingError::Kind::typeMismatch},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh copy for each row keeps one row's damage out of the next.
        auto document = written;
        row.change(document);
        try {
            SupportDiagnostics::fromJSON(JSONReader(document));
            // Reached only when reading did not throw. An exception of another type is not caught
            // here and fails the test through GoogleTest.
            ADD_FAILURE() << "read a broken record";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), row.kind);
        }
    }
}

TEST(SupportDiagnostics, collectsThisInstallation)
{
    std::vector<StoredJob> jobs(3);
    jobs[0].state = JobState::failed;
    jobs[1].state = JobState::failed;
    jobs[2].state = JobState::succeeded;
    const auto record = SupportDiagnostics::collect(jobs, "1.2.3", "es");
    EXPECT_EQ(record.appVersion, "1.2.3");
    EXPECT_EQ(record.locale, "es");
    EXPECT_EQ(record.architecture, "x86_64");
    EXPECT_EQ(record.catalogCount, 48);
    EXPECT_EQ(record.taskCounts, (std::map<std::string, std::int64_t>{{"failed", 2}, {"succeeded", 1}}));
    struct utsname system
    {
    };
    // The kernel release differs between machines, so the expected ending is taken from uname. The
    // part before it depends on the installed distribution and is only compared with
    // currentOperatingSystemVersion.
    ASSERT_EQ(::uname(&system), 0);
    EXPECT_TRUE(record.osVersion.ends_with(std::string("; Linux ") + system.release)) << record.osVersion;
    EXPECT_EQ(record.osVersion, currentOperatingSystemVersion());

    // A missing version and an empty one are treated alike.
    EXPECT_EQ(SupportDiagnostics::collect({}, std::nullopt, "en").appVersion, "Unknown");
    EXPECT_EQ(SupportDiagnostics::collect({}, "", "en").appVersion, "Unknown");
}

struct SystemCase
{
    const char* name;
    std::string osRelease;
    const char* kernel;
    const char* expected;

    friend void PrintTo(const SystemCase& row, std::ostream* out) { *out << row.name; }
};

class OperatingSystemVersion : public testing::TestWithParam<SystemCase>
{
};

TEST_P(OperatingSystemVersion, namesTheSystemAndItsKernel)
{
    EXPECT_EQ(operatingSystemVersion(GetParam().osRelease, GetParam().kernel), GetParam().expected);
}

// PRETTY_NAME comes first, then NAME with VERSION if there is one, then plain "Linux". A value
// with invalid UTF-8, a control character or 201 characters counts as absent, so the Bad row falls
// back to "Good". Keys must match in full, and the last assignment of a key wins. The kernel
// follows as "; Linux 5.10", but is left out when it is empty or holds a control character, so
// "6.1\n" leaves just "Debian".
INSTANTIATE_TEST_SUITE_P(OSRelease,
    OperatingSystemVersion,
    testing::Values(
        SystemCase{"debian",
            "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
            "6.1.0-18-amd64", "Debian GNU/Linux 12 (bookworm); Linux 6.1.0-18-amd64"},
        SystemCase{"singleQuotes", "PRETTY_NAME='Fedora Linux 39'\n", "6.5.6", "Fedora Linux 39; Linux 6.5.6"},
        SystemCase{"bareValue", "PRETTY_NAME=Arch\n", "6.6.1", "Arch; Linux 6.6.1"},
        SystemCase{"escapedQuote", "PRETTY_NAME=\"Say \\\"hi\\\" OS\"\n", "1", "Say \"hi\" OS; Linux 1"},
        SystemCase{"nameAndVersion", "NAME=\"Quux\"\nVERSION=\"7 (Seven)\"\n", "5.10", "Quux 7 (Seven); Linux 5.10"},
        SystemCase{"nothingKnown", "ID=unknown\n", "5.10", "Linux; Linux 5.10"},
        SystemCase{"emptyDocument", "", "", "Linux"},
        SystemCase{"laterAssignmentWins", "PRETTY_NAME=\"Old\"\nPRETTY_NAME=\"New\"\n", "", "New"},
        SystemCase{"prefixOfAnotherKey", "PRETTY_NAME_EXTRA=\"No\"\nNAME=\"Yes\"\n", "", "Yes"},
        SystemCase{"invalidUTF8Ignored", "PRETTY_NAME=\"Bad \xC3\x28\"\nNAME=\"Good\"\n", "", "Good"},
        SystemCase{"controlCharacterIgnored", "PRETTY_NAME=\"Bell\a\"\n", "", "Linux"},
        SystemCase{"overlongIgnored", "PRETTY_NAME=\"" + std::string(201, 'x') + "\"\n", "", "Linux"},
        SystemCase{"kernelWithControlCharacterLeftOut", "PRETTY_NAME=\"Debian\"\n", "6.1\n", "Debian"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
