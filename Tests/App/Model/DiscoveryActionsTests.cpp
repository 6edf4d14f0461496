#include "App/Support/AppModelFakes.h"
#include "App/Support/AppModelTestAccess.h"
#include "Common/TextConversion.h"
#include "Common/UserDefaults.h"
#include "Model/AppModel.h"

#include "Discovery/IntentResolver.h"
#include "Discovery/LanguageModelProvider.h"
#include "Support/FileFixtures.h"
#include "Support/RecipeSamples.h"

#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

using namespace Quillet;
using QuilletTest::ModelHarness;
using QuilletTest::modelState;
namespace fs = std::filesystem;

namespace {

// Milliseconds, and an upper bound only: qWaitFor returns as soon as its condition holds, so a
// passing test does not wait this long.
constexpr int patience = 30'000;

// Ambiguous between compressing and resizing, so the catalog alone is not sure and the model is asked.
const QString unclearRequest = QStringLiteral("make my photos smaller");

// Waits until the provider has received at least this many calls, so that answering index calls -
// 1 refers to a call that exists. qWaitFor processes events meanwhile, so results queued for the
// model can be delivered during the wait.
bool asked(ModelHarness& harness, std::size_t calls)
{
    return QTest::qWaitFor([&] { return harness.provider->calls().size() >= calls; }, patience);
}

// Interpretation

TEST(DiscoveryActions, anUnclearRequestIsAnsweredByTheModelInTheInterfaceLanguage)
{
    ModelHarness harness;
    harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    AppModel& model = harness.make(true);
    model.setQuery(unclearRequest);
    model.interpretQuery();
    // Checked without waiting: interpretQuery has to set the busy state before it returns.
    EXPECT_TRUE(model.resolvingIntent());
    ASSERT_TRUE(asked(harness, 1));
    const auto call = harness.provider->calls().front();
    EXPECT_EQ(call.query, unclearRequest.toStdString());
    EXPECT_EQ(call.locale, "es");
    // The answer below picks index 1, so the test stops here rather than index past the end of a
    // shorter list.
    ASSERT_GE(call.candidates.size(), 2U);

    // The first number is the call, the second the candidate it picks. Picking the second
    // candidate rather than the first makes the choice visible: it has to move to the front of the
    // published list.
    harness.provider->answer(0, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.discovery().has_value(); }, patience));
    EXPECT_EQ(model.discovery()->candidates.front(), call.candidates[1]);
    EXPECT_EQ(model.discovery()->provider, "Slow model");
    EXPECT_FALSE(model.resolvingIntent());
}

// The pool task guards the resolver: whatever escapes it ends the busy state with the model's notice.
TEST(DiscoveryActions, aResolverThatThrowsEndsTheInterpretationWithTheNotice)
{
    ModelHarness harness;
    // Set before make, in place of the real resolver. It throws without touching the provider, so
    // this test cannot wait for a call and drains the model instead.
    harness.interpret
        = [](std::string_view, std::string_view, LanguageModelProvider*, std::stop_token) -> DiscoveryResult {
        throw std::runtime_error("resolver thread could not start");
    };
    AppModel& model = harness.make(true);
    model.setQuery(unclearRequest);
    model.interpretQuery();
    EXPECT_TRUE(model.resolvingIntent());
    ASSERT_TRUE(modelState(model).drain());
    EXPECT_FALSE(model.resolvingIntent());
    EXPECT_FALSE(model.discovery());
    EXPECT_EQ(model.storageNotice(), QString::fromUtf8(AppModel::interpretationFailure));
}

// The first answer is still outstanding when the text changes, so the busy state has to end at
// once and the answer has to be discarded when it comes.
TEST(DiscoveryActions, typingAfterAskingDropsTheAnswer)
{
    ModelHarness harness;
    AppModel& model = harness.make(true);
    model.setQuery(unclearRequest);
    model.interpretQuery();
    ASSERT_TRUE(asked(harness, 1));
    model.setQuery(unclearRequest + QStringLiteral("!"));
    EXPECT_FALSE(model.resolvingIntent());

    harness.provider->answer(0, 1);
    // Both waits are needed before checking for an absence: the first sees the provider's call
    // end, the second lets the model finish with its result. Without them the checks could pass
    // merely because the answer had not arrived yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.provider->returned() == 1; }, patience));
    ASSERT_TRUE(modelState(model).drain());
    EXPECT_FALSE(model.discovery());
    EXPECT_FALSE(model.resolvingIntent());
}

