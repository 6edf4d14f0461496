#include "App/Support/AppModelTestAccess.h"
#include "App/Support/WorkspaceHarness.h"
#include "Workspace/ReviewRunCard.h"
#include "Workspace/WorkspaceView.h"

#include "Stores/Recipes.h"

#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using namespace Quillet;
using QuilletTest::modelState;
namespace fs = std::filesystem;

namespace {

// Gives each job its own random id, so two of them can stand in one job list without clashing.
StoredJob jobIn(JobState state)
{
    StoredJob job;
    job.id = UUID::random();
    job.state = state;
    return job;
}

struct HintCase
{
    const char* name;
    WorkflowID task;
    std::size_t inputs;
    bool destination;
    // Optional extra step, run after the inputs and destination are set and before the card is
    // built. Rows that need none leave it empty, and the test skips it.
    std::function<void(AppModel&)> also;
    // No value means that the hint label must be hidden, not merely blank.
    std::optional<std::string> hint;
    bool runEnabled;
};

class ReviewHint : public testing::TestWithParam<HintCase>
{
};

TEST_P(ReviewHint, explainsTheFirstMissingPieceAndGatesRun)
{
    const auto& row = GetParam();
    WorkspaceHarness harness(row.task);
    AppModel& model = *harness.model;
    modelState(model).setInputs(harness.paths(row.inputs, row.task == WorkflowID::qrCodes ? "png" : "pdf"));
    if (row.destination)
        modelState(model).setDestination(harness.folder());
    if (row.also)
        row.also(model);
    ReviewRunCard card(model, harness.task());
    card.sync();

    // Checks the rule on its own first and then the label, so a failure shows whether the choice
    // of hint or its display is wrong.
    EXPECT_EQ(ReviewRunCard::hint(model, harness.task()), row.hint);
    const auto* hint = child<QLabel>(card, "review.hint");
    ASSERT_NE(hint, nullptr);
    // The card is never shown in this test, so isVisible() would be false in each case. isHidden()
    // tells whether the label itself was hidden.
    EXPECT_EQ(!hint->isHidden(), row.hint.has_value());
    if (row.hint) {
        EXPECT_EQ(hint->text().toStdString(), *row.hint);
    }
    EXPECT_EQ(child<QPushButton>(card, "task.run")->isEnabled(), row.runEnabled);
}

// The rows fix the order of the hints. Merging with 0 files and no destination asks for files, so
// the file count comes before the destination. Generating QR codes needs no files, so there the
// destination is the first gap. What remains shares the general review text: a longest edge of 10,
// a running job, 2 files for a single-file task, or reading QR codes with no file.
INSTANTIATE_TEST_SUITE_P(Rules,
    ReviewHint,
    testing::Values(HintCase{"tooFewFilesNamesThePluralNoun", WorkflowID::mergePDF, 1, true, {},
                        "Choose at least 2 files to begin.", false},
        HintCase{"oneMissingFileNamesTheSingularNoun", WorkflowID::resizeImages, 0, false, {},
            "Choose at least 1 file to begin.", false},
        HintCase{"missingFilesComeBeforeAMissingDestination", WorkflowID::mergePDF, 0, false, {},
            "Choose at least 2 files to begin.", false},
        HintCase{"generatingQRCodesNeedsOnlyADestination", WorkflowID::qrCodes, 0, false, {},
            "Choose where to save the results to enable Run task.", false},
        HintCase{"readingQRCodesNeedsOneFile", WorkflowID::qrCodes, 0, true,
            [](AppModel& model) { model.setQrReading(true); },
            "Review the files and task settings above before running.", false},
        HintCase{"invalidOptionsAskForAReview", WorkflowID::resizeImages, 1, true,
            [](AppModel& model) { model.setLongestEdge(10); },
            "Review the files and task settings above before running.", false},
        HintCase{"theWorkspacesOwnRunningJobAsksForAReview", WorkflowID::resizeImages, 1, true,
            [](AppModel& model) { modelState(model).setIsRunning(true); },
            "Review the files and task settings above before running.", false},
        HintCase{"everythingInPlaceShowsNoHint", WorkflowID::resizeImages, 1, true, {}, std::nullopt, true},
        HintCase{"tooManyFilesForASingleFileTask", WorkflowID::compressPDF, 2, true, {},
            "Review the files and task settings above before running.", false}),
    [](const testing::TestParamInfo<HintCase>& info) { return std::string(info.param.name); });

TEST(ReviewRunCard, runTitleSaysAddToQueueWhileAnyJobIsQueuedOrRunning)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    ReviewRunCard card(*harness.model, harness.task());
    const auto* title = child<QLabel>(card, "task.run.title");
    const auto* run = child<QPushButton>(card, "task.run");
    EXPECT_EQ(title->text(), "Run task");
    EXPECT_EQ(run->accessibleName(), "Run task");

