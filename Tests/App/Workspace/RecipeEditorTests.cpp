#include "App/Support/AppModelTestAccess.h"
#include "App/Support/WorkspaceHarness.h"
#include "Common/TextConversion.h"
#include "Workspace/RecipeEditor.h"
#include "Workspace/WorkspaceProgressCard.h"
#include "Workspace/WorkspaceView.h"

#include "Catalog/Catalog.h"
#include "Catalog/Localization.h"
#include "Stores/RecipeStore.h"
#include "Stores/Recipes.h"
#include "Support/RecipeSamples.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <string>
#include <vector>

using namespace Quillet;
using QuilletTest::modelState;

namespace {

QString uuidText(const UUID& id)
{
    return QString::fromStdString(id.uppercaseString());
}

// An editor on the workspace's model with `recipe` open, as the recipe list leaves it.
struct EditorHarness : WorkspaceHarness
{
    std::unique_ptr<RecipeEditor> editor;

    explicit EditorHarness(const Recipe& recipe = Recipe::photos()) : WorkspaceHarness(recipe.steps.front().workflowID)
    {
        model->selectRecipe(recipe);
        editor = std::make_unique<RecipeEditor>(*model);
    }

    const Recipe& recipe() const { return *model->recipe(); }

    QWidget* row(std::size_t index) const
    {
        return editor->findChild<QWidget*>(QStringLiteral("recipe.step.") + uuidText(recipe().steps.at(index).id));
    }

    template <typename T = QWidget> T* inRow(std::size_t index, const char* name) const
    {
        QWidget* found = row(index);
        return found ? child<T>(*found, name) : nullptr;
    }

    QPushButton* addButton() const { return child<QPushButton>(*editor, "recipe.addStep"); }

    void add(WorkflowID task) const
    {
        auto* menu = child<QMenu>(*editor, "recipe.addStep.menu");
        ASSERT_NE(menu, nullptr);
        auto* action
            = menu->findChild<QAction*>(QStringLiteral("recipe.addStep.") + QString::fromLatin1(rawValue(task).data()));
        ASSERT_NE(action, nullptr) << rawValue(task);
        action->trigger();
    }

    QString warning() const
    {
        return shownIn(child(*editor, "recipe.warning"), *editor) ? labelText(*editor, "recipe.warning.text")
                                                                  : QString();
    }

