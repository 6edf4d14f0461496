#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Core/DecodingError.h"
#include "Core/JSONReader.h"
#include "Core/JSONWriter.h"
#include "Stores/JobJournal.h"
#include "Support/ErrorChecks.h"
#include "Support/FileFixtures.h"
#include "Support/RecipeSamples.h"
#include "Support/StoreWriters.h"
#include "Support/TemporaryDirectory.h"

using namespace Quillet;
using namespace Quillet::Testing;
using namespace QuilletTest;
using W = WorkflowID;

namespace Quillet {
// Entries are large; failures name them by identifier and state.
void PrintTo(const StoredJob& job, std::ostream* os)
{
    *os << job.id.uppercaseString() << " " << rawValue(job.state);
}
} // namespace Quillet

namespace {

const WorkflowOptions protectOptions{PDFOptions{PDFOptions::Protect{"correct horse"}}};

ScopedReference reference(std::string_view bookmark, std::optional<std::string> relativePath = std::nullopt)
{
    return ScopedReference(bytesOf(bookmark), std::move(relativePath));
}

StoredJob job(std::uint8_t number, JobState state, WorkflowOptions options = {WorkflowOptions::MergePDF{}})
{
    StoredJob job(fixedUUID(number), W::mergePDF, {reference("in")}, {InputStamp(10, 1.5, "1:2")}, reference("out"),
        std::move(options), std::nullopt);
    // A date the stored double holds exactly, so entries compare equal after a round trip.
    job.createdAt = ReferenceDate::fromSecondsSinceReferenceDate(760000000.5);
    job.state = state;
    return job;
}

TEST(StoredJob, newJobIsQueuedAndWaiting)
{
    auto before = std::chrono::system_clock::now();
    StoredJob entry(fixedUUID(1), W::mergePDF, {reference("in")}, {InputStamp(10, 1.5, "1:2")}, reference("out"),
        {WorkflowOptions::MergePDF{}}, std::nullopt);
    EXPECT_EQ(entry.state, JobState::queued);
    EXPECT_EQ(entry.summary, "Waiting to run");
    EXPECT_EQ(entry.adapterVersion, 1);
    EXPECT_GE(entry.createdAt, before);
    EXPECT_EQ(entry.options, WorkflowOptions{WorkflowOptions::MergePDF{}});
    EXPECT_FALSE(entry.endedAt || entry.outputDirectoryName || entry.recipe);
    EXPECT_TRUE(entry.items.empty());
}

TEST(StoredJob, passwordOptionsAreNeverKeptNorWritten)
{
    auto entry = job(1, JobState::failed, protectOptions);
    EXPECT_EQ(entry.options, std::nullopt);
    EXPECT_FALSE(entry.canRetry());
    EXPECT_FALSE(toJSON(entry).contains("options"));

    // Even when put there afterwards, the password is not written.
    entry.options = protectOptions;
    auto text = JSONWriter::storedState(toJSON(entry));
    EXPECT_EQ(text.find("correct horse"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"options\""), std::string::npos) << text;
}

TEST(StoredJob, retryNeedsOptionsVersion1AndAnEndedRun)
{
    const std::vector<std::pair<JobState, bool>> states = {{JobState::queued, false}, {JobState::running, false},
        {JobState::succeeded, false}, {JobState::partiallySucceeded, true}, {JobState::failed, true},
        {JobState::canceled, true}, {JobState::interrupted, true}};
    for (auto [state, retry] : states) {
        auto entry = job(1, state);
        EXPECT_EQ(entry.canRetry(), retry) << rawValue(state);
        entry.adapterVersion = 2;
        EXPECT_FALSE(entry.canRetry()) << rawValue(state);
        entry.adapterVersion = 1;
        entry.options.reset();
        EXPECT_FALSE(entry.canRetry()) << rawValue(state);
    }
}

std::string envelope(const std::vector<StoredJob>& jobs, std::int64_t version = 1)
{
    auto array = nlohmann::json::array();
    for (const auto& entry : jobs)
        array.push_back(toJSON(entry));
    return JSONWriter::storedState(nlohmann::json{{"jobs", array}, {"version", version}});
}

std::vector<StoredJob> finished(std::size_t count)
{
    std::vector<StoredJob> jobs;
    for (std::size_t i = 0; i < count; ++i)
        jobs.push_back(job(static_cast<std::uint8_t>(i), JobState::succeeded));
    return jobs;
}

class JobJournalTest : public testing::Test
{
protected:
    std::filesystem::path storage() const { return m_folder.path() / "Quillet"; }
    std::filesystem::path file() const { return storage() / "Jobs-v1.json"; }
    // Until the protected store is in, the atomic writer stands in for the tests' real writes.
    JobJournal journal() const { return JobJournal(file()); }

