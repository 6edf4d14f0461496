#include "App/Support/ActivityFixture.h"
#include "App/Support/AppModelFakes.h"
#include "App/Support/AppModelTestAccess.h"
#include "Common/UserDefaults.h"
#include "Model/AppModel.h"

#include "Catalog/Localization.h"
#include "Core/QuilletError.h"
#include "Runs/DurableExecutor.h"
#include "Support/TemporaryDirectory.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>

using namespace Quillet;
using QuilletTest::LatchedRunner;
using QuilletTest::ModelHarness;
using QuilletTest::modelState;
using QuilletTest::TemporaryDirectory;
using QuilletTest::urlOf;
using QuilletTest::urlsOf;
namespace fs = std::filesystem;

namespace {

// Long enough for any healthy run; only guards a broken queue from hanging the suite.
constexpr int patience = 30'000;

void writeBytes(const fs::path& file, const std::string& bytes)
{
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the caller goes on. Opening truncates, which the tests that rewrite an existing input depend
    // on.
    std::ofstream(file, std::ios::binary) << bytes;
}

// Adds queue-specific helpers to the shared activity fixture. The model, the latch, the input and
// destination folders, and the waits for starts and settled states are inherited. The helpers read
// the current model, so make() has to come first.
class JobQueue : public QuilletTest::ActivityFixture
{
protected:
    // Records a checksum job of one new input named `name` and returns its identifier. Unless the
    // workspace keeps showing it, the workspace then moves on, so the next job can be queued.
    UUID queue(const std::string& name, bool keepShowing = false)
    {
        // The name becomes both the file name and part of the contents, so a test that queues
        // several jobs needs distinct names, and one that later edits the input can rebuild the
        // path from the name.
        const fs::path input = inputs / (name + ".txt");
        writeBytes(input, "contents of " + name);
        modelState(*model).setWorkflow(WorkflowCatalog::definition(WorkflowID::checksum));
        modelState(*model).setInputs({input});
        modelState(*model).setDestination(destination);
        EXPECT_TRUE(model->canRun()) << name;
        model->run();
        // The streamed text is evaluated only when the expectation fails, which is exactly when
        // the optional holds a message to dereference.
        EXPECT_FALSE(model->errorMessage()) << model->errorMessage()->toStdString();
        // run() puts the new job at the front of the list, so its identifier must be read here,
        // before anything else is queued.
        const UUID id = model->jobs().front().id;
        if (!keepShowing) {
            // Detaching the workspace leaves the job itself queued or running. Without it the
            // workspace would still count as busy with this job and the next call could not pass
            // canRun().
            modelState(*model).setWorkspaceJobID(std::nullopt);
            modelState(*model).setIsRunning(false);
        }
        return id;
    }

    // A protect-PDF job ready to run, its password typed.
    void preparePasswordJob()
    {
        make();
        const fs::path input = inputs / "secret.pdf";
        writeBytes(input, "%PDF-1.4");
        modelState(*model).setWorkflow(WorkflowCatalog::definition(WorkflowID::protectPDF));
        modelState(*model).setInputs({input});
        modelState(*model).setDestination(destination);
        // The input is nothing but a PDF header, so one blank page preview is put in place by hand
        // instead of being read from the file.
        modelState(*model).setPdfPages({PDFPreviewPage{}});
        model->setPassword(QStringLiteral("hunter22secret"));
    }

    // Runs the event loop until the queue is idle.
    bool drains()
    {
        // Both conditions are needed for idle: no job still waiting or running in the list, and no
        // job held as the active one. The wait processes events while it polls, which lets
        // finished runs report back and the next job start.
        return QTest::qWaitFor([&] { return !model->hasActiveJobs() && !model->activeJobID(); }, patience);
    }

    // What the journal file holds, as far as the queue decides it; dates are stored to the microsecond.
    static std::vector<std::tuple<UUID, JobState, std::string, std::optional<std::string>>> outcomes(
        const std::vector<StoredJob>& jobs)
    {
        std::vector<std::tuple<UUID, JobState, std::string, std::optional<std::string>>> rows;
        for (const auto& entry : jobs)
            rows.emplace_back(entry.id, entry.state, entry.summary, entry.outputDirectoryName);
        return rows;
    }

    // Compares row by row, so the order counts as well as the contents. Use it only once the queue
    // is idle: a job stored as queued is read back as interrupted and would not match the list in
    // memory.
    bool journalMatches() const { return outcomes(model->journal().load()) == outcomes(model->jobs()); }

    // Identifiers in the order the runner received them. A job that was retried appears once per
    // run, and one canceled while waiting does not appear.
    std::vector<UUID> startedIDs()
    {
        std::vector<UUID> ids;
        for (const auto& request : latch.started())
            ids.push_back(request.id);
        return ids;
    }
};

TEST_F(JobQueue, RunsTheOldestQueuedJobFirstAndOneAtATime)
{
    make();
    const UUID first = queue("first");
    ASSERT_TRUE(startsReach(1));
    // The latch hands out the progress callback of a run by its start index. The value reaches the
    // model only through the event loop, hence the wait that follows.
    latch.progressOf(0)(JobProgress{0.5, "Halfway"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->progress().fraction == 0.5; }, patience));

