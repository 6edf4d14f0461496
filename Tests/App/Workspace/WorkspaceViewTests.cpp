#include "App/Support/AppModelTestAccess.h"
#include "App/Support/WorkspaceHarness.h"
#include "Components/Palette.h"
#include "Workspace/InputsCard.h"
#include "Workspace/ResizeOptionCard.h"
#include "Workspace/ReviewRunCard.h"
#include "Workspace/WorkspaceProgressCard.h"
#include "Workspace/WorkspaceResultCard.h"
#include "Workspace/WorkspaceView.h"

#include "Stores/Recipes.h"
#include "Support/FileFixtures.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Quillet;
using QuilletTest::modelState;
namespace fs = std::filesystem;
using Control = WorkspaceView::KeyboardControl;

namespace {

// Directory and summary are fixed, whatever the outputs. The summary speaks of 2 files even for an
// empty list, so a count of 0 or 1 in the view can only come from the outputs themselves.
JobResult resultWith(std::vector<fs::path> outputs, std::vector<JobItemResult> items = {})
{
    return JobResult{"/results/Result", std::move(outputs), "Saved 2 files. Originals preserved.", std::move(items)};
}

// The listed files' names in the order the list shows them.
QStringList outputRows(const WorkspaceView& view)
{
    // findChildren follows the object tree, which need not match the screen once rows are kept and
    // moved. Sorting by layout index gives the visible order; it needs each row to sit in its
    // parent's layout.
    auto rows = view.findChildren<QWidget*>(QStringLiteral("result.file"));
    const auto place = [](QWidget* row) { return row->parentWidget()->layout()->indexOf(row); };
    std::sort(rows.begin(), rows.end(), [&](QWidget* a, QWidget* b) { return place(a) < place(b); });
    QStringList names;
    for (const auto* row : rows)
        names.append(labelText(*row, "result.fileName"));
    return names;
}

// Shows the view in an active window, where focus moves are real.
void showActive(WorkspaceView& view)
{
    view.resize(1000, 800);
    view.show();
    QApplication::setActiveWindow(&view);
    // A failed ASSERT leaves only this helper. The calling test is marked as failed but goes on to
    // its next line.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
}

// Cards by task

TEST(WorkspaceView, qrCodesShowTheInputsCardOnlyWhileReading)
{
    WorkspaceHarness harness(WorkflowID::qrCodes);
    WorkspaceView view(*harness.model, harness.task());
    // The card exists in both modes and only its visibility changes, so one pointer serves the
    // three checks.
    auto* inputs = view.findChild<InputsCard*>();
    ASSERT_NE(inputs, nullptr);
    EXPECT_FALSE(shownIn(inputs, view));
    harness.model->setQrReading(true);
    EXPECT_TRUE(shownIn(inputs, view));
    harness.model->setQrReading(false);
    EXPECT_FALSE(shownIn(inputs, view));
}

TEST(WorkspaceView, onlyResizeImagesGetsTheResizeCard)
{
    for (const auto task :
        {WorkflowID::resizeImages, WorkflowID::mergePDF, WorkflowID::checksum, WorkflowID::compressImages}) {
        WorkspaceHarness harness(task);
        WorkspaceView view(*harness.model, harness.task());
        // For other tasks the resize card must not exist at all, unlike the inputs card for QR
        // codes, which is created and then hidden.
        EXPECT_EQ(view.findChild<ResizeOptionCard*>() != nullptr, task == WorkflowID::resizeImages) << rawValue(task);
        EXPECT_TRUE(shownIn(view.findChild<InputsCard*>(), view)) << rawValue(task);
        EXPECT_TRUE(shownIn(view.findChild<ReviewRunCard*>(), view)) << rawValue(task);
        EXPECT_EQ(labelText(view, "workspace.limitation").toStdString(), harness.task().limitation);
    }
}

// "Good to know" names the size limits a run is refused for, which the task's own limitation may leave out;
// checksums and folder sizes have limits of their own.
TEST(WorkspaceView, goodToKnowNamesTheSizeLimitsThatApply)
{
    for (const auto task : {WorkflowID::transcodeVideo, WorkflowID::mergePDF, WorkflowID::renameFiles,
             WorkflowID::checksum, WorkflowID::folderSizes}) {
        WorkspaceHarness harness(task);
        WorkspaceView view(*harness.model, harness.task());
        const bool applies = task != WorkflowID::checksum && task != WorkflowID::folderSizes;
        auto* limits = view.findChild<QLabel*>(QStringLiteral("workspace.sizeLimits"));
        EXPECT_EQ(limits != nullptr && shownIn(limits, view), applies) << rawValue(task);
        if (applies) {
            EXPECT_EQ(
                limits->text().toStdString(), "Each file can be up to 128 MB, and all files together up to 512 MB.");
        }
    }
}

TEST(WorkspaceView, headerShowsTheTaskOrTheRecipe)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    WorkspaceView view(*harness.model, harness.task());
    EXPECT_EQ(labelText(view, "workspace.title").toStdString(), harness.task().title);
    EXPECT_EQ(labelText(view, "workspace.subtitle").toStdString(), harness.task().subtitle);

