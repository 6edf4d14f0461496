#include "App/Support/AppModelTestAccess.h"
#include "App/Support/WorkspaceHarness.h"
#include "Recipes/RecipesView.h"

#include "Catalog/Catalog.h"
#include "Catalog/Localization.h"
#include "Stores/Recipes.h"
#include "Support/RecipeSamples.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Quillet;
using QuilletTest::modelState;

namespace {

// Row object names end in the recipe id in upper case, so a lookup has to use exactly this form.
QString uuidText(const UUID& id)
{
    return QString::fromStdString(id.uppercaseString());
}

// The recipe list on a model with no task open, in the Recipes section.
struct ListHarness : WorkspaceHarness
{
    // Refers to the model, which the base class holds. As a member of the derived class the view
    // is destroyed first, while the model is still there.
    std::unique_ptr<RecipesView> view;

    ListHarness()
    {
        // The task is closed and the section set before the view is built, so its first display
        // already has the state the tests start from.
        modelState(*model).setWorkflow(std::nullopt);
        modelState(*model).setSection(AppSection::recipes);
        view = std::make_unique<RecipesView>(*model);
    }

    QAbstractButton* card(const char* name) const { return child<QAbstractButton>(*view, name); }

    // Gives null when the recipe has no row, which the removal test relies on. Tests that go on to
    // use the row check it first.
    QWidget* savedRow(const Recipe& recipe) const
    {
        return view->findChild<QWidget*>(QStringLiteral("recipes.saved.") + uuidText(recipe.id));
    }
};

// Both template cards use the same object names for their labels, so the search has to start at
// the card and not at the view.
QString cardText(const QAbstractButton& card, const char* name)
{
    return labelText(card, name);
}

TEST(RecipesView, withoutSavedRecipesShowsTheTwoTemplatesOnly)
{
    ListHarness harness;
    RecipesView& view = *harness.view;
    EXPECT_EQ(labelText(view, "recipes.eyebrow"), QStringLiteral("A FEW STEPS, ONE RESULT"));
    EXPECT_EQ(labelText(view, "recipes.title"), QStringLiteral("Your recipes"));
    EXPECT_EQ(labelText(view, "recipes.explanation"),
        QStringLiteral("Start with a template, adjust its steps, and save it for next time. Files stay local; "
                       "intermediate copies are cleaned up."));
    auto* photos = harness.card("recipes.template.photos");
    auto* scans = harness.card("recipes.template.scans");
    ASSERT_TRUE(photos && scans);
    EXPECT_EQ(cardText(*photos, "recipes.template.name"), QStringLiteral("Photos into a named PDF"));
    EXPECT_EQ(cardText(*photos, "recipes.template.steps"),
        QStringLiteral("Resize images \u2192 Batch rename files \u2192 Images to PDF"));
    EXPECT_EQ(cardText(*scans, "recipes.template.name"), QStringLiteral("Searchable documents, together"));
    EXPECT_EQ(cardText(*scans, "recipes.template.steps"), QStringLiteral("Make a PDF searchable \u2192 Combine PDFs"));
    // The heading exists but is hidden without saved recipes, whereas the remove buttons checked
    // next must not exist at all.
    EXPECT_FALSE(shownIn(child(view, "recipes.savedHeading"), view));
    EXPECT_TRUE(view.findChildren<QPushButton*>(QStringLiteral("recipes.saved.remove")).isEmpty());
}

TEST(RecipesView, eachTemplateOpensAsANewRecipeEveryTime)
{
    for (const char* name : {"recipes.template.photos", "recipes.template.scans"}) {
        SCOPED_TRACE(name);
        ListHarness harness;
        // Used for the name, tasks and options. Its ids are never compared with the opened recipe,
        // since each opening makes its own.
        const Recipe expected = std::string(name).ends_with("photos") ? Recipe::photos() : Recipe::scans();
        auto* card = harness.card(name);
        card->click();
        ASSERT_TRUE(harness.model->recipe().has_value());
        const Recipe first = *harness.model->recipe();
        EXPECT_EQ(first.name, expected.name);
        // Opening a recipe also opens the task of its first step, yet the section stays on
        // recipes.
        EXPECT_EQ(harness.model->workflow()->id, expected.steps.front().workflowID);
        EXPECT_EQ(harness.model->section(), AppSection::recipes);
        ASSERT_EQ(first.steps.size(), expected.steps.size());

        // The first recipe was copied out of the model above, because this click replaces it
        // there. The recipe and each of its steps must get new ids, with tasks and options
        // unchanged.
        card->click();
        const Recipe second = *harness.model->recipe();
        EXPECT_NE(second.id, first.id);
        for (std::size_t index = 0; index < second.steps.size(); ++index) {
            EXPECT_NE(second.steps[index].id, first.steps[index].id);
            EXPECT_EQ(second.steps[index].workflowID, expected.steps[index].workflowID);
            EXPECT_EQ(second.steps[index].options, expected.steps[index].options);
        }

        // Saved twice from the template: two saved recipes.
        harness.model->saveRecipe();
        card->click();
        harness.model->saveRecipe();
        // The first save stored the recipe of the second click and the next one that of a third
        // click. Had the ids been reused, the two saves could not be told apart as separate
        // recipes.
        EXPECT_EQ(harness.model->savedRecipes().size(), 2U);
    }
}

TEST(RecipesView, savedRecipesAreListedByNameAndOpenedOrRemovedAtOnce)
{
    ListHarness harness;
    RecipesView& view = *harness.view;
    // The name holds markup and an ampersand, two things Qt may interpret when it shows text.
    Recipe marked = Testing::recipeOf("<b>Trip</b> & more", {WorkflowID::resizeImages, WorkflowID::imagesToPDF});
    Recipe plain = Testing::recipeOf("Scans", {WorkflowID::ocrPDF, WorkflowID::mergePDF});
    modelState(*harness.model).setSavedRecipes({marked, plain});

    EXPECT_TRUE(shownIn(child(view, "recipes.savedHeading"), view));
    EXPECT_EQ(labelText(view, "recipes.savedHeading"), QStringLiteral("Saved on this computer"));
    auto* markedRow = harness.savedRow(marked);
    ASSERT_NE(markedRow, nullptr);
    auto* open = child<QAbstractButton>(*markedRow, "recipes.saved.open");
    EXPECT_EQ(open->accessibleName(), QStringLiteral("<b>Trip</b> & more"));
    // A single ampersand in a button's text marks the shortcut letter and would vanish from view,
    // so it is doubled here. The accessible name above keeps the stored spelling.
    EXPECT_EQ(open->text(), QStringLiteral("<b>Trip</b> && more"));
    EXPECT_EQ(child<QPushButton>(*markedRow, "recipes.saved.remove")->text(), QStringLiteral("Remove"));
    // In stored order.
    auto* plainRow = harness.savedRow(plain);
    ASSERT_NE(plainRow, nullptr);
    view.resize(900, 900);
    view.show();
    // Positions mean nothing until the layout has run, so the window is shown and waited for
    // before the rows are compared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_LT(markedRow->y(), plainRow->y());

    // A sync with nothing new keeps the rows.
    view.sync();
    // The same pointer means the row was kept and not rebuilt, so focus or a click in progress on
    // it would survive.
    EXPECT_EQ(harness.savedRow(marked), markedRow);

    open->click();
    // Compares the whole recipe with the stored one: unlike a template, it opens without being
    // copied under new ids.
    EXPECT_EQ(harness.model->recipe(), marked);
    EXPECT_EQ(harness.model->workflow()->id, WorkflowID::resizeImages);

    // The spy starts after the list was filled, so it counts the removal alone.
    QSignalSpy deleted(harness.model.get(), &AppModel::savedRecipesChanged);
    child<QPushButton>(*plainRow, "recipes.saved.remove")->click();
    EXPECT_EQ(deleted.count(), 1);
    EXPECT_EQ(harness.model->savedRecipes(), std::vector<Recipe>{marked});
    // The row must be gone right after the click, with no turn of the event loop. The pointer
    // plainRow is not to be used after this.
    EXPECT_EQ(harness.savedRow(plain), nullptr);
    // Removing the recipe that is open leaves it open.
    child<QPushButton>(*harness.savedRow(marked), "recipes.saved.remove")->click();
    EXPECT_TRUE(harness.model->savedRecipes().empty());
    EXPECT_EQ(harness.model->recipe(), marked);
    EXPECT_FALSE(shownIn(child(view, "recipes.savedHeading"), view));
}

TEST(RecipesView, showsItsTextsInSpanishWithEachStepTitleTranslated)
{
    ListHarness harness;
    Recipe named = Testing::recipeOf("Año nuevo", {WorkflowID::ocrPDF, WorkflowID::mergePDF});
    modelState(*harness.model).setSavedRecipes({named});
    // The language changes while the view and its saved row exist, so this tests translating them
    // in place, not building them in Spanish.
    harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    RecipesView& view = *harness.view;
    EXPECT_EQ(labelText(view, "recipes.eyebrow"), QStringLiteral("POCOS PASOS, UN RESULTADO"));
    EXPECT_EQ(labelText(view, "recipes.title"), QStringLiteral("Tus recetas"));
    EXPECT_EQ(labelText(view, "recipes.savedHeading"), QStringLiteral("Guardado en este equipo"));

    // Builds the expected title from the catalog. It also demands that the Spanish differs from
    // the English, so a missing translation cannot pass by matching itself.
    const auto title = [](WorkflowID task) {
        const std::string english = WorkflowCatalog::definition(task).title;
        const std::string spanish = L10n::text(english, "es");
        EXPECT_NE(spanish, english);
        return QString::fromStdString(spanish);
    };
    // The steps are translated one by one and then joined, so the arrow and the order stay as in
    // English.
    const QString photosLine = title(WorkflowID::resizeImages) + QStringLiteral(" \u2192 ")
        + title(WorkflowID::renameFiles) + QStringLiteral(" \u2192 ") + title(WorkflowID::imagesToPDF);
    EXPECT_EQ(cardText(*harness.card("recipes.template.photos"), "recipes.template.steps"), photosLine);
    EXPECT_EQ(cardText(*harness.card("recipes.template.scans"), "recipes.template.steps"),
        title(WorkflowID::ocrPDF) + QStringLiteral(" \u2192 ") + title(WorkflowID::mergePDF));
    // Names as stored, in either language.
    EXPECT_EQ(cardText(*harness.card("recipes.template.photos"), "recipes.template.name"),
        QStringLiteral("Photos into a named PDF"));
    auto* row = harness.savedRow(named);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(child<QAbstractButton>(*row, "recipes.saved.open")->text(), QStringLiteral("Año nuevo"));
    EXPECT_EQ(child<QPushButton>(*row, "recipes.saved.remove")->text(), QStringLiteral("Quitar"));
}

} // namespace