    // The first run is still latched, so these three must wait behind it. They are listed newest
    // first but have to run in the opposite order: the list reads c, b, a, first, and the starts
    // read first, a, b, c.
    const UUID a = queue("a");
    const UUID b = queue("b");
    const UUID c = queue("c");
    // Newest first in memory and on disk; a job queued behind a running one leaves its progress alone.
    std::vector<UUID> order;
    for (const auto& entry : model->jobs())
        order.push_back(entry.id);
    EXPECT_EQ(order, (std::vector<UUID>{c, b, a, first}));
    std::vector<UUID> stored;
    for (const auto& entry : model->journal().load())
        stored.push_back(entry.id);
    EXPECT_EQ(stored, order);
    EXPECT_EQ(model->progress(), (JobProgress{0.5, "Halfway"}));
    EXPECT_EQ(job(first).state, JobState::running);
    EXPECT_EQ(job(first).summary, AppModel::runningSummary);
    EXPECT_EQ(job(a).state, JobState::queued);
    EXPECT_EQ(latch.started().size(), 1U);

    // The four endings are handed over up front, although three of the jobs have not started. They
    // are used in start order, so first gets "Result 0", a gets "Result 1", b gets "Result 2" and
    // c gets "Result 3".
    for (int run = 0; run < 4; ++run)
        latch.finishNext(QuilletTest::RunSucceeds{"Result " + std::to_string(run)});
    ASSERT_TRUE(drains());
    EXPECT_EQ(startedIDs(), (std::vector<UUID>{first, a, b, c}));
    EXPECT_EQ(job(b).state, JobState::succeeded);
    EXPECT_EQ(job(b).summary, "Done Result 2");
    EXPECT_EQ(job(b).outputDirectoryName, "Result 2");
    EXPECT_TRUE(job(b).endedAt);
    EXPECT_TRUE(journalMatches());
}

TEST_F(JobQueue, ProgressOfAJobThatIsNoLongerActiveIsDropped)
{
    make();
    queue("a");
    queue("b");
    ASSERT_TRUE(startsReach(1));
    // Copied while the first run is alive, so that it can be called after that run has ended and
    // the second job has become the active one.
    const ProgressCallback stale = latch.progressOf(0);
    latch.finishNext();
    ASSERT_TRUE(startsReach(2));
    latch.progressOf(1)(JobProgress{0.25, "Second job"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->progress().fraction == 0.25; }, patience));

    // Posted from this thread, so delivering the posted events applies it or drops it now.
    stale(JobProgress{0.9, "Late value of the first job"});
    QCoreApplication::sendPostedEvents();
    // Had the late value been applied, the fraction would read 0.9 and the message would name the
    // first job.
    EXPECT_EQ(model->progress(), (JobProgress{0.25, "Second job"}));
}

TEST_F(JobQueue, WorkerOutcomesBecomeStatesAndSummaries)
{
    struct Case
    {
        const char* name;
        LatchedRunner::Ending ending;
        JobState state;
        std::string summary;
    };
    // One row per way a run can end. A returned result with a failed item counts as partly
    // succeeded yet keeps the ordinary summary. A QuilletError supplies its own sentence, and any
    // other exception is replaced by the generic one.
    const std::vector<Case> cases{
        {"succeeded", QuilletTest::RunSucceeds{"Out"}, JobState::succeeded, "Done Out"},
        {"partly", QuilletTest::RunSucceeds{"Out", {{0, "x", JobState::failed, "bad"}}}, JobState::partiallySucceeded,
            "Done Out"},
        {"quillet error", QuilletTest::RunFails{QuilletError::Code::inputChanged}, JobState::failed,
            std::string(QuilletError::message(QuilletError::Code::inputChanged))},
        {"other error", QuilletTest::RunCrashes{}, JobState::failed, std::string(AppModel::genericRunFailure)},
    };
    make();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The workspace must keep showing the job here, because the result, the error message and
        // the running flag checked below belong to the workspace and not to the list entry.
        const UUID id = queue(row.name, true);
        latch.finishNext(row.ending);
        ASSERT_TRUE(settlesTo(id, row.state));
        EXPECT_EQ(job(id).summary, row.summary);
        EXPECT_TRUE(job(id).endedAt);
        EXPECT_FALSE(model->isRunning());
        const bool returned = std::holds_alternative<QuilletTest::RunSucceeds>(row.ending);
        // Items and the folder are recorded only for a returned result.
        EXPECT_EQ(job(id).outputDirectoryName.has_value(), returned);
        // The failing rows follow successful ones on the same model, so this also shows that a new
        // run does not leave the previous result on display.
        EXPECT_EQ(model->result().has_value(), returned);
        if (!returned) {
            EXPECT_EQ(model->errorMessage(), QString::fromStdString(row.summary));
        }
        // queue() expects no error message, so the sentence left by a failing row has to be
        // cleared before the next row.
        modelState(*model).setErrorMessage(std::nullopt);
    }
}

