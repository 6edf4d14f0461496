#include "Runs/DurableExecutor.h"

#include "Core/Cancellation.h"
#include "Core/JSONReader.h"
#include "Core/JSONWriter.h"
#include "Core/QuilletError.h"
#include "Files/SHA256.h"
#include "Stores/Recipes.h"
#include "Support/ChildProcess.h"
#include "Support/ErrorChecks.h"
#include "Support/FaultyWriters.h"
#include "Support/FileFixtures.h"
#include "Support/ImageFixtures.h"
#include "Support/JobFixture.h"
#include "Support/PDFFixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <csignal>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Quillet;
namespace fs = std::filesystem;

namespace {

using Code = QuilletError::Code;
using Bytes = std::vector<std::byte>;

class DurableExecutorTest : public QuilletTest::JobFixture
{
protected:
    DurableExecutor executor(OutputTransaction::WriteFunction writes = OutputTransaction::defaultWriteFunction())
    {
        return DurableExecutor(
            m_workspace, WorkflowExecutor(QuilletTest::fixedCapacity(std::int64_t{1} << 40), std::move(writes)));
    }

    // The destination holds exactly this job's verified result and nothing else of it.
    void expectOnlyTheResult(const JobRequest& job)
    {
        EXPECT_EQ(entries(m_destination), std::set<std::string>{DurableExecutor::folderName(job)});
        EXPECT_TRUE(entries(m_workspace).empty());
        EXPECT_TRUE(executor().recover(job).has_value());
    }

