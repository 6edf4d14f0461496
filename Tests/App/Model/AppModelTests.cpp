#include "App/Support/AppModelFakes.h"
#include "App/Support/AppModelTestAccess.h"
#include "Common/TextConversion.h"
#include "Common/UserDefaults.h"
#include "Model/AppModel.h"
#include "Model/UpdateController.h"

#include "Catalog/Localization.h"
#include "Core/QuilletError.h"
#include "Support/TemporaryDirectory.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace Quillet;
using QuilletTest::modelState;
using QuilletTest::SteeredPlanner;
using QuilletTest::TemporaryDirectory;
namespace fs = std::filesystem;

namespace {

// Long enough for any healthy computation; only guards a broken model from hanging the suite.
constexpr int patience = 30'000;

// A file that cannot be opened yields an empty string, because the iterator of a failed stream
// already equals the end iterator. The start-up test relies on this to compare a missing file
// before and after loading.
std::string readBytes(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
}

// Replaces the whole content of the file. The stream is a temporary, so it is flushed and closed
// before the function returns and the bytes can be read back at once. The parent folder must
// exist, since a failed open is not reported.
void writeBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// One model over a private storage folder and settings folder, with fakes for everything outside.
struct Harness : QuilletTest::ModelFolder
{
    // Must be connected by a test through planner before make(); until then it plays no part and
    // the standard planner answers.
    SteeredPlanner steered;
    FilePlanner planner = standardFilePlanner();
    std::unique_ptr<AppModel> model;

    // Builds a new model over the same folder and fakes. The returned reference stays valid until
    // the next make() or the end of the harness. Set planner and settings before the call, because
    // they are handed over during construction.
    AppModel& make()
    {
        model = std::make_unique<AppModel>(
            AppServices{location, defaults, settings, {}, launcher, QStringLiteral("/opt/Quillet.app"), planner});
        return *model;
    }

    // The order matters: a computation still held back by the steered planner is let go first, so
    // that it is not left blocked while the model is taken down. Releasing is done here as well
    // because a failed assertion can leave a test before its own release.
    ~Harness()
    {
        steered.releaseFirst();
        model.reset();
    }