// A refusal for size or for a trim names the limit that applies, where the engine's sentence is general.
TEST_F(JobQueue, ARefusedRunNamesTheLimitThatApplies)
{
    struct Case
    {
        const char* name;
        WorkflowID task;
        std::vector<std::uintmax_t> sizes;
        QuilletError::Code code;
        std::string message;
    };
    using Code = QuilletError::Code;
    const std::string general(QuilletError::message(Code::workloadTooLarge));
    const std::vector<Case> cases{
        {"oneFileOverItsLimit", WorkflowID::transcodeVideo, {300'000'000}, Code::workloadTooLarge,
            std::string(AppModel::fileSizeLimit)},
        {"fileAtItsLimit", WorkflowID::transcodeVideo, {128'000'000, 128'000'000, 128'000'000, 128'000'001},
            Code::workloadTooLarge, std::string(AppModel::fileSizeLimit)},
        {"togetherOverTheTotal", WorkflowID::transcodeVideo, {128'000'000, 128'000'000, 128'000'000, 128'000'000, 1},
            Code::workloadTooLarge, std::string(AppModel::totalSizeLimit)},
        {"checksumHasItsOwnLimits", WorkflowID::checksum, {300'000'000}, Code::workloadTooLarge, general},
        {"trimOutsideTheRecording", WorkflowID::trimMedia, {10}, Code::invalidOptions,
            std::string(AppModel::trimRangeRule)},
        {"otherRefusal", WorkflowID::trimMedia, {10}, Code::invalidMedia,
            std::string(QuilletError::message(Code::invalidMedia))},
    };
    make();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<fs::path> files;
        for (std::size_t index = 0; index < row.sizes.size(); ++index) {
            // Sparse: the sizes are real, the disk stays empty.
            const fs::path file = inputs / (std::string(row.name) + std::to_string(index) + ".mov");
            writeBytes(file, "");
            fs::resize_file(file, row.sizes[index]);
            files.push_back(file);
        }
        modelState(*model).setWorkflow(WorkflowCatalog::definition(row.task));
        modelState(*model).setInputs(files);
        modelState(*model).setDestination(destination);
        ASSERT_TRUE(model->canRun());
        model->run();
        const UUID id = model->jobs().front().id;
        latch.finishNext(QuilletTest::RunFails{row.code});
        ASSERT_TRUE(settlesTo(id, JobState::failed));
        EXPECT_EQ(model->errorMessage(), QString::fromStdString(row.message));
        EXPECT_EQ(job(id).summary, row.message);
        modelState(*model).setErrorMessage(std::nullopt);
    }
}

TEST_F(JobQueue, CancelActsByTheJobsStateNow)
{
    make();
    const UUID finished = queue("finished");
    latch.finishNext();
    ASSERT_TRUE(settlesTo(finished, JobState::succeeded));
    const StoredJob finishedBefore = job(finished);

    const UUID running = queue("running");
    const UUID waiting = queue("waiting");
    // The finished job was start number one, so the running job is the second start and its
    // progress callback has index 1.
    ASSERT_TRUE(startsReach(2));
    latch.progressOf(1)(JobProgress{0.4, "Working"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->progress().fraction == 0.4; }, patience));

    model->cancel(finished);
    // Compares the whole entry, so canceling a job that has already ended may not touch its
    // summary or end date either.
    EXPECT_EQ(job(finished), finishedBefore);

    model->cancel(waiting);
    EXPECT_EQ(job(waiting).state, JobState::canceled);
    EXPECT_EQ(job(waiting).summary, AppModel::canceledBeforeStart);
    // A job canceled while waiting never started, so it gets no end date. Its state changes
    // immediately, with no worker involved.
    EXPECT_FALSE(job(waiting).endedAt);

    model->cancel(running);
    // Canceling the active job only asks it to stop: the message changes, the fraction stays at
    // 0.4 and the state remains running. The canceled state arrives once the worker has returned
    // and the event loop has delivered its outcome.
    EXPECT_EQ(model->progress(), (JobProgress{0.4, std::string(AppModel::cancelingMessage)}));
    EXPECT_EQ(job(running).state, JobState::running);
    ASSERT_TRUE(settlesTo(running, JobState::canceled));
    EXPECT_EQ(job(running).summary, AppModel::canceledSummary);
    // The canceled queued job never reached the runner.
    EXPECT_EQ(startedIDs(), (std::vector<UUID>{finished, running}));
    EXPECT_TRUE(journalMatches());
}

TEST_F(JobQueue, CancelWithoutIdentifierTargetsTheWorkspacesJob)
{
    make();
    queue("running");
    // Two jobs are candidates here: the active one, which the workspace no longer shows, and this
    // waiting one, which it does. A cancel without an identifier has to pick the second.
    const UUID shown = queue("shown", true);
    model->cancel();
    EXPECT_EQ(job(shown).state, JobState::canceled);
    EXPECT_FALSE(model->isRunning());
}

TEST_F(JobQueue, CancelAllCancelsTheQueuedJobsBeforeStoppingTheRunningOne)
{
    make();
    const UUID running = queue("running");
    const UUID second = queue("second");
    const UUID third = queue("third");
    ASSERT_TRUE(startsReach(1));

    model->cancelAll();
    // Checked before any events are processed, so the waiting jobs are already canceled while the
    // running one is still stopping. Were they left queued until it ended, the next of them could
    // start in the gap.
    EXPECT_EQ(job(second).state, JobState::canceled);
    EXPECT_EQ(job(third).state, JobState::canceled);
    EXPECT_EQ(job(running).state, JobState::running);
    ASSERT_TRUE(drains());
    EXPECT_EQ(job(running).state, JobState::canceled);
    EXPECT_EQ(job(running).summary, AppModel::canceledSummary);
    // Only the first job ever reached the runner, which confirms that no waiting job slipped in
    // while the active one was stopping.
    EXPECT_EQ(latch.started().size(), 1U);
}