TEST(DiscoveryActions, cancellingKeepsTheAnswerShownAndNeverPublishesTheCancelledOne)
{
    ModelHarness harness;
    AppModel& model = harness.make(true);
    model.setQuery(unclearRequest);
    model.interpretQuery();
    ASSERT_TRUE(asked(harness, 1));
    harness.provider->answer(0, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.discovery().has_value(); }, patience));
    // A copy, so the later comparison is with what was shown at this moment and not with whatever
    // the model holds by then.
    const DiscoveryResult shown = *model.discovery();

    // Same text: only the stop tells the late answer apart.
    model.interpretQuery();
    ASSERT_TRUE(asked(harness, 2));
    model.cancelInterpretation();
    EXPECT_FALSE(model.resolvingIntent());
    // Picks candidate 0 where the shown answer picked candidate 1. If the cancelled result were
    // published, the front candidate would change and the comparison below would fail.
    harness.provider->answer(1, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.provider->returned() == 2; }, patience));
    ASSERT_TRUE(modelState(model).drain());
    EXPECT_EQ(model.discovery(), shown);
    EXPECT_FALSE(model.resolvingIntent());
}

TEST(DiscoveryActions, askingTwicePublishesOnlyTheSecondAnswer)
{
    ModelHarness harness;
    AppModel& model = harness.make(true);
    model.setQuery(unclearRequest);
    model.interpretQuery();
    ASSERT_TRUE(asked(harness, 1));
    // Asked again while the first call is still unanswered, so two calls are open at once and can
    // be answered in either order.
    model.interpretQuery();
    ASSERT_TRUE(asked(harness, 2));

    // The newer call is answered first. Its result has to be published although the older call has
    // not returned.
    harness.provider->answer(1, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.discovery().has_value(); }, patience));
    const DiscoveryResult second = *model.discovery();
    EXPECT_EQ(second.candidates.front(), harness.provider->calls()[1].candidates[1]);

    // The first call ends last; whatever its interpretation makes of it is never shown.
    harness.provider->answer(0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.provider->returned() == 2; }, patience));
    ASSERT_TRUE(modelState(model).drain());
    EXPECT_EQ(model.discovery(), second);
    EXPECT_FALSE(model.resolvingIntent());
}

TEST(DiscoveryActions, withModelSuggestionsOffTheCatalogAloneAnswers)
{
    ModelHarness harness;
    // Set before the model is made. The query is the same unclear one that otherwise reaches the
    // provider, so an empty call list can only come from this setting.
    harness.defaults.setBool(UserDefaults::modelSuggestionsKey, false);
    AppModel& model = harness.make(true);
    model.setQuery(unclearRequest);
    model.interpretQuery();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.discovery().has_value(); }, patience));
    // The expected value is computed by the local resolver from the same text, so the test does
    // not depend on which candidates the catalog ranks first.
    EXPECT_EQ(model.discovery(), IntentResolver::local(unclearRequest.toStdString()));
    EXPECT_TRUE(harness.provider->calls().empty());
}

// Suggestions

struct SuggestionCase
{
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores, and has to be unique within the table.
    const char* name;
    // None: the plain catalog results are shown and the query's local resolution counts.
    std::optional<DiscoveryResult> discovery;
    // Decides the edge in the rows without a discovery, where the proposal has to come from the
    // text itself.
    QString query;
    WorkflowID chosen;
    // The edge expected in the workspace after the choice, which differs from the proposed one
    // wherever the proposal does not count.
    qint64 edge;
};

// Builds a discovery by hand. Without an edge the option is left out altogether rather than stored
// as zero, which is what the noEdge row relies on.
DiscoveryResult answerOf(std::vector<WorkflowID> candidates, std::optional<std::int64_t> edge)
{
    DiscoveryResult result;
    result.candidates = std::move(candidates);
    result.provider = "Catalog";
    if (edge)
        result.options["longestEdge"] = *edge;
    return result;
}