    // Needed by tests that put files in place before the model exists. The parent gets default
    // permissions, while the storage folder itself is made with 0700, the mode that the model is
    // expected to give it when it creates the folder.
    void makeStorageFolder() const
    {
        fs::create_directories(storage.parent_path());
        ::mkdir(storage.c_str(), 0700);
    }
};

// The paths are names only and no file is created for them, so they suit checks that count inputs.
// A count of zero gives an empty list, which the gate row below the minimum can lead to.
std::vector<fs::path> pathsOf(std::int64_t count)
{
    std::vector<fs::path> paths;
    for (std::int64_t index = 0; index < count; ++index)
        paths.push_back("/inputs/file-" + std::to_string(index) + ".pdf");
    return paths;
}

// Every call draws a fresh random ID, so jobs in one list can be told apart by ID, as the
// workspace progress test does.
StoredJob jobIn(JobState state)
{
    StoredJob job;
    job.id = UUID::random();
    job.state = state;
    job.summary = "Running";
    return job;
}

// Start-up

enum class StoreFile { missing, corrupt, fine };

// One combination of store files and what the model must look like after loading them. The three
// file states are the input and the remaining fields are expectations.
struct StartupCase
{
    const char* name;
    StoreFile activity;
    StoreFile journal;
    StoreFile recipes;
    std::size_t activityCount;
    std::size_t jobCount;
    std::size_t recipeCount;
    // Empty means that no notice may be shown at all, not that its text is left unchecked.
    std::optional<std::string_view> notice;
    // Follows the journal and the recipes alone: a corrupt activity file gives a notice but still
    // leaves runs possible.
    bool ready;
    bool journalWritable;
    // Not independent of the journal. With a corrupt journal and a fine recipe file the table
    // expects no recipes and no recipe writing, whereas corrupt recipes leave the journal loaded
    // and writable.
    bool recipesWritable;
};

class Startup : public testing::TestWithParam<StartupCase>
{
};

// Puts the three files in place, records their bytes, builds the model and then compares memory,
// disk and run permission with the row.
TEST_P(Startup, loadsEachStoreOrLeavesItUntouched)
{
    const auto& row = GetParam();
    Harness harness;
    const fs::path activityFile = harness.storage / "Activity.json";
    const fs::path journalFile = harness.storage / "Jobs-v1.json";
    const fs::path recipeFile = harness.storage / "Recipes-v1.json";
    // When all three files are missing the folder is left out too, so the first-launch row also
    // covers a model that has to create it. In the other rows it must exist, or the corrupt bytes
    // would silently go nowhere.
    if (row.activity != StoreFile::missing || row.journal != StoreFile::missing || row.recipes != StoreFile::missing)
        harness.makeStorageFolder();
    // A corrupt file is JSON cut off after a key, so parsing must fail. A missing one is simply
    // not written, and a fine one is left to the callback because the three stores save different
    // types.
    const auto prepare = [](StoreFile kind, const fs::path& file, const std::function<void()>& writeFine) {
        if (kind == StoreFile::corrupt)
            writeBytes(file, "{\"not\": ");
        else if (kind == StoreFile::fine)
            writeFine();
    };
    // Saved through the real store, so the file has the format the model reads. The record is left
    // running on purpose, to show that loading turns it into an interrupted one.
    prepare(row.activity, activityFile, [&] {
        ActivityStore(activityFile)
            .save({ActivityRecord(UUID::random(), WorkflowID::mergePDF, JobState::running, "Running")});
    });
    prepare(row.journal, journalFile, [&] { JobJournal(journalFile).save({jobIn(JobState::running)}); });
    prepare(row.recipes, recipeFile, [&] { RecipeStore(recipeFile).save({Recipe::photos()}); });
    // These copies must be taken before make(), because the constructor is what could change the
    // files.
    const std::string journalBefore = readBytes(journalFile);
    const std::string recipesBefore = readBytes(recipeFile);
    const std::string activityBefore = readBytes(activityFile);

    AppModel& model = harness.make();

    EXPECT_EQ(model.activity().size(), row.activityCount);
    EXPECT_EQ(model.jobs().size(), row.jobCount);
    EXPECT_EQ(model.savedRecipes().size(), row.recipeCount);
    // When the activity file and the journal are both corrupt, the row expects the durable storage
    // text, so that notice wins over the activity one.
    if (row.notice) {
        EXPECT_EQ(model.storageNotice(), qText(*row.notice));
    } else {
        EXPECT_FALSE(model.storageNotice());
    }
    EXPECT_EQ(model.durableStorageReady(), row.ready);
    EXPECT_EQ(model.mayWriteJournal(), row.journalWritable);
    EXPECT_EQ(model.mayWriteRecipes(), row.recipesWritable);

    // Left running by an earlier process: interrupted in memory, and for activity also on disk.
    for (const auto& job : model.jobs())
        EXPECT_EQ(job.state, JobState::interrupted);
    // These loops pass on an empty list, so it is the counts checked above that prove the records
    // were loaded.
    for (const auto& record : model.activity())
        EXPECT_EQ(record.state, JobState::interrupted);
    // Activity has three outcomes: a fine file is rewritten with the interrupted state, a missing
    // one is created as an empty list, and a corrupt one keeps its bytes so that its content is
    // not lost.
    if (row.activity == StoreFile::fine) {
        EXPECT_EQ(ActivityStore(activityFile).load().front().state, JobState::interrupted);
    } else if (row.activity == StoreFile::missing) {
        EXPECT_EQ(readBytes(activityFile), "[]");
    } else {
        EXPECT_EQ(readBytes(activityFile), activityBefore);
    }
    // Loading never writes the journal or the recipes.
    EXPECT_EQ(readBytes(journalFile), journalBefore);
    EXPECT_EQ(readBytes(recipeFile), recipesBefore);
    // The byte comparison cannot tell a missing file from an empty one, since both read as an
    // empty string, so existence is checked separately.
    EXPECT_EQ(fs::exists(journalFile), row.journal != StoreFile::missing);
    EXPECT_EQ(fs::exists(recipeFile), row.recipes != StoreFile::missing);

    // A run that would otherwise be allowed.
    modelState(model).setWorkflow(WorkflowCatalog::definition(WorkflowID::mergePDF));
    // Two inputs, a task and a destination satisfy the other checks for a merge, so the result of
    // canRun() depends on the stores alone.
    modelState(model).setInputs(pathsOf(2));
    modelState(model).setDestination(fs::path("/outputs"));
    EXPECT_EQ(model.canRun(), row.ready);
}

constexpr auto activityText = AppModel::activityNotice;
constexpr auto storageText = AppModel::durableStorageNotice;

// The rows vary one damaged store at a time, and the last one damages two to fix which notice is
// shown. The row name becomes the test name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(AppModel,
    Startup,
    testing::Values(StartupCase{"firstLaunch", StoreFile::missing, StoreFile::missing, StoreFile::missing, 0, 0, 0,
                        std::nullopt, true, true, true},
        StartupCase{"everyStoreFine", StoreFile::fine, StoreFile::fine, StoreFile::fine, 1, 1, 1, std::nullopt, true,
            true, true},
        StartupCase{"activityCorrupt", StoreFile::corrupt, StoreFile::fine, StoreFile::fine, 0, 1, 1, activityText,
            true, true, true},
        StartupCase{"journalCorrupt", StoreFile::fine, StoreFile::corrupt, StoreFile::fine, 1, 0, 0, storageText, false,
            false, false},
        StartupCase{"recipesCorrupt", StoreFile::fine, StoreFile::fine, StoreFile::corrupt, 1, 1, 0, storageText, false,
            true, false},
        StartupCase{"recipesMissing", StoreFile::missing, StoreFile::fine, StoreFile::missing, 0, 1, 0, std::nullopt,
            true, true, true},
        StartupCase{"activityAndJournalCorrupt", StoreFile::corrupt, StoreFile::corrupt, StoreFile::missing, 0, 0, 0,
            storageText, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppModelStartup, createsTheStorageFolderOwnerOnly)
{
    Harness harness;
    harness.make();
    struct stat status
    {
    };
    ASSERT_EQ(::stat(harness.storage.c_str(), &status), 0);
    // The mask drops the file type bits but keeps the set-ID and sticky bits, so an extra special
    // bit would fail the test as well as group or other access.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

// The folder named by a UUID goes together with the file inside it, while the one called Notes
// stays. The name is what tells them apart here, as both are plain folders with the same
// permissions.
TEST(AppModelStartup, sweepsLeftOverPrivateJobFoldersOnly)
{
    Harness harness;
    harness.makeStorageFolder();
    const fs::path workspaces = harness.storage / "Workspaces";
    ::mkdir(workspaces.c_str(), 0700);
    const fs::path leftOver = workspaces / UUID::random().uppercaseString();
    ::mkdir(leftOver.c_str(), 0700);
    writeBytes(leftOver / "partial.pdf", "partial");
    const fs::path foreign = workspaces / "Notes";
    ::mkdir(foreign.c_str(), 0700);

    // The sweep is expected to be finished when construction returns, so the checks follow without
    // waiting.
    harness.make();

    EXPECT_FALSE(fs::exists(leftOver));
    EXPECT_TRUE(fs::exists(foreign));
}

// A sweep that throws (an unreadable workspace, a failed allocation) must not escape the constructor.
TEST(AppModelStartup, aSweepThatThrowsBecomesTheNoticeAndLeavesRunsPossible)
{
    // The shared harness is used here instead of the local one because the test replaces the sweep
    // step, which must be done before make().
    QuilletTest::ModelHarness harness;
    harness.sweepWorkspace = [](const fs::path& workspace) {
        throw fs::filesystem_error("sweep", workspace, std::make_error_code(std::errc::io_error));
    };
    AppModel& model = harness.make();
    EXPECT_EQ(model.storageNotice(), QString::fromUtf8(AppModel::sweepFailure));
    // A failed sweep differs from a failed store: the user gets a notice, but the journal and
    // recipes were loaded, so storage still counts as ready.
    EXPECT_TRUE(model.durableStorageReady());
}

TEST(AppModelStartup, startsWithTheDocumentedDefaults)
{
    Harness harness;
    AppModel& model = harness.make();
    EXPECT_EQ(model.section(), AppSection::home);
    EXPECT_EQ(model.progress(), (JobProgress{0, "Preparing…"}));
    EXPECT_EQ(model.watermark(), QStringLiteral("DRAFT"));
    EXPECT_EQ(model.qrText(), QStringLiteral("Hello from Quillet"));
    EXPECT_FALSE(model.updates().configured());

    // The update controller is made from the build settings it is handed; without an update component a
    // valid feed and key still leave it unconfigured.
    Harness configured;
    configured.settings.updateFeedAddress = QStringLiteral("https://updates.example/appcast.xml");
    configured.settings.updatePublicKey = QString::fromLatin1(QByteArray(32, 'k').toBase64());
    EXPECT_FALSE(configured.make().updates().configured());
    // Every option starts as the library's defaults for its task.
    for (const auto id : allWorkflowIDs()) {
        if (id == WorkflowID::removePDFPages)
            continue; // no page list yet: refused before any option is built
        // Options are built for the current task, so the task must be switched before each
        // comparison. No option is set in between, which makes this a check of the untouched
        // starting values.
        modelState(model).setWorkflow(WorkflowCatalog::definition(id));
        EXPECT_EQ(model.currentOptions(), defaultOptions(id)) << rawValue(id);
    }
}

// Observable state

TEST(AppModelState, announcesEveryAssignmentAlsoOfAnEqualValue)
{
    Harness harness;
    AppModel& model = harness.make();
    // Both spies are attached after construction, so they count only the signals of the
    // assignments below.
    QSignalSpy before(&model, &AppModel::willChange);
    QSignalSpy options(&model, &AppModel::optionsChanged);
    model.setLongestEdge(1600);
    model.setLongestEdge(1600);
    EXPECT_EQ(options.count(), 2);
    EXPECT_EQ(before.count(), 2);

    // The announcement comes while the old value still stands.
    qint64 seenBefore = 0;
    // The slot reads the model from inside the signal. The last assigned value was 1600, so it
    // must see 1600 and not the 2048 being set.
    QObject::connect(&model, &AppModel::willChange, [&] { seenBefore = model.longestEdge(); });
    model.setLongestEdge(2048);
    EXPECT_EQ(seenBefore, 1600);
    EXPECT_EQ(model.longestEdge(), 2048);

    QSignalSpy property(&model, &AppModel::optionsChanged);
    // Goes through Qt's property system by name. setProperty() returns true only for a declared
    // property, so a misspelt or undeclared name would fail here rather than silently create a
    // dynamic one.
    EXPECT_TRUE(model.setProperty("dpi", 300));
    EXPECT_EQ(model.dpi(), 300);
    EXPECT_EQ(property.count(), 1);
}

TEST(AppModelState, queryAssignmentDropsTheDiscoveryAnswer)
{
    Harness harness;
    AppModel& model = harness.make();
    modelState(model).setDiscovery(DiscoveryResult{});
    modelState(model).setResolvingIntent(true);
    // Even an empty query counts as an assignment: it clears the answer and also ends the
    // resolving state, so a stale answer is not shown beside a new query.
    model.setQuery(QString());
    EXPECT_FALSE(model.discovery());
    EXPECT_FALSE(model.resolvingIntent());
}

TEST(AppModelState, hasActiveJobsAndWorkspaceProgressFollowTheJobs)
{
    Harness harness;
    AppModel& model = harness.make();
    EXPECT_FALSE(model.hasActiveJobs());
    auto running = jobIn(JobState::running);
    auto waiting = jobIn(JobState::queued);
    modelState(model).setJobs({waiting, running, jobIn(JobState::succeeded)});
    EXPECT_TRUE(model.hasActiveJobs());
    modelState(model).setProgress({0.5, "Halfway"});

    // The overall progress stands at 0.5, but it belongs to the running job. A workspace showing
    // the queued job must therefore report 0 and the waiting text.
    modelState(model).setWorkspaceJobID(waiting.id);
    EXPECT_EQ(model.workspaceProgress(), (JobProgress{0, "Queued · waiting for the current task"}));
    modelState(model).setWorkspaceJobID(running.id);
    EXPECT_EQ(model.workspaceProgress(), (JobProgress{0.5, "Halfway"}));

    // Failed and interrupted jobs are finished, so a list made of them alone has nothing active.
    modelState(model).setJobs({jobIn(JobState::failed), jobIn(JobState::interrupted)});
    EXPECT_FALSE(model.hasActiveJobs());
}

TEST(AppModelState, modelSuggestionsAreOnUnlessSwitchedOff)
{
    Harness harness;
    AppModel& model = harness.make();
    EXPECT_TRUE(model.modelSuggestionsEnabled());
    // Changed after the model was built and without telling it, so the getter must read the stored
    // value when it is called.
    harness.defaults.setBool(UserDefaults::modelSuggestionsKey, false);
    EXPECT_FALSE(model.modelSuggestionsEnabled());
    // A string is not a stored boolean, even when it spells false. It counts as no choice, and
    // suggestions fall back to on.
    harness.defaults.setString(UserDefaults::modelSuggestionsKey, QStringLiteral("false"));
    EXPECT_TRUE(model.modelSuggestionsEnabled());
}

// Matching is case-sensitive, so "home" is unknown while "Home" is not. The loop then checks that
// the raw value of every listed section leads back to the same section.
TEST(AppModelState, sectionsAreKnownByTheirExactRawString)
{
    EXPECT_EQ(appSectionFromRaw("Home"), AppSection::home);
    EXPECT_EQ(appSectionFromRaw("Recipes"), AppSection::recipes);
    EXPECT_FALSE(appSectionFromRaw("home"));
    for (const auto section : allAppSections)
        EXPECT_EQ(appSectionFromRaw(rawValue(section)), section);
}

// A later success must not hide a failure the user may not have seen. The other direction is
// allowed: the failure replaces the first success message.
TEST(AppModelState, aFailureNoticeIsNeverReplacedByASuccessMessage)
{
    Harness harness;
    AppModel& model = harness.make();
    model.reportStorageSuccess(QStringLiteral("Saved."));
    EXPECT_EQ(model.storageNotice(), QStringLiteral("Saved."));
    model.reportStorageFailure(QStringLiteral("Could not save recipe changes."));
    model.reportStorageSuccess(QStringLiteral("Saved."));
    EXPECT_EQ(model.storageNotice(), QStringLiteral("Could not save recipe changes."));
}

// Run gating

struct GateCase
{
    const char* name;
    WorkflowID task;
    // Runs last, on a model that is otherwise set up to run, so a row changes just the condition
    // that it is about.
    std::function<void(AppModel&, const WorkflowDefinition&)> arrange;
    bool canRun;
};

class RunGate : public testing::TestWithParam<GateCase>
{
};

// Sets up a task with enough inputs, a destination, three pages with page 2 selected and a loaded
// preview, then lets the row alter it.
TEST_P(RunGate, allowsARunOnlyWhenEveryCheckHolds)
{
    Harness harness;
    AppModel& model = harness.make();
    const auto& task = WorkflowCatalog::definition(GetParam().task);
    modelState(model).setWorkflow(task);
    // At least one input is given even if the task asks for none, so rows about having no input
    // must empty the list themselves.
    modelState(model).setInputs(pathsOf(std::max<std::int64_t>(task.minimumInputs, 1)));
    modelState(model).setDestination(fs::path("/outputs"));
    modelState(model).setPageOrder({1, 2, 3});
    model.setSelectedPages({2});
    modelState(model).setPdfPages({PDFPreviewPage{1, {}, 10, 10}});
    GetParam().arrange(model, task);
    EXPECT_EQ(model.canRun(), GetParam().canRun);
}

const auto nothing = [](AppModel&, const WorkflowDefinition&) {};

// Cuts the photo recipe down to its first step, which the gate must refuse as invalid. The second
// argument of resize() is a fill value that avoids the need for a default constructor; the recipe
// must not be empty, because front() is read.
Recipe oneStepRecipe()
{
    Recipe recipe = Recipe::photos();
    recipe.steps.resize(1, recipe.steps.front());
    return recipe;
}

// Adds one running job after the queued ones. With a count of 19 the list holds 20 jobs and a run
// is still allowed, which shows that the limit of 20 applies to queued jobs and not to the whole
// list.
std::vector<StoredJob> queuedJobs(int count)
{
    std::vector<StoredJob> jobs;
    for (int index = 0; index < count; ++index)
        jobs.push_back(jobIn(JobState::queued));
    jobs.push_back(jobIn(JobState::running));
    return jobs;
}

// Many rows sit on both sides of a limit: 300 and 301 recipe inputs, 19 and 20 queued jobs, a
// longest edge of 63 and 64. The last two rows are refused without any change, because the common
// set-up gives no password and no reviewed file plan.
INSTANTIATE_TEST_SUITE_P(AppModel,
    RunGate,
    testing::Values(GateCase{"ready", WorkflowID::mergePDF, nothing, true},
        GateCase{
            "noTask", WorkflowID::mergePDF, [](AppModel& m, auto&) { modelState(m).setWorkflow(std::nullopt); }, false},
        GateCase{"alreadyRunning", WorkflowID::mergePDF, [](AppModel& m, auto&) { modelState(m).setIsRunning(true); },
            false},
        GateCase{"belowMinimum", WorkflowID::mergePDF,
            [](AppModel& m, auto& t) { modelState(m).setInputs(pathsOf(t.minimumInputs - 1)); }, false},
        GateCase{"atMaximum", WorkflowID::mergePDF,
            [](AppModel& m, auto& t) { modelState(m).setInputs(pathsOf(t.maximumInputs())); }, true},
        GateCase{"aboveMaximum", WorkflowID::mergePDF,
            [](AppModel& m, auto& t) { modelState(m).setInputs(pathsOf(t.maximumInputs() + 1)); }, false},
        GateCase{"recipeAt300Inputs", WorkflowID::resizeImages,
            [](AppModel& m, auto&) {
                modelState(m).setRecipe(Recipe::photos());
                modelState(m).setInputs(pathsOf(300));
            },
            true},
        GateCase{"recipeAt301Inputs", WorkflowID::resizeImages,
            [](AppModel& m, auto&) {
                modelState(m).setRecipe(Recipe::photos());
                modelState(m).setInputs(pathsOf(301));
            },
            false},
        GateCase{"noDestination", WorkflowID::mergePDF,
            [](AppModel& m, auto&) { modelState(m).setDestination(std::nullopt); }, false},
        GateCase{"pagesShown", WorkflowID::extractPDFPages, nothing, true},
        GateCase{"pagesLoading", WorkflowID::extractPDFPages,
            [](AppModel& m, auto&) { modelState(m).setPreviewLoading(true); }, false},
        GateCase{
            "noPages", WorkflowID::extractPDFPages, [](AppModel& m, auto&) { modelState(m).setPdfPages({}); }, false},
        GateCase{"previewFailed", WorkflowID::extractPDFPages,
            [](AppModel& m, auto&) { modelState(m).setPreviewError(QStringLiteral("No")); }, false},
        GateCase{"recipeDoesNotWaitForPages", WorkflowID::extractPDFPages,
            [](AppModel& m, auto&) {
                // The same missing and loading pages block a plain page task in the rows above.
                // With a recipe set, they must not matter.
                modelState(m).setRecipe(Recipe::scans());
                modelState(m).setPdfPages({});
                modelState(m).setPreviewLoading(true);
            },
            true},
        GateCase{"qrReadingNoInput", WorkflowID::qrCodes,
            [](AppModel& m, auto&) {
                // Reading a code needs exactly one input, so none and two are both refused.
                // Generating one works from text and is allowed with no input.
                m.setQrReading(true);
                modelState(m).setInputs({});
            },
            false},
        GateCase{"qrReadingOneInput", WorkflowID::qrCodes,
            [](AppModel& m, auto&) {
                m.setQrReading(true);
                modelState(m).setInputs(pathsOf(1));
            },
            true},
        GateCase{"qrReadingTwoInputs", WorkflowID::qrCodes,
            [](AppModel& m, auto&) {
                m.setQrReading(true);
                modelState(m).setInputs(pathsOf(2));
            },
            false},
        GateCase{
            "qrGeneratingNoInput", WorkflowID::qrCodes, [](AppModel& m, auto&) { modelState(m).setInputs({}); }, true},
        GateCase{"invalidRecipe", WorkflowID::resizeImages,
            [](AppModel& m, auto&) { modelState(m).setRecipe(oneStepRecipe()); }, false},
        GateCase{"nineteenQueued", WorkflowID::mergePDF,
            [](AppModel& m, auto&) { modelState(m).setJobs(queuedJobs(19)); }, true},
        GateCase{"twentyQueued", WorkflowID::mergePDF,
            [](AppModel& m, auto&) { modelState(m).setJobs(queuedJobs(20)); }, false},
        GateCase{"optionOutOfRange", WorkflowID::resizeImages, [](AppModel& m, auto&) { m.setLongestEdge(63); }, false},
        GateCase{
            "optionAtLowerLimit", WorkflowID::resizeImages, [](AppModel& m, auto&) { m.setLongestEdge(64); }, true},
        GateCase{"removingEveryPage", WorkflowID::removePDFPages,
            [](AppModel& m, auto&) {
                // The page order is 1, 2, 3, so this selection would leave an empty document.
                // Building the options throws for it, and canRun() has to turn that into a plain
                // false.
                m.setSelectedPages({1, 2, 3});
            },
            false},
        GateCase{"removingSomePages", WorkflowID::removePDFPages, nothing, true},
        GateCase{"protectWithoutPassword", WorkflowID::protectPDF, nothing, false},
        GateCase{"renameWithoutPlan", WorkflowID::renameFiles, nothing, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The rule a refused option breaks, for the editors to name beside their control; none while it holds.
// The rules that name a bound read it from the options' bounds; the words are the ones the user sees.
TEST(AppModelOptions, ruleSentencesNameTheBoundsInTheirOwnWords)
{
    const std::vector<std::pair<std::string_view, std::string_view>> sentences{
        {AppModel::watermarkRule, "Enter watermark text of up to 80 characters, without control characters."},
        {AppModel::passwordRule, "The password needs 8–32 ASCII characters."},
        {AppModel::trimRule, "Choose a start of 0 seconds or later and an end after it, up to 86,400 seconds."},
        {AppModel::renameRule,
            "Prefix, suffix, find and replacement can have up to 60 bytes each, without “/”, “:”, “\\” or control "
            "characters."},
    };
    for (const auto& [rule, words] : sentences)
        EXPECT_EQ(rule, words);
}

TEST(AppModelOptions, nameTheRuleTheirSettingsBreak)
{
    struct Case
    {
        const char* name;
        WorkflowID task;
        std::function<void(AppModel&)> arrange;
        std::optional<std::string_view> rule;
    };
    const auto none = std::optional<std::string_view>();
    const std::vector<Case> cases{
        {"blankWatermark", WorkflowID::watermarkPDF, [](AppModel& m) { m.setWatermark(QStringLiteral("   ")); },
            AppModel::watermarkRule},
        {"longWatermark", WorkflowID::watermarkImages,
            [](AppModel& m) { m.setWatermark(QString(81, QLatin1Char('x'))); }, AppModel::watermarkRule},
        {"watermark", WorkflowID::watermarkImages, [](AppModel& m) { m.setWatermark(QString(80, QLatin1Char('x'))); },
            none},
        {"fiveCharacterPassword", WorkflowID::protectPDF, [](AppModel& m) { m.setPassword(QStringLiteral("abcde")); },
            AppModel::passwordRule},
        {"password", WorkflowID::protectPDF, [](AppModel& m) { m.setPassword(QStringLiteral("abcdefgh")); }, none},
        {"passwordNotTypedYet", WorkflowID::protectPDF, [](AppModel&) {}, none},
        {"everyPageRemoved", WorkflowID::removePDFPages,
            [](AppModel& m) {
                m.setSelectedPages({1, 2, 3});
            },
            AppModel::keepOnePageRule},
        {"onePageKept", WorkflowID::removePDFPages,
            [](AppModel& m) {
                m.setSelectedPages({1, 3});
            },
            none},
        {"endBeforeStart", WorkflowID::trimMedia,
            [](AppModel& m) {
                m.setTrimStart(20);
                m.setTrimEnd(10);
            },
            AppModel::trimRule},
        {"slashInPrefix", WorkflowID::renameFiles,
            [](AppModel& m) {
                RenameOptions settings = m.renameSettings();
                settings.prefix = "2024/";
                m.setRenameSettings(settings);
            },
            AppModel::renameRule},
        {"renameDefaults", WorkflowID::renameFiles, [](AppModel&) {}, none},
        // A task whose options cannot break a named rule never names one.
        {"resizeOutOfRange", WorkflowID::resizeImages, [](AppModel& m) { m.setLongestEdge(63); }, none},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Harness harness;
        AppModel& model = harness.make();
        modelState(model).setWorkflow(WorkflowCatalog::definition(row.task));
        modelState(model).setPageOrder({1, 2, 3});
        row.arrange(model);
        EXPECT_EQ(model.optionRule(), row.rule ? std::optional(std::string(*row.rule)) : std::nullopt);
    }
}

// Options

TEST(AppModelOptions, failWithoutATaskAndWhenRemovingEveryPage)
{
    Harness harness;
    AppModel& model = harness.make();
    // A try block is used instead of a throw assertion because the error code matters too.
    // Reaching the line after the call means that nothing was thrown, which is reported as a
    // failure.
    try {
        model.currentOptions();
        ADD_FAILURE() << "no error";
    } catch (const QuilletError& error) {
        EXPECT_EQ(error.code(), QuilletError::Code::unknownWorkflow);
    }
    modelState(model).setWorkflow(WorkflowCatalog::definition(WorkflowID::removePDFPages));
    modelState(model).setPageOrder({1, 2, 3, 4, 5});
    model.setSelectedPages({1, 2, 3, 4, 5});
    try {
        model.currentOptions();
        ADD_FAILURE() << "no error";
    } catch (const QuilletError& error) {
        EXPECT_EQ(error.code(), QuilletError::Code::invalidOptions);
    }
    // Selected out of order, but the options list the pages in document order: 5, 2, 4, 1 becomes
    // 1, 2, 4, 5. Page 3 remains, so the removal is allowed.
    model.setSelectedPages({5, 2, 4, 1});
    EXPECT_EQ(model.currentOptions(), (WorkflowOptions{PDFOptions{PDFOptions::Remove{{1, 2, 4, 5}}}}));
}

struct OptionsCase
{
    WorkflowID task;
    WorkflowOptions expected;
};

// This helper and the four after it wrap a task's own option value in its group and then in
// WorkflowOptions, so that the table below stays readable.
WorkflowOptions pdf(PDFOptions::Value value)
{
    return {PDFOptions{std::move(value)}};
}
WorkflowOptions image(ImageOptions::Value value)
{
    return {ImageOptions{std::move(value)}};
}
WorkflowOptions media(MediaOptions::Value value)
{
    return {MediaOptions{std::move(value)}};
}
WorkflowOptions files(FileOptions::Value value)
{
    return {FileOptions{std::move(value)}};
}
WorkflowOptions document(DocumentOptions::Value value)
{
    return {DocumentOptions{std::move(value)}};
}

// Shared by the setter and the expected row, so the two cannot drift apart.
const RenameOptions customRename{"Trip-", "-v2", "IMG", "Photo", false, true, NameCase::uppercase};

// Sets every option once and then switches only the task, which shows that the options of one task
// do not depend on which task was current when they were set.
TEST(AppModelOptions, buildEachTaskFromTheOptionPropertiesAsTheyStand)
{
    Harness harness;
    AppModel& model = harness.make();
    // Values unlike every default, some out of range: nothing is corrected here.
    model.setLongestEdge(1234);
    model.setPagesPerFile(3);
    model.setRotation(180);
    // Passed on unchanged to the PDF-to-images row. Building options does not judge ranges; the
    // gate rows show that an out-of-range value is refused by canRun() instead.
    model.setDpi(9999);
    model.setCropPercent(15);
    model.setStartNumber(5);
    model.setWatermark(QStringLiteral("Confidencial ñ"));
    model.setPassword(QStringLiteral("s3cret"));
    model.setImageFormat(ImageFormat::heic);
    model.setQuality(0.35);
    model.setImageTransform(ImageTransform::mirrorVertical);
    model.setVideoQuality(VideoQuality::compact);
    model.setVideoHeight(480);
    model.setTrimStart(1.5);
    model.setTrimEnd(4.25);
    model.setAudioFormat(AudioFormat::wav);
    model.setFrameCount(7);
    model.setDecibels(3.5);
    model.setRenameSettings(customRename);
    model.setOrganizationRule(OrganizationRule::modifiedMonth);
    model.setQrText(QStringLiteral("https://example.test"));
    modelState(model).setPageOrder({3, 1, 2});
    // With the page order 3, 1, 2, this selection must come out as 3, 1 in the extract, remove and
    // rotate rows. It follows the current order of the pages and not their numbers.
    model.setSelectedPages({1, 3});
    model.setFormValues({{"Name", "Ana"}});

    const std::vector<OptionsCase> table{
        {WorkflowID::mergePDF, {WorkflowOptions::MergePDF{}}},
        {WorkflowID::resizeImages, {WorkflowOptions::ResizeImages{1234}}},
        {WorkflowID::splitPDF, pdf(PDFOptions::Split{3})},
        {WorkflowID::extractPDFPages, pdf(PDFOptions::Extract{{3, 1}})},
        {WorkflowID::removePDFPages, pdf(PDFOptions::Remove{{3, 1}})},
        {WorkflowID::rotatePDFPages, pdf(PDFOptions::Rotate{{3, 1}, 180})},
        {WorkflowID::reorderPDFPages, pdf(PDFOptions::Reorder{{3, 1, 2}})},
        {WorkflowID::imagesToPDF, pdf(PDFOptions::FromImages{})},
        {WorkflowID::pdfToImages, pdf(PDFOptions::ToImages{9999})},
        {WorkflowID::compressPDF, pdf(PDFOptions::Compress{})},
        {WorkflowID::cropPDF, pdf(PDFOptions::Crop{15})},
        {WorkflowID::numberPDF, pdf(PDFOptions::Number{5})},
        {WorkflowID::watermarkPDF, pdf(PDFOptions::Watermark{"Confidencial ñ"})},
        {WorkflowID::extractPDFText, pdf(PDFOptions::ExtractText{})},
        {WorkflowID::ocrPDF, pdf(PDFOptions::OCR{})},
        {WorkflowID::protectPDF, pdf(PDFOptions::Protect{"s3cret"})},
        {WorkflowID::fillPDFForms, pdf(PDFOptions::Fill{{{"Name", "Ana"}}})},
        {WorkflowID::convertImages, image(ImageOptions::Convert{ImageFormat::heic, 0.35})},
        {WorkflowID::compressImages, image(ImageOptions::Compress{0.35})},
        {WorkflowID::cropImages, image(ImageOptions::Crop{15})},
        {WorkflowID::transformImages, image(ImageOptions::Transform{ImageTransform::mirrorVertical})},
        {WorkflowID::inspectImages, image(ImageOptions::Inspect{})},
        {WorkflowID::stripImageMetadata, image(ImageOptions::RemoveMetadata{})},
        {WorkflowID::watermarkImages, image(ImageOptions::Watermark{"Confidencial ñ"})},
        {WorkflowID::contactSheet, image(ImageOptions::ContactSheet{})},
        {WorkflowID::checksum, {WorkflowOptions::Checksum{}}},
        {WorkflowID::transcodeVideo, media(MediaOptions::Transcode{VideoQuality::compact})},
        {WorkflowID::resizeVideo, media(MediaOptions::Resize{480})},
        {WorkflowID::trimMedia, media(MediaOptions::Trim{1.5, 4.25})},
        {WorkflowID::removeAudio, media(MediaOptions::RemoveAudio{})},
        {WorkflowID::extractAudio, media(MediaOptions::ExtractAudio{})},
        {WorkflowID::convertAudio, media(MediaOptions::ConvertAudio{AudioFormat::wav})},
        {WorkflowID::exportFrames, media(MediaOptions::Frames{7})},
        {WorkflowID::mergeAudio, media(MediaOptions::MergeAudio{})},
        {WorkflowID::adjustLoudness, media(MediaOptions::Loudness{3.5})},
        {WorkflowID::renameFiles, files(FileOptions::Rename{customRename})},
        {WorkflowID::organizeFiles, files(FileOptions::Organize{OrganizationRule::modifiedMonth})},
        {WorkflowID::createZIP, files(FileOptions::CreateZIP{})},
        {WorkflowID::extractZIP, files(FileOptions::ExtractZIP{})},
        {WorkflowID::findDuplicates, files(FileOptions::Duplicates{})},
        {WorkflowID::folderSizes, files(FileOptions::FolderSizes{})},
        {WorkflowID::verifyChecksums, files(FileOptions::VerifyChecksums{})},
        {WorkflowID::inspectFiles, files(FileOptions::Inspect{})},
        {WorkflowID::imageOCR, document(DocumentOptions::ImageOCR{})},
        {WorkflowID::textDiff, document(DocumentOptions::Diff{})},
        {WorkflowID::textCleanup, document(DocumentOptions::Cleanup{})},
        {WorkflowID::renderTextPDF, document(DocumentOptions::RenderPDF{})},
        {WorkflowID::qrCodes, document(DocumentOptions::QRGenerate{"https://example.test"})},
    };
    // A set counts a repeated task once, so its size reaches workflowCount only when every task
    // has a row. Adding a task without a row here therefore fails the test.
    std::set<WorkflowID> covered;
    for (const auto& row : table) {
        modelState(model).setWorkflow(WorkflowCatalog::definition(row.task));
        EXPECT_EQ(model.currentOptions(), row.expected) << rawValue(row.task);
        covered.insert(row.task);
    }
    EXPECT_EQ(covered.size(), workflowCount);

    // This task has two kinds of options, chosen by the reading switch. The table covers
    // generating, so reading is checked apart, after the switch is turned on.
    modelState(model).setWorkflow(WorkflowCatalog::definition(WorkflowID::qrCodes));
    model.setQrReading(true);
    EXPECT_EQ(model.currentOptions(), document(DocumentOptions::QRRead{}));
}

// File plans

TEST(AppModelFilePlan, twoQuickRequestsApplyOnlyTheSecond)
{
    Harness harness;
    // Replaces the standard planner before the model is built. The steered one holds back its
    // first computation, so the two requests are sure to overlap.
    harness.planner = harness.steered.planner();
    AppModel& model = harness.make();
    modelState(model).setWorkflow(WorkflowCatalog::definition(WorkflowID::renameFiles));
    modelState(model).setInputs({"/inputs/a.txt", "/inputs/b.txt"});

    RenameOptions first = model.renameSettings();
    first.prefix = "First-";
    // Assigning the settings is enough to start a plan, so no refresh is requested. The second
    // assignment comes while the first computation is still pending.
    model.setRenameSettings(first);
    RenameOptions second = first;
    second.prefix = "Second-";
    model.setRenameSettings(second);

    // The first computation is still held here, so finishing shows that the second one does not
    // wait for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.previewLoading(); }, patience));
    ASSERT_EQ(model.filePlan().size(), 2u);
    EXPECT_EQ(model.filePlan()[0].outputName, "Second-a.txt");

    // The first computation was asked to stop; its late answer is dropped.
    harness.steered.releaseFirst();
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.steered.firstReturned.load(); }, patience));
    EXPECT_TRUE(harness.steered.firstSawStop.load());
    // Lets whatever the first computation posted be handled. Without this, the checks below could
    // pass merely because the late answer had not arrived yet.
    ASSERT_TRUE(modelState(model).drain());
    EXPECT_EQ(model.filePlan()[0].outputName, "Second-a.txt");
    EXPECT_FALSE(model.previewLoading());
}

TEST(AppModelFilePlan, aFreshPlanNeedsConfirmationBeforeRunning)
{
    Harness harness;
    TemporaryDirectory inputs;
    std::vector<fs::path> paths;
    // Real files are written because this test uses the standard planner rather than a fake one.
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
        paths.push_back(inputs.path() / name);
        writeBytes(paths.back(), name);
    }
    AppModel& model = harness.make();
    modelState(model).setWorkflow(WorkflowCatalog::definition(WorkflowID::renameFiles));
    modelState(model).setInputs(paths);
    modelState(model).setDestination(fs::path("/outputs"));
    model.refreshFilePlan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.previewLoading(); }, patience));
    ASSERT_EQ(model.filePlan().size(), 3u);
    // The default settings number the files from 001 in input order, so the third input,
    // three.txt, becomes 003-three.txt.
    EXPECT_EQ(model.filePlan()[2].outputName, "003-three.txt");
    EXPECT_FALSE(model.canRun());
    // The plan alone is not enough. Confirmation is the last missing condition, as the checks
    // before and after this line show.
    model.setPlanReviewed(true);
    EXPECT_TRUE(model.canRun());

    RenameOptions edited = model.renameSettings();
    edited.prefix = "Trip-";
    model.setRenameSettings(edited);
    // Checked before the event loop runs again, so the old plan and its confirmation must be
    // dropped by the assignment itself. Otherwise a run could still use names that no longer match
    // the settings.
    EXPECT_TRUE(model.filePlan().empty());
    EXPECT_FALSE(model.planReviewed());
    EXPECT_FALSE(model.canRun());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.previewLoading(); }, patience));
    EXPECT_EQ(model.filePlan()[0].outputName, "Trip-001-one.txt");
}