    auto recipe = Recipe::photos();
    recipe.name = "<b>Trip</b> photos";
    // The subtitle checked below names the number of steps, so this stops the test early if the
    // built-in recipe gets longer or shorter.
    ASSERT_EQ(recipe.steps.size(), 3u);
    // The recipe arrives after the view was built, so the header has to update itself and not just
    // start out right.
    modelState(*harness.model).setRecipe(recipe);
    EXPECT_EQ(labelText(view, "workspace.title"), "<b>Trip</b> photos");
    EXPECT_EQ(child<QLabel>(view, "workspace.title")->textFormat(), Qt::PlainText);
    EXPECT_EQ(labelText(view, "workspace.subtitle"), "Your files, through 3 reviewed steps.");
    // The limitation stays the task's own in recipe mode.
    EXPECT_EQ(labelText(view, "workspace.limitation").toStdString(), harness.task().limitation);
}

// Progress, result and error

TEST(WorkspaceView, aQueuedJobShowsItsWaitAndCancelEndsItBeforeItStarts)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    AppModel& model = *harness.model;
    WorkspaceView view(model, harness.task());
    auto* progress = view.findChild<WorkspaceProgressCard*>();
    EXPECT_FALSE(shownIn(progress, view));

    StoredJob job;
    job.id = UUID::random();
    job.state = JobState::queued;
    // Ties the queued job to this workspace by its id. The same id must be in the job list set
    // below for the view to find the job's state.
    modelState(model).setWorkspaceJobID(job.id);
    // Deliberately set although the job has not started: while it is queued, the view must show
    // the waiting text and a bar at 0, not this message or 60 percent.
    modelState(model).setProgress(JobProgress{0.6, "Resized 3 of 5 images"});
    modelState(model).setJobs({job});
    // The model counts as running while its job still waits in the queue, which is what brings up
    // the progress card and its cancel button.
    modelState(model).setIsRunning(true);
    EXPECT_TRUE(shownIn(progress, view));
    EXPECT_EQ(labelText(view, "task.progressMessage"), "Queued · waiting for the current task");
    EXPECT_EQ(child<QProgressBar>(view, "task.progress")->value(), 0);
    EXPECT_EQ(child<QProgressBar>(view, "task.progress")->accessibleName(), "Task progress");

    auto* cancel = child<QPushButton>(view, "task.cancel");
    ASSERT_TRUE(cancel->isEnabled());
    cancel->click();
    // The job never started, so canceling takes effect within the click. It stays in the list as
    // canceled, and the checks below expect neither a result nor an error from it.
    EXPECT_EQ(model.jobs().front().state, JobState::canceled);
    EXPECT_FALSE(model.isRunning());
    EXPECT_FALSE(shownIn(progress, view));
    EXPECT_FALSE(shownIn(view.findChild<WorkspaceResultCard*>(), view));
    EXPECT_FALSE(shownIn(child(view, "task.error"), view));
}