// Empty on purpose: it only ties the parameter type to TEST_P, and each row makes its own harness
// in the test body.
class SelectSuggestion : public testing::TestWithParam<SuggestionCase>
{
};

TEST_P(SelectSuggestion, takesAProposedEdgeOnlyForResizingAsTheFirstCandidate)
{
    const auto& row = GetParam();
    ModelHarness harness;
    AppModel& model = harness.make(true);
    model.setQuery(row.query);
    // Placed after the query, so that nothing setQuery does to the current discovery can undo the
    // row's own.
    modelState(model).setDiscovery(row.discovery);
    // No row expects 800, so an edge simply left over from before the choice fails in every row.
    // Where no proposal counts, the choice has to put back 1600.
    model.setLongestEdge(800);
    model.selectSuggestion(WorkflowCatalog::definition(row.chosen));
    EXPECT_EQ(model.workflow(), WorkflowCatalog::definition(row.chosen));
    EXPECT_EQ(model.longestEdge(), row.edge);
}

constexpr auto resize = WorkflowID::resizeImages;
constexpr auto compress = WorkflowID::compressImages;

// An edge counts when resizing is both chosen and first, and when it lies within 64 to 8192, both
// ends included. Outside that range it is dropped, not clamped: 50 gives 1600 rather than 64, and
// 10000 gives 1600 rather than 8192. Without a discovery, "resize photos to 1200 px" yields 1200
// and the same request without a number yields 1600.
INSTANTIATE_TEST_SUITE_P(DiscoveryActions,
    SelectSuggestion,
    testing::Values(SuggestionCase{"proposed", answerOf({resize, compress}, 2048), {}, resize, 2048},
        SuggestionCase{"otherTaskChosen", answerOf({resize, compress}, 2048), {}, compress, 1600},
        SuggestionCase{"resizeNotFirst", answerOf({compress, resize}, 2048), {}, resize, 1600},
        SuggestionCase{"tooSmall", answerOf({resize}, 50), {}, resize, 1600},
        SuggestionCase{"tooLarge", answerOf({resize}, 10000), {}, resize, 1600},
        SuggestionCase{"smallest", answerOf({resize}, 64), {}, resize, 64},
        SuggestionCase{"largest", answerOf({resize}, 8192), {}, resize, 8192},
        SuggestionCase{"noEdge", answerOf({resize}, std::nullopt), {}, resize, 1600},
        SuggestionCase{"unsupported", answerOf({}, 2048), {}, resize, 1600},
        SuggestionCase{"localResolution", std::nullopt, QStringLiteral("resize photos to 1200 px"), resize, 1200},
        SuggestionCase{"localResolutionWithoutEdge", std::nullopt, QStringLiteral("resize photos"), resize, 1600}),
    [](const testing::TestParamInfo<SuggestionCase>& info) { return std::string(info.param.name); });

// Recipes

Recipe resizingTo(std::int64_t edge)
{
    Recipe recipe = Recipe::photos();
    // Only the options are replaced. The step keeps the workflow that photos() gave it, so its
    // first step has to be a resizing one for the two to match.
    recipe.steps.front().options = WorkflowOptions{WorkflowOptions::ResizeImages{edge}};
    return recipe;
}

TEST(DiscoveryActions, openingARecipeShowsItsFirstStepInTheWorkspace)
{
    ModelHarness harness;
    AppModel& model = harness.make(true);
    const Recipe recipe = resizingTo(1200);
    model.selectRecipe(recipe);
    EXPECT_EQ(model.workflow(), WorkflowCatalog::definition(WorkflowID::resizeImages));
    EXPECT_EQ(model.recipe(), recipe);
    EXPECT_EQ(model.section(), AppSection::recipes);
    // 1200 is not the 1600 a plain choice of resizing gives, so it shows that the recipe's own
    // option reached the workspace.
    EXPECT_EQ(model.longestEdge(), 1200);

    // A recipe without steps opens nothing.
    model.navigate(AppSection::home);
    Recipe empty = recipe;
    empty.steps.clear();
    // The copy still has the id of the recipe opened before, so only its missing steps can keep it
    // from opening. Having gone home first, an unchanged section shows that nothing was opened.
    model.selectRecipe(empty);
    EXPECT_FALSE(model.workflow());
    EXPECT_EQ(model.section(), AppSection::home);
}