// A QuilletError carries a message meant for the user and is shown as it is. Any other exception
// gives the general text, so "listing failed" does not reach the user.
TEST(AppModelFilePlan, reportsAFailedPlanWithItsMessage)
{
    struct Case
    {
        const char* name;
        std::function<void()> fail;
        QString message;
    };
    const std::vector<Case> table{
        {"quilletError", [] { throw QuilletError(QuilletError::Code::unsafePath); },
            QString::fromStdString(std::string(QuilletError::message(QuilletError::Code::unsafePath)))},
        {"otherError", [] { throw std::runtime_error("listing failed"); },
            QStringLiteral("Could not prepare a file plan.")},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        Harness harness;
        harness.planner = [&](const auto&, const auto&, std::stop_token) -> std::vector<FilePlanEntry> {
            row.fail();
            // Not reached, because both rows throw, but the lambda needs a value to return after a
            // call that could come back.
            return {};
        };
        AppModel& model = harness.make();
        modelState(model).setWorkflow(WorkflowCatalog::definition(WorkflowID::organizeFiles));
        modelState(model).setInputs(pathsOf(2));
        // Changing the rule starts the plan for this task, as changing the rename settings does
        // for renaming.
        model.setOrganizationRule(OrganizationRule::fileType);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.previewLoading(); }, patience));
        EXPECT_EQ(model.previewError(), row.message);
        EXPECT_TRUE(model.filePlan().empty());
    }
}

