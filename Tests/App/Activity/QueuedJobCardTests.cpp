/*
 * Tests a single job card: its state word, actions, progress, per-file results, title and
 * translations. A card is built from the model and a copy of one stored job, and it shows live
 * progress only if that job is the model's active one. Actions are checked by clicking the card's
 * buttons and then asking the model what became of the job. Tests that need a real run queue a job
 * and let the fixture's latch hold or finish it; the others use made-up entries that never start.
 */
#include "Activity/QueuedJobCard.h"
#include "App/Support/AppModelTestAccess.h"

#include "App/Support/ActivityFixture.h"
#include "App/Support/WidgetLookup.h"
#include "Components/Palette.h"
#include "Components/WorkflowIcon.h"

#include "Catalog/Localization.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Quillet;
using QuilletTest::ActivityFixture;
using QuilletTest::child;
using QuilletTest::labelText;
using QuilletTest::modelState;
using QuilletTest::shown;

namespace {

class QueuedJobCardTest : public ActivityFixture
{
};

// One row of the table: the state and data of a job, followed by what its card must then show.
struct StateCase
{
    const char* name;
    JobState state;
    // Whether the entry keeps its options. Without them a job cannot be run again, so no retry is
    // offered.
    bool withOptions;
    // Whether the job has a named output folder, which the reveal button depends on.
    bool withFolder;
    const char* word;
    bool cancel;
    // Text of the retry button, or null if the button must stay hidden.
    const char* retry;
    bool reveal;
};

class QueuedJobCardStates : public QueuedJobCardTest, public testing::WithParamInterface<StateCase>
{
};

TEST_P(QueuedJobCardStates, offerTheActionsOfTheirState)
{
    const auto& row = GetParam();
    make();
    // The entry is handed to the card alone and not put into the model, so the card must manage
    // with a job that the model does not list.
    StoredJob job = entry(row.state, row.withOptions);
    if (row.withFolder)
        job.outputDirectoryName = "Quillet — Checksums — " + job.id.uppercaseString();
    QueuedJobCard card(*model, job);

    EXPECT_EQ(labelText(card, "job.state"), row.word);
    EXPECT_EQ(labelText(card, "job.summary"), "Saved and verified");
    EXPECT_EQ(shown(child(card, "job.cancel"), &card), row.cancel);
    EXPECT_EQ(shown(child(card, "job.retry"), &card), row.retry != nullptr);
    // A null text means the button is hidden, and there is no wording to compare.
    if (row.retry) {
        EXPECT_EQ(child<QPushButton>(card, "job.retry")->text(), row.retry);
    }
    EXPECT_EQ(shown(child(card, "job.reveal"), &card), row.reveal);
    // Not the active job, so never the model's progress.
    EXPECT_FALSE(shown(child(card, "job.progress"), &card));
    // No per-file items were set, so there is nothing to unfold.
    EXPECT_FALSE(shown(child(card, "job.results"), &card));
    EXPECT_FALSE(labelText(card, "job.date").isEmpty());
}

// Several rows differ in a single point. "succeeded" and "succeededWithoutFolder" differ only in
// the folder, which turns reveal off; "failed" and "failedWithoutOptions" differ only in the
// options, which turns retry off. A partial success offers a review in place of a retry.
INSTANTIATE_TEST_SUITE_P(Table,
    QueuedJobCardStates,
    testing::Values(StateCase{"queued", JobState::queued, true, false, "Queued", true, nullptr, false},
        StateCase{"running", JobState::running, true, false, "Running", true, nullptr, false},
        StateCase{"succeeded", JobState::succeeded, true, true, "Succeeded", false, nullptr, true},
        StateCase{"succeededWithoutFolder", JobState::succeeded, true, false, "Succeeded", false, nullptr, false},
        StateCase{"partly", JobState::partiallySucceeded, true, true, "Partially succeeded", false,
            "Review failed files", true},
        StateCase{"failed", JobState::failed, true, false, "Failed", false, "Retry safely", false},
        StateCase{"failedWithoutOptions", JobState::failed, false, false, "Failed", false, nullptr, false},
        StateCase{"canceled", JobState::canceled, true, false, "Canceled", false, "Retry safely", false},
        StateCase{"interrupted", JobState::interrupted, true, false, "Interrupted", false, "Retry safely", false},
        StateCase{"passwordJob", JobState::interrupted, false, false, "Interrupted", false, nullptr, false}),
    [](const testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

TEST_F(QueuedJobCardTest, onlyTheSucceededWordIsGreen)
{
    make();
    for (const JobState state : {JobState::succeeded, JobState::partiallySucceeded, JobState::failed}) {
        // A new card for each state, so no colour can be left over from the one before.
        QueuedJobCard card(*model, entry(state));
        const QColor colour = child(card, "job.state")->palette().color(QPalette::WindowText);
        if (state == JobState::succeeded) {
            EXPECT_EQ(colour, Palette::green().resolved(card.palette()));
        } else {
            EXPECT_EQ(colour, Palette::secondaryForeground(card.palette()));
        }
    }
}

TEST_F(QueuedJobCardTest, theActiveJobFollowsTheModelsProgressInPlace)
{
    make();
    const UUID running = queue("running");
    const UUID waiting = queue("waiting");
    ASSERT_TRUE(startsReach(1));
    // Both cards get the job as it stands now: the first is running and held by the latch, the
    // second still waits.
    QueuedJobCard runningCard(*model, job(running));
    QueuedJobCard waitingCard(*model, job(waiting));
    // Looked up once and used throughout, so the test also shows that progress moves this bar and
    // does not replace it.
    auto* bar = child<QProgressBar>(runningCard, "job.progress");

    latch.progressOf(0)(JobProgress{0.5, "Halfway"});
    // Half of the range, compared in whole numbers. The report arrives through the event loop, so
    // the test has to wait for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->maximum() / 2; }, patience));
    EXPECT_TRUE(shown(bar, &runningCard));
    EXPECT_EQ(labelText(runningCard, "job.progressMessage"), "Halfway");
    // The waiting card watches the same model but is not the active job, so the progress is not
    // its own.
    EXPECT_FALSE(shown(child(waitingCard, "job.progress"), &waitingCard));

    // Out-of-range values from a processor never overflow the bar.
    modelState(*model).setProgress(JobProgress{7.5, "Almost"});
    // 7.5 is far above 1 and stops at the maximum.
    EXPECT_EQ(bar->value(), bar->maximum());
    modelState(*model).setProgress(JobProgress{-1, "Backwards"});
    // The other end: -1 stops at zero.
    EXPECT_EQ(bar->value(), 0);

    child<QPushButton>(runningCard, "job.cancel")->click();
    // The card shows the model's message at once, while the run itself ends only later.
    EXPECT_EQ(labelText(runningCard, "job.progressMessage"), "Canceling safely…");
    ASSERT_TRUE(settlesTo(running, JobState::canceled));
}

TEST_F(QueuedJobCardTest, aRunningEntryThatIsNotTheActiveJobShowsNoProgress)
{
    make();
    // An entry marked as running that no processor is working on.
    const StoredJob stale = entry(JobState::running);
    modelState(*model).setJobs({stale});
    // The model has progress to show, so a card that trusted its own state alone would wrongly
    // display it.
    modelState(*model).setProgress(JobProgress{0.4, "Someone else's"});
    QueuedJobCard card(*model, stale);
    EXPECT_FALSE(shown(child(card, "job.progress"), &card));

    // Making the entry the active job is enough for the existing card to start showing progress;
    // it is not given a new job.
    modelState(*model).setActiveJobID(stale.id);
    EXPECT_TRUE(shown(child(card, "job.progress"), &card));
    EXPECT_EQ(labelText(card, "job.progressMessage"), "Someone else's");
    // The entry was made active by hand with no run behind it, so this is undone before the
    // fixture is torn down.
    modelState(*model).setActiveJobID(std::nullopt);
}

TEST_F(QueuedJobCardTest, cancelOfAQueuedJobCancelsItBeforeItStarts)
{
    make();
    const UUID running = queue("running");
    const UUID waiting = queue("waiting");
    // The first job occupies the queue, so the second one is certain to be still waiting when it
    // is cancelled.
    ASSERT_TRUE(startsReach(1));
    QueuedJobCard card(*model, job(waiting));

    child<QPushButton>(card, "job.cancel")->click();
    // Nothing has to be stopped, so the state is final as soon as the click returns. A running job
    // needs a wait at this point.
    EXPECT_EQ(job(waiting).state, JobState::canceled);
    EXPECT_EQ(job(waiting).summary, "Canceled before starting");
    // Cancelling goes by the card's own job, so the active one carries on.
    EXPECT_EQ(job(running).state, JobState::running);
}

TEST_F(QueuedJobCardTest, retrySafelyRequeuesAFailedJob)
{
    make();
    const UUID id = queue("fails");
    ASSERT_TRUE(startsReach(1));
    // Ends the held run with an error, which leaves the entry failed but with its options still
    // stored.
    latch.finishNext(QuilletTest::RunFails{QuilletError::Code::inputChanged});
    ASSERT_TRUE(settlesTo(id, JobState::failed));
    // Built after the failure, as the card gets a copy of the job and the retry button depends on
    // its state.
    QueuedJobCard card(*model, job(id));
    auto* retry = child<QPushButton>(card, "job.retry");
    ASSERT_TRUE(shown(retry, &card));
    EXPECT_EQ(retry->text(), "Retry safely");

    // Nothing else runs, so the re-queued entry starts at once.
    retry->click();
    EXPECT_EQ(job(id).state, JobState::running);
    ASSERT_TRUE(startsReach(2));
    // The retry runs the same entry again under its old identifier; no second job is added.
    EXPECT_EQ(latch.started().back().id, id);
}

TEST_F(QueuedJobCardTest, reviewOfFailedFilesLeavesTheEntryAsItIs)
{
    make();
    // For a partial success the retry button reads "Review failed files", and a click on it must
    // not queue anything.
    StoredJob partly = entry(JobState::partiallySucceeded);
    // One file worked and one failed, each given as position, name, state and message.
    partly.items = {{0, "a.txt", JobState::succeeded, "Saved and verified"}, {1, "b.txt", JobState::failed, "Nope"}};
    modelState(*model).setJobs({partly});
    modelState(*model).setSection(AppSection::activity);
    QueuedJobCard card(*model, partly);

    child<QPushButton>(card, "job.retry")->click();
    // Compares the complete entry, so a change to its state, its items or its summary would be
    // noticed.
    EXPECT_EQ(model->jobs(), std::vector<StoredJob>{partly});
    EXPECT_TRUE(latch.started().empty());
}

TEST_F(QueuedJobCardTest, perFileResultsAreCollapsedAndShowNamesAsPlainText)
{
    make();
    StoredJob job = entry(JobState::partiallySucceeded);
    // The first name contains markup and the second file fails, which gives the checks below
    // something to tell the rows apart.
    job.items = {{0, "<b>x</b>.pdf", JobState::succeeded, "Saved and verified"},
        {1, "second.pdf", JobState::failed, "Could not process this file. Check its format and try again."},
        {2, "third.pdf", JobState::succeeded, "Saved and verified"}};
    QueuedJobCard card(*model, job);
    auto* toggle = child<QToolButton>(card, "job.results");
    auto* list = child(card, "job.resultList");

    ASSERT_TRUE(shown(toggle, &card));
    // The number counts all files, failed ones included.
    EXPECT_EQ(toggle->text(), "3 file results");
    // The rows stay hidden until the user asks for them.
    EXPECT_FALSE(shown(list, &card));
    toggle->click();
    EXPECT_TRUE(shown(list, &card));

    const auto names = list->findChildren<QLabel*>(QStringLiteral("job.result.name"));
    // The size is checked with an assertion because the following lines index into the list.
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(names[0]->text(), "<b>x</b>.pdf");
    // The text check alone would not do, since a label returns its raw text even when it renders
    // the tags.
    EXPECT_EQ(names[0]->textFormat(), Qt::PlainText);
    const auto messages = list->findChildren<QLabel*>(QStringLiteral("job.result.message"));
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[1]->text(), "Could not process this file. Check its format and try again.");
    const auto symbols = list->findChildren<QLabel*>(QStringLiteral("job.result.symbol"));
    ASSERT_EQ(symbols.size(), 3);
    // The symbol is a picture, so its meaning has to be given in words for screen readers.
    EXPECT_EQ(symbols[0]->accessibleName(), "Succeeded");
    EXPECT_EQ(symbols[1]->accessibleName(), "Failed");
    EXPECT_FALSE(symbols[1]->pixmap().isNull());
    EXPECT_EQ(QueuedJobCard::resultSymbol(JobState::succeeded), "checkmark.circle");
    EXPECT_EQ(QueuedJobCard::resultSymbol(JobState::failed), "exclamationmark.circle");

    // The same entry handed again keeps the list open.
    job.summary = "Changed";
    card.setJob(job);
    // The list was opened by the user, and an update of the job must not fold it up again.
    EXPECT_TRUE(shown(list, &card));
    // Still three rows: the update neither adds the same files a second time nor loses one.
    EXPECT_EQ(list->findChildren<QLabel*>(QStringLiteral("job.result.name")).size(), 3);
}

TEST_F(QueuedJobCardTest, aRecipeRunIsTitledByItsRecipeAndIconedByItsTask)
{
    make();
    StoredJob job = entry(JobState::succeeded);
    // Differs from the checksum workflow that entry() uses, so the icon shows whether the card
    // goes by this job's own task.
    job.workflowID = WorkflowID::resizeImages;
    Recipe recipe = Recipe::photos();
    // This name comes with tags in it, so the title must be plain text just like a file name.
    recipe.name = "<i>Holiday</i> photos";
    job.recipe = recipe;
    QueuedJobCard card(*model, job);

    EXPECT_EQ(labelText(card, "job.title"), "<i>Holiday</i> photos");
    EXPECT_EQ(child<QLabel>(card, "job.title")->textFormat(), Qt::PlainText);
    auto* icon = card.findChild<WorkflowIcon*>();
    ASSERT_NE(icon, nullptr);
    // The recipe supplies the title, but the symbol is still that of the workflow it runs.
    EXPECT_EQ(icon->symbol(), WorkflowCatalog::definition(WorkflowID::resizeImages).symbol);

    // Without a recipe the title falls back to that of the workflow.
    QueuedJobCard plain(*model, entry(JobState::succeeded));
    EXPECT_EQ(
        labelText(plain, "job.title"), QString::fromStdString(WorkflowCatalog::definition(WorkflowID::checksum).title));
}

// The workspace translates a recipe's name; its queued card does the same.
TEST_F(QueuedJobCardTest, aRecipesNameIsTranslatedLikeInTheWorkspace)
{
    make();
    // Set before the card is built, so this covers the first display and not a later switch.
    model->defaults().setString(UserDefaults::languageKey, QStringLiteral("es"));
    StoredJob job = entry(JobState::queued);
    job.workflowID = WorkflowID::resizeImages;
    job.recipe = Recipe::photos();
    QueuedJobCard card(*model, job);
    const QString expected = QString::fromStdString(L10n::text(Recipe::photos().name, "es"));
    // Makes sure that a translation exists; otherwise the last line would pass with the English
    // name.
    EXPECT_NE(expected.toStdString(), Recipe::photos().name);
    EXPECT_EQ(labelText(card, "job.title"), expected);
}

TEST_F(QueuedJobCardTest, everyControlIsNamedForAssistiveTechnologies)
{
    make();
    StoredJob job = entry(JobState::failed);
    // A folder, a failed state and one item together bring all three named controls into play.
    job.outputDirectoryName = "Result";
    job.items = {{0, "a.txt", JobState::failed, "Nope"}};
    QueuedJobCard card(*model, job);
    for (const char* name : {"job.reveal", "job.retry", "job.results"}) {
        // Adds the control's name to a failure message, as the loop uses one expectation for all
        // of them.
        SCOPED_TRACE(name);
        EXPECT_FALSE(child(card, name)->accessibleName().isEmpty());
    }
    EXPECT_EQ(child(card, "job.reveal")->accessibleName(), "Show in folder");
    // Upper case as in the history cards, so tests and tools can find a card by its job.
    EXPECT_EQ(card.objectName(), "job." + QString::fromStdString(job.id.uppercaseString()));
}

TEST_F(QueuedJobCardTest, aLanguageSwitchTranslatesEverythingButNames)
{
    make();
    StoredJob job = entry(JobState::partiallySucceeded);
    job.outputDirectoryName = "Result";
    // The file names must stay as they are, while the messages are texts the catalogue can
    // translate.
    job.items = {{0, "Informe.pdf", JobState::succeeded, "Saved and verified"},
        {1, "b.pdf", JobState::failed, "Saved and verified"}};
    // Noon UTC, so the day is the same in every time zone the tests run in.
    job.createdAt = ReferenceDate::fromSecondsSinceReferenceDate(731332800);
    QueuedJobCard card(*model, job);
    // Kept before the switch, because the card replaces the text of this label in place.
    const QString englishDate = labelText(card, "job.date");

    model->defaults().setString(UserDefaults::languageKey, QStringLiteral("es"));

    const auto spanish = [](std::string_view english) { return QString::fromStdString(L10n::text(english, "es")); };
    EXPECT_EQ(labelText(card, "job.state"), spanish("Partially succeeded"));
    EXPECT_NE(labelText(card, "job.state"), "Partially succeeded");
    EXPECT_EQ(labelText(card, "job.summary"), spanish("Saved and verified"));
    EXPECT_EQ(labelText(card, "job.title"), spanish(WorkflowCatalog::definition(WorkflowID::checksum).title));
    EXPECT_EQ(child<QPushButton>(card, "job.reveal")->text(), spanish("Show in folder"));
    EXPECT_EQ(child<QPushButton>(card, "job.retry")->text(), spanish("Review failed files"));
    // The count is part of the text that is looked up: "2 file results" goes to the catalogue as a
    // whole.
    EXPECT_EQ(child<QToolButton>(card, "job.results")->text(), spanish("2 file results"));
    // Shows that the text with its number really is translated and not passed through unchanged.
    EXPECT_NE(child<QToolButton>(card, "job.results")->text(), "2 file results");
    // A file name is the user's own text and is shown unchanged in either language.
    EXPECT_EQ(card.findChildren<QLabel*>(QStringLiteral("job.result.name")).front()->text(), "Informe.pdf");
    // The same moment is written differently in Spanish, so the date must be formatted again on a
    // switch and not only the words around it.
    EXPECT_NE(labelText(card, "job.date"), englishDate);
    EXPECT_FALSE(labelText(card, "job.date").isEmpty());
}

} // namespace