    // A model started again on the same storage, as after quitting and opening the program.
    AppModel& restart()
    {
        editor.reset();
        model.reset();
        model = makeModel();
        return *model;
    }
};

std::vector<WorkflowID> tasksOf(const Recipe& recipe)
{
    std::vector<WorkflowID> tasks;
    for (const auto& step : recipe.steps)
        tasks.push_back(step.workflowID);
    return tasks;
}

TEST(RecipeEditor, showsTheOpenRecipeAndNothingWithoutOne)
{
    EditorHarness harness;
    RecipeEditor& editor = *harness.editor;
    EXPECT_FALSE(editor.isHidden());
    EXPECT_EQ(labelText(editor, "eyebrow"), QStringLiteral("YOUR RECIPE · 3 STEPS"));
    EXPECT_EQ(child<QLineEdit>(editor, "recipe.name")->text(), QStringLiteral("Photos into a named PDF"));
    EXPECT_EQ(harness.inRow<QLabel>(0, "recipe.step.title")->text(), QStringLiteral("1. Resize images"));
    EXPECT_EQ(harness.inRow<QLabel>(1, "recipe.step.title")->text(), QStringLiteral("2. Batch rename files"));
    EXPECT_EQ(harness.inRow<QLabel>(2, "recipe.step.title")->text(), QStringLiteral("3. Images to PDF"));
    EXPECT_EQ(harness.inRow<QLabel>(2, "recipe.step.output")->text(),
        QString::fromStdString(WorkflowCatalog::definition(WorkflowID::imagesToPDF).outputDescription));
    // The first step's options are the workspace's own; every other step has its controls.
    EXPECT_TRUE(shownIn(harness.inRow(0, "recipe.step.firstHint"), editor));
    EXPECT_FALSE(shownIn(harness.inRow(0, "recipe.step.longestEdge"), editor));
    EXPECT_FALSE(shownIn(harness.inRow(1, "recipe.step.firstHint"), editor));
    EXPECT_TRUE(shownIn(harness.inRow(1, "recipe.step.prefix"), editor));
    EXPECT_EQ(harness.inRow<QLineEdit>(1, "recipe.step.prefix")->text(), QStringLiteral("Photo-"));
    EXPECT_EQ(harness.warning(), QString());
    EXPECT_FALSE(shownIn(child(editor, "recipe.saved"), editor));
    EXPECT_EQ(child<QPushButton>(editor, "recipe.save")->text(), QStringLiteral("Save recipe"));

    harness.model->navigate(AppSection::recipes);
    EXPECT_TRUE(editor.isHidden());
}

TEST(RecipeEditor, syncingAgainChangesNothing)
{
    EditorHarness harness;
    QSignalSpy changes(harness.model.get(), &AppModel::willChange);
    const Recipe before = harness.recipe();
    auto* firstRow = harness.row(1);
    harness.editor->sync();
    harness.editor->sync();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(harness.recipe(), before);
    EXPECT_EQ(harness.row(1), firstRow) << "a row was made again";
}

TEST(RecipeEditor, stepsAreAddedUpToEightAndRemovedFromTheSecondRow)
{
    EditorHarness harness;
    RecipeEditor& editor = *harness.editor;
    EXPECT_FALSE(shownIn(harness.inRow(0, "recipe.step.remove"), editor)) << "the first step can be removed";
    EXPECT_TRUE(shownIn(harness.inRow(1, "recipe.step.remove"), editor));

    // The menu offers every allowed task, in order.
    auto* menu = child<QMenu>(editor, "recipe.addStep.menu");
    std::vector<std::string> offered;
    for (auto* action : menu->actions())
        offered.push_back(action->text().toStdString());
    std::vector<std::string> allowed;
    for (const WorkflowID task : Recipe::allowed())
        allowed.push_back(WorkflowCatalog::definition(task).title);
    EXPECT_EQ(offered, allowed);

    for (int count = 3; count < 8; ++count) {
        ASSERT_TRUE(harness.addButton()->isEnabled()) << count;
        harness.add(WorkflowID::compressPDF);
    }
    ASSERT_EQ(harness.recipe().steps.size(), 8U);
    EXPECT_FALSE(harness.addButton()->isEnabled());
    EXPECT_EQ(labelText(editor, "eyebrow"), QStringLiteral("YOUR RECIPE · 8 STEPS"));
    EXPECT_EQ(harness.inRow<QLabel>(7, "recipe.step.title")->text(), QStringLiteral("8. Optimize a PDF"));
    EXPECT_EQ(harness.recipe().steps.back().options, *RecipeStepOptions::defaults(WorkflowID::compressPDF));
    EXPECT_EQ(harness.warning(), QString());

    const UUID removed = harness.recipe().steps.at(4).id;
    harness.inRow<QPushButton>(4, "recipe.step.remove")->click();
    EXPECT_EQ(harness.recipe().steps.size(), 7U);
    EXPECT_TRUE(
        std::ranges::none_of(harness.recipe().steps, [&](const RecipeStep& step) { return step.id == removed; }));
    EXPECT_TRUE(harness.addButton()->isEnabled());
    EXPECT_EQ(editor.findChild<QWidget*>(QStringLiteral("recipe.step.") + uuidText(removed)), nullptr);

    // Down to two steps, then one: fewer than two steps do not make a recipe.
    while (harness.recipe().steps.size() > 1)
        harness.inRow<QPushButton>(harness.recipe().steps.size() - 1, "recipe.step.remove")->click();
    EXPECT_EQ(tasksOf(harness.recipe()), std::vector<WorkflowID>{WorkflowID::resizeImages});
    EXPECT_EQ(harness.warning(), qText(AppModel::recipeStepsProblem));
    EXPECT_EQ(labelText(editor, "eyebrow"), QStringLiteral("YOUR RECIPE · 1 STEPS"));
}

TEST(RecipeEditor, aStepKeepsItsOptionsWhenAnEarlierStepGoes)
{
    EditorHarness harness(Testing::recipeOf("Four",
        {WorkflowID::resizeImages, WorkflowID::stripImageMetadata, WorkflowID::renameFiles, WorkflowID::imagesToPDF}));
    const UUID renameID = harness.recipe().steps.at(2).id;
    auto* prefix = harness.inRow<QLineEdit>(2, "recipe.step.prefix");
    ASSERT_NE(prefix, nullptr);
    prefix->clear();
    QTest::keyClicks(prefix, "Kept-");
    harness.inRow<QPushButton>(1, "recipe.step.remove")->click();

    ASSERT_EQ(harness.recipe().steps.at(1).id, renameID);
    EXPECT_EQ(harness.inRow<QLabel>(1, "recipe.step.title")->text(), QStringLiteral("2. Batch rename files"));
    EXPECT_EQ(harness.inRow<QLineEdit>(1, "recipe.step.prefix"), prefix) << "the step's controls were made again";
    EXPECT_EQ(prefix->text(), QStringLiteral("Kept-"));
    const auto& files = std::get<FileOptions>(harness.recipe().steps.at(1).options.value);
    EXPECT_EQ(std::get<FileOptions::Rename>(files.value).settings.prefix, "Kept-");
}

TEST(RecipeEditor, editsGoStraightToTheModelsRecipe)
{
    EditorHarness harness;
    auto* name = child<QLineEdit>(*harness.editor, "recipe.name");
    name->selectAll();
    QTest::keyClicks(name, "<b>Trip</b> & more");
    EXPECT_EQ(harness.recipe().name, "<b>Trip</b> & more");

    // A resize step after the first: its picker writes that step only.
    harness.add(WorkflowID::resizeImages);
    const Recipe before = harness.recipe();
    auto* picker = harness.inRow<QComboBox>(3, "recipe.step.longestEdge");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentText(), QStringLiteral("1,600 px"));
    picker->setCurrentIndex(2);
    emit picker->activated(2);
    Recipe expected = before;
    expected.steps.at(3).options = WorkflowOptions{WorkflowOptions::ResizeImages{2400}};
    EXPECT_EQ(harness.recipe(), expected);
    // The model's own longest edge, the first step's, is not touched.
    EXPECT_EQ(harness.model->longestEdge(), 1600);
}

