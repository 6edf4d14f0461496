#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Core/DecodingError.h"
#include "Stores/ActivityStore.h"
#include "Support/ErrorChecks.h"
#include "Support/FileFixtures.h"
#include "Support/RecipeSamples.h"
#include "Support/StoreWriters.h"
#include "Support/TemporaryDirectory.h"

using namespace Quillet;
using namespace Quillet::Testing;
using namespace QuilletTest;

namespace Quillet {
void PrintTo(const ActivityRecord& record, std::ostream* os)
{
    *os << record.id.uppercaseString() << " " << rawValue(record.state);
}
} // namespace Quillet

namespace {

ActivityRecord record(std::uint8_t number, JobState state)
{
    ActivityRecord result(fixedUUID(number), WorkflowID::checksum, state, "Run " + std::to_string(number));
    result.startedAt = ReferenceDate::fromSecondsSinceReferenceDate(750000000.25);
    return result;
}

class ActivityStoreTest : public testing::Test
{
protected:
    void SetUp() override { m_umask = ::umask(022); }
    void TearDown() override { ::umask(m_umask); }

    std::filesystem::path storage() const { return m_folder.path() / "share" / "Quillet"; }
    std::filesystem::path file() const { return storage() / "Activity.json"; }

    TemporaryDirectory m_folder;
    mode_t m_umask = 0;
};

const std::string goldenActivity
    = R"([{"id":"01010101-0101-0101-0101-010101010101","outputBookmark":"UUJNMQ==",)"
      R"("outputDirectoryName":"Quillet — Create file checksums — 01010101-0101-0101-0101-010101010101",)"
      R"("startedAt":750000000.25,"state":"succeeded","summary":"Checked 3 files \/ 2 folders.","workflowID":"files.checksum"},)"
      R"({"id":"02020202-0202-0202-0202-020202020202","startedAt":750000000.25,"state":"queued","summary":"Run 2",)"
      R"("workflowID":"files.checksum"}])";

std::vector<ActivityRecord> goldenRecords()
{
    auto first = record(1, JobState::succeeded);
    first.summary = "Checked 3 files / 2 folders.";
    first.outputBookmark = bytesOf("QBM1");
    first.outputDirectoryName = "Quillet — Create file checksums — 01010101-0101-0101-0101-010101010101";
    return {first, record(2, JobState::queued)};
}

TEST_F(ActivityStoreTest, goldenFileBothWays)
{
    RecordingWriter recording;
    ActivityStore(file(), recording.writer()).save(goldenRecords());
    ASSERT_EQ(recording.calls.size(), 1u);
    EXPECT_EQ(recording.calls[0].text, goldenActivity);

    std::filesystem::create_directories(storage());
    writeFile(file(), goldenActivity);
    auto loaded = ActivityStore(file()).load();
    EXPECT_EQ(loaded, goldenRecords());
    EXPECT_FALSE(loaded[1].outputBookmark || loaded[1].outputDirectoryName);
}

TEST_F(ActivityStoreTest, missingFileLoadsEmptyAndSavingCreatesThePrivateFolder)
{
    ActivityStore store(file());
    EXPECT_TRUE(store.load().empty());
    store.save({record(1, JobState::failed)});
    struct stat status
    {
    };
    ASSERT_EQ(::stat(storage().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(file().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_EQ(store.load(), std::vector<ActivityRecord>{record(1, JobState::failed)});
}

TEST_F(ActivityStoreTest, runningRecordsLoadAsInterruptedAndQueuedOnesStay)
{
    ActivityStore store(file());
    store.save({record(1, JobState::running), record(2, JobState::queued), record(3, JobState::canceled)});
    auto loaded = store.load();
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0].state, JobState::interrupted);
    EXPECT_EQ(loaded[0].summary, "Interrupted when Quillet closed. Check the destination before starting a new run.");
    EXPECT_EQ(loaded[1], record(2, JobState::queued));
    EXPECT_EQ(loaded[2], record(3, JobState::canceled));
}

TEST_F(ActivityStoreTest, savingWritesTheFirst100AndAnyNumberLoads)
{
    std::vector<ActivityRecord> records;
    for (int i = 0; i < 150; ++i)
        records.push_back(record(static_cast<std::uint8_t>(i), JobState::succeeded));
    ActivityStore store(file());
    store.save(records);
    auto loaded = store.load();
    ASSERT_EQ(loaded.size(), 100u);
    EXPECT_EQ(loaded.back(), records[99]);

    auto array = nlohmann::json::array();
    for (const auto& r : records)
        array.push_back(toJSON(r));
    writeFile(file(), array.dump());
    EXPECT_EQ(store.load().size(), 150u);
}

TEST_F(ActivityStoreTest, malformedFileFailsAndIsLeftUntouched)
{
    std::filesystem::create_directories(storage());
    for (const std::string& text : {std::string("[{"), std::string(R"({"records":[]})"), [] {
                                        // A record without its start time.
                                        auto text = goldenActivity;
                                        return text.erase(text.find(R"("startedAt")"), 25);
                                    }()}) {
        writeFile(file(), text);
        EXPECT_THROW(ActivityStore(file()).load(), DecodingError) << text;
        EXPECT_EQ(readFile(file()), text);
    }
}

// The history is read like the journal and the recipes: capped, with no link on the way and only
// from a regular file, so a FIFO cannot stall start-up.
TEST_F(ActivityStoreTest, unsafeOrOversizedFilesAreRefusedAndLeftUntouched)
{
    struct Case
    {
        const char* name;
        std::function<void()> place;
        QuilletError::Code error;
    };
    const auto elsewhere = m_folder.path() / "elsewhere";
    const auto oversized
        = [&] { writeFile(file(), "[" + std::string(ActivityStore::maximumFileBytes - 1, ' ') + "]"); };
    const std::vector<Case> cases = {
        {"linkedFile",
            [&] {
                std::filesystem::create_directories(elsewhere);
                writeFile(elsewhere / "Activity.json", goldenActivity);
                std::filesystem::create_symlink(elsewhere / "Activity.json", file());
            },
            QuilletError::Code::unsafePath},
        {"linkedFolderOnTheWay",
            [&] {
                std::filesystem::remove_all(storage());
                std::filesystem::create_directories(elsewhere);
                writeFile(elsewhere / "Activity.json", goldenActivity);
                std::filesystem::create_directory_symlink(elsewhere, storage());
            },
            QuilletError::Code::unsafePath},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, QuilletError::Code::unsupportedInput},
        {"folder", [&] { std::filesystem::create_directory(file()); }, QuilletError::Code::unsupportedInput},
        {"oneByteOverTheCap", oversized, QuilletError::Code::workloadTooLarge},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(m_folder.path() / "share");
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directories(storage().parent_path());
        if (c.name != std::string("linkedFolderOnTheWay"))
            std::filesystem::create_directories(storage());
        c.place();
        const auto before = std::filesystem::symlink_status(file()).type();
        EXPECT_EQ(unlessThrows(c.error, [&] { ActivityStore(file()).load(); }), "") << c.name;
        EXPECT_EQ(std::filesystem::symlink_status(file()).type(), before) << c.name;
    }
}

TEST_F(ActivityStoreTest, exactlyAtTheByteCapLoads)
{
    std::filesystem::create_directories(storage());
    writeFile(file(), "[" + std::string(ActivityStore::maximumFileBytes - 2, ' ') + "]");
    EXPECT_TRUE(ActivityStore(file()).load().empty());
}

TEST_F(ActivityStoreTest, recordsThatCannotBeStoredWriteNothing)
{
    auto tooLong = record(1, JobState::failed);
    tooLong.summary = std::string(ActivityStore::maximumFileBytes, 'x');
    auto notText = record(2, JobState::failed);
    notText.summary = "bad \xff byte";
    RecordingWriter recording;
    EXPECT_QUILLET_ERROR(workloadTooLarge, ActivityStore(file(), recording.writer()).save({tooLong}));
    EXPECT_QUILLET_ERROR(outputFailed, ActivityStore(file(), recording.writer()).save({notText}));
    EXPECT_TRUE(recording.calls.empty());
}

TEST_F(ActivityStoreTest, failedWriteLeavesThePreviousFile)
{
    ActivityStore(file()).save(goldenRecords());
    const auto before = snapshot(storage());
    ActivityStore failing(file(), [](const auto& f, auto d) { AtomicWrite::write(f, d, failingAfter(10, ENOSPC)); });
    EXPECT_QUILLET_ERROR(insufficientSpace, failing.save({record(9, JobState::failed)}));
    EXPECT_EQ(snapshot(storage()), before);
}

} // namespace