    fs::path m_workspace = m_folder.path() / "Application Support" / "Quillet" / "Workspaces";
};

TEST_F(DurableExecutorTest, publishesOneFolderNamedAfterTheJobWithAReceipt)
{
    auto input = file("photo.png", QuilletTest::ImageFixtures::png(40, 20));
    auto job = request(WorkflowID::resizeImages, {input});
    std::vector<JobProgress> reports;
    auto result = executor().run(job, nullptr, [&](const JobProgress& p) { reports.push_back(p); });

    EXPECT_EQ(result.directory, m_destination / DurableExecutor::folderName(job));
    EXPECT_EQ(DurableExecutor::folderName(job), "Quillet \u2014 Resize images \u2014 " + job.id.uppercaseString());
    ASSERT_EQ(result.outputs.size(), 1u);
    EXPECT_EQ(result.outputs[0], result.directory / "001-photo.png");
    EXPECT_TRUE(result.items.empty());
    EXPECT_EQ(result.summary, "Created 1 resized PNG copy. Originals preserved.");
    // A single run passes the inner progress on unchanged.
    EXPECT_EQ(reports.back(), (JobProgress{1.0, "Ready to open"}));

    auto receiptBytes = QuilletTest::readBytes(result.directory / ".quillet-receipt.json");
    auto receipt = receiptFromJSON(
        JSONReader::parse(std::string_view(reinterpret_cast<const char*>(receiptBytes.data()), receiptBytes.size())));
    EXPECT_EQ(receipt.jobID, job.id);
    EXPECT_EQ(receipt.workflowID, WorkflowID::resizeImages);
    ASSERT_EQ(receipt.files.size(), 1u);
    EXPECT_EQ(receipt.files[0].name, "001-photo.png");
    EXPECT_EQ(receipt.files[0].bytes, static_cast<std::int64_t>(fs::file_size(result.outputs[0])));
    EXPECT_EQ(receipt.files[0].sha256, SHA256::ofFile(result.outputs[0], 1'000'000).hex);
    expectOnlyTheResult(job);
}

TEST_F(DurableExecutorTest, runningAgainRecoversWithoutWork)
{
    auto input = file("a.txt", {std::byte{'a'}});
    auto job = request(WorkflowID::checksum, {input});
    auto first = executor().run(job, nullptr, {});
    fs::remove(input); // recovery must not need the inputs
    int reports = 0;
    auto again = executor().run(job, nullptr, [&](const JobProgress&) { ++reports; });
    EXPECT_EQ(again.directory, first.directory);
    EXPECT_EQ(again.outputs, first.outputs);
    EXPECT_EQ(again.summary, first.summary);
    EXPECT_EQ(reports, 0);
    // A file the user added to the result folder is not looked at.
    file("../destination/" + DurableExecutor::folderName(job) + "/notes.txt", {std::byte{'n'}});
    EXPECT_TRUE(executor().recover(job).has_value());
}

TEST_F(DurableExecutorTest, recoveryRefusesAChangedResult)
{
    auto input = file("a.txt", {std::byte{'a'}, std::byte{'b'}});
    auto job = request(WorkflowID::checksum, {input});
    auto result = executor().run(job, nullptr, {});
    const auto manifest = result.outputs.at(0);

    auto bytes = QuilletTest::readBytes(manifest);
    bytes[bytes.size() / 2] ^= std::byte{1};
    QuilletTest::writeBytes(manifest, bytes);
    EXPECT_QUILLET_ERROR(recoveryConflict, executor().recover(job));
    EXPECT_QUILLET_ERROR(recoveryConflict, executor().run(job, nullptr, {}));

    fs::remove(manifest);
    EXPECT_QUILLET_ERROR(unreadableInput, executor().recover(job));
}

TEST_F(DurableExecutorTest, recoveryRefusesReceiptsOfAnotherShape)
{
    auto job = request(WorkflowID::checksum, {m_inputs / "x"});
    const fs::path folder = m_destination / DurableExecutor::folderName(job);
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    file("../destination/" + folder.filename().string() + "/out.txt", {std::byte{'x'}});
    auto entry = ChecksumEntry{"out.txt", 1, SHA256::ofFile(folder / "out.txt", 10).hex};

    struct Case
    {
        const char* name;
        DurableExecutor::Receipt receipt;
    };
    auto base = DurableExecutor::Receipt{1, job.id, job.workflowID, "done", {entry}, {}};
    auto version2 = base;
    version2.version = 2;
    auto otherJob = base;
    otherJob.jobID = UUID::random();
    auto otherTask = base;
    otherTask.workflowID = WorkflowID::mergePDF;
    auto none = base;
    none.files.clear();
    auto tooMany = base;
    tooMany.files.assign(10'001, entry);
    const Case cases[] = {{"version 2", version2}, {"another job", otherJob}, {"another task", otherTask},
        {"no files", none}, {"10,001 files", tooMany}};
    for (const auto& c : cases) {
        const std::string text = JSONWriter::resultFile(toJSON(c.receipt));
        std::ofstream(folder / ".quillet-receipt.json", std::ios::trunc) << text;
        EXPECT_QUILLET_ERROR(recoveryConflict, executor().recover(job)) << c.name;
    }
    std::ofstream(folder / ".quillet-receipt.json", std::ios::trunc) << JSONWriter::resultFile(toJSON(base));
    EXPECT_TRUE(executor().recover(job).has_value());
    // A damaged receipt is a conflict to the user; the decoder's words stay in the detail.
    const std::string damaged = "{\"version\": \"one\"}";
    std::ofstream(folder / ".quillet-receipt.json", std::ios::trunc) << damaged;
    EXPECT_QUILLET_ERROR(recoveryConflict, executor().recover(job));
    std::string decoderWords;
    try {
        receiptFromJSON(JSONReader::parse(damaged));
    } catch (const DecodingError& error) {
        decoderWords = error.what();
    }
    try {
        executor().recover(job);
    } catch (const QuilletError& error) {
        EXPECT_EQ(error.detail(), decoderWords);
    }
}

TEST_F(DurableExecutorTest, runsIndependentTasksFileByFile)
{
    using namespace QuilletTest::ImageFixtures;
    std::vector<fs::path> inputs
        = {file("one.png", png(30, 10)), file("two.png", truncated(png(300, 100), 60)), file("three.png", png(20, 20))};
    auto job = request(WorkflowID::resizeImages, inputs);
    std::vector<JobProgress> reports;
    auto result = executor().run(job, nullptr, [&](const JobProgress& p) { reports.push_back(p); });

    EXPECT_EQ(result.summary, "2 files succeeded; 1 failed. Originals preserved. Review per-file results in Activity.");
    EXPECT_TRUE(result.partiallySucceeded());
    ASSERT_EQ(result.items.size(), 3u);
    EXPECT_EQ(result.items[0], (JobItemResult{0, "one.png", JobState::succeeded, "Saved and verified"}));
    EXPECT_EQ(result.items[1],
        (JobItemResult{1, "two.png", JobState::failed, QuilletError(Code::invalidImage).description()}));
    ASSERT_EQ(result.outputs.size(), 2u);
    EXPECT_EQ(result.outputs[0], result.directory / "Item 001" / "001-one.png");
    EXPECT_EQ(result.outputs[1], result.directory / "Item 003" / "001-three.png");
    EXPECT_TRUE(fs::exists(result.directory / "Run report.json"));
    auto report = QuilletTest::readBytes(result.directory / "Run report.json");
    EXPECT_EQ(
        JSONReader::parse(std::string_view(reinterpret_cast<const char*>(report.data()), report.size())).size(), 3u);

    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().message, "File 1 of 3 \u00b7 Checking your files\u2026");
    EXPECT_NEAR(reports.front().fraction, 0.02 / 3, 1e-12);
    EXPECT_EQ(reports.back().message, "File 3 of 3 \u00b7 Ready to open");
    EXPECT_DOUBLE_EQ(reports.back().fraction, 1.0);
    expectOnlyTheResult(job);
}

// The job's 100 % comes once its own result folder is published, not when an inner run's folder in the
// workspace is; the reports are otherwise those of the inner runs. The outputs are moved into the
// result, the originals never: they keep their inodes and bytes.
TEST_F(DurableExecutorTest, completionIsReportedOnlyOnceTheResultIsPublished)
{
    using namespace QuilletTest::ImageFixtures;
    const std::vector<fs::path> inputs = {file("one.png", png(30, 10)), file("two.png", png(20, 20))};
    const auto inodeOf = [](const fs::path& path) {
        struct stat status
        {
        };
        return ::stat(path.c_str(), &status) == 0 ? status.st_ino : ino_t{0};
    };
    const std::vector<ino_t> inodes = {inodeOf(inputs[0]), inodeOf(inputs[1])};
    const auto originals = std::pair(QuilletTest::readBytes(inputs[0]), QuilletTest::readBytes(inputs[1]));
    for (const auto& [count, last] : {std::pair(std::size_t{1}, std::string("Ready to open")),
             std::pair(std::size_t{2}, std::string("File 2 of 2 \u00b7 Ready to open"))}) {
        SCOPED_TRACE(count);
        auto job = request(WorkflowID::resizeImages, {inputs.begin(), inputs.begin() + count});
        std::vector<std::pair<JobProgress, bool>> reports; // with whether the result folder existed
        executor().run(job, nullptr, [&](const JobProgress& p) {
            reports.emplace_back(p, fs::exists(m_destination / DurableExecutor::folderName(job)));
        });
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), std::pair(JobProgress{1.0, last}, true));
        for (std::size_t index = 0; index + 1 < reports.size(); ++index)
            EXPECT_LT(reports[index].first.fraction, 1.0) << reports[index].first.message;
        expectOnlyTheResult(job);
        for (const auto& entry : fs::directory_iterator(m_destination))
            fs::remove_all(entry.path());
    }
    EXPECT_EQ((std::vector<ino_t>{inodeOf(inputs[0]), inodeOf(inputs[1])}), inodes);
    EXPECT_EQ(std::pair(QuilletTest::readBytes(inputs[0]), QuilletTest::readBytes(inputs[1])), originals);
}

// A workspace on another file system than the destination: the outputs are copied into the result
// instead of moved, and the result is the same verified folder. (A task without worker threads: the
// check runs in a forked child.)
TEST_F(DurableExecutorTest, aWorkspaceOnAnotherFileSystemIsCopiedFrom)
{
    const std::vector<fs::path> inputs = {file("a.txt", {std::byte{'a'}}), file("b.txt", {std::byte{'b'}})};
    fs::create_directories(m_workspace);
    QUILLET_EXPECT_CHILD(
        QuilletTest::runOnPrivateMount(m_workspace, "tmpfs", "size=1m,mode=0700", [&]() -> std::string {
            auto job = request(WorkflowID::checksum, inputs);
            const auto result = executor().run(job, nullptr, {});
            const auto recovered = executor().recover(job);
            if (!recovered || recovered->outputs != result.outputs || result.outputs.empty())
                return "the copied result is not recovered";
            if (!fs::is_empty(m_workspace))
                return "the job folder stayed";
            return {};
        }));
}