struct ProblemCase
{
    const char* name;
    std::function<void(EditorHarness&)> spoil;
    std::string_view warning;
    std::string_view saveError;
};

class RecipeProblem : public testing::TestWithParam<ProblemCase>
{
};

// Shown while editing, never blocked; saving then says what is wrong and stores nothing.
TEST_P(RecipeProblem, isShownAtOnceAndSavingStoresNothing)
{
    const auto& row = GetParam();
    EditorHarness harness;
    row.spoil(harness);
    EXPECT_EQ(harness.warning(), qText(row.warning));
    auto* save = child<QPushButton>(*harness.editor, "recipe.save");
    EXPECT_TRUE(save->isEnabled());
    save->click();
    EXPECT_EQ(harness.model->errorMessage(), qText(row.saveError));
    EXPECT_TRUE(harness.model->savedRecipes().empty());
    EXPECT_FALSE(std::filesystem::exists(harness.model->recipeStore().file()));
    EXPECT_FALSE(shownIn(child(*harness.editor, "recipe.saved"), *harness.editor));
}

INSTANTIATE_TEST_SUITE_P(Cases,
    RecipeProblem,
    testing::Values(ProblemCase{"textAfterPDF", [](EditorHarness& harness) { harness.add(WorkflowID::textCleanup); },
                        AppModel::recipeStepsProblem, AppModel::recipeSaveFailure},
        ProblemCase{"blankName",
            [](EditorHarness& harness) {
                auto* name = child<QLineEdit>(*harness.editor, "recipe.name");
                name->selectAll();
                QTest::keyClick(name, Qt::Key_Delete);
                QTest::keyClicks(name, "   ");
            },
            AppModel::recipeBlankName, AppModel::recipeBlankName},
        ProblemCase{"prefixWithSlash",
            [](EditorHarness& harness) { QTest::keyClicks(harness.inRow<QLineEdit>(1, "recipe.step.prefix"), "/"); },
            AppModel::recipeInvalidPrefix, AppModel::recipeInvalidPrefix}),
    [](const testing::TestParamInfo<ProblemCase>& info) { return std::string(info.param.name); });

