/*
 * Checks that the size picker of ResizeOptionCard and the longest edge held by the model stay in
 * step. The tests set the edge on the model and compare the picker's texts with a list built from
 * the four presets, with a suggestion row in front when the edge is none of them. One test goes
 * the other way and picks a row to see the model change. The card works on the harness's model, so
 * the harness is declared first and outlives it. After construction the card is refreshed by
 * sync(), called by hand or through a connected signal.
 */
#include "App/Support/AppModelTestAccess.h"
#include "App/Support/WorkspaceHarness.h"
#include "Workspace/ResizeOptionCard.h"

#include <QComboBox>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Quillet;
using QuilletTest::modelState;

namespace {

// Collects the rows top to bottom as std::string, so one EXPECT_EQ covers texts, order and row
// count together.
std::vector<std::string> entries(const QComboBox& picker)
{
    std::vector<std::string> texts;
    for (int index = 0; index < picker.count(); ++index)
        texts.push_back(picker.itemText(index).toStdString());
    return texts;
}

// The presets are written with a thousands comma, while a suggestion is not: "1,600 px" here, but
// "Suggested size: 1000 px" below.
const std::vector<std::string> presetTexts
    = {"800 px · compact", "1,600 px · everyday", "2,400 px · detailed", "4,096 px · large"};

// Works on a copy, so presetTexts stays as it is. The new row pushes each preset down by one: 800
// px moves from index 0 to index 1.
std::vector<std::string> withSuggestion(const std::string& suggestion)
{
    auto texts = presetTexts;
    texts.insert(texts.begin(), suggestion);
    return texts;
}

struct EdgeCase
{
    const char* name;
    // Both the value given to the model and the item data expected back from the selected row.
    qint64 edge;
    std::vector<std::string> entries;
    std::string selected;
};

class ResizeEdge : public testing::TestWithParam<EdgeCase>
{
};

TEST_P(ResizeEdge, offersTheCurrentValueFirstOnlyWhenItIsNoPreset)
{
    const auto& row = GetParam();
    WorkspaceHarness harness(WorkflowID::resizeImages);
    harness.model->setLongestEdge(row.edge);
    ResizeOptionCard card(*harness.model);
    const auto* picker = child<QComboBox>(card, "resize.edge");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(entries(*picker), row.entries);
    EXPECT_EQ(picker->currentText().toStdString(), row.selected);
    EXPECT_EQ(picker->currentData().toLongLong(), row.edge);
}

// 1600 and 4096 are presets, so the list keeps its four rows. The other three get a fifth: 1000
// lies between two presets, 64 below the smallest and 8192 above the largest.
INSTANTIATE_TEST_SUITE_P(Values,
    ResizeEdge,
    testing::Values(EdgeCase{"defaultEveryday", 1600, presetTexts, "1,600 px · everyday"},
        EdgeCase{"largePreset", 4096, presetTexts, "4,096 px · large"},
        EdgeCase{"suggestedThousand", 1000, withSuggestion("Suggested size: 1000 px"), "Suggested size: 1000 px"},
        EdgeCase{"smallestSuggestion", 64, withSuggestion("Suggested size: 64 px"), "Suggested size: 64 px"},
        EdgeCase{"largestSuggestion", 8192, withSuggestion("Suggested size: 8192 px"), "Suggested size: 8192 px"}),
    [](const testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

TEST(ResizeOptionCard, choosingAPresetWritesItAndDropsTheSuggestion)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    harness.model->setLongestEdge(1000);
    ResizeOptionCard card(*harness.model);
    // Runs sync() on each optionsChanged, so the model writes below reach the picker without a
    // call here.
    QObject::connect(harness.model.get(), &AppModel::optionsChanged, &card, &ResizeOptionCard::sync);
    auto* picker = child<QComboBox>(card, "resize.edge");

    const int compact = picker->findText(QStringLiteral("800 px · compact"));
    // The suggestion for 1000 px holds index 0, so the first preset sits at 1.
    ASSERT_EQ(compact, 1);
    picker->setCurrentIndex(compact);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
    // signal is sent by hand to act out the pick.
    emit picker->activated(compact);
    EXPECT_EQ(harness.model->longestEdge(), 800);
    EXPECT_EQ(entries(*picker), presetTexts);
    EXPECT_EQ(picker->currentText(), "800 px · compact");

    // The model, not the picker, brings a suggestion back.
    harness.model->setLongestEdge(1234);
    EXPECT_EQ(entries(*picker), withSuggestion("Suggested size: 1234 px"));
    EXPECT_EQ(picker->currentIndex(), 0);
    // Moving from one unlisted value to another swaps the suggestion: the row for 1234 must be
    // gone, not pushed down.
    harness.model->setLongestEdge(2000);
    EXPECT_EQ(entries(*picker), withSuggestion("Suggested size: 2000 px"));
}

TEST(ResizeOptionCard, fillingThePickerFromTheModelWritesNothingBack)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    ResizeOptionCard card(*harness.model);
    int writes = 0;
    // Counts the model's change signals. The two setLongestEdge calls below account for both
    // expected ones, so a sync() that changed the model while filling the picker would raise the
    // total.
    QObject::connect(harness.model.get(), &AppModel::optionsChanged, [&] { ++writes; });
    harness.model->setLongestEdge(1000);
    card.sync();
    harness.model->setLongestEdge(2400);
    card.sync();
    card.sync();
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(harness.model->longestEdge(), 2400);
}

TEST(ResizeOptionCard, isDisabledWhileTheTaskRuns)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    ResizeOptionCard card(*harness.model);
    EXPECT_TRUE(child(card, "resize.edge")->isEnabled());
    // No signal is connected to the card here, so each state change needs its own sync() before
    // the picker is read.
    modelState(*harness.model).setIsRunning(true);
    card.sync();
    EXPECT_FALSE(child(card, "resize.edge")->isEnabled());
    modelState(*harness.model).setIsRunning(false);
    card.sync();
    EXPECT_TRUE(child(card, "resize.edge")->isEnabled());
}

TEST(ResizeOptionCard, showsItsTextsInSpanish)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    harness.model->setLongestEdge(1000);
    harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    ResizeOptionCard card(*harness.model);
    const auto* picker = child<QComboBox>(card, "resize.edge");
    // Row 0 is the suggestion, which makes row 2 the second preset, 1600 px. The Spanish text
    // writes it without the comma used in English.
    EXPECT_EQ(picker->itemText(0), "Tamaño sugerido: 1000 px");
    EXPECT_EQ(picker->itemText(2), "1600 px · uso diario");
    EXPECT_EQ(picker->accessibleName(), "Lado más largo");
    EXPECT_EQ(labelText(card, "eyebrow"), "02 · AJUSTA EL TAMAÑO");
}

} // namespace
