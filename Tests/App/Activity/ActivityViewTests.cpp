#include "Activity/ActivityView.h"
#include "App/Support/AppModelTestAccess.h"

#include "Activity/QueuedJobCard.h"
#include "App/Support/ActivityFixture.h"
#include "App/Support/WidgetLookup.h"
#include "Common/InterfaceText.h"
#include "Common/TextConversion.h"
#include "Components/Eyebrow.h"
#include "Components/Palette.h"

#include "Catalog/Localization.h"
#include "Stores/ActivityStore.h"

#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace Quillet;
using QuilletTest::ActivityFixture;
using QuilletTest::child;
using QuilletTest::labelText;
using QuilletTest::modelState;
using QuilletTest::shown;

namespace {

class ActivityViewTest : public ActivityFixture
{
protected:
    // The job cards in screen order.
    static std::vector<QueuedJobCard*> jobCards(const ActivityView& view)
    {
        // Goes by the layout and not by the child list, because only the layout tells the order on
        // screen. Items that are no job cards, spacers included, are skipped, as the cast gives
        // null for them. The pointers stay owned by the view.
        std::vector<QueuedJobCard*> cards;
        auto* layout = child(view, "activity.jobs")->layout();
        for (int index = 0; index < layout->count(); ++index)
            if (auto* card = qobject_cast<QueuedJobCard*>(layout->itemAt(index)->widget()))
                cards.push_back(card);
        return cards;
    }

    static std::vector<UUID> jobCardIDs(const ActivityView& view)
    {
        // Handy where only the order matters; tests that care whether a card was kept compare the
        // pointers from jobCards() instead.
        std::vector<UUID> ids;
        for (auto* card : jobCards(view))
            ids.push_back(card->job().id);
        return ids;
    }

    // The history cards in screen order.
    static std::vector<QWidget*> historyCards(const ActivityView& view)
    {
        // There is no card class to filter by here, so any widget placed in this layout counts as
        // a history card.
        std::vector<QWidget*> cards;
        auto* layout = child(view, "activity.history")->layout();
        for (int index = 0; index < layout->count(); ++index)
            if (auto* card = layout->itemAt(index)->widget())
                cards.push_back(card);
        return cards;
    }