TEST_F(JobQueue, RetryIsJudgedByTheLiveEntryNotTheCallersCopy)
{
    make();
    const UUID id = queue("flaky");
    latch.finishNext(QuilletTest::RunFails{QuilletError::Code::unreadableInput});
    ASSERT_TRUE(settlesTo(id, JobState::failed));
    // A copy frozen in the failed state, standing for a list row that was drawn earlier and
    // clicked later. The model has to look the job up by its identifier and judge the entry it
    // finds, since this copy says failed throughout the test.
    const StoredJob staleCopy = job(id);

    model->retry(staleCopy);
    ASSERT_TRUE(startsReach(2));
    EXPECT_EQ(job(id).state, JobState::running);
    // The same stale click while the retry runs, and again once it succeeded: nothing is re-queued.
    model->retry(staleCopy);
    EXPECT_EQ(job(id).state, JobState::running);
    latch.finishNext();
    ASSERT_TRUE(settlesTo(id, JobState::succeeded));
    model->retry(staleCopy);
    EXPECT_EQ(job(id).state, JobState::succeeded);
    // Lets pending work finish before the starts are counted, so a run wrongly started by the last
    // retry would show up as a third identifier.
    ASSERT_TRUE(modelState(*model).drain());
    EXPECT_EQ(startedIDs(), (std::vector<UUID>{id, id}));
    // The retried job kept its place in the list.
    EXPECT_EQ(model->jobs().size(), 1U);
}

TEST_F(JobQueue, RetryReQueuesBehindTheRunningJob)
{
    make();
    const UUID failed = queue("failed");
    latch.finishNext(QuilletTest::RunCrashes{});
    ASSERT_TRUE(settlesTo(failed, JobState::failed));
    queue("running");
    // The crashed run counts as the first start, so two starts mean that the second job is now
    // held by the latch and the retry has to wait behind it.
    ASSERT_TRUE(startsReach(2));

    model->retry(job(failed));
    EXPECT_EQ(job(failed).state, JobState::queued);
    EXPECT_EQ(job(failed).summary, AppModel::retrySummary);
    // Read back, a queued job counts as interrupted; the file itself holds the re-queued entry.
    std::ifstream file(model->journal().file());
    const std::string stored{std::istreambuf_iterator<char>(file), {}};
    EXPECT_NE(stored.find(AppModel::retrySummary), std::string::npos);
}

TEST_F(JobQueue, AQueuedJobWithoutOptionsAsksForItsPasswordAgain)
{
    make();
    // A protect job as the journal holds it: its password options were never stored.
    const fs::path input = inputs / "secret.pdf";
    writeBytes(input, "%PDF-1.4");
    // The password goes into the constructor, but the entry keeps no options for a protect job, as
    // the assertion below confirms. That leaves a job which cannot run until someone types the
    // password again.
    StoredJob protect(UUID::random(), WorkflowID::protectPDF, {ScopedReference(input, input)}, {InputStamp::of(input)},
        ScopedReference(destination, destination), WorkflowOptions{PDFOptions{PDFOptions::Protect{"hunter22secret"}}},
        std::nullopt);
    ASSERT_FALSE(protect.options);
    modelState(*model).setJobs({protect});

    // Queuing another job makes the model look for work. The protect job is older, so it is
    // considered first, marked interrupted without reaching the runner, and the queue moves on to
    // this one in the same pass.
    const UUID next = queue("next");
    EXPECT_EQ(job(protect.id).state, JobState::interrupted);
    EXPECT_EQ(job(protect.id).summary, AppModel::passwordNeededSummary);
    ASSERT_TRUE(startsReach(1));
    EXPECT_EQ(startedIDs(), (std::vector<UUID>{next}));
}

TEST_F(JobQueue, APasswordTypedForARunIsClearedOnceItIsQueued)
{
    preparePasswordJob();
    ASSERT_TRUE(model->canRun());
    model->run();
    ASSERT_TRUE(startsReach(1));
    EXPECT_TRUE(model->password().isEmpty());
    // The password must not stay in the list entry, which is what the journal stores. The runner
    // still receives it with its request, as the checks below show.
    EXPECT_FALSE(model->jobs().front().options);
    // A named copy is needed because the options pointer taken next points into it; a temporary
    // would be gone by the time the password is read.
    const auto started = latch.started();
    const auto* options = std::get_if<PDFOptions>(&started.front().options.value);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(std::get<PDFOptions::Protect>(options->value).password, "hunter22secret");
}

TEST_F(JobQueue, APasswordJobCutOffByQuittingAsksForThePasswordAfterARestart)
{
    preparePasswordJob();
    model->run();
    // Read now because the model is destroyed below, and the identifier is the only link to the
    // entry the next model loads.
    const UUID id = model->jobs().front().id;
    ASSERT_TRUE(startsReach(1));
    // Destroying the model stands for quitting in the middle of a run. The next make() reads the
    // same journal and finds a job that never recorded an end.
    model.reset();

    make();
    EXPECT_EQ(job(id).state, JobState::interrupted);
    EXPECT_EQ(job(id).summary, AppModel::passwordNeededSummary);
    model->retry(job(id));
    // A retry cannot supply the missing password, so the job stays interrupted instead of being
    // queued and failing later.
    EXPECT_EQ(job(id).state, JobState::interrupted);
}