TEST(RecipeEditor, savingShowsSavedAndDeletingTheEditedRecipeLeavesItOpen)
{
    EditorHarness harness;
    auto* saved = child(*harness.editor, "recipe.saved");
    child<QPushButton>(*harness.editor, "recipe.save")->click();
    ASSERT_EQ(harness.model->savedRecipes().size(), 1U);
    EXPECT_TRUE(shownIn(saved, *harness.editor));
    EXPECT_EQ(labelText(*harness.editor, "recipe.saved.text"), QStringLiteral("Saved on this computer"));

    const Recipe open = harness.recipe();
    harness.model->deleteRecipe(open.id);
    EXPECT_TRUE(harness.model->savedRecipes().empty());
    EXPECT_FALSE(shownIn(saved, *harness.editor));
    EXPECT_FALSE(harness.editor->isHidden());
    EXPECT_EQ(harness.recipe(), open);
    EXPECT_EQ(child<QLineEdit>(*harness.editor, "recipe.name")->text(), QString::fromStdString(open.name));
}

// What the editor says is saved is what a restarted program reads back: past the store's 100 recipes a new one
// is refused, not shown as saved and then lost.
TEST(RecipeEditor, aHundredAndFirstRecipeIsRefusedAndTheStoredOnesSurviveARestart)
{
    EditorHarness harness;
    const std::vector<Recipe> stored = harness.storeRecipes(100);
    AppModel& model = harness.restart();
    ASSERT_EQ(model.savedRecipes().size(), 100U);

    model.selectRecipe(Recipe::photos());
    harness.editor = std::make_unique<RecipeEditor>(model);
    child<QPushButton>(*harness.editor, "recipe.save")->click();
    EXPECT_EQ(model.errorMessage(), qText(AppModel::recipeLimitReached));
    EXPECT_FALSE(shownIn(child(*harness.editor, "recipe.saved"), *harness.editor));

    // Making room lets it in, and then it is saved for good.
    model.deleteRecipe(stored.front().id);
    child<QPushButton>(*harness.editor, "recipe.save")->click();
    EXPECT_TRUE(shownIn(child(*harness.editor, "recipe.saved"), *harness.editor));
    const UUID savedID = harness.recipe().id;
    const auto shownList = model.savedRecipes();
    ASSERT_EQ(shownList.size(), 100U);
    EXPECT_EQ(shownList.back().id, savedID);

    AppModel& restarted = harness.restart();
    EXPECT_EQ(restarted.savedRecipes(), shownList);
}

TEST(RecipeEditor, isDisabledWhileTheWorkspacesJobRuns)
{
    EditorHarness harness;
    modelState(*harness.model).setIsRunning(true);
    EXPECT_FALSE(harness.editor->isEnabled());
    EXPECT_FALSE(child(*harness.editor, "recipe.name")->isEnabled());
    EXPECT_FALSE(harness.addButton()->isEnabled());
    EXPECT_FALSE(child(*harness.editor, "recipe.save")->isEnabled());
    modelState(*harness.model).setIsRunning(false);
    EXPECT_TRUE(harness.editor->isEnabled());
}

TEST(RecipeEditor, showsItsTextsInSpanishAndTheNameAsTyped)
{
    EditorHarness harness(Recipe::scans());
    harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    RecipeEditor& editor = *harness.editor;
    EXPECT_EQ(labelText(editor, "eyebrow"), QStringLiteral("TU RECETA · 2 PASOS"));
    EXPECT_EQ(child<QLineEdit>(editor, "recipe.name")->text(), QStringLiteral("Searchable documents, together"));
    EXPECT_EQ(child<QLineEdit>(editor, "recipe.name")->accessibleName(), QStringLiteral("Nombre de la receta"));
    const auto title = [](WorkflowID task) {
        return QString::fromStdString(L10n::text(WorkflowCatalog::definition(task).title, "es"));
    };
    ASSERT_NE(title(WorkflowID::ocrPDF).toStdString(), WorkflowCatalog::definition(WorkflowID::ocrPDF).title);
    EXPECT_EQ(harness.inRow<QLabel>(0, "recipe.step.title")->text(), "1. " + title(WorkflowID::ocrPDF));
    EXPECT_EQ(harness.inRow<QLabel>(1, "recipe.step.title")->text(), "2. " + title(WorkflowID::mergePDF));
    EXPECT_EQ(harness.inRow<QPushButton>(1, "recipe.step.remove")->text(), QStringLiteral("Quitar paso"));
    EXPECT_EQ(labelText(*harness.row(0), "recipe.step.firstHint"),
        QStringLiteral("Ajusta este paso con los ajustes de abajo."));
    EXPECT_EQ(harness.addButton()->text(), QStringLiteral("Añadir un paso"));
    auto* ocr
        = child<QMenu>(editor, "recipe.addStep.menu")->findChild<QAction*>(QStringLiteral("recipe.addStep.pdf.ocr"));
    ASSERT_NE(ocr, nullptr);
    EXPECT_EQ(ocr->text().toStdString(), WorkflowCatalog::definition(WorkflowID::ocrPDF).title);
    EXPECT_EQ(child<QPushButton>(editor, "recipe.save")->text(), QStringLiteral("Guardar receta"));
    EXPECT_EQ(labelText(editor, "recipe.note"),
        QStringLiteral("Cada paso lee los resultados del anterior. Solo se exportan los archivos finales. Si un paso "
                       "falla, se detiene toda la receta."));

    harness.add(WorkflowID::textCleanup);
    EXPECT_EQ(harness.warning(),
        QStringLiteral("Estos pasos no encajan. Comprueba el tipo de archivo que produce cada paso."));
    auto* name = child<QLineEdit>(editor, "recipe.name");
    name->setText(QString());
    emit name->textEdited(QString());
    EXPECT_EQ(harness.warning(), QStringLiteral("Ponle un nombre a esta receta."));
    name->setText(QStringLiteral("Año <i>nuevo</i>"));
    emit name->textEdited(name->text());
    EXPECT_EQ(harness.recipe().name, "Año <i>nuevo</i>");
}