TEST(WorkspaceView, aRunningJobShowsItsLiveProgress)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    AppModel& model = *harness.model;
    WorkspaceView view(model, harness.task());
    modelState(model).setIsRunning(true);
    modelState(model).setProgress(JobProgress{0.25, "Resized 1 of 4 images"});
    EXPECT_EQ(labelText(view, "task.progressMessage"), "Resized 1 of 4 images");
    // The bar counts in whole steps, so a fraction of 0.25 becomes a quarter of
    // WorkspaceProgressCard::steps.
    EXPECT_EQ(child<QProgressBar>(view, "task.progress")->value(), WorkspaceProgressCard::steps / 4);
    // A fraction above 1 must stop at the full bar: 1.5 gives steps, not one and a half times as
    // many.
    modelState(model).setProgress(JobProgress{1.5, "Done"});
    EXPECT_EQ(child<QProgressBar>(view, "task.progress")->value(), WorkspaceProgressCard::steps);
}

struct ResultCase
{
    const char* name;
    std::vector<fs::path> outputs;
    // The outcome of each input, kept apart from the outputs. An empty list counts as success, as
    // the first two rows below show.
    std::vector<JobItemResult> items;
    const char* title;
    const char* count;
};

class WorkspaceResult : public testing::TestWithParam<ResultCase>
{
};

TEST_P(WorkspaceResult, saysWhetherEveryFileCameThroughAndCountsTheOutputs)
{
    const auto& row = GetParam();
    WorkspaceHarness harness(WorkflowID::resizeImages);
    WorkspaceView view(*harness.model, harness.task());
    // Checked before the result is set, so the later check proves that the result made the card
    // appear.
    EXPECT_FALSE(shownIn(view.findChild<WorkspaceResultCard*>(), view));

    modelState(*harness.model).setResult(resultWith(row.outputs, row.items));
    EXPECT_TRUE(shownIn(view.findChild<WorkspaceResultCard*>(), view));
    EXPECT_EQ(labelText(view, "result.success"), row.title);
    EXPECT_EQ(labelText(view, "result.summary"), "Saved 2 files. Originals preserved.");
    EXPECT_EQ(child<QToolButton>(view, "result.outputs")->text(), row.count);
    EXPECT_EQ(child<QPushButton>(view, "result.reveal")->text(), "Show in folder");
}