TEST_F(JobQueue, ARecipeRunTakesTheWorkspaceOptionsForItsFirstStepOnly)
{
    make();
    const fs::path input = inputs / "photo.jpg";
    writeBytes(input, "not decoded before the run");
    const Recipe recipe = Recipe::photos();
    modelState(*model).setWorkflow(WorkflowCatalog::definition(WorkflowID::resizeImages));
    modelState(*model).setRecipe(recipe);
    // Set after the recipe, so the workspace's value of 800 differs from what the recipe holds.
    // The job's copy must take it in step 0 and leave steps 1 and 2 as the recipe defines them.
    model->setLongestEdge(800);
    modelState(*model).setInputs({input});
    modelState(*model).setDestination(destination);
    ASSERT_TRUE(model->canRun());
    model->run();

    const auto& stored = model->jobs().front().recipe;
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->steps.size(), recipe.steps.size());
    EXPECT_EQ(stored->steps[0].options, (WorkflowOptions{WorkflowOptions::ResizeImages{800}}));
    EXPECT_EQ(stored->steps[1], recipe.steps[1]);
    EXPECT_EQ(stored->steps[2], recipe.steps[2]);
    // The workspace's own recipe is not changed.
    EXPECT_EQ(model->recipe(), recipe);
}

TEST_F(JobQueue, ClearActivityWaitsForTheQueue)
{
    make();
    queue("running");
    model->clearActivity();
    // Clearing is ignored as a whole while a job is active, so the list must still hold its one
    // entry. The same call succeeds once the queue is idle, and it empties the journal along with
    // the list.
    EXPECT_EQ(model->jobs().size(), 1U);
    latch.finishNext();
    ASSERT_TRUE(drains());
    model->clearActivity();
    EXPECT_TRUE(model->jobs().empty());
    EXPECT_TRUE(model->journal().load().empty());
}

// A folder in the journal's place makes every later journal save fail, while the list read at
// start-up stays in memory.
void breakJournal(const AppModel& model)
{
    // The file has to go first, since a directory cannot be created under a name that is taken.
    fs::remove(model.journal().file());
    fs::create_directory(model.journal().file());
}

TEST_F(JobQueue, AJobThatCannotBeRecordedLeavesNothingBehind)
{
    make();
    const UUID earlier = queue("earlier");
    latch.finishNext();
    ASSERT_TRUE(drains());
    breakJournal(*model);
    // A copy, not a reference, so it still shows the list as it was if run() adds an entry and
    // fails to take it back.
    const auto before = model->jobs();

    const fs::path input = inputs / "new.txt";
    writeBytes(input, "new");
    // Only the inputs are replaced. The workflow and the destination are still those set while
    // queuing the earlier job, so the workspace is ready to run.
    modelState(*model).setInputs({input});
    model->run();
    EXPECT_EQ(model->jobs(), before);
    EXPECT_FALSE(model->isRunning());
    ASSERT_TRUE(model->errorMessage());
    // The store's own error is a QuilletError, so its sentence is shown.
    EXPECT_EQ(*model->errorMessage(), QString::fromUtf8(QuilletError::message(QuilletError::Code::outputFailed)));
    EXPECT_EQ(startedIDs(), (std::vector<UUID>{earlier}));
}

TEST_F(JobQueue, JournalFailuresWhileRunningFailTheNextStartAndShowTheNotice)
{
    make();
    const UUID running = queue("running");
    // Kept on show so that the failed start reaches the workspace, whose error message and running
    // flag are checked below.
    const UUID next = queue("next", true);
    ASSERT_TRUE(startsReach(1));
    // Broken only after both jobs were recorded and the first was marked running. From here on,
    // saving the first completion and marking the second job as running both fail.
    breakJournal(*model);

    latch.finishNext();
    // The finished job keeps its success in memory although it could not be written. Losing the
    // journal must not turn a completed run into a failure.
    ASSERT_TRUE(settlesTo(running, JobState::succeeded));
    // The completion could not be saved; the next job could not be marked running, so it never ran.
    EXPECT_EQ(model->storageNotice(), QString::fromUtf8(AppModel::journalNotice));
    EXPECT_EQ(job(next).state, JobState::failed);
    EXPECT_EQ(job(next).summary, AppModel::startFailure);
    EXPECT_EQ(model->errorMessage(), QString::fromUtf8(AppModel::startFailure));
    EXPECT_FALSE(model->isRunning());
    EXPECT_FALSE(model->activeJobID());
    EXPECT_EQ(startedIDs(), (std::vector<UUID>{running}));

    // A retry that cannot be saved is marked interrupted.
    model->retry(job(next));
    EXPECT_EQ(job(next).state, JobState::interrupted);
    EXPECT_EQ(job(next).summary, AppModel::retrySummary);
    EXPECT_EQ(model->storageNotice(), QString::fromUtf8(AppModel::retryNotice));
    // Gives a wrongly queued retry the chance to start before the count is checked; one start
    // means that only the first job ever ran.
    ASSERT_TRUE(modelState(*model).drain());
    EXPECT_EQ(latch.started().size(), 1U);
}

TEST_F(JobQueue, ClosingDuringARunStopsTheJob)
{
    make();
    queue("running");
    ASSERT_TRUE(startsReach(1));
    // The latched run only ends through its stop token here; destruction must not wait forever.
    model.reset();
    // The latch belongs to the fixture and outlives the model, so it can still be asked how many
    // runs saw a stop request.
    EXPECT_EQ(latch.stopsSeen(), 1U);
}