    void place(const std::string& text) const
    {
        std::filesystem::create_directories(storage());
        writeFile(file(), text);
    }

    TemporaryDirectory m_folder;
};

const std::string goldenJournal
    = R"({"jobs":[{"adapterVersion":1,"createdAt":740000000.123456,)"
      R"("destination":{"bookmark":"b3V0"},"endedAt":740000012.5,"id":"01010101-0101-0101-0101-010101010101",)"
      R"("inputs":[{"bookmark":"aW4=","relativePath":"scans\/a.jpg"}],)"
      R"("items":[{"id":0,"message":"Saved and verified","name":"a.jpg","state":"succeeded"}],)"
      R"("options":{"resizeImages":{"longestEdge":1600}},)"
      R"("outputDirectoryName":"Quillet — Photos into a named PDF — 01010101-0101-0101-0101-010101010101",)"
      R"("recipe":{"id":"02020202-0202-0202-0202-020202020202","name":"Scans","steps":[)"
      R"({"id":"03030303-0303-0303-0303-030303030303","options":{"pdf":{"_0":{"ocr":{}}}},"workflowID":"pdf.ocr"},)"
      R"({"id":"04040404-0404-0404-0404-040404040404","options":{"mergePDF":{}},"workflowID":"pdf.merge"}],)"
      R"("version":1},)"
      R"("stamps":[{"bytes":2048,"modified":739999999.9876543,"resourceID":"2049:131075"}],)"
      R"("state":"partiallySucceeded","summary":"Done. Originals preserved.","workflowID":"images.resize"},)"
      R"({"adapterVersion":1,"createdAt":-3.25,"destination":{"bookmark":""},)"
      R"("id":"05050505-0505-0505-0505-050505050505","inputs":[],"items":[],"stamps":[],)"
      R"("state":"failed","summary":"Waiting to run","workflowID":"pdf.protect"}],"version":1})";

std::vector<StoredJob> goldenJobs()
{
    StoredJob first(fixedUUID(1), W::resizeImages, {reference("in", "scans/a.jpg")},
        {InputStamp(2048, 739999999.987654321, "2049:131075")}, reference("out"),
        WorkflowOptions{WorkflowOptions::ResizeImages{1600}},
        Recipe("Scans",
            {RecipeStep(W::ocrPDF, {PDFOptions{PDFOptions::OCR{}}}, fixedUUID(3)),
                RecipeStep(W::mergePDF, {WorkflowOptions::MergePDF{}}, fixedUUID(4))},
            fixedUUID(2)));
    first.createdAt = ReferenceDate::fromSecondsSinceReferenceDate(740000000.123456);
    first.endedAt = ReferenceDate::fromSecondsSinceReferenceDate(740000012.5);
    first.state = JobState::partiallySucceeded;
    first.summary = "Done. Originals preserved.";
    first.items = {JobItemResult{0, "a.jpg", JobState::succeeded, "Saved and verified"}};
    first.outputDirectoryName = "Quillet — Photos into a named PDF — 01010101-0101-0101-0101-010101010101";

    StoredJob second(fixedUUID(5), W::protectPDF, {}, {}, reference(""), protectOptions, std::nullopt);
    second.createdAt = ReferenceDate::fromSecondsSinceReferenceDate(-3.25);
    second.state = JobState::failed;
    return {first, second};
}

TEST_F(JobJournalTest, goldenFileBothWays)
{
    RecordingWriter recording;
    JobJournal(file(), recording.writer()).save(goldenJobs());
    ASSERT_EQ(recording.calls.size(), 1u);
    EXPECT_EQ(recording.calls[0].file, file());
    EXPECT_EQ(recording.calls[0].text, goldenJournal);

    place(goldenJournal);
    EXPECT_EQ(journal().load(), goldenJobs());
}

TEST_F(JobJournalTest, missingFileLoadsEmpty)
{
    EXPECT_TRUE(journal().load().empty());
    EXPECT_FALSE(std::filesystem::exists(storage()));
}

TEST_F(JobJournalTest, unfinishedJobsLoadAsInterruptedAndKeepTheRest)
{
    auto queued = job(1, JobState::queued);
    auto running = job(2, JobState::running);
    running.endedAt = ReferenceDate::fromSecondsSinceReferenceDate(800000000.25);
    auto succeeded = job(3, JobState::succeeded);
    succeeded.summary = "Combined 2 PDFs. Originals preserved.";
    journal().save({queued, running, succeeded});

    auto loaded = journal().load();
    ASSERT_EQ(loaded.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(loaded[i].state, JobState::interrupted);
        EXPECT_EQ(loaded[i].summary,
            "Quillet closed before this run finished. Review and retry; completed results "
            "are detected before any work repeats.");
        EXPECT_TRUE(loaded[i].canRetry());
    }
    EXPECT_EQ(loaded[0].id, queued.id);
    EXPECT_EQ(loaded[1].endedAt, running.endedAt);
    EXPECT_EQ(loaded[2], succeeded);
}

TEST_F(JobJournalTest, savingMoreThan100WritesTheFirst100)
{
    auto jobs = finished(101);
    journal().save(jobs);
    auto loaded = journal().load();
    jobs.pop_back();
    EXPECT_EQ(loaded, jobs);
}

TEST_F(JobJournalTest, countCapDropsTheOldestFinishedJobBeforeAQueuedOne)
{
    auto jobs = finished(100);
    jobs.push_back(job(200, JobState::queued));
    journal().save(jobs);
    auto loaded = journal().load();
    ASSERT_EQ(loaded.size(), 100u);
    EXPECT_EQ(loaded[98].id, jobs[98].id);
    EXPECT_EQ(loaded[99].id, fixedUUID(200));
}

// Jobs of about 1 MB each, so eleven of them pass the 10,000,000-byte cap.
StoredJob largeJob(std::uint8_t number, JobState state)
{
    auto entry = job(number, state);
    entry.summary = std::string(950'000, 'a' + number % 26);
    return entry;
}

TEST_F(JobJournalTest, sizeCapDropsTheOldestFinishedJobsNeverAnUnfinishedOne)
{
    // Newest first: a new queued job, nine finished ones, then the oldest, still running.
    std::vector<StoredJob> jobs = {largeJob(0, JobState::queued)};
    for (std::uint8_t i = 1; i <= 9; ++i)
        jobs.push_back(largeJob(i, i % 2 ? JobState::succeeded : JobState::failed));
    jobs.push_back(largeJob(10, JobState::running));
    jobs.push_back(largeJob(11, JobState::canceled));
    ASSERT_GT(envelope(jobs).size(), 10'000'000u);

    journal().save(jobs);
    EXPECT_LE(std::filesystem::file_size(file()), 10'000'000u);
    auto loaded = journal().load();
    std::vector<UUID> ids;
    for (const auto& entry : loaded)
        ids.push_back(entry.id);
    // The two oldest finished jobs (11 and 9) go; the running one stays in its place.
    EXPECT_EQ(ids,
        (std::vector<UUID>{fixedUUID(0), fixedUUID(1), fixedUUID(2), fixedUUID(3), fixedUUID(4), fixedUUID(5),
            fixedUUID(6), fixedUUID(7), fixedUUID(8), fixedUUID(10)}));
}

TEST_F(JobJournalTest, unfinishedJobsAlonePastTheSizeCapAreRefusedAndNothingIsWritten)
{
    std::vector<StoredJob> jobs;
    for (std::uint8_t i = 0; i < 11; ++i)
        jobs.push_back(largeJob(i, JobState::queued));
    jobs.push_back(largeJob(11, JobState::succeeded));
    RecordingWriter recording;
    EXPECT_QUILLET_ERROR(workloadTooLarge, JobJournal(file(), recording.writer()).save(jobs));
    EXPECT_TRUE(recording.calls.empty());
}

struct BadJournalCase
{
    const char* name;
    std::function<std::string()> content;
    // The QuilletError expected, or nothing for a DecodingError.
    std::optional<QuilletError::Code> error;

    friend void PrintTo(const BadJournalCase& c, std::ostream* os) { *os << c.name; }
};

class JobJournalBadFile : public JobJournalTest, public testing::WithParamInterface<BadJournalCase>
{
};

TEST_P(JobJournalBadFile, failsToLoadAndLeavesTheFileUntouched)
{
    place(GetParam().content());
    const auto before = snapshot(storage());
    if (GetParam().error)
        EXPECT_EQ(unlessThrows(*GetParam().error, [&] { journal().load(); }), "");
    else
        EXPECT_THROW(journal().load(), DecodingError);
    EXPECT_EQ(snapshot(storage()), before);
}

INSTANTIATE_TEST_SUITE_P(JobJournal,
    JobJournalBadFile,
    testing::Values(
        BadJournalCase{"truncated", [] { return goldenJournal.substr(0, goldenJournal.size() / 2); }, std::nullopt},
        BadJournalCase{"missingJobs", [] { return std::string(R"({"version":1})"); }, std::nullopt},
        BadJournalCase{"jobWithoutStamps",
            [] {
                auto text = goldenJournal;
                text.replace(text.find(R"("stamps":[],)"), 12, "");
                return text;
            },
            std::nullopt},
        BadJournalCase{"unknownState",
            [] {
                auto text = goldenJournal;
                text.replace(text.find(R"("failed")"), 8, R"("paused")");
                return text;
            },
            std::nullopt},
        BadJournalCase{"version2", [] { return envelope(finished(2), 2); }, QuilletError::Code::recoveryConflict},
        BadJournalCase{"jobs101", [] { return envelope(finished(101)); }, QuilletError::Code::recoveryConflict},
        BadJournalCase{"overTheByteCap",
            [] {
                auto text = envelope(finished(1));
                return text + std::string(10'000'001 - text.size(), ' ');
            },
            QuilletError::Code::workloadTooLarge}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobJournalTest, exactlyAtTheByteCapLoads)
{
    auto text = envelope(finished(1));
    place(text + std::string(10'000'000 - text.size(), ' '));
    EXPECT_EQ(journal().load().size(), 1u);
}

TEST_F(JobJournalTest, failedWriteLeavesThePreviousJournal)
{
    journal().save(finished(3));
    const auto before = snapshot(storage());
    JobJournal failing(file(), [](const auto& f, auto d) { AtomicWrite::write(f, d, failingAfter(100, ENOSPC)); });
    EXPECT_QUILLET_ERROR(insufficientSpace, failing.save(finished(10)));
    EXPECT_EQ(snapshot(storage()), before);
}

TEST_F(JobJournalTest, writerKilledMidWriteLeavesThePreviousJournal)
{
    journal().save(finished(3));
    const auto before = readFile(file());
    std::vector<StoredJob> jobs;
    for (std::uint8_t i = 0; i < 5; ++i)
        jobs.push_back(largeJob(i, JobState::succeeded));

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::size_t written = 0;
        JobJournal dying(file(), [&](const auto& f, auto d) {
            AtomicWrite::write(f, d, [&](int fd, const std::byte* bytes, std::int64_t count) -> std::int64_t {
                if (written >= 2'000'000)
                    ::raise(SIGKILL);
                auto result = ::write(fd, bytes, static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 20)));
                written += static_cast<std::size_t>(result);
                return result;
            });
        });
        dying.save(jobs);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(readFile(file()), before);
    EXPECT_EQ(journal().load(), finished(3));
}

} // namespace