TEST(AppModelFilePlan, otherTasksOnlyEmptyThePlan)
{
    Harness harness;
    AppModel& model = harness.make();
    modelState(model).setWorkflow(WorkflowCatalog::definition(WorkflowID::mergePDF));
    modelState(model).setInputs(pathsOf(2));
    // Set to true first, so that the check after the refresh proves it was reset. A merge has no
    // plan to compute, so loading must be false at once, without waiting.
    model.setPlanReviewed(true);
    model.refreshFilePlan();
    EXPECT_FALSE(model.planReviewed());
    EXPECT_FALSE(model.previewLoading());
}

// Outside actions

TEST(AppModelActions, contactClosesTheSheetsAndOpensTheTopic)
{
    Harness harness;
    AppModel& model = harness.make();
    // Both sheets are opened first, since otherwise finding them closed would prove nothing.
    model.setShowHelp(true);
    model.setShowSettings(true);
    model.contact(FeedbackTopic::idea);
    EXPECT_FALSE(model.showHelp());
    EXPECT_FALSE(model.showSettings());
    EXPECT_EQ(model.feedbackTopic(), FeedbackTopic::idea);
}

TEST(AppModelActions, uninstallerFailureNamesTheSupportAddress)
{
    Harness harness;
    harness.settings.supportEmail = QStringLiteral("help@example.test");
    // Makes the fake launcher refuse, which is what leads to the error message.
    harness.launcher.opens = false;
    AppModel& model = harness.make();
    model.openUninstaller();
    // The request itself is recorded during the call and can be checked at once. The path is built
    // from the application path given in make(). The refusal is reported later, so the message is
    // waited for.
    EXPECT_EQ(
        harness.launcher.opened, QStringList{QStringLiteral("/opt/Quillet.app/Contents/Helpers/Quillet Setup.app")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.errorMessage().has_value(); }, patience));
    EXPECT_EQ(model.errorMessage(),
        QStringLiteral(
            "The uninstaller could not open. Quit Quillet and move it to the trash, or contact help@example.test."));
}