TEST_F(JobQueue, RunsAChecksumJobWithTheDurableExecutor)
{
    make(durableJobRunner());
    const UUID id = queue("real", true);
    ASSERT_TRUE(settlesTo(id, JobState::succeeded));
    const StoredJob& done = job(id);
    ASSERT_TRUE(done.outputDirectoryName);
    ASSERT_TRUE(model->result());
    EXPECT_EQ(done.summary, model->result()->summary);
    // The entry stores only the folder's name. The full path is formed by joining it to the
    // destination, and it has to equal the directory the workspace's result reports.
    EXPECT_EQ(model->result()->directory, destination / *done.outputDirectoryName);
    EXPECT_TRUE(fs::exists(destination / *done.outputDirectoryName / DurableExecutor::receiptName));
    EXPECT_FALSE(model->isRunning());
    EXPECT_TRUE(journalMatches());
}

TEST_F(JobQueue, ARetriedJobWhoseResultWasPublishedIsRecoveredNotRunAgain)
{
    make(durableJobRunner());
    const UUID id = queue("published", true);
    ASSERT_TRUE(settlesTo(id, JobState::succeeded));
    const std::string folder = *job(id).outputDirectoryName;
    // As if the process had ended before recording the outcome.
    auto jobs = model->jobs();
    // The entry is put back to how it would look without a recorded outcome, while the folder in
    // the destination stays. Only what is on disk can then tell the retry that the work was done.
    jobs.front().state = JobState::interrupted;
    jobs.front().outputDirectoryName.reset();
    modelState(*model).setJobs(jobs);
    // A rerun would fail on the changed input instead of recognising the result.
    writeBytes(inputs / "published.txt", "changed since");

    model->retry(job(id));
    ASSERT_TRUE(settlesTo(id, JobState::succeeded));
    EXPECT_EQ(job(id).outputDirectoryName, folder);
    // Exactly one entry in the destination: the published folder was adopted, and no second result
    // was written next to it.
    EXPECT_EQ(std::distance(fs::directory_iterator(destination), fs::directory_iterator()), 1);
}

TEST_F(JobQueue, AnInputChangedSinceQueuingFailsTheJob)
{
    // The real runner, held back until the test has modified the input.
    std::mutex mutex;
    std::condition_variable released;
    // The runner below captures this flag, the mutex and the condition by reference from a worker
    // thread, so its run has to end before the test returns. Waiting for the job to settle ensures
    // that.
    bool go = false;
    const JobRunner real = durableJobRunner();
    make([&](const JobRun& run, const ProgressCallback& progress, std::stop_token stop) {
        {
            std::unique_lock lock(mutex);
            // The predicate also covers a worker that arrives after the release: it finds the flag
            // already set and goes on without needing the notification it missed.
            released.wait(lock, [&] { return go; });
        }
        return real(run, progress, std::move(stop));
    });
    const UUID id = queue("changing", true);
    // The input grows from 20 bytes to 29, so the change shows in the file's size even if both
    // writes carry the same time stamp.
    writeBytes(inputs / "changing.txt", "different and longer contents");
    {
        std::lock_guard lock(mutex);
        go = true;
    }
    released.notify_all();
    ASSERT_TRUE(settlesTo(id, JobState::failed));
    EXPECT_EQ(job(id).summary, QuilletError::message(QuilletError::Code::inputChanged));
    EXPECT_EQ(model->errorMessage(), QString::fromUtf8(QuilletError::message(QuilletError::Code::inputChanged)));
}

// Through the workspace's own actions, with counted access.
class PreparedJobs : public ::testing::Test
{
protected:
    // Must stay declared before the output path, whose initializer reads the harness's root;
    // members are initialized in order of declaration.
    ModelHarness harness;
    fs::path out = harness.root.path() / "out";

    void SetUp() override { fs::create_directories(out); }

    AppModel& make()
    {
        AppModel& model = harness.make(true);
        model.select(WorkflowCatalog::definition(WorkflowID::checksum));
        return model;
    }

    void chooseDestination(AppModel& model)
    {
        // The request opens the panel and the next line answers it, so the order matters: the
        // answer needs a pending request to go to.
        model.chooseDestination();
        harness.panels->choose({out});
    }

    void scan(AppModel& model, const fs::path& folder, std::size_t expected)
    {
        model.chooseSourceFolder();
        harness.panels->choose({folder});
        // The folder is scanned asynchronously, so the inputs appear only after events have been
        // processed. A fatal assertion here leaves this helper alone; the calling test carries on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.inputs().size() == expected; }, patience));
    }

    const StoredJob& entry(const AppModel& model, const UUID& id)
    {
        const auto& jobs = model.jobs();
        // The identifier must belong to a listed job, because the search result is dereferenced
        // without a check for the end. The reference points into the model's list and should not
        // be held across a change to it.
        return *std::find_if(jobs.begin(), jobs.end(), [&](const StoredJob& job) { return job.id == id; });
    }
};