    for (const auto state : {JobState::running, JobState::queued}) {
        // The finished job stands first, so looking at the front of the list alone would miss the
        // active one behind it.
        modelState(*harness.model).setJobs({jobIn(JobState::succeeded), jobIn(state)});
        card.sync();
        EXPECT_EQ(title->text(), "Add to queue") << rawValue(state);
        EXPECT_EQ(run->accessibleName(), "Add to queue");
    }
    // Failed and canceled jobs do not count as active, so the title returns to its first wording
    // although the list is not empty.
    modelState(*harness.model).setJobs({jobIn(JobState::failed), jobIn(JobState::canceled)});
    card.sync();
    EXPECT_EQ(title->text(), "Run task");
}

TEST(ReviewRunCard, destinationShowsTheFolderNameAsPlainTextWithItsPathAsTooltip)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    ReviewRunCard card(*harness.model, harness.task());
    auto* choose = child<QPushButton>(card, "destination.choose");
    auto* selected = child<QLabel>(card, "destination.selected");
    EXPECT_EQ(choose->text(), "Choose folder…");
    EXPECT_FALSE(shownIn(selected, card));

    // The name holds a tag and an ampersand, so it comes out unchanged only if the label treats it
    // as plain text.
    const fs::path folder = harness.root.path() / "<b>Results & more";
    modelState(*harness.model).setDestination(folder);
    card.sync();
    EXPECT_TRUE(shownIn(selected, card));
    EXPECT_EQ(selected->textFormat(), Qt::PlainText);
    EXPECT_EQ(selected->text(), "<b>Results & more");
    // Read as the path, never as markup.
    EXPECT_EQ(QuilletTest::toolTipText(*selected).toStdString(), folder.string());
    // Qt renders a tooltip that looks like rich text as markup. The raw string therefore must not
    // contain the tag, even though the text read from it above equals the path.
    EXPECT_FALSE(selected->toolTip().contains("<b>"));
    EXPECT_EQ(choose->text(), "Change folder…");
    EXPECT_TRUE(choose->isEnabled());

    // The destination is still set, so it is the running state alone that disables both buttons.
    modelState(*harness.model).setIsRunning(true);
    card.sync();
    EXPECT_FALSE(choose->isEnabled());
    EXPECT_FALSE(child<QPushButton>(card, "task.run")->isEnabled());
}

TEST(ReviewRunCard, recipeDescribesTheOutputOfItsLastStep)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    const auto recipe = Recipe::photos();
    modelState(*harness.model).setRecipe(recipe);
    ReviewRunCard card(*harness.model, harness.task());
    const auto& last = WorkflowCatalog::definition(recipe.steps.back().workflowID);
    // Guards the test itself: if the recipe's last step and the open task had the same
    // description, the next check would pass even with the recipe ignored.
    ASSERT_NE(last.outputDescription, harness.task().outputDescription);
    EXPECT_EQ(labelText(card, "review.output").toStdString(), last.outputDescription);

    // A recipe without steps has no last step to describe, so the card must fall back to the
    // task's own output text.
    auto empty = recipe;
    empty.steps.clear();
    modelState(*harness.model).setRecipe(empty);
    card.sync();
    EXPECT_EQ(labelText(card, "review.output").toStdString(), harness.task().outputDescription);
}

TEST(ReviewRunCard, showsItsTextsInSpanishAfterALanguageSwitch)
{
    WorkspaceHarness harness(WorkflowID::mergePDF);
    // Merging needs two files, so a single one keeps the hint on screen in both languages.
    modelState(*harness.model).setInputs(harness.paths(1));
    WorkspaceView view(*harness.model, harness.task());
    // The same card is read after both switches, so its texts have to change in place. A view that
    // rebuilt the card would leave this pointer dangling.
    auto* card = view.findChild<ReviewRunCard*>();
    ASSERT_NE(card, nullptr);

    harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    EXPECT_EQ(labelText(*card, "review.hint"), "Elige al menos 2 archivos para empezar.");
    EXPECT_EQ(labelText(*card, "task.run.title"), "Ejecutar tarea");
    EXPECT_EQ(child<QPushButton>(*card, "destination.choose")->text(), "Elegir carpeta…");

    harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("en"));
    EXPECT_EQ(labelText(*card, "review.hint"), "Choose at least 2 files to begin.");
}

} // namespace