TEST(AppModelActions, uninstallerDoesNothingWhileAJobIsQueued)
{
    Harness harness;
    // If the uninstaller were opened despite the queued job, the refusal would leave an error
    // message, giving the test a second sign besides the recorded request.
    harness.launcher.opens = false;
    AppModel& model = harness.make();
    modelState(model).setJobs({jobIn(JobState::queued)});
    model.openUninstaller();
    // A wrong attempt would report its failure only later, so pending work is finished before the
    // absence of a message is checked.
    ASSERT_TRUE(modelState(model).drain());
    EXPECT_TRUE(harness.launcher.opened.isEmpty());
    EXPECT_FALSE(model.errorMessage());
}

} // namespace

namespace {

TEST(AppModelTexts, everyTextOfTheModelHasASpanishTranslation)
{
    Harness harness;
    harness.settings.supportEmail = QStringLiteral("help@example.test");
    AppModel& model = harness.make();
    Harness plain;
    const std::vector<std::string> texts{
        std::string(AppModel::activityNotice),
        std::string(AppModel::durableStorageNotice),
        std::string(AppModel::preparingMessage),
        std::string(AppModel::queuedMessage),
        std::string(AppModel::filePlanFailure),
        model.uninstallerFailureMessage().toStdString(),
        plain.make().uninstallerFailureMessage().toStdString(),
        std::string(AppModel::partialRetryMessage),
        std::string(AppModel::revealNotice),
        std::string(AppModel::previewFailure),
        std::string(AppModel::scanFailure),
        std::string(AppModel::chooseFilesPrompt),
        std::string(AppModel::destinationTitle),
        std::string(AppModel::destinationPrompt),
        std::string(AppModel::sourceFolderTitle),
        std::string(AppModel::sourceFolderPrompt),
        std::string(AppModel::recipeSaved),
        std::string(AppModel::recipeSaveFailure),
        std::string(AppModel::recipeChangesNotice),
        std::string(AppModel::interpretationFailure),
        std::string(AppModel::sweepFailure),
        std::string(AppModel::revealUnanswered),
        std::string(AppModel::filesNotAddedStart) + "2" + std::string(AppModel::filesNotAddedEnd),
        std::string(AppModel::watermarkRule),
        std::string(AppModel::passwordRule),
        std::string(AppModel::keepOnePageRule),
        std::string(AppModel::trimRule),
        std::string(AppModel::renameRule),
        std::string(AppModel::inputLimits),
        std::string(AppModel::fileSizeLimit),
        std::string(AppModel::totalSizeLimit),
    };
    for (const auto& english : texts) {
        const std::string spanish = L10n::text(english, "es");
        EXPECT_NE(spanish, english) << english;
        EXPECT_FALSE(spanish.empty());
    }
    // The refusal's number is carried over, and one file reads in the singular.
    const auto refusal = [](std::int64_t maximum) {
        return std::string(AppModel::filesNotAddedStart) + std::to_string(maximum)
            + std::string(AppModel::filesNotAddedEnd);
    };
    EXPECT_EQ(L10n::text(refusal(300), "es"),
        "No se han añadido algunos archivos. Comprueba los tipos aceptados y el límite de 300 archivos.");
    EXPECT_EQ(L10n::text(refusal(1), "es"),
        "No se han añadido algunos archivos. Comprueba los tipos aceptados y el límite de 1 archivo.");
    EXPECT_EQ(L10n::text(texts[5], "es"),
        "No se ha podido abrir el desinstalador. Sal de Quillet y muévelo a la papelera, o escribe a "
        "help@example.test.");
}

} // namespace