// The list goes from scans, to scans and photos at 1000, to scans and photos at 1100, and at last
// to photos and scans. Recipes are matched by id, so the count stays at two.
TEST(DiscoveryActions, savingARecipeAgainReplacesItAtTheEndOfTheList)
{
    ModelHarness harness;
    AppModel& model = harness.make(true);
    const Recipe photos = Recipe::photos();
    const Recipe scans = Recipe::scans();
    model.selectRecipe(scans);
    model.saveRecipe();
    model.selectRecipe(photos);
    model.setLongestEdge(1000);
    model.saveRecipe();
    model.setLongestEdge(1100);
    model.saveRecipe();
    ASSERT_EQ(model.savedRecipes().size(), 2U);
    EXPECT_EQ(model.savedRecipes()[0].id, scans.id);
    EXPECT_EQ(model.savedRecipes()[1].id, photos.id);
    // The saved copy takes its edge from the workspace field, the latest value being 1100, while
    // the open recipe keeps its own options.
    EXPECT_EQ(model.savedRecipes()[1].steps.front().options, (WorkflowOptions{WorkflowOptions::ResizeImages{1100}}));
    // The recipe being prepared is left as it was.
    EXPECT_EQ(model.recipe(), photos);
    EXPECT_EQ(model.storageNotice(), qText(AppModel::recipeSaved));
    // Reads the file again, so it has to agree with the list in memory in order as well as
    // content.
    EXPECT_EQ(model.recipeStore().load(), model.savedRecipes());

    // Scans stands first at this point, so saving it again tells a move to the end from a
    // replacement in place. Photos was already last and could not show the difference.
    model.selectRecipe(scans);
    model.saveRecipe();
    ASSERT_EQ(model.savedRecipes().size(), 2U);
    EXPECT_EQ(model.savedRecipes()[1].id, scans.id);
}

TEST(DiscoveryActions, anInvalidRecipeIsNotSaved)
{
    struct Case
    {
        const char* name;
        // Introduces one fault into a model that has just saved a good recipe.
        std::function<void(AppModel&)> spoil;
        // What the workspace's error line then says: what to mend where the user can, else the general sentence.
        std::string_view message;
    };
    // Alters a copy of the open recipe and puts it back through modelState. A recipe has to be
    // open, because the optional is dereferenced. The change is captured by value since the
    // returned function outlives this call.
    const auto withRecipe = [](std::function<void(Recipe&)> change) {
        return [change](AppModel& model) {
            Recipe recipe = *model.recipe();
            change(recipe);
            modelState(model).setRecipe(recipe);
        };
    };
    // Relies on the second step of photos() being a rename: at() and std::get throw if the
    // sample's steps are ever arranged differently.
    const auto withPrefix = [](std::string prefix) {
        return [prefix](Recipe& recipe) {
            auto& files = std::get<FileOptions>(recipe.steps.at(1).options.value);
            std::get<FileOptions::Rename>(files.value).settings.prefix = prefix;
        };
    };
    // The length rows sit one byte past the limits, 101 for a name and 61 for a prefix. The last
    // row leaves the recipe valid and spoils the workspace instead: saving takes the edge from
    // there, and 10 is too small.
    const std::vector<Case> cases{
        {"blankName", withRecipe([](Recipe& recipe) { recipe.name = "  \n "; }), AppModel::recipeBlankName},
        {"nameOf101Bytes", withRecipe([](Recipe& recipe) { recipe.name = std::string(101, 'n'); }),
            AppModel::recipeLongName},
        {"prefixWithSlash", withRecipe(withPrefix("Trip/")), AppModel::recipeInvalidPrefix},
        {"prefixOf61Bytes", withRecipe(withPrefix(std::string(61, 'p'))), AppModel::recipeInvalidPrefix},
        {"noSteps", withRecipe([](Recipe& recipe) { recipe.steps.clear(); }), AppModel::recipeSaveFailure},
        {"stepsThatDoNotConnect", withRecipe([](Recipe& recipe) {
             recipe.steps.emplace_back(
                 WorkflowID::textCleanup, WorkflowOptions{DocumentOptions{DocumentOptions::Cleanup{}}}, UUID::random());
         }),
            AppModel::recipeSaveFailure},
        {"edgeOutOfRange", [](AppModel& model) { model.setLongestEdge(10); }, AppModel::recipeSaveFailure},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ModelHarness harness;
        AppModel& model = harness.make(true);
        model.selectRecipe(Recipe::photos());
        // A good save first, so that there is a list and a file that the refused save could
        // damage.
        model.saveRecipe();
        const auto saved = model.savedRecipes();
        const auto stored = QuilletTest::readFile(model.recipeStore().file());
        // A valid change that the refused save must not let through either, as the comparisons
        // with the earlier list and file contents show.
        model.setLongestEdge(1200);
        row.spoil(model);
        model.saveRecipe();
        EXPECT_EQ(model.errorMessage(), qText(row.message));
        EXPECT_EQ(model.savedRecipes(), saved);
        EXPECT_EQ(QuilletTest::readFile(model.recipeStore().file()), stored);
    }
}

