#include "App/Support/WidgetLookup.h"
#include "Workspace/RecipeStepOptions.h"

#include "Catalog/Catalog.h"
#include "Catalog/Localization.h"
#include "Stores/Recipes.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

using namespace Quillet;
using QuilletTest::child;
using QuilletTest::shown;

namespace {

// One step held by the test, read and written the way the editor's binding does it.
struct HeldStep
{
    RecipeStep step;
    int writes = 0;

    RecipeStepOptions::Binding binding()
    {
        return {[this] { return step; },
            [this](const RecipeStep& value) {
                step = value;
                ++writes;
            }};
    }
};

Translator spanish()
{
    return [](std::string_view english) { return L10n::text(english, L10n::spanish); };
}

std::vector<std::string> entries(const QComboBox& picker)
{
    std::vector<std::string> texts;
    for (int index = 0; index < picker.count(); ++index)
        texts.push_back(picker.itemText(index).toStdString());
    return texts;
}

WorkflowOptions renameOptions(RenameOptions settings)
{
    return WorkflowOptions{FileOptions{FileOptions::Rename{std::move(settings)}}};
}

class StepDefaults : public testing::TestWithParam<WorkflowID>
{
};

// A step added to a recipe starts as its task starts in the workspace; a task recipes cannot hold has none.
TEST_P(StepDefaults, areTheTasksOwnExactlyForTheTasksRecipesAllow)
{
    const WorkflowID task = GetParam();
    const auto options = RecipeStepOptions::defaults(task);
    const auto& allowed = Recipe::allowed();
    ASSERT_EQ(options.has_value(), std::ranges::find(allowed, task) != allowed.end());
    if (!options)
        return;
    EXPECT_EQ(*options, defaultOptions(task));
    // A step added with its defaults is a valid step of that task.
    EXPECT_NO_THROW(options->validate(task));
}

INSTANTIATE_TEST_SUITE_P(EveryTask,
    StepDefaults,
    testing::ValuesIn(allWorkflowIDs().begin(), allWorkflowIDs().end()),
    [](const testing::TestParamInfo<WorkflowID>& info) {
        std::string name(rawValue(info.param));
        std::ranges::replace(name, '.', '_');
        return name;
    });

TEST(RecipeStepOptions, theLongestEdgeOffersThreeSizesAndShowsNoneForAnyOther)
{
    struct Case
    {
        const char* name;
        std::int64_t edge;
        int selected;
    };
    for (const auto& row : std::vector<Case>{{"compact", 800, 0}, {"everyday", 1600, 1}, {"detailed", 2400, 2},
             {"large", 4096, -1}, {"suggested", 1000, -1}}) {
        SCOPED_TRACE(row.name);
        HeldStep held{RecipeStep(
            WorkflowID::resizeImages, WorkflowOptions{WorkflowOptions::ResizeImages{row.edge}}, UUID::random())};
        RecipeStepOptions options(held.binding(), identityTranslator());
        const auto* picker = child<QComboBox>(options, "recipe.step.longestEdge");
        ASSERT_NE(picker, nullptr);
        EXPECT_TRUE(shown(picker, &options));
        EXPECT_FALSE(shown(child(options, "recipe.step.prefix"), &options));
        EXPECT_EQ(entries(*picker), (std::vector<std::string>{"800 px", "1,600 px", "2,400 px"}));
        EXPECT_EQ(picker->currentIndex(), row.selected);
        EXPECT_EQ(held.writes, 0) << "showing the step wrote it";
    }
}

TEST(RecipeStepOptions, aNewStepShowsTheOptionsItStartsWith)
{
    HeldStep resize{
        RecipeStep(WorkflowID::resizeImages, *RecipeStepOptions::defaults(WorkflowID::resizeImages), UUID::random())};
    RecipeStepOptions edge(resize.binding(), identityTranslator());
    const auto* picker = child<QComboBox>(edge, "recipe.step.longestEdge");
    const WorkflowOptions resizeStart = defaultOptions(WorkflowID::resizeImages);
    const auto& start = std::get<WorkflowOptions::ResizeImages>(resizeStart.value);
    ASSERT_GE(picker->currentIndex(), 0) << "the starting edge is not one of the offered sizes";
    EXPECT_EQ(picker->currentData().toLongLong(), start.longestEdge);

    HeldStep rename{
        RecipeStep(WorkflowID::renameFiles, *RecipeStepOptions::defaults(WorkflowID::renameFiles), UUID::random())};
    RecipeStepOptions prefix(rename.binding(), identityTranslator());
    const WorkflowOptions renameStart = defaultOptions(WorkflowID::renameFiles);
    const auto& files = std::get<FileOptions>(renameStart.value);
    EXPECT_EQ(child<QLineEdit>(prefix, "recipe.step.prefix")->text().toStdString(),
        std::get<FileOptions::Rename>(files.value).settings.prefix);
    EXPECT_EQ(resize.writes + rename.writes, 0) << "showing a new step wrote it";
}

TEST(RecipeStepOptions, choosingAnEdgeRewritesOnlyThatStepsEdge)
{
    const UUID id = UUID::random();
    HeldStep held{RecipeStep(WorkflowID::resizeImages, WorkflowOptions{WorkflowOptions::ResizeImages{4096}}, id)};
    RecipeStepOptions options(held.binding(), identityTranslator());
    auto* picker = child<QComboBox>(options, "recipe.step.longestEdge");
    picker->setCurrentIndex(0);
    emit picker->activated(0);
    EXPECT_EQ(held.writes, 1);
    EXPECT_EQ(held.step, RecipeStep(WorkflowID::resizeImages, WorkflowOptions{WorkflowOptions::ResizeImages{800}}, id));
    options.sync();
    EXPECT_EQ(picker->currentText(), QStringLiteral("800 px"));
}

TEST(RecipeStepOptions, typingAPrefixChangesOnlyThePrefix)
{
    const UUID id = UUID::random();
    const RenameOptions settings("Old-", "-end", "IMG", "Photo", false, true, NameCase::uppercase);
    HeldStep held{RecipeStep(WorkflowID::renameFiles, renameOptions(settings), id)};
    RecipeStepOptions options(held.binding(), identityTranslator());
    auto* field = child<QLineEdit>(options, "recipe.step.prefix");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(shown(field, &options));
    EXPECT_FALSE(shown(child(options, "recipe.step.longestEdge"), &options));
    EXPECT_EQ(field->text(), QStringLiteral("Old-"));
    EXPECT_EQ(QuilletTest::labelText(options, "recipe.step.prefixNote"),
        QStringLiteral("Sequence numbers and original extensions are retained."));

    field->selectAll();
    QTest::keyClicks(field, "Trip-");
    RenameOptions expected = settings;
    expected.prefix = "Trip-";
    EXPECT_EQ(held.step, RecipeStep(WorkflowID::renameFiles, renameOptions(expected), id));
    EXPECT_EQ(held.writes, 5);
    // Showing the step again leaves the field, and where the user types, as it is.
    field->setCursorPosition(2);
    options.sync();
    EXPECT_EQ(field->text(), QStringLiteral("Trip-"));
    EXPECT_EQ(field->cursorPosition(), 2);
    EXPECT_EQ(held.writes, 5);
}

TEST(RecipeStepOptions, otherStepsShowNoControls)
{
    for (const WorkflowID task : {WorkflowID::compressPDF, WorkflowID::mergePDF, WorkflowID::imageOCR}) {
        SCOPED_TRACE(std::string(rawValue(task)));
        HeldStep held{RecipeStep(task, *RecipeStepOptions::defaults(task), UUID::random())};
        RecipeStepOptions options(held.binding(), identityTranslator());
        EXPECT_FALSE(shown(child(options, "recipe.step.longestEdge"), &options));
        EXPECT_FALSE(shown(child(options, "recipe.step.prefix"), &options));
    }
}

TEST(RecipeStepOptions, showsItsTextsInSpanish)
{
    HeldStep resize{
        RecipeStep(WorkflowID::resizeImages, WorkflowOptions{WorkflowOptions::ResizeImages{1600}}, UUID::random())};
    RecipeStepOptions edge(resize.binding(), spanish());
    const auto* picker = child<QComboBox>(edge, "recipe.step.longestEdge");
    EXPECT_EQ(entries(*picker), (std::vector<std::string>{"800 px", "1600 px", "2400 px"}));
    EXPECT_EQ(picker->accessibleName(), QStringLiteral("Lado más largo"));

    HeldStep rename{
        RecipeStep(WorkflowID::renameFiles, *RecipeStepOptions::defaults(WorkflowID::renameFiles), UUID::random())};
    RecipeStepOptions prefix(rename.binding(), spanish());
    EXPECT_EQ(child<QLineEdit>(prefix, "recipe.step.prefix")->accessibleName(), QStringLiteral("Prefijo del nombre"));
    EXPECT_EQ(QuilletTest::labelText(prefix, "recipe.step.prefixNote"),
        QStringLiteral("Se conservan los números de secuencia y las extensiones originales."));
}

} // namespace