TEST_F(PreparedJobs, EachInputIsKeptUnderTheFirstGrantThatHoldsIt)
{
    AppModel& model = make();
    const fs::path in = harness.files / "in";
    const fs::path scanned = harness.file("in/deep/x.txt");
    // Its folder's name starts like the granted folder's but is not inside it.
    const fs::path beside = harness.file("inbox/a.txt");
    const fs::path alone = harness.file("alone.txt");
    // Exactly one file lies below the folder, so a count of one marks the end of the scan.
    // Scanning first also puts this input ahead of the two added next, in the order the
    // expectations use.
    scan(model, in, 1);
    model.addFiles(urlsOf({beside, alone}));
    chooseDestination(model);
    ASSERT_TRUE(model.canRun());
    model.run();

    struct Expected
    {
        fs::path root;
        std::optional<std::string> relativePath;
    };
    // The scanned file is stored as its granted folder plus "deep/x.txt". The other two were
    // granted as files, so each is its own root without a relative path. Comparing plain text
    // prefixes would wrongly place "inbox/a.txt" under "in".
    const std::vector<Expected> expected{{in, "deep/x.txt"}, {beside, std::nullopt}, {alone, std::nullopt}};
    const StoredJob& job = model.jobs().front();
    ASSERT_EQ(job.inputs.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(job.inputs[index].resolve().root, expected[index].root);
        EXPECT_EQ(job.inputs[index].relativePath, expected[index].relativePath);
    }
    EXPECT_EQ(job.destination.resolve().root, out);
}

TEST_F(PreparedJobs, TheRunningJobHoldsItsOwnAccessUntilItEnds)
{
    AppModel& model = make();
    const fs::path first = harness.file("first.txt");
    const fs::path second = harness.file("second.txt");
    model.addFiles(urlsOf({first, second}));
    chooseDestination(model);
    // This root's access cannot be started for the job, so the job must not stop it either.
    harness.access->refused.insert(second);
    model.run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.latch.started().size() == 1; }, patience));
    // Two holds are the workspace's and the job's own. The refused file has only the workspace's,
    // taken before the refusal was set up.
    EXPECT_EQ(harness.access->held(first), 2);
    EXPECT_EQ(harness.access->held(out), 2);
    EXPECT_EQ(harness.access->held(second), 1);

    harness.latch.finishNext();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.activeJobID(); }, patience));
    EXPECT_EQ(harness.access->held(first), 1);
    EXPECT_EQ(harness.access->held(out), 1);
    // Still one: the job releases only what it managed to start. Stopping this root as well would
    // take away the workspace's hold and leave zero.
    EXPECT_EQ(harness.access->held(second), 1);
    // Leaving the workspace releases its remaining holds, after which starts and stops must cancel
    // out.
    model.navigate(AppSection::home);
    EXPECT_TRUE(harness.access->balanced());
}

TEST_F(PreparedJobs, RetryingAPartlySucceededJobOffersOnlyTheFailedFilesAgain)
{
    struct Case
    {
        const char* name;
        bool firstRemoved;
        std::vector<std::size_t> offered;
    };
    // Items 0 and 2 fail in both rows. With all files present both are offered again; when file 0
    // has been deleted, only index 2 remains.
    const std::vector<Case> cases{{"bothBack", false, {0, 2}}, {"goneFileSkipped", true, {2}}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh harness for each row keeps the start count and the access holds from carrying
        // over.
        ModelHarness local;
        AppModel& model = local.make(true);
        model.select(WorkflowCatalog::definition(WorkflowID::checksum));
        std::vector<fs::path> files;
        for (int index = 0; index < 3; ++index)
            files.push_back(local.file("input-" + std::to_string(index) + ".txt"));
        model.addFiles(urlsOf(files));
        model.chooseDestination();
        local.panels->choose({local.files});
        model.run();
        const UUID id = model.jobs().front().id;
        local.latch.finishNext(QuilletTest::RunSucceeds{"Out",
            {{0, "input-0.txt", JobState::failed, "bad"}, {1, "input-1.txt", JobState::succeeded, "ok"},
                {2, "input-2.txt", JobState::failed, "bad"}}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.activeJobID() && !model.isRunning(); }, patience));
        model.navigate(AppSection::activity);
        if (row.firstRemoved)
            fs::remove(files[0]);
        // Copied before the retry, because the entry is compared with itself afterwards.
        const StoredJob before = entry(model, id);
        ASSERT_EQ(before.state, JobState::partiallySucceeded);

        // Unlike the retry of a failed job, this one queues nothing. It fills the workspace with
        // the failed files and leaves the old entry alone, and the destination has to be chosen
        // again before a run.
        model.retry(before);
        EXPECT_EQ(model.workflow(), WorkflowCatalog::definition(WorkflowID::checksum));
        std::vector<fs::path> expected;
        for (const auto index : row.offered)
            expected.push_back(files[index]);
        EXPECT_EQ(model.inputs(), expected);
        EXPECT_FALSE(model.destination());
        EXPECT_EQ(model.errorMessage(), QString::fromUtf8(AppModel::partialRetryMessage.data()));
        EXPECT_EQ(entry(model, id), before);
        EXPECT_EQ(local.latch.started().size(), 1U);
        // One hold per offered file: the workspace has taken access for the new selection, and
        // nothing is left over from the finished job.
        for (const auto& input : expected)
            EXPECT_EQ(local.access->held(input), 1);
    }
}

// One reveal scenario. In the expected value, an optional without a value means a refusal with a
// notice, while an empty string means that the destination itself is shown. The name also becomes
// the test's suffix and selects the special setup for the replaced destination.
struct RevealCase
{
    const char* name;
    // "<none>": the job has no result folder yet.
    std::string folder;
    // Relative to the destination; empty: nothing is shown and the notice is set.
    std::optional<std::string> shown;
};