// The store keeps its first 100 recipes: a 101st must be refused, not reported saved and then lost.
TEST(DiscoveryActions, aNewRecipeBeyondTheStoresCapIsRefusedAndWhatWasSavedSurvivesARestart)
{
    ModelHarness harness;
    // Written before make, because the model reads its recipes when it is made.
    harness.storeRecipes(99);
    AppModel& model = harness.make(true);
    ASSERT_EQ(model.savedRecipes().size(), 99U);
    const Recipe hundredth = Recipe::photos();
    model.selectRecipe(hundredth);
    model.saveRecipe();
    ASSERT_EQ(model.savedRecipes().size(), 100U);
    EXPECT_FALSE(model.errorMessage().has_value());

    const Recipe extra = Recipe::scans();
    model.selectRecipe(extra);
    model.saveRecipe();
    EXPECT_EQ(model.errorMessage(), qText(AppModel::recipeLimitReached));
    EXPECT_EQ(model.savedRecipes().size(), 100U);
    // The newest recipe is still last, so the refused one was not swapped in for it.
    EXPECT_EQ(model.savedRecipes().back().id, hundredth.id);

    // At the cap a saved recipe can still be saved again: it replaces itself.
    Recipe renamed = model.savedRecipes().front();
    renamed.name = "Renamed at the cap";
    model.selectRecipe(renamed);
    // The first recipe is taken out and added at the end, so 100 becomes 99 and then 100 again. A
    // cap check that only looked at the current count would refuse this.
    model.saveRecipe();
    EXPECT_FALSE(model.errorMessage().has_value());
    // Copied, because the model it comes from is destroyed before the final comparison.
    const auto shown = model.savedRecipes();
    ASSERT_EQ(shown.size(), 100U);
    EXPECT_EQ(shown.back().name, "Renamed at the cap");

    // A second model on the same storage reads exactly what the first one showed as saved.
    harness.model.reset();
    AppModel& restarted = harness.make(true);
    EXPECT_EQ(restarted.savedRecipes(), shown);
}

TEST(DiscoveryActions, editingChangesOnlyTheOpenRecipeAndNothingWhileItRuns)
{
    ModelHarness harness;
    AppModel& model = harness.make(true);
    Recipe edited = Recipe::photos();
    edited.name = "Nothing open";
    // With nothing open there is no recipe to match, so the edit must not open one.
    model.editRecipe(edited);
    EXPECT_FALSE(model.recipe().has_value());

    const Recipe photos = Recipe::photos();
    model.selectRecipe(photos);
    edited = photos;
    edited.name = "Trip";
    model.editRecipe(edited);
    EXPECT_EQ(model.recipe(), edited);
    // Another recipe's identity is not taken over.
    model.editRecipe(Recipe::scans());
    EXPECT_EQ(model.recipe(), edited);
    // An invalid recipe is taken: the editor shows what is wrong.
    edited.name = " ";
    model.editRecipe(edited);
    EXPECT_EQ(model.recipe(), edited);
    EXPECT_EQ(AppModel::recipeProblem(edited), AppModel::recipeBlankName);

    // Only the flag is set; no job is started. The edit below keeps the id and has a valid name,
    // so the running state is the only reason left to refuse it.
    modelState(model).setIsRunning(true);
    Recipe during = edited;
    during.name = "During the run";
    model.editRecipe(during);
    EXPECT_EQ(model.recipe(), edited);
}