TEST_F(DurableExecutorTest, fileByFileEndsOnErrorsThatConcernTheWholeRun)
{
    using namespace QuilletTest::ImageFixtures;
    std::vector<fs::path> inputs = {file("one.png", png(30, 10)), file("two.png", png(30, 10))};
    auto full = request(WorkflowID::resizeImages, inputs);
    // Every write fails, the inner runs' in the workspace first: the whole run ends with its full disk.
    try {
        executor(QuilletTest::failingAfter(0, ENOSPC)).run(full, nullptr, {});
        ADD_FAILURE() << "a full disk did not end the run";
    } catch (const QuilletError& error) {
        EXPECT_EQ(error, QuilletError(Code::insufficientSpace));
        EXPECT_EQ(error.description(), QuilletError::workspaceSpaceSentence);
    }
    EXPECT_TRUE(entries(m_destination).empty());
    EXPECT_TRUE(entries(m_workspace).empty());

    std::vector<fs::path> broken
        = {file("bad1.png", truncated(png(30, 10), 20)), file("bad2.png", truncated(png(30, 10), 20))};
    EXPECT_QUILLET_ERROR(
        outputVerificationFailed, executor().run(request(WorkflowID::resizeImages, broken), nullptr, {}));
    EXPECT_TRUE(entries(m_destination).empty());
}

// Inputs run side by side, but the items, outputs and reports come in input order, as one by one.
// Each inner run publishes under its first-choice folder name: the folders the outputs are moved
// from are all named alike.
TEST_F(DurableExecutorTest, fileByFileSideBySideKeepsInputOrder)
{
    using namespace QuilletTest::ImageFixtures;
    // The first input is the slowest, so later ones finish before it.
    const std::vector<std::pair<std::string, std::vector<std::byte>>> fixtures
        = {{"a.png", png(1600, 1200)}, {"b.png", png(30, 10)}, {"c.png", truncated(png(300, 100), 60)},
            {"d.png", png(20, 20)}, {"e.png", png(40, 10)}, {"f.png", png(10, 40)},
            {"g.png", truncated(png(300, 100), 60)}, {"h.png", png(25, 25)}, {"i.png", png(12, 12)}};
    std::vector<fs::path> inputs;
    for (const auto& [name, bytes] : fixtures)
        inputs.push_back(file(name, bytes));
    std::mutex lock;
    std::set<std::string> sourceFolders;
    const OutputTransaction::MoveFunction move
        = [&](int fromFD, const std::string& from, int toFD, const std::string& to) {
              const auto folder = fs::read_symlink("/proc/self/fd/" + std::to_string(fromFD)).filename().string();
              std::lock_guard guard(lock);
              sourceFolders.insert(folder);
              return OutputTransaction::defaultMoveFunction()(fromFD, from, toFD, to);
          };
    const DurableExecutor durable(m_workspace,
        WorkflowExecutor(
            QuilletTest::fixedCapacity(std::int64_t{1} << 40), OutputTransaction::defaultWriteFunction(), move));
    auto job = request(WorkflowID::resizeImages, inputs);
    std::vector<JobProgress> reports;
    const auto result = durable.run(job, nullptr, [&](const JobProgress& p) { reports.push_back(p); });

    EXPECT_EQ(result.summary, "7 files succeeded; 2 failed. Originals preserved. Review per-file results in Activity.");
    ASSERT_EQ(result.items.size(), fixtures.size());
    std::vector<fs::path> expectedOutputs;
    for (std::size_t i = 0; i < fixtures.size(); ++i) {
        const auto& name = fixtures[i].first;
        const bool fails = name == "c.png" || name == "g.png";
        EXPECT_EQ(result.items[i].id, static_cast<std::int64_t>(i));
        EXPECT_EQ(result.items[i].name, name);
        EXPECT_EQ(result.items[i].state, fails ? JobState::failed : JobState::succeeded) << name;
        if (!fails) {
            expectedOutputs.push_back(result.directory / ("Item 00" + std::to_string(i + 1)) / ("001-" + name));
        }
    }
    EXPECT_EQ(result.outputs, expectedOutputs);
    EXPECT_EQ(sourceFolders.size(), 1u) << *sourceFolders.rbegin();

    ASSERT_FALSE(reports.empty());
    int file = 1;
    for (std::size_t index = 0; index < reports.size(); ++index) {
        if (index > 0) {
            EXPECT_GE(reports[index].fraction, reports[index - 1].fraction) << reports[index].message;
        }
        const auto& message = reports[index].message;
        const int shown = std::stoi(message.substr(std::string("File ").size()));
        EXPECT_TRUE(shown == file || shown == file + 1) << message;
        file = shown;
    }
    EXPECT_EQ(file, 9);
    EXPECT_EQ(reports.back(), (JobProgress{1.0, "File 9 of 9 \u00b7 Ready to open"}));
    expectOnlyTheResult(job);
}

// Two inputs end the run with different errors; the later input's comes first in time, but the run
// ends with the earlier input's, as one by one.
TEST_F(DurableExecutorTest, fileByFileEndsWithTheFirstErrorInInputOrder)
{
    using namespace QuilletTest::ImageFixtures;
    std::vector<fs::path> inputs;
    for (const std::string name : {"one", "two", "three", "four", "five"})
        inputs.push_back(file(name + ".png", png(30, 10)));
    std::mutex lock;
    std::condition_variable changed;
    bool fiveFailed = false;
    const auto capacity = [&](const fs::path& folder) -> std::optional<std::int64_t> {
        if (folder.filename() == "Item 002") {
            // A guard against waiting for ever should the inputs run one by one.
            std::unique_lock guard(lock);
            changed.wait_for(guard, std::chrono::seconds(20), [&] { return fiveFailed; });
        }
        return std::int64_t{1} << 40;
    };
    const auto write = [&](int fd, const std::byte* bytes, std::int64_t count) -> std::int64_t {
        const auto path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
        if (path.ends_with("two.png")) {
            errno = EIO;
            return -1;
        }
        if (path.ends_with("five.png")) {
            {
                std::lock_guard guard(lock);
                fiveFailed = true;
            }
            changed.notify_all();
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, bytes, static_cast<std::size_t>(count));
    };
    const DurableExecutor durable(m_workspace, WorkflowExecutor(capacity, write));
    EXPECT_QUILLET_ERROR(outputFailed, durable.run(request(WorkflowID::resizeImages, inputs), nullptr, {}));
    EXPECT_TRUE(entries(m_destination).empty());
    EXPECT_TRUE(entries(m_workspace).empty());
}