class Reveal : public testing::TestWithParam<RevealCase>
{
};

TEST_P(Reveal, showsOnlyAPlainResultFolderThatExists)
{
    const auto& row = GetParam();
    ModelHarness harness;
    const fs::path destination = harness.root.path() / "out";
    fs::create_directories(destination / "Result");
    fs::create_directories(destination / "a" / "b");
    // The link leads to a real result folder inside the same destination, so a check that merely
    // followed it would accept it.
    fs::create_directory_symlink(destination / "Result", destination / "link");
    AppModel& model = harness.make(true);

    // The reference to the destination is made before the folder may be swapped below, so it
    // describes the original folder and not its replacement.
    StoredJob job = StoredJob(UUID::random(), WorkflowID::checksum, {}, {}, ScopedReference(destination, destination),
        WorkflowOptions{WorkflowOptions::Checksum{}}, std::nullopt);
    if (row.folder != "<none>")
        job.outputDirectoryName = row.folder;
    if (std::string_view(row.name) == "replacedDestination") {
        // Moved aside, so the new folder cannot take over the old one's identity.
        fs::rename(destination, harness.root.path() / "moved");
        fs::create_directories(destination / "Result");
    }
    model.reveal(job);

    if (row.shown) {
        ASSERT_EQ(harness.revealer->revealed.size(), 1U);
        // The empty case is handled apart because joining an empty name would add a trailing
        // separator, and the path would no longer compare equal to the destination.
        EXPECT_EQ(harness.revealer->revealed.front(), row.shown->empty() ? destination : destination / *row.shown);
        EXPECT_FALSE(model.storageNotice());
    } else {
        EXPECT_TRUE(harness.revealer->revealed.empty());
        EXPECT_EQ(model.storageNotice(), QString::fromUtf8(AppModel::revealNotice.data()));
    }
    // Access taken to look at the destination has to be given back whether the folder was shown or
    // refused.
    EXPECT_TRUE(harness.access->balanced());
}

// Only a job without a recorded folder falls back to the destination, and only a plain existing
// name is opened. A recorded but empty name is refused, as are "." and "..", a nested path, a
// link, and a matching name inside a destination that was replaced.
INSTANTIATE_TEST_SUITE_P(JobQueue,
    Reveal,
    testing::Values(RevealCase{"noResultYet", "<none>", ""},
        RevealCase{"result", "Result", "Result"},
        RevealCase{"missing", "Gone", std::nullopt},
        RevealCase{"parent", "..", std::nullopt},
        RevealCase{"current", ".", std::nullopt},
        RevealCase{"empty", "", std::nullopt},
        RevealCase{"nested", "a/b", std::nullopt},
        RevealCase{"link", "link", std::nullopt},
        RevealCase{"replacedDestination", "Result", std::nullopt}),
    [](const testing::TestParamInfo<RevealCase>& info) { return std::string(info.param.name); });

TEST(JobQueueReveal, aRecordWithoutAFolderShowsNothingAndSaysNothing)
{
    ModelHarness harness;
    AppModel& model = harness.make(true);
    model.reveal(ActivityRecord(UUID::random(), WorkflowID::checksum, JobState::succeeded, "Done"));
    ActivityRecord broken(UUID::random(), WorkflowID::checksum, JobState::succeeded, "Done");
    // Checked before the second record is revealed: having no bookmark at all is a silent case,
    // whereas bookmark bytes that lead to no folder must raise the notice.
    EXPECT_TRUE(harness.revealer->revealed.empty());
    EXPECT_FALSE(model.storageNotice());
    broken.outputBookmark = std::vector<std::byte>{std::byte{1}, std::byte{2}};
    model.reveal(broken);
    EXPECT_EQ(model.storageNotice(), QString::fromUtf8(AppModel::revealNotice.data()));
}

// A desktop with no file manager and no folder opener: the notice names the folder to look in.
TEST(JobQueueReveal, aRevealNothingCouldShowNamesTheFolderInTheNotice)
{
    ModelHarness harness;
    // Makes the revealer report that nothing could be shown, although the folder exists and passes
    // the checks.
    harness.revealer->shows = false;
    const fs::path destination = harness.root.path() / "out";
    fs::create_directories(destination / "Result");
    AppModel& model = harness.make(true);
    StoredJob job = StoredJob(UUID::random(), WorkflowID::checksum, {}, {}, ScopedReference(destination, destination),
        WorkflowOptions{WorkflowOptions::Checksum{}}, std::nullopt);
    job.outputDirectoryName = "Result";
    model.reveal(job);
    // No notice yet, because the failure is reported later through the event loop. The wait below
    // is what lets it arrive.
    EXPECT_FALSE(model.storageNotice());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.storageNotice().has_value(); }, patience));
    EXPECT_EQ(model.storageNotice(),
        QStringLiteral("No file manager could show your result. It is in %1.")
            .arg(QString::fromStdString((destination / "Result").string())));
    // The translation is looked up from the finished sentence with the path already filled in, so
    // it has to recognize the wording around the path and carry the path over unchanged.
    EXPECT_EQ(L10n::text(model.storageNotice()->toStdString(), "es"),
        "Ningún gestor de archivos ha podido mostrar tu resultado. Está en " + (destination / "Result").string() + ".");
}

} // namespace