    static ActivityRecord record(JobState state, bool withBookmark = false)
    {
        // Each record gets a fresh identifier, so several can stand in one list without clashing.
        // The summary is a text the Spanish catalogue knows, which the language test relies on.
        ActivityRecord record(
            UUID::random(), WorkflowID::mergePDF, state, "Combined 2 PDFs into 3 pages. Originals preserved.");
        // One byte is enough for the way back to be offered; it is not a bookmark that could be
        // resolved.
        if (withBookmark)
            record.outputBookmark = std::vector<std::byte>{std::byte{1}};
        return record;
    }
};

struct ContentCase
{
    const char* name;
    std::size_t jobs;
    std::size_t records;
};

class ActivityViewContent : public ActivityViewTest, public testing::WithParamInterface<ContentCase>
{
};

TEST_P(ActivityViewContent, showsTheEmptyStateOnlyWithoutJobsAndHistory)
{
    // The model is filled before the view exists, so this covers the first build of the screen.
    // Later changes are covered by the tests below.
    const auto& row = GetParam();
    make();
    std::vector<StoredJob> jobs;
    for (std::size_t index = 0; index < row.jobs; ++index)
        jobs.push_back(entry(JobState::succeeded));
    modelState(*model).setJobs(jobs);
    std::vector<ActivityRecord> records;
    for (std::size_t index = 0; index < row.records; ++index)
        records.push_back(record(JobState::succeeded));
    modelState(*model).setActivity(records);

    ActivityView view(*model);
    // One job or one record is enough to leave the empty state: with 0 jobs and 3 records this is
    // false, so Clear is shown and the empty notice is not.
    const bool empty = row.jobs == 0 && row.records == 0;
    EXPECT_EQ(child<Eyebrow>(view, "activity.eyebrow")->englishTitle(), "A little progress, every day");
    EXPECT_EQ(labelText(view, "activity.title"), "Your activity");
    EXPECT_EQ(labelText(view, "activity.subtitle"), "Your recent tasks, and a way back to the results.");
    EXPECT_EQ(shown(child(view, "activity.clear"), &view), !empty);
    EXPECT_EQ(shown(child(view, "activity.empty"), &view), empty);
    // Checked in every row, as the texts are set even while the empty state is hidden.
    EXPECT_EQ(labelText(view, "activity.empty.title"), "A clean slate");
    EXPECT_EQ(labelText(view, "activity.empty.description"),
        "Run a task and its progress will appear here. Clearing history never removes exported files.");
    EXPECT_TRUE(shown(child(view, "activity.note"), &view));
    EXPECT_FALSE(shown(child(view, "activity.notice"), &view));
    EXPECT_EQ(jobCards(view).size(), row.jobs);
    EXPECT_EQ(historyCards(view).size(), row.records);
}

INSTANTIATE_TEST_SUITE_P(Table,
    ActivityViewContent,
    testing::Values(ContentCase{"nothing", 0, 0},
        ContentCase{"jobsOnly", 2, 0},
        ContentCase{"historyOnly", 0, 3},
        ContentCase{"both", 1, 2}),
    [](const testing::TestParamInfo<ContentCase>& info) { return std::string(info.param.name); });

TEST_F(ActivityViewTest, jobCardsFollowTheJournalOrderAndSurviveUpdates)
{
    make();
    // Queued one after the other, but the newest comes first in the journal, so index 0 will be
    // "second" and index 1 "first".
    const UUID first = queue("first");
    const UUID second = queue("second");
    // The latch holds the first run open, which keeps "first" running and "second" queued while
    // the view is built.
    ASSERT_TRUE(startsReach(1));
    ActivityView view(*model);
    ASSERT_EQ(jobCardIDs(view), (std::vector<UUID>{second, first}));
    // Kept as pointers: equality later proves that the very same widgets survived, not merely
    // equal contents.
    const auto before = jobCards(view);

    // A progress tick rebuilds nothing and shows on the running card only.
    latch.progressOf(0)(JobProgress{0.25, "A quarter"});
    // The report reaches the model through the event loop, hence the wait. 0.25 is exact in
    // binary, so comparing with == is sound.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->progress().fraction == 0.25; }, patience));
    EXPECT_EQ(jobCards(view), before);
    // Index 1 is the running job "first"; its neighbour at index 0 must not pick up the model's
    // progress.
    EXPECT_TRUE(shown(child(*before[1], "job.progress"), before[1]));
    EXPECT_EQ(labelText(*before[1], "job.progressMessage"), "A quarter");
    EXPECT_FALSE(shown(child(*before[0], "job.progress"), before[0]));

    // A finished job updates its card in place; the next one starts.
    latch.finishNext(QuilletTest::RunSucceeds{"Result"});
    ASSERT_TRUE(settlesTo(first, JobState::succeeded));
    // The latch sees a second start only after the first job has ended, since one job runs at a
    // time.
    ASSERT_TRUE(startsReach(2));
    EXPECT_EQ(jobCards(view), before);
    EXPECT_EQ(labelText(*before[1], "job.state"), "Succeeded");
    EXPECT_TRUE(shown(child(*before[1], "job.reveal"), before[1]));
    EXPECT_FALSE(shown(child(*before[1], "job.progress"), before[1]));
    EXPECT_EQ(labelText(*before[0], "job.state"), "Running");

    // A new job adds one card at the front.
    const UUID third = queue("third");
    const auto after = jobCards(view);
    // Three cards are needed before the next lines may index them.
    ASSERT_EQ(after.size(), 3U);
    EXPECT_EQ(after[0]->job().id, third);
    // The old cards have each moved down one place, from 0 and 1 to 1 and 2.
    EXPECT_EQ(after[1], before[0]);
    EXPECT_EQ(after[2], before[1]);
    EXPECT_EQ(labelText(*after[0], "job.state"), "Queued");
}

TEST_F(ActivityViewTest, cardsOfRemovedJobsGoAndReorderedJobsMove)
{
    make();
    const StoredJob a = entry(JobState::failed);
    const StoredJob b = entry(JobState::canceled);
    const StoredJob c = entry(JobState::succeeded);
    modelState(*model).setJobs({a, b, c});
    ActivityView view(*model);
    // Cards of a, b and c at indexes 0, 1 and 2.
    const auto cards = jobCards(view);

    // Drops b and swaps the other two in a single change, so removal and reordering have to work
    // together.
    modelState(*model).setJobs({c, a});
    ASSERT_EQ(jobCardIDs(view), (std::vector<UUID>{c.id, a.id}));
    // The cards were moved and not made anew: c's old card now stands first and a's second.
    EXPECT_EQ(jobCards(view), (std::vector<QueuedJobCard*>{cards[2], cards[0]}));
    // Taking b's card out of the layout is not enough; it must also stop being a child of the
    // view.
    EXPECT_EQ(view.findChildren<QueuedJobCard*>().size(), 2);
}

TEST_F(ActivityViewTest, clearHistoryWaitsForActiveJobsAndThenEmptiesBothLists)
{
    make();
    // Gives the history something to lose, so that the click below has to empty both lists.
    modelState(*model).setActivity({record(JobState::succeeded)});
    const UUID id = queue("only");
    ASSERT_TRUE(startsReach(1));
    ActivityView view(*model);
    auto* clear = child<QPushButton>(view, "activity.clear");
    EXPECT_TRUE(shown(clear, &view));
    // While a job is active the button stays visible but cannot be used.
    EXPECT_FALSE(clear->isEnabled());

    latch.finishNext();
    ASSERT_TRUE(settlesTo(id, JobState::succeeded));
    // The button found earlier is asked again, so it must have been re-enabled in place when the
    // job ended.
    EXPECT_TRUE(clear->isEnabled());
    clear->click();
    EXPECT_TRUE(model->jobs().empty());
    EXPECT_TRUE(model->activity().empty());
    EXPECT_TRUE(jobCards(view).empty());
    EXPECT_TRUE(historyCards(view).empty());
    // With both lists empty there is nothing left to clear, so the button hides and the empty
    // state takes over.
    EXPECT_FALSE(shown(clear, &view));
    EXPECT_TRUE(shown(child(view, "activity.empty"), &view));
}

// Clearing writes the journal; with one that could not be read that would throw away the stored jobs.
TEST_F(ActivityViewTest, clearHistoryIsDisabledWhileTheJournalCouldNotBeRead)
{
    // The files have to exist before make(), because the model reads its storage when it starts.
    std::filesystem::create_directories(storage);
    // A readable history gives the screen something to clear, so the button is shown and its being
    // disabled must come from the journal.
    ActivityStore(storage / "Activity.json").save({record(JobState::succeeded)});
    const auto journal = storage / "Jobs-v1.json";
    // JSON that breaks off in the middle, so the file is there but cannot be parsed.
    std::ofstream(journal, std::ios::binary) << "{\"not\": ";
    make();
    ActivityView view(*model);

    auto* clear = child<QPushButton>(view, "activity.clear");
    EXPECT_TRUE(shown(clear, &view));
    EXPECT_FALSE(clear->isEnabled());
    // The start-up notice says why, with its symbol.
    EXPECT_TRUE(shown(child(view, "activity.notice"), &view));
    EXPECT_EQ(labelText(view, "activity.notice.text"), *model->storageNotice());
    EXPECT_FALSE(child<QLabel>(view, "activity.notice.symbol")->pixmap().isNull());
    std::ifstream stream(journal, std::ios::binary);
    // Neither starting the model nor building the view may rewrite the file; its bytes are still
    // the ones stored above.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), {}), "{\"not\": ");
}

TEST_F(ActivityViewTest, historyStateWordsCapitaliseTheRawState)
{
    // Only the first letter is a capital, so partiallySucceeded becomes the single word
    // "Partiallysucceeded". The job cards show "Partially succeeded" for the same state; the two
    // wordings are kept apart on purpose of this check.
    const std::vector<std::pair<JobState, std::string>> words
        = {{JobState::queued, "Queued"}, {JobState::running, "Running"}, {JobState::succeeded, "Succeeded"},
            {JobState::partiallySucceeded, "Partiallysucceeded"}, {JobState::failed, "Failed"},
            {JobState::canceled, "Canceled"}, {JobState::interrupted, "Interrupted"}};
    for (const auto& [state, word] : words)
        EXPECT_EQ(ActivityView::historyStateWord(state), word);
}

TEST_F(ActivityViewTest, historyCardsShowTheirRecordAndTheWayBackToItsResult)
{
    make();
    // The first record has a bookmark and the second has none, which is what decides whether a
    // card offers the way back to its result.
    const ActivityRecord succeeded = record(JobState::succeeded, true);
    ActivityRecord partly = record(JobState::partiallySucceeded);
    // Markup in a summary must be shown letter by letter.
    partly.summary = "<b>not bold</b>";
    modelState(*model).setActivity({succeeded, partly});
    ActivityView view(*model);
    const auto cards = historyCards(view);
    ASSERT_EQ(cards.size(), 2U);
    // The identifier in upper case makes each card's object name unique.
    EXPECT_EQ(cards[0]->objectName(), "activity.record." + QString::fromStdString(succeeded.id.uppercaseString()));

    EXPECT_EQ(labelText(*cards[0], "activity.record.title"),
        QString::fromStdString(WorkflowCatalog::definition(WorkflowID::mergePDF).title));
    EXPECT_EQ(labelText(*cards[0], "activity.record.state"), "Succeeded");
    // The green is resolved against the card's own palette, since its shade may depend on the
    // appearance in use.
    EXPECT_EQ(child(*cards[0], "activity.record.state")->palette().color(QPalette::WindowText),
        Palette::green().resolved(cards[0]->palette()));
    EXPECT_EQ(labelText(*cards[0], "activity.record.summary"), "Combined 2 PDFs into 3 pages. Originals preserved.");
    EXPECT_EQ(
        labelText(*cards[0], "activity.record.date"), QueuedJobCard::shownDate(model->defaults(), succeeded.startedAt));
    EXPECT_TRUE(shown(child(*cards[0], "activity.record.reveal"), cards[0]));
    EXPECT_EQ(child<QPushButton>(*cards[0], "activity.record.reveal")->text(), "Show in folder");

    EXPECT_EQ(labelText(*cards[1], "activity.record.state"), "Partiallysucceeded");
    // A partial success is not green; it uses the secondary colour.
    EXPECT_EQ(child(*cards[1], "activity.record.state")->palette().color(QPalette::WindowText),
        Palette::secondaryForeground(cards[1]->palette()));
    EXPECT_EQ(labelText(*cards[1], "activity.record.summary"), "<b>not bold</b>");
    // Needed besides the text check, because a label returns its raw text in any format. The
    // format is what stops the tags from being interpreted.
    EXPECT_EQ(child<QLabel>(*cards[1], "activity.record.summary")->textFormat(), Qt::PlainText);
    EXPECT_FALSE(shown(child(*cards[1], "activity.record.reveal"), cards[1]));
}

TEST_F(ActivityViewTest, aRunningRecordShowsProgressAndCancelOnlyWhileTheWorkspaceRuns)
{
    make();
    // A real job runs in the queue so that Cancel has something to act on. The record set below is
    // a separate entry with its own identifier.
    const UUID id = queue("running");
    ASSERT_TRUE(startsReach(1));
    modelState(*model).setActivity({record(JobState::running)});
    ActivityView view(*model);
    QWidget* card = historyCards(view).front();
    // The job in the queue does not count here: the card goes by the model's running flag, which
    // is still off.
    EXPECT_FALSE(shown(child(*card, "activity.record.progress"), card));
    EXPECT_FALSE(shown(child(*card, "activity.record.cancel"), card));

    modelState(*model).setIsRunning(true);
    modelState(*model).setProgress(JobProgress{0.5, "Halfway"});
    EXPECT_TRUE(shown(child(*card, "activity.record.progress"), card));
    auto* bar = child<QProgressBar>(*card, "activity.record.progress");
    // 0.5 of the range is half the maximum, in whole numbers.
    EXPECT_EQ(bar->value(), bar->maximum() / 2);
    EXPECT_EQ(labelText(*card, "activity.record.progressMessage"), "Halfway");
    // Progress must change the existing card, as the pointer used above would otherwise be dead.
    EXPECT_EQ(historyCards(view).front(), card);

    // Without an identifier the model cancels the active job.
    child<QPushButton>(*card, "activity.record.cancel")->click();
    // The message changes at once, before the job has really stopped; the wait below covers the
    // actual end.
    EXPECT_EQ(model->progress().message, "Canceling safely…");
    ASSERT_TRUE(settlesTo(id, JobState::canceled));
}

TEST_F(ActivityViewTest, everyControlHasAnAccessibleName)
{
    make();
    // The bookmark brings in the reveal button, so that it is checked together with the others.
    modelState(*model).setActivity({record(JobState::succeeded, true)});
    ActivityView view(*model);
    // Finds hidden buttons too, so a control that appears later is already covered.
    for (auto* button : view.findChildren<QPushButton*>()) {
        // Names the button in the failure output, since the expectation itself says only that a
        // text was empty.
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_FALSE(button->accessibleName().isEmpty());
    }
    EXPECT_EQ(child(view, "activity.clear")->accessibleName(), "Clear history");
}

TEST_F(ActivityViewTest, aLanguageSwitchTranslatesTheScreenAndItsCards)
{
    make();
    modelState(*model).setJobs({entry(JobState::failed)});
    modelState(*model).setActivity({record(JobState::succeeded, true)});
    ActivityView view(*model);

    // Changed after the view was built, and no refresh is called: screen and cards have to notice
    // it themselves.
    model->defaults().setString(UserDefaults::languageKey, QStringLiteral("es"));

    // Expected texts come from the translation catalogue, so rewording a translation does not
    // break this test.
    const auto spanish = [](std::string_view english) { return QString::fromStdString(L10n::text(english, "es")); };
    for (const auto& [name, english] :
        std::vector<std::pair<const char*, std::string_view>>{{"activity.title", "Your activity"},
            {"activity.subtitle", "Your recent tasks, and a way back to the results."},
            {"activity.note",
                "One task runs at a time to keep memory and media processing bounded. You can "
                "prepare and queue more tasks while it runs."},
            {"activity.empty.title", "A clean slate"}}) {
        // The title of the empty state is in the table although that state is hidden here; hidden
        // texts must be translated as well.
        SCOPED_TRACE(name);
        EXPECT_EQ(labelText(view, name), spanish(english));
        // Without this, a lookup that simply returned the English text would pass the line above.
        EXPECT_NE(labelText(view, name), qText(english));
    }
    EXPECT_EQ(child<QPushButton>(view, "activity.clear")->text(), spanish("Clear history"));
    // The eyebrow does not show its title as written, so the expected text is passed through the
    // same display function.
    EXPECT_EQ(child<Eyebrow>(view, "activity.eyebrow")->text(),
        Eyebrow::displayedText("A little progress, every day", interfaceTranslator(model->defaults())));
    QWidget* history = historyCards(view).front();
    EXPECT_EQ(labelText(*history, "activity.record.state"), spanish("Succeeded"));
    // Summaries are stored in English and translated when shown, which is why an old record
    // follows the switch.
    EXPECT_EQ(
        labelText(*history, "activity.record.summary"), spanish("Combined 2 PDFs into 3 pages. Originals preserved."));
    EXPECT_EQ(child<QPushButton>(*history, "activity.record.reveal")->text(), spanish("Show in folder"));
    QueuedJobCard* card = jobCards(view).front();
    EXPECT_EQ(labelText(*card, "job.state"), spanish("Failed"));
    EXPECT_EQ(child<QPushButton>(*card, "job.retry")->text(), spanish("Retry safely"));
}

} // namespace