// A stop while several inputs are in hand ends them all, and nothing is published.
TEST_F(DurableExecutorTest, fileByFileStoppedMidwayPublishesNothing)
{
    using namespace QuilletTest::ImageFixtures;
    std::vector<fs::path> inputs;
    for (int i = 0; i < 8; ++i)
        inputs.push_back(file("image" + std::to_string(i) + ".png", png(200, 100)));
    std::stop_source stop;
    auto job = request(WorkflowID::resizeImages, inputs);
    EXPECT_THROW(executor().run(
                     job, nullptr,
                     [&](const JobProgress& p) {
                         if (p.message.starts_with("File 3 of 8"))
                             stop.request_stop();
                     },
                     stop.get_token()),
        CancellationError);
    EXPECT_TRUE(entries(m_destination).empty());
    EXPECT_TRUE(entries(m_workspace).empty());
}

TEST_F(DurableExecutorTest, singleInputOfAnIndependentTaskRunsOnce)
{
    auto job = request(WorkflowID::resizeImages, {file("one.png", QuilletTest::ImageFixtures::png(30, 10))});
    auto result = executor().run(job, nullptr, {});
    EXPECT_EQ(result.outputs.at(0).filename(), "001-one.png");
    EXPECT_EQ(result.outputs.at(0).parent_path(), result.directory);
    EXPECT_FALSE(fs::exists(result.directory / "Run report.json"));
}

TEST_F(DurableExecutorTest, recipeChainsStepsAndPublishesOnlyTheLast)
{
    using namespace QuilletTest::ImageFixtures;
    std::vector<fs::path> inputs = {file("a.png", png(400, 200)), file("b.png", png(200, 400))};
    Recipe recipe("Smaller, then smaller",
        {RecipeStep(WorkflowID::resizeImages, WorkflowOptions{WorkflowOptions::ResizeImages{300}}, UUID::random()),
            RecipeStep(WorkflowID::resizeImages, WorkflowOptions{WorkflowOptions::ResizeImages{100}}, UUID::random())},
        UUID::random());
    auto job = request(WorkflowID::resizeImages, inputs, recipe.steps[0].options);
    std::vector<JobProgress> reports;
    auto result = executor().run(job, &recipe, [&](const JobProgress& p) { reports.push_back(p); });
    EXPECT_EQ(result.summary, "Completed 2 recipe steps. Intermediate files were removed; originals preserved.");
    ASSERT_EQ(result.outputs.size(), 2u);
    EXPECT_EQ(result.outputs[0].filename(), "001-001-a.png");
    EXPECT_EQ(result.outputs[1].filename(), "002-002-b.png");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().message, "Step 1 of 2 \u00b7 Checking your files\u2026");
    EXPECT_EQ(reports.back().message, "Step 2 of 2 \u00b7 Ready to open");
    EXPECT_DOUBLE_EQ(reports.back().fraction, 1.0);
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].fraction, reports[i - 1].fraction);
    expectOnlyTheResult(job);
}

TEST_F(DurableExecutorTest, recipeChecksComeBeforeAnyWork)
{
    auto input = file("a.pdf", QuilletTest::PDFFixtures::letterPages(1));
    Recipe recipe("Wrong start",
        {RecipeStep(WorkflowID::compressPDF, defaultOptions(WorkflowID::compressPDF), UUID::random()),
            RecipeStep(WorkflowID::mergePDF, WorkflowOptions{WorkflowOptions::MergePDF{}}, UUID::random())},
        UUID::random());
    EXPECT_QUILLET_ERROR(
        incompatibleRecipe, executor().run(request(WorkflowID::mergePDF, {input, input}), &recipe, {}));
    Recipe merge("Merge",
        {RecipeStep(WorkflowID::mergePDF, WorkflowOptions{WorkflowOptions::MergePDF{}}, UUID::random()),
            RecipeStep(WorkflowID::compressPDF, defaultOptions(WorkflowID::compressPDF), UUID::random())},
        UUID::random());
    std::vector<fs::path> many(301, input);
    EXPECT_QUILLET_ERROR(workloadTooLarge, executor().run(request(WorkflowID::mergePDF, many), &merge, {}));
    EXPECT_TRUE(entries(m_destination).empty());
    EXPECT_TRUE(entries(m_workspace).empty());
}

// The count and each file's size are checked before any size is added, so no sum of huge (sparse)
// files can overflow: a list over the count is refused before any file is looked at, and a file over
// the byte limit before the next one is.
TEST_F(DurableExecutorTest, recipeCountAndEachSizeAreCheckedBeforeTheSum)
{
    Recipe merge("Merge",
        {RecipeStep(WorkflowID::mergePDF, WorkflowOptions{WorkflowOptions::MergePDF{}}, UUID::random()),
            RecipeStep(WorkflowID::compressPDF, defaultOptions(WorkflowID::compressPDF), UUID::random())},
        UUID::random());
    const fs::path missing = m_inputs / "missing.pdf";
    EXPECT_QUILLET_ERROR(
        unreadableInput, executor().run(request(WorkflowID::mergePDF, std::vector<fs::path>(2, missing)), &merge, {}));
    EXPECT_QUILLET_ERROR(workloadTooLarge,
        executor().run(request(WorkflowID::mergePDF, std::vector<fs::path>(301, missing)), &merge, {}));

    const auto huge = sized("huge.pdf", DurableExecutor::maximumRecipeBytes + 1);
    EXPECT_QUILLET_ERROR(workloadTooLarge, executor().run(request(WorkflowID::mergePDF, {huge, missing}), &merge, {}));
    const auto half = sized("half.pdf", DurableExecutor::maximumRecipeBytes / 2);
    const auto more = sized("more.pdf", DurableExecutor::maximumRecipeBytes / 2 + 1);
    EXPECT_QUILLET_ERROR(
        workloadTooLarge, executor().run(request(WorkflowID::mergePDF, {half, more, missing}), &merge, {}));
    EXPECT_TRUE(entries(m_destination).empty());
}