// The title follows the items and the count follows the outputs. In the last row two items with
// one failure and one output give "Some files need attention." with "1 saved file". The count uses
// the singular only for 1, so no outputs reads "0 saved files".
INSTANTIATE_TEST_SUITE_P(Results,
    WorkspaceResult,
    testing::Values(ResultCase{"noOutputs", {}, {}, "All done.", "0 saved files"},
        ResultCase{"oneOutput", {"/results/Result/a.png"}, {}, "All done.", "1 saved file"},
        ResultCase{"allItemsSucceeded", {"/results/Result/a.png", "/results/Result/b.png"},
            {{0, "a.png", JobState::succeeded, "Saved and verified"},
                {1, "b.png", JobState::succeeded, "Saved and verified"}},
            "All done.", "2 saved files"},
        ResultCase{"aFailedItem", {"/results/Result/a.png"},
            {{0, "a.png", JobState::succeeded, "Saved and verified"},
                {1, "b.png", JobState::failed, "Could not process this file. Check its format and try again."}},
            "Some files need attention.", "1 saved file"}),
    [](const testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

TEST(WorkspaceView, savedFilesAreListedInOrderBehindACollapsedDisclosure)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    WorkspaceView view(*harness.model, harness.task());
    // Neither name order nor markup may interfere: "<" sorts before "b", so keeping b.png first
    // shows that the list is not sorted, and the tag must appear as text.
    modelState(*harness.model).setResult(resultWith({"/results/Result/b.png", "/results/Result/<i>a & b.png"}));
    auto* disclosure = child<QToolButton>(view, "result.outputs");
    const auto* first = view.findChild<QWidget*>(QStringLiteral("result.file"));
    ASSERT_NE(first, nullptr);
    // The rows are created with the result even while the list is collapsed, so the button only
    // has to show them.
    EXPECT_FALSE(shownIn(first, view));
    disclosure->click();
    EXPECT_TRUE(shownIn(first, view));
    EXPECT_EQ(outputRows(view), (QStringList{"b.png", "<i>a & b.png"}));
    const auto reveals = view.findChildren<QPushButton*>(QStringLiteral("result.revealFile"));
    ASSERT_EQ(reveals.size(), 2);
    EXPECT_EQ(reveals[0]->text(), "Reveal");
    EXPECT_EQ(reveals[0]->accessibleName(), "Reveal b.png");

    // A new result arrives collapsed again.
    modelState(*harness.model).setResult(std::nullopt);
    // The result was cleared first, so this one counts as new. The list was open until now, and
    // the button must be unchecked again. As c.png comes before b.png, the order is still the
    // result's own.
    modelState(*harness.model).setResult(resultWith({"/results/Result/c.png", "/results/Result/b.png"}));
    EXPECT_FALSE(disclosure->isChecked());
    EXPECT_EQ(outputRows(view), (QStringList{"c.png", "b.png"}));

    // A result replaced in place keeps the rows of files still listed (compared while the old row is
    // alive, so a reused address cannot pass for a kept row).
    const auto rowNamed = [&](const QString& name) -> const QWidget* {
        // Looks the row up by the text it shows, not by position, since a kept row may move.
        // Returns null if no row has that name.
        for (auto* row : view.findChildren<QWidget*>(QStringLiteral("result.file"))) {
            const auto* label = row->findChild<QLabel*>(QStringLiteral("result.fileName"));
            if (label && label->text() == name)
                return row;
        }
        return nullptr;
    };
    // b.png is the second row here and the first one in the next result, so the same row has to
    // survive a change of position while c.png goes and d.png arrives.
    const QWidget* kept = rowNamed(QStringLiteral("b.png"));
    ASSERT_NE(kept, nullptr);
    modelState(*harness.model).setResult(resultWith({"/results/Result/b.png", "/results/Result/d.png"}));
    EXPECT_EQ(outputRows(view), (QStringList{"b.png", "d.png"}));
    EXPECT_EQ(rowNamed(QStringLiteral("b.png")), kept);
}

TEST(WorkspaceView, showInFolderRevealsEveryOutputAtOnceAndSaysWhenNothingCouldShowThem)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    // Set before the view is built, so the failure text below is checked in translation, with the
    // folder filled in.
    harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    AppModel& model = *harness.model;
    const fs::path folder = harness.folder() / "Result";
    fs::create_directories(folder);
    // The files have to exist on disk, because a listed output that is gone leads to an error
    // instead of a reveal.
    QuilletTest::writeFile(folder / "a.png", "png");
    QuilletTest::writeFile(folder / "b.png", "png");
    WorkspaceView view(model, harness.task());
    Quillet::JobResult result = resultWith({folder / "a.png", folder / "b.png"});
    // resultWith fills in a made-up directory. The real one is needed because the failure message
    // names the folder.
    result.directory = folder;
    modelState(model).setResult(result);
    auto* reveal = child<QPushButton>(view, "result.reveal");

    reveal->click();
    // One request holding both paths, not one request per file.
    EXPECT_EQ(harness.revealer->requests, (std::vector<std::vector<fs::path>>{{folder / "a.png", folder / "b.png"}}));
    // A failure is reported with a delay, as the wait further down shows. Running the pending
    // events first keeps an error still on its way from being missed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.errorMessage());

    // No file manager and no folder opener: the workspace's error line says where the result is.
    harness.revealer->shows = false;
    reveal->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.errorMessage().has_value(); }));
    EXPECT_EQ(labelText(view, "task.error"),
        QStringLiteral("Ningún gestor de archivos ha podido mostrar tu resultado. Está en %1.")
            .arg(QString::fromStdString(folder.string())));
    // The failure belongs to the open workspace, so it must not turn up as a storage notice as
    // well.
    EXPECT_FALSE(model.storageNotice());
}