TEST(DiscoveryActions, aRecipeProblemNamesTheNameThePrefixOrElseTheSteps)
{
    struct Case
    {
        const char* name;
        Recipe recipe;
        std::optional<std::string_view> problem;
    };
    // Applies the change to a fresh sample each time, so a row has only the faults it names.
    const auto photosWith = [](std::function<void(Recipe&)> change) {
        Recipe recipe = Recipe::photos();
        change(recipe);
        return recipe;
    };
    const auto prefixed = [&](std::string prefix) {
        return photosWith([prefix](Recipe& recipe) {
            auto& files = std::get<FileOptions>(recipe.steps.at(1).options.value);
            std::get<FileOptions::Rename>(files.value).settings.prefix = prefix;
        });
    };
    // Lengths are counted in bytes: 100 for a name and 60 for a prefix are the last accepted, 101
    // and 61 the first refused. No value means the recipe has no problem.
    const std::vector<Case> cases{
        {"photos", Recipe::photos(), std::nullopt},
        {"scans", Recipe::scans(), std::nullopt},
        {"nameOf100Bytes", photosWith([](Recipe& recipe) { recipe.name = std::string(100, 'n'); }), std::nullopt},
        {"prefixOf60Bytes", prefixed(std::string(60, 'p')), std::nullopt},
        {"emptyName", photosWith([](Recipe& recipe) { recipe.name.clear(); }), AppModel::recipeBlankName},
        {"blankName", photosWith([](Recipe& recipe) { recipe.name = " \t\n"; }), AppModel::recipeBlankName},
        {"nameOf101Bytes", photosWith([](Recipe& recipe) { recipe.name = std::string(101, 'n'); }),
            AppModel::recipeLongName},
        {"prefixWithColon", prefixed("a:b"), AppModel::recipeInvalidPrefix},
        {"prefixWithControl", prefixed("a\x01"), AppModel::recipeInvalidPrefix},
        {"prefixOf61Bytes", prefixed(std::string(61, 'p')), AppModel::recipeInvalidPrefix},
        // The name comes first.
        {"blankNameAndBadPrefix", photosWith([](Recipe& recipe) {
             recipe.name.clear();
             auto& files = std::get<FileOptions>(recipe.steps.at(1).options.value);
             std::get<FileOptions::Rename>(files.value).settings.prefix = "a/b";
         }),
            AppModel::recipeBlankName},
        {"oneStep",
            photosWith([](Recipe& recipe) { recipe.steps.erase(recipe.steps.begin() + 1, recipe.steps.end()); }),
            AppModel::recipeStepsProblem},
        {"textAfterPDF", photosWith([](Recipe& recipe) {
             // The appended step does not fit what comes before it. The same recipe gets the steps
             // message here but the general failure sentence when it is saved, so the two texts
             // have to be kept apart.
             recipe.steps.emplace_back(
                 WorkflowID::textCleanup, WorkflowOptions{DocumentOptions{DocumentOptions::Cleanup{}}}, UUID::random());
         }),
            AppModel::recipeStepsProblem},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Needs no model: the answer depends on the recipe alone.
        EXPECT_EQ(AppModel::recipeProblem(row.recipe), row.problem);
    }
}