TEST_F(DurableExecutorTest, leftOversOfAnEarlierAttemptAreRemoved)
{
    auto job = request(WorkflowID::checksum, {file("a.txt", {std::byte{'a'}})});
    const std::string id = job.id.uppercaseString();
    fs::create_directories(m_workspace / id / "old");
    fs::create_directories(m_destination / (".quillet-" + id) / "partial");
    fs::permissions(m_workspace / id, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(m_destination / (".quillet-" + id), fs::perms::owner_all, fs::perm_options::replace);
    executor().run(job, nullptr, {});
    expectOnlyTheResult(job);

    auto blocked = request(WorkflowID::checksum, {file("b.txt", {std::byte{'b'}})});
    file("../destination/.quillet-" + blocked.id.uppercaseString(), {std::byte{'x'}});
    EXPECT_QUILLET_ERROR(unsafePath, executor().run(blocked, nullptr, {}));
}

TEST_F(DurableExecutorTest, aLeftOverStagingFolderGoesBeforeAnyCheck)
{
    // A small disk, as the free-space check sees it: what the destination holds is taken from it.
    const std::int64_t disk = 12'000'000;
    auto capacity = [&](const fs::path&) -> std::optional<std::int64_t> {
        std::int64_t used = 0;
        for (const auto& entry : fs::recursive_directory_iterator(m_destination))
            used += entry.is_regular_file() ? static_cast<std::int64_t>(entry.file_size()) : 0;
        return disk - used;
    };
    const DurableExecutor small(m_workspace, WorkflowExecutor(capacity, OutputTransaction::defaultWriteFunction()));
    auto job = request(WorkflowID::checksum, {file("a.txt", {std::byte{'a'}})});
    const fs::path staging = m_destination / (".quillet-" + job.id.uppercaseString());
    auto leaveStaging = [&] {
        fs::create_directories(staging / "Item 001");
        fs::permissions(staging, fs::perms::owner_all, fs::perm_options::replace);
        QuilletTest::writeBytes(staging / "Item 001" / "partial", Bytes(11'500'000, std::byte{'p'}));
    };

    leaveStaging();
    auto failing = job;
    failing.inputs = {m_inputs / "missing.txt"};
    EXPECT_QUILLET_ERROR(unreadableInput, small.run(failing, nullptr, {}));
    EXPECT_TRUE(entries(m_destination).empty());

    leaveStaging();
    small.run(job, nullptr, {});
    expectOnlyTheResult(job);
}

TEST_F(DurableExecutorTest, destinationProblemsAreTheDestinations)
{
    auto job = request(WorkflowID::checksum, {file("a.txt", {std::byte{'a'}})});
    auto missing = job;
    missing.destination = m_folder.path() / "missing";
    EXPECT_QUILLET_ERROR(unavailableDestination, executor().run(missing, nullptr, {}));
    EXPECT_QUILLET_ERROR(unavailableDestination, executor().recover(missing));
    auto regularFile = job;
    regularFile.destination = file("not a folder", {std::byte{'x'}});
    EXPECT_QUILLET_ERROR(unavailableDestination, executor().run(regularFile, nullptr, {}));
    EXPECT_QUILLET_ERROR(unavailableDestination, executor().recover(regularFile));
}

// A destination in the workspace would go with the job folder, the user's files and the result with
// it; a workspace in the destination is refused alike. Compared as folders, so a name spelled
// differently changes nothing.
struct OverlapCase
{
    const char* name;
    std::function<fs::path(const fs::path& workspace, const std::string& jobFolder)> destination;

    friend void PrintTo(const OverlapCase& row, std::ostream* out) { *out << row.name; }
};

class OverlapTest : public DurableExecutorTest, public ::testing::WithParamInterface<OverlapCase>
{
};

TEST_P(OverlapTest, isAnUnavailableDestination)
{
    auto job = request(WorkflowID::checksum, {file("a.txt", {std::byte{'a'}})});
    fs::create_directories(m_workspace);
    job.destination = GetParam().destination(m_workspace, job.id.uppercaseString());
    fs::create_directories(job.destination);
    fs::permissions(job.destination, fs::perms::owner_all, fs::perm_options::replace);
    QuilletTest::writeBytes(job.destination / "mine.txt", Bytes(3, std::byte{'m'}));
    const auto before = entries(job.destination);

    EXPECT_QUILLET_ERROR(unavailableDestination, executor().run(job, nullptr, {}));
    EXPECT_QUILLET_ERROR(unavailableDestination, executor().recover(job));
    EXPECT_EQ(entries(job.destination), before);
    EXPECT_EQ(QuilletTest::readBytes(job.destination / "mine.txt"), Bytes(3, std::byte{'m'}));
}

INSTANTIATE_TEST_SUITE_P(Rows,
    OverlapTest,
    ::testing::Values(OverlapCase{"theJobsOwnFolder", [](const fs::path& w, const std::string& id) { return w / id; }},
        OverlapCase{"theJobsOwnFolderSpelledAnotherWay",
            [](const fs::path& w, const std::string& id) { return fs::path(w.string() + "//" + id + "/"); }},
        OverlapCase{"theWorkspace", [](const fs::path& w, const std::string&) { return w; }},
        OverlapCase{"aFolderInTheWorkspace", [](const fs::path& w, const std::string&) { return w / "Results"; }},
        OverlapCase{"aFolderHoldingTheWorkspace",
            [](const fs::path& w, const std::string&) { return w.parent_path().parent_path(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The home folder holds the workspace behind ~/.local: a folder out of sight, so the home folder is
// still a destination.
TEST_F(DurableExecutorTest, aFolderHoldingTheWorkspaceBehindAHiddenFolderIsADestination)
{
    const fs::path home = m_folder.path() / "home";
    m_workspace = home / ".local" / "share" / "Quillet" / "Workspaces";
    fs::create_directories(m_workspace);
    auto job = request(WorkflowID::checksum, {file("a.txt", {std::byte{'a'}})});
    job.destination = home;
    const auto result = executor().run(job, nullptr, {});
    EXPECT_EQ(result.directory.parent_path(), home);

    job.destination = home / ".local";
    job.id = UUID::random();
    EXPECT_QUILLET_ERROR(unavailableDestination, executor().run(job, nullptr, {}));
}

// The workspace reached through a bind mount has another path but is the same folder.
TEST_F(DurableExecutorTest, aWorkspaceSeenThroughAnotherMountIsStillTheWorkspace)
{
    auto job = request(WorkflowID::checksum, {file("a.txt", {std::byte{'a'}})});
    fs::create_directories(m_workspace / job.id.uppercaseString());
    fs::permissions(m_workspace / job.id.uppercaseString(), fs::perms::owner_all, fs::perm_options::replace);
    QuilletTest::writeBytes(m_workspace / job.id.uppercaseString() / "mine.txt", Bytes(3, std::byte{'m'}));
    const fs::path spare = m_folder.path() / "spare";
    const fs::path bound = m_folder.path() / "bound";
    fs::create_directories(spare);
    fs::create_directories(bound);
    QUILLET_EXPECT_CHILD(QuilletTest::runOnPrivateMount(spare, "tmpfs", "size=1m", [&]() -> std::string {
        if (::mount(m_workspace.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return "bind mount refused";
        job.destination = bound / job.id.uppercaseString();
        std::string failure
            = QuilletTest::unlessThrows(Code::unavailableDestination, [&] { executor().run(job, nullptr, {}); });
        if (!fs::exists(job.destination / "mine.txt"))
            failure += " the user's file went with the job folder";
        ::umount2(bound.c_str(), MNT_DETACH);
        return failure;
    }));
}

// A real full disk (a small tmpfs in a private mount namespace) says which disk it is: the private
// workspace's, where the inner runs write, or the destination's.
struct FullDiskCase
{
    const char* name;
    bool workspace; // the workspace's disk is full, not the destination's
    const char* sentence;

    friend void PrintTo(const FullDiskCase& row, std::ostream* out) { *out << row.name; }
};

class FullDiskTest : public DurableExecutorTest, public ::testing::WithParamInterface<FullDiskCase>
{
};

TEST_P(FullDiskTest, namesTheDiskThatIsFull)
{
    const auto& row = GetParam();
    const fs::path disk = row.workspace ? m_workspace : m_destination;
    fs::create_directories(disk);
    auto job = request(WorkflowID::renameFiles, {file("big.bin", Bytes(400'000, std::byte{'b'}))});
    QUILLET_EXPECT_CHILD(QuilletTest::runOnPrivateMount(disk, "tmpfs", "size=128k", [&]() -> std::string {
        std::string failure = "no failure";
        try {
            executor().run(job, nullptr, {});
        } catch (const QuilletError& error) {
            failure = error.code() != Code::insufficientSpace ? "failed otherwise: " + error.description()
                : error.description() != row.sentence         ? "told: " + error.description()
                                                              : "";
        }
        if (!entries(m_destination).empty() || !entries(m_workspace).empty())
            failure += " a folder of the job stayed";
        return failure;
    }));
}

INSTANTIATE_TEST_SUITE_P(Rows,
    FullDiskTest,
    ::testing::Values(FullDiskCase{"workspace", true,
                          "There is not enough free space on the disk that holds Quillet's working files. Free up "
                          "space and try again."},
        FullDiskCase{
            "destination", false, "There is not enough free space at the destination. Free up space and try again."}),
    [](const auto& info) { return std::string(info.param.name); });

void expectNeverRecovered(DurableExecutor executor,
    const JobRequest& job,
    const std::function<void(const fs::path&)>& makeForeign)
{
    const auto genuine = executor.run(job, nullptr, {});
    const fs::path folder = genuine.directory;
    makeForeign(folder);
    EXPECT_QUILLET_ERROR(unsafePath, executor.recover(job));
    EXPECT_QUILLET_ERROR(unsafePath, executor.run(job, nullptr, {}));
    EXPECT_TRUE(fs::exists(folder / DurableExecutor::receiptName));
}

TEST_F(DurableExecutorTest, aResultFolderOpenToOthersIsNotRecovered)
{
    auto job = request(WorkflowID::checksum, {file("a.txt", {std::byte{'a'}})});
    expectNeverRecovered(executor(), job,
        [](const fs::path& folder) { fs::permissions(folder, fs::perms::all, fs::perm_options::replace); });
}

TEST_F(DurableExecutorTest, anotherUsersResultFolderIsNotRecovered)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a folder owned by another user needs root";
    auto job = request(WorkflowID::checksum, {file("a.txt", {std::byte{'a'}})});
    // The other user copied a genuine result, receipt and all, into a folder of their own.
    expectNeverRecovered(executor(), job, [](const fs::path& folder) {
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(::lchown(folder.c_str(), 65534, 65534), 0);
    });
}

TEST_F(DurableExecutorTest, sweepRemovesOnlyJobFolders)
{
    fs::create_directories(m_workspace / UUID::random().uppercaseString() / "inner");
    fs::create_directories(m_workspace / UUID::random().uppercaseString());
    fs::create_directories(m_workspace / "Keep me");
    for (const auto& entry : fs::directory_iterator(m_workspace))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::replace);
    // A run killed while it held its job's lock leaves the lock file.
    QuilletTest::writeBytes(m_workspace / (UUID::random().uppercaseString() + ".lock"), {});
    QuilletTest::writeBytes(m_workspace / "Keep me.lock", {});
    // A job another process is running right now: its lock is held.
    const std::string running = UUID::random().uppercaseString();
    fs::create_directories(m_workspace / running);
    fs::permissions(m_workspace / running, fs::perms::owner_all, fs::perm_options::replace);
    QuilletTest::writeBytes(m_workspace / (running + ".lock"), {});
    const int held = ::open((m_workspace / (running + ".lock")).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_EQ(DurableExecutor::sweepWorkspace(m_workspace), 3);
    ::close(held);
    EXPECT_EQ(entries(m_workspace), (std::set<std::string>{"Keep me", "Keep me.lock", running, running + ".lock"}));
    EXPECT_EQ(DurableExecutor::sweepWorkspace(m_folder.path() / "missing"), 0);
}

TEST_F(DurableExecutorTest, recoveringAlsoRemovesALeftOverJobFolder)
{
    // The state a process killed right after publishing leaves: the result and its job folder.
    auto job = request(WorkflowID::checksum, {file("a.txt", {std::byte{'a'}})});
    executor().run(job, nullptr, {});
    fs::create_directories(m_workspace / job.id.uppercaseString() / "inner");
    fs::permissions(m_workspace / job.id.uppercaseString(), fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_TRUE(executor().recover(job).has_value());
    EXPECT_TRUE(entries(m_workspace).empty());
}

TEST_F(DurableExecutorTest, cancellationAtEachPointLeavesTheDestinationAsItWas)
{
    using namespace QuilletTest::ImageFixtures;
    std::vector<fs::path> inputs = {file("one.png", png(30, 10)), file("two.png", png(30, 10))};
    for (int call = 1; call <= 8; ++call) {
        std::stop_source stop;
        auto job = request(WorkflowID::resizeImages, inputs);
        bool finished = false;
        try {
            executor(QuilletTest::hookBefore(call, [&] {
                stop.request_stop();
            })).run(job, nullptr, {}, stop.get_token());
            finished = true;
        } catch (const CancellationError&) { }
        if (finished) {
            expectOnlyTheResult(job);
            break;
        }
        EXPECT_TRUE(entries(m_destination).empty()) << "write " << call;
        EXPECT_TRUE(entries(m_workspace).empty()) << "write " << call;
    }
}

// The job driver is built with the benchmarks; without them the crash tests cannot run.
std::string driverPath()
{
#ifdef QUILLET_RUN_DRIVER
    return QUILLET_RUN_DRIVER;
#else
    return {};
#endif
}

struct DriverRun
{
    int exitCode = -1;
    bool killed = false;
    std::string output;
    std::string errors; // standard error, when it was kept
};

struct StartedDriver
{
    pid_t pid = -1;
    int outputFD = -1;
    int errorFD = -1; // standard error, when it is kept
};

// Starts the job driver in a fresh process (no threads inherited from this one), with `arguments`,
// in `workingDirectory` when one is given; its standard error is dropped unless `keepErrors`. With
// `ignoringInterrupt` it starts with SIGINT ignored, as a script's background job does.
StartedDriver startDriver(const std::vector<std::string>& arguments,
    const fs::path& workingDirectory = {},
    bool keepErrors = false,
    bool ignoringInterrupt = false)
{
    if (driverPath().empty())
        return {};
    int pipeFDs[2];
    int errorFDs[2] = {-1, -1};
    if (::pipe(pipeFDs) != 0 || (keepErrors && ::pipe(errorFDs) != 0))
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFDs[1], STDOUT_FILENO);
        const int errors = keepErrors ? errorFDs[1] : ::open("/dev/null", O_WRONLY);
        ::dup2(errors, STDERR_FILENO);
        ::close(pipeFDs[0]);
        if (keepErrors)
            ::close(errorFDs[0]);
        if (ignoringInterrupt)
            ::signal(SIGINT, SIG_IGN);
        if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0)
            ::_exit(127);
        std::vector<char*> argv;
        static std::string driver = driverPath();
        argv.push_back(driver.data());
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(driver.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFDs[1]);
    if (keepErrors)
        ::close(errorFDs[1]);
    return {child, pipeFDs[0], errorFDs[0]};
}

// Everything left to read from `fd`, which is then closed.
std::string readToEnd(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(count));
    ::close(fd);
    return text;
}

DriverRun finishDriver(const StartedDriver& started)
{
    if (started.pid < 0)
        return {};
    DriverRun run;
    run.output = readToEnd(started.outputFD);
    if (started.errorFD >= 0)
        run.errors = readToEnd(started.errorFD);
    int status = 0;
    ::waitpid(started.pid, &status, 0);
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

DriverRun runDriver(const std::vector<std::string>& arguments, const fs::path& workingDirectory = {})
{
    return finishDriver(startDriver(arguments, workingDirectory));
}

std::vector<std::string> driverArguments(const JobRequest& job, const fs::path& workspace)
{
    std::vector<std::string> arguments = {"--task", std::string(rawValue(job.workflowID)), "--destination",
        job.destination.string(), "--workspace", workspace.string(), "--job-id", job.id.uppercaseString()};
    for (const auto& input : job.inputs)
        arguments.push_back(input.string());
    return arguments;
}

TEST_F(DurableExecutorTest, driverRunsThenRecoversTheSameJob)
{
    if (driverPath().empty())
        GTEST_SKIP() << "the job driver is not built (QUILLET_BUILD_BENCH=OFF)";
    auto job = request(WorkflowID::checksum, {file("a.txt", {std::byte{'a'}})});
    auto first = runDriver(driverArguments(job, m_workspace));
    ASSERT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.output, (m_destination / DurableExecutor::folderName(job)).string() + "\n");
    auto second = runDriver(driverArguments(job, m_workspace));
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.output, first.output);
    expectOnlyTheResult(job);

    EXPECT_EQ(runDriver({"--task", "files.nothing"}).exitCode, 2);
    auto missing = driverArguments(request(WorkflowID::checksum, {m_inputs / "missing.txt"}), m_workspace);
    EXPECT_EQ(runDriver(missing).exitCode, 1);
}

TEST_F(DurableExecutorTest, driverTakesInputsThatLookLikeOptionsAfterTheSeparator)
{
    if (driverPath().empty())
        GTEST_SKIP() << "the job driver is not built (QUILLET_BUILD_BENCH=OFF)";
    auto job = request(WorkflowID::checksum, {file("--x.txt", {std::byte{'a'}})});
    auto arguments = driverArguments(job, m_workspace);
    arguments.back() = "--x.txt"; // as typed in the inputs folder
    arguments.insert(arguments.end() - 1, "--");
    ASSERT_EQ(runDriver(arguments, m_inputs).exitCode, 0);
    expectOnlyTheResult(job);
}

// An empty name where a folder or an input belongs is a usage error, not an abort.
TEST_F(DurableExecutorTest, driverRefusesEmptyNamesWithItsUsage)
{
    if (driverPath().empty())
        GTEST_SKIP() << "the job driver is not built (QUILLET_BUILD_BENCH=OFF)";
    const std::string input = file("a.txt", {std::byte{'a'}}).string();
    const std::string destination = m_destination.string();
    const std::vector<std::vector<std::string>> rows = {
        {"--task", "files.checksum", "--destination", "", input},
        {"--task", "files.checksum", "--destination", destination, "--workspace", "", input},
        {"--task", "files.checksum", "--destination", destination, "--workspace", m_workspace.string(), ""},
        {"--task", "files.checksum", "--destination", destination, "--", input, ""},
        {"--task", "files.checksum", "--kill-at-write", "", "--destination", destination, input},
    };
    for (const auto& arguments : rows) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const auto run = finishDriver(startDriver(arguments, {}, true));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.errors.find("usage: quillet-run"), std::string::npos) << run.errors;
    }
    EXPECT_TRUE(entries(m_destination).empty());
}

// Ctrl-C stops a job as Cancel does: nothing published, no folder of the job left, and the exit
// status says it was canceled. Also when the driver was started with SIGINT ignored.
TEST_F(DurableExecutorTest, driverStopsOnInterruptAndPublishesNothing)
{
    if (driverPath().empty())
        GTEST_SKIP() << "the job driver is not built (QUILLET_BUILD_BENCH=OFF)";
    // Long enough to be running when the signal comes: a sparse input far larger than a test reads.
    const fs::path huge = sized("huge.bin", std::int64_t{64} << 30);
    for (const bool ignoringInterrupt : {false, true}) {
        SCOPED_TRACE(ignoringInterrupt ? "started ignoring SIGINT" : "started as usual");
        auto job = request(WorkflowID::checksum, {huge});
        const auto started = startDriver(driverArguments(job, m_workspace), {}, true, ignoringInterrupt);
        ASSERT_GE(started.pid, 0);
        // The first progress line says the job runs.
        std::string errors;
        char byte = 0;
        while (errors.find('\n') == std::string::npos && ::read(started.errorFD, &byte, 1) == 1)
            errors += byte;
        ASSERT_NE(errors.find('%'), std::string::npos) << errors;
        ASSERT_EQ(::kill(started.pid, SIGINT), 0);
        const auto run = finishDriver(started);
        EXPECT_EQ(run.exitCode, 130);
        EXPECT_EQ(run.output, "");
        EXPECT_NE(run.errors.find("Canceled safely. Originals preserved."), std::string::npos) << run.errors;
        EXPECT_TRUE(entries(m_destination).empty());
        EXPECT_TRUE(entries(m_workspace).empty());
    }
}

// Two runs of one job started together: the second waits for the first and recovers its result,
// where they used to remove each other's folders and both fail. Runs with two workspaces meet in the
// destination alone.
struct SimultaneousCase
{
    const char* name;
    bool twoWorkspaces;

    friend void PrintTo(const SimultaneousCase& row, std::ostream* out) { *out << row.name; }
};

class SimultaneousRunsTest : public DurableExecutorTest, public ::testing::WithParamInterface<SimultaneousCase>
{
};

TEST_P(SimultaneousRunsTest, endWithTheJobsOneResult)
{
    if (driverPath().empty())
        GTEST_SKIP() << "the job driver is not built (QUILLET_BUILD_BENCH=OFF)";
    using namespace QuilletTest::ImageFixtures;
    const fs::path otherWorkspace = GetParam().twoWorkspaces ? m_folder.path() / "Other" / "Workspaces" : m_workspace;
    std::vector<fs::path> inputs;
    for (int index = 0; index < 4; ++index)
        inputs.push_back(file("image " + std::to_string(index) + ".png", png(1200, 900)));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto job = request(WorkflowID::resizeImages, inputs);
        const auto first = startDriver(driverArguments(job, m_workspace));
        const auto second = startDriver(driverArguments(job, otherWorkspace));
        const auto firstRun = finishDriver(first);
        const auto secondRun = finishDriver(second);
        EXPECT_EQ(firstRun.exitCode, 0);
        EXPECT_EQ(secondRun.exitCode, 0);
        EXPECT_EQ(firstRun.output, (m_destination / DurableExecutor::folderName(job)).string() + "\n");
        EXPECT_EQ(secondRun.output, firstRun.output);
        expectOnlyTheResult(job);
        EXPECT_TRUE(entries(otherWorkspace).empty());
        for (const auto& entry : fs::directory_iterator(m_destination))
            fs::remove_all(entry.path());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows,
    SimultaneousRunsTest,
    ::testing::Values(SimultaneousCase{"oneWorkspace", false}, SimultaneousCase{"twoWorkspacesOneDestination", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A lock a killed run left in the destination is taken over, and a recognised result removes it.
TEST_F(DurableExecutorTest, aLockLeftInTheDestinationBlocksNothing)
{
    auto job = request(WorkflowID::checksum, {file("a.txt", {std::byte{'a'}})});
    const fs::path left = m_destination / (".quillet-" + job.id.uppercaseString() + ".lock");
    QuilletTest::writeBytes(left, {});
    executor().run(job, nullptr, {});
    expectOnlyTheResult(job);
    QuilletTest::writeBytes(left, {});
    EXPECT_TRUE(executor().recover(job).has_value());
    expectOnlyTheResult(job);
}

TEST_F(DurableExecutorTest, aJobKilledAtAnyPointRunsAgainToOneResult)
{
    if (driverPath().empty())
        GTEST_SKIP() << "the job driver is not built (QUILLET_BUILD_BENCH=OFF)";
    using namespace QuilletTest::ImageFixtures;
    std::vector<fs::path> inputs = {file("one.png", png(300, 100)), file("two.png", png(100, 300))};
    const auto originals = std::pair(QuilletTest::readBytes(inputs[0]), QuilletTest::readBytes(inputs[1]));
    // 0 dies before any folder exists; then every write or move of the job in turn: the two inner
    // runs, the run report, the two moves of the outputs into the result and the receipt, the last
    // write before publishing. The first point past the last one lets the job finish.
    int killedRuns = 0;
    for (int killAt = 0; killAt <= killedRuns; ++killAt) {
        SCOPED_TRACE("killed at write " + std::to_string(killAt));
        for (const auto& entry : fs::directory_iterator(m_destination))
            fs::remove_all(entry.path());
        auto job = request(WorkflowID::resizeImages, inputs);
        auto arguments = driverArguments(job, m_workspace);
        arguments.insert(arguments.begin(), {"--kill-at-write", std::to_string(killAt)});
        if (runDriver(arguments).killed)
            killedRuns = killAt + 1;
        auto again = runDriver(driverArguments(job, m_workspace));
        ASSERT_EQ(again.exitCode, 0);
        expectOnlyTheResult(job);
        EXPECT_EQ(
            entries(m_destination / DurableExecutor::folderName(job)).size(), 4u); // Item folders, report, receipt
        EXPECT_EQ(std::pair(QuilletTest::readBytes(inputs[0]), QuilletTest::readBytes(inputs[1])), originals);
    }
    EXPECT_EQ(killedRuns, 7);
}

} // namespace