// In the workspace the editor is the first card, and the progress of a recipe run names its step.
// Removing a step from the keyboard keeps the focus in the list of steps and the workspace where it was; Qt
// alone would hand the focus on to the next card's control and scroll down to it.
TEST(RecipeEditor, removingAStepKeepsTheFocusAndTheViewInTheList)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    harness.model->selectRecipe(Recipe::photos());
    WorkspaceView view(*harness.model, harness.task());
    view.resize(900, 500);
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    auto* editor = child<RecipeEditor>(view, "recipe.editor");
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(harness.model->recipe()->steps.size(), 3u);

    for (const std::size_t row : {1u, 1u}) {
        std::vector<QPushButton*> removes;
        for (auto* button : editor->findChildren<QPushButton*>(QStringLiteral("recipe.step.remove")))
            if (button->isVisibleTo(editor))
                removes.push_back(button);
        std::sort(removes.begin(), removes.end(), [&](QPushButton* a, QPushButton* b) {
            return a->mapTo(editor, QPoint()).y() < b->mapTo(editor, QPoint()).y();
        });
        ASSERT_GE(removes.size(), row);
        QPushButton* remove = removes[row - 1];
        view.ensureWidgetVisible(remove);
        remove->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return remove->hasFocus(); }));
        const int scrolled = view.verticalScrollBar()->value();
        QTest::keyClick(remove, Qt::Key_Space);
        QCoreApplication::processEvents();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(editor->isAncestorOf(focused)) << focused->objectName().toStdString();
        EXPECT_EQ(view.verticalScrollBar()->value(), scrolled);
    }
    EXPECT_EQ(harness.model->recipe()->steps.size(), 1u);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("recipe.addStep"));
}

TEST(RecipeEditor, leadsTheWorkspaceAndARecipeRunShowsItsStep)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    harness.model->selectRecipe(Recipe::photos());
    WorkspaceView view(*harness.model, harness.task());
    view.resize(1200, 900);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* editor = child<RecipeEditor>(view, "recipe.editor");
    auto* inputs = child(view, "files.card");
    ASSERT_TRUE(editor && inputs);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_LT(editor->mapTo(view.widget(), QPoint()).y(), inputs->mapTo(view.widget(), QPoint()).y());

    modelState(*harness.model).setIsRunning(true);
    modelState(*harness.model).setProgress(JobProgress{0.5, "Step 2 of 3 · Renamed 1 of 2 files"});
    view.sync();
    EXPECT_FALSE(editor->isEnabled());
    EXPECT_EQ(labelText(view, "task.progressMessage"), QStringLiteral("Step 2 of 3 · Renamed 1 of 2 files"));
    harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    view.sync();
    EXPECT_TRUE(labelText(view, "task.progressMessage").startsWith(QStringLiteral("Paso 2 de 3 · ")))
        << labelText(view, "task.progressMessage").toStdString();
}

} // namespace