TEST(WorkspaceView, revealOfOneSavedFileShowsThatFileOrSaysItHasMovedOnTheWorkspace)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    AppModel& model = *harness.model;
    const fs::path folder = harness.folder() / "Result";
    fs::create_directories(folder);
    QuilletTest::writeFile(folder / "a.png", "png");
    WorkspaceView view(model, harness.task());
    // gone.png is listed in the result but was never written, so its button meets a file that is
    // missing at the time of the click.
    modelState(model).setResult(resultWith({folder / "a.png", folder / "gone.png"}));
    const auto reveals = view.findChildren<QPushButton*>(QStringLiteral("result.revealFile"));
    ASSERT_EQ(reveals.size(), 2);

    reveals[0]->click();
    EXPECT_EQ(harness.revealer->revealed, (std::vector<fs::path>{folder / "a.png"}));
    EXPECT_FALSE(model.errorMessage());

    reveals[1]->click();
    // Still 1 from the first button, so the missing file was not passed on to be shown.
    EXPECT_EQ(harness.revealer->revealed.size(), 1U);
    EXPECT_EQ(labelText(view, "task.error"), QString::fromUtf8(AppModel::revealNotice.data()));
    EXPECT_FALSE(model.storageNotice());

    // "Show in folder" with a file gone shows nothing and says so too.
    modelState(model).setErrorMessage(std::nullopt);
    // The message was cleared just above, so the text checked next has to come from this click.
    // One missing output is enough for it, although a.png is still there.
    child<QPushButton>(view, "result.reveal")->click();
    EXPECT_EQ(harness.revealer->revealed.size(), 1U);
    EXPECT_EQ(labelText(view, "task.error"), QString::fromUtf8(AppModel::revealNotice.data()));

    // A path the result does not list is never shown.
    model.revealOutput(harness.folder());
    // The folder does exist, so it is the result's list and not the state of the disk that rules
    // the path out.
    EXPECT_EQ(harness.revealer->revealed.size(), 1U);
}

TEST(WorkspaceView, errorLineShowsTheModelsMessageAsPlainText)
{
    WorkspaceHarness harness(WorkflowID::mergePDF);
    WorkspaceView view(*harness.model, harness.task());
    auto* error = child<QLabel>(view, "task.error");
    EXPECT_FALSE(shownIn(error, view));
    modelState(*harness.model).setErrorMessage(QStringLiteral("<b>Disk</b> & more"));
    EXPECT_TRUE(shownIn(error, view));
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    EXPECT_EQ(error->text(), "<b>Disk</b> & more");
    EXPECT_TRUE(error->textInteractionFlags() & Qt::TextSelectableByMouse);

    // The model holds the English text and the label shows its translation. The language changes
    // after the message was set, so a line already on screen has to be translated again.
    modelState(*harness.model).setErrorMessage(QString::fromUtf8(AppModel::genericRunFailure.data()));
    harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    EXPECT_EQ(
        error->text(), "La tarea no ha podido terminar. Comprueba los permisos de los archivos y vuelve a intentarlo.");
    modelState(*harness.model).setErrorMessage(std::nullopt);
    EXPECT_FALSE(shownIn(error, view));
}

// Controls while running

TEST(WorkspaceView, whileTheJobRunsOnlyBackAndCancelStayEnabled)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    AppModel& model = *harness.model;
    // Inputs and destination are in place before the view is built, so Run starts out enabled and
    // the later change can be put down to the running state.
    modelState(model).setInputs(harness.paths(2, "png"));
    modelState(model).setDestination(harness.folder());
    WorkspaceView view(model, harness.task());
    EXPECT_TRUE(child(view, "task.run")->isEnabled());

    modelState(model).setIsRunning(true);
    EXPECT_TRUE(child(view, "workspace.back")->isEnabled());
    EXPECT_TRUE(child(view, "task.cancel")->isEnabled());
    for (const char* name :
        {"task.run", "destination.choose", "files.add", "files.remove", "files.sourceFolder", "resize.edge"})
        EXPECT_FALSE(child(view, name)->isEnabled()) << name;

    modelState(model).setIsRunning(false);
    for (const char* name : {"task.run", "destination.choose", "files.add", "resize.edge"})
        EXPECT_TRUE(child(view, name)->isEnabled()) << name;
}

TEST(WorkspaceView, backReturnsToTheSectionTheTaskWasOpenedFrom)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    modelState(*harness.model).setSection(AppSection::recipes);
    WorkspaceView view(*harness.model, harness.task());
    auto* back = child<QPushButton>(view, "workspace.back");
    EXPECT_EQ(back->text(), "All tasks");
    // Going back closes the task by clearing the workflow and leaves the section alone, so the
    // user lands on the recipes again.
    back->click();
    EXPECT_EQ(harness.model->section(), AppSection::recipes);
    EXPECT_FALSE(harness.model->workflow().has_value());
}

// Appearance