TEST(DiscoveryActions, deletingTheRecipeBeingPreparedLeavesItOpen)
{
    ModelHarness harness;
    AppModel& model = harness.make(true);
    const Recipe photos = Recipe::photos();
    model.selectRecipe(photos);
    model.saveRecipe();
    ASSERT_EQ(model.savedRecipes().size(), 1U);
    model.deleteRecipe(photos.id);
    EXPECT_TRUE(model.savedRecipes().empty());
    // Loaded from the store again, so the deletion has to have reached the file and not just the
    // list in memory.
    EXPECT_TRUE(model.recipeStore().load().empty());
    EXPECT_EQ(model.recipe(), photos);
    EXPECT_EQ(model.workflow(), WorkflowCatalog::definition(WorkflowID::resizeImages));
}

// A folder in the store's place makes every later write fail.
void breakStore(const fs::path& file)
{
    // The file has to go first, as a directory cannot be created over it. The new folder stays
    // empty, which lets a plain remove take it away later.
    fs::remove(file);
    fs::create_directory(file);
}

TEST(DiscoveryActions, aStoreFailureNoticeIsNotReplacedByALaterSuccess)
{
    ModelHarness harness;
    AppModel& model = harness.make(true);
    const Recipe photos = Recipe::photos();
    model.selectRecipe(photos);
    model.saveRecipe();
    breakStore(model.recipeStore().file());

    // A failed save is reported as an error message, while a failed delete below sets the storage
    // notice. The two do not share a field.
    model.saveRecipe();
    EXPECT_EQ(model.errorMessage(), qText(AppModel::recipeSaveFailure));
    model.deleteRecipe(photos.id);
    // The recipe leaves the list although the deletion could not be written, so the notice is what
    // tells the user that memory and disk differ.
    EXPECT_TRUE(model.savedRecipes().empty());
    EXPECT_EQ(model.storageNotice(), qText(AppModel::recipeChangesNotice));

    fs::remove(model.recipeStore().file());
    // Storage works again and the save succeeds, which otherwise sets the saved notice. The
    // earlier failure has to stay visible instead.
    model.saveRecipe();
    EXPECT_EQ(model.savedRecipes().size(), 1U);
    EXPECT_EQ(model.recipeStore().load().size(), 1U);
    EXPECT_EQ(model.storageNotice(), qText(AppModel::recipeChangesNotice));
}

// Stores that could not be read are never written over: the user may still recover them.
TEST(DiscoveryActions, unreadableStoresAreLeftAsTheyAre)
{
    struct Case
    {
        const char* name;
        const char* file;
    };
    for (const Case& row : {Case{"recipes", "Recipes-v1.json"}, Case{"journal", "Jobs-v1.json"}}) {
        SCOPED_TRACE(row.name);
        ModelHarness harness;
        // The folder and the broken file have to exist before make, since the model reads its
        // stores then.
        fs::create_directories(harness.storage);
        const fs::path file = harness.storage / row.file;
        // JSON cut off after a key, so it cannot be parsed.
        QuilletTest::writeFile(file, "{\"not\": ");
        AppModel& model = harness.make(true);
        ASSERT_FALSE(model.durableStorageReady());
        ActivityRecord record(UUID::random(), WorkflowID::checksum, JobState::succeeded, "Done");
        // Put in memory directly, so that clearing the activity has a record it could remove.
        modelState(model).setActivity({record});

        // Each row runs all four actions, so the broken file is exposed to the writes meant for it
        // and to those meant for the other store.
        model.selectRecipe(Recipe::photos());
        model.saveRecipe();
        model.deleteRecipe(Recipe::photos().id);
        model.clearActivity();

        EXPECT_EQ(QuilletTest::readFile(file), "{\"not\": ");
        // Wrapped in a string_view because comparing two char pointers would compare addresses,
        // not text.
        if (std::string_view(row.name) == "recipes") {
            EXPECT_EQ(model.errorMessage(), qText(AppModel::recipeSaveFailure));
            EXPECT_TRUE(model.savedRecipes().empty());
        } else {
            // Clearing the history would write an empty journal over the unread one.
            EXPECT_EQ(model.activity().size(), 1U);
        }
        // Holds in both rows: nothing done after the failed read may replace the warning about it.
        EXPECT_EQ(model.storageNotice(), qText(AppModel::durableStorageNotice));
    }
}

} // namespace