// Switching the appearance with a task open: the secondary texts follow, both ways.
TEST(WorkspaceView, secondaryTextsFollowAnAppearanceSwitch)
{
    // The palette belongs to the whole application, so it is put back at the end; otherwise later
    // tests in the same process would start with changed colors.
    const QPalette start = QApplication::palette();
    WorkspaceHarness harness(WorkflowID::resizeImages);
    WorkspaceView view(*harness.model, harness.task());
    view.resize(1000, 800);
    view.show();
    auto* subtitle = child<QLabel>(view, "workspace.subtitle");
    auto* limitation = child<QLabel>(view, "workspace.limitation");
    // Compares both labels with the color worked out from the current application palette, so the
    // same check serves before and after each switch.
    const auto follows = [&] {
        for (const QLabel* label : {subtitle, limitation})
            if (label->palette().color(QPalette::WindowText) != Palette::secondaryForeground(QApplication::palette()))
                return false;
        return true;
    };
    ASSERT_TRUE(follows());
    const QColor before = subtitle->palette().color(QPalette::WindowText);

    // This constructor takes a button and a window color and derives the text colors from the
    // window: 45 gives a dark appearance here, 245 a light one below.
    QApplication::setPalette(QPalette(QColor(232, 232, 232), QColor(45, 45, 45)));
    // The change reaches the widgets through events, hence the wait. EXPECT rather than ASSERT
    // lets the test run on to the line that restores the palette.
    EXPECT_TRUE(QTest::qWaitFor(follows));
    EXPECT_NE(subtitle->palette().color(QPalette::WindowText), before);
    QApplication::setPalette(QPalette(QColor(20, 20, 20), QColor(245, 245, 245)));
    EXPECT_TRUE(QTest::qWaitFor(follows));
    QApplication::setPalette(start);
}

// Focus

TEST(WorkspaceView, focusFollowsTheStepsOfPreparingARun)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    AppModel& model = *harness.model;
    WorkspaceView view(model, harness.task());
    // Nothing has the focus until the view is shown in an active window, where it starts on the
    // back button.
    EXPECT_EQ(view.focusedControl(), std::nullopt);
    showActive(view);
    EXPECT_EQ(view.focusedControl(), Control::back);

    // Each piece that falls into place moves the focus on to the next one needed: files lead to
    // the destination, the destination to Run, and a result to the result card.
    modelState(model).setInputs(harness.paths(1, "png"));
    EXPECT_EQ(view.focusedControl(), Control::destination);
    modelState(model).setDestination(harness.folder());
    EXPECT_EQ(view.focusedControl(), Control::run);

    // Assignments of the value already held are not changes.
    modelState(model).setInputs(harness.paths(1, "png"));
    modelState(model).setDestination(harness.folder());
    EXPECT_EQ(view.focusedControl(), Control::run);

    modelState(model).setResult(resultWith({"/results/Result/a.png"}));
    EXPECT_EQ(view.focusedControl(), Control::result);
    // A different result replaces the first while the focus is already there, and it must stay.
    modelState(model).setResult(resultWith({"/results/Result/b.png"}));
    EXPECT_EQ(view.focusedControl(), Control::result);
}

// Run is disabled while its job runs; the focus must not fall out of the workspace (to the sidebar), and after a
// failed run it comes back to Run.
TEST(WorkspaceView, focusStaysOnTheWorkspaceThroughAFailedRun)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    AppModel& model = *harness.model;
    QWidget window;
    // A control outside the view that can take the focus. Without it, focus leaving the workspace
    // would have nowhere to go and the test would prove little.
    auto* sidebar = new QPushButton(QStringLiteral("Home"), &window);
    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(sidebar);
    // The window owns the view and is declared after the harness, so it is destroyed first, while
    // the view's model is still alive.
    auto* view = new WorkspaceView(model, harness.task(), &window);
    layout->addWidget(view);
    window.resize(1200, 800);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    modelState(model).setInputs(harness.paths(1, "png"));
    modelState(model).setDestination(harness.folder());
    ASSERT_EQ(view->focusedControl(), Control::run);

    modelState(model).setIsRunning(true);
    // Which control holds the focus is left open; it only has to be inside the view. The check
    // also fails if no widget has the focus at all.
    EXPECT_TRUE(view->isAncestorOf(QApplication::focusWidget()));
    EXPECT_NE(QApplication::focusWidget(), sidebar);
    // The error arrives while the job still counts as running and Run is disabled. Only the next
    // line enables Run again, and only then can the focus return to it.
    modelState(model).setErrorMessage(QStringLiteral("The task could not finish."));
    modelState(model).setIsRunning(false);
    EXPECT_EQ(view->focusedControl(), Control::run);
}

// The model posts the result before the run ends; Run, enabled again, must not take the focus back from the result,
// or the next Space would publish the same folder again.
TEST(WorkspaceView, focusStaysOnTheResultWhenTheRunEnds)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    AppModel& model = *harness.model;
    WorkspaceView view(model, harness.task());
    showActive(view);
    modelState(model).setInputs(harness.paths(1, "png"));
    modelState(model).setDestination(harness.folder());
    ASSERT_EQ(view.focusedControl(), Control::run);

    modelState(model).setIsRunning(true);
    modelState(model).setResult(resultWith({"/results/Result/a.png"}));
    modelState(model).setIsRunning(false);
    EXPECT_EQ(view.focusedControl(), Control::result);
}

// A partly failed run ends with the user far down the page, at Run: its result is shown from the top, with the
// header in view.
TEST(WorkspaceView, aResultIsShownUnderTheHeaderWhereverTheUserWas)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    AppModel& model = *harness.model;
    WorkspaceView view(model, harness.task());
    view.resize(700, 420);
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    modelState(model).setInputs(harness.paths(3, "png"));
    modelState(model).setDestination(harness.folder());
    ASSERT_EQ(view.focusedControl(), Control::run);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    ASSERT_GT(view.verticalScrollBar()->value(), 0);

    modelState(model).setIsRunning(true);
    QCoreApplication::processEvents();
    std::vector<JobItemResult> items{{0, "a.png", JobState::succeeded, "Saved and verified"},
        {1, "b.png", JobState::failed, "This image could not be read."},
        {2, "c.png", JobState::failed, "This image could not be read."}};
    modelState(model).setResult(resultWith({"/results/Result/a.png"}, items));
    modelState(model).setIsRunning(false);
    EXPECT_EQ(view.focusedControl(), Control::result);
    const auto headerShown = [&] {
        auto* title = child<QLabel>(view, "workspace.title");
        const QRect place(title->mapTo(view.viewport(), QPoint(0, 0)), title->size());
        return view.viewport()->rect().contains(place);
    };
    EXPECT_TRUE(QTest::qWaitFor(headerShown));
    QCoreApplication::processEvents();
    EXPECT_TRUE(headerShown());
}

TEST(WorkspaceView, focusDoesNotMoveWhenTheResultGoesAway)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    AppModel& model = *harness.model;
    // Set before the view exists, so the result is part of the opening state and not a change: the
    // focus starts on the back button, not on the result.
    modelState(model).setResult(resultWith({"/results/Result/a.png"}));
    WorkspaceView view(model, harness.task());
    showActive(view);
    EXPECT_EQ(view.focusedControl(), Control::back);
    modelState(model).setResult(std::nullopt);
    EXPECT_EQ(view.focusedControl(), Control::back);
}

// Language

TEST(WorkspaceView, switchesToSpanishInPlace)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    WorkspaceView view(*harness.model, harness.task());
    auto* back = child<QPushButton>(view, "workspace.back");
    harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    EXPECT_EQ(back->text(), "Todas las tareas");
    EXPECT_EQ(back->accessibleName(), "Todas las tareas");
    EXPECT_EQ(labelText(view, "workspace.title"), "Redimensionar imágenes");
    // Finding the same button again shows that the texts were replaced in place. Rebuilt widgets
    // would lose the focus and leave pointers such as this one invalid.
    EXPECT_EQ(child(view, "workspace.back"), back);

    // This result arrives after the switch, so its texts are created in Spanish. One output and
    // then two cover the singular and plural forms.
    modelState(*harness.model).setResult(resultWith({"/results/Result/a.png"}));
    EXPECT_EQ(labelText(view, "result.success"), "Todo listo.");
    EXPECT_EQ(child<QToolButton>(view, "result.outputs")->text(), "1 archivo guardado");
    modelState(*harness.model).setResult(resultWith({"/results/Result/a.png", "/results/Result/b.png"}));
    EXPECT_EQ(child<QToolButton>(view, "result.outputs")->text(), "2 archivos guardados");
}

} // namespace
