#include "App/Support/AppModelTestAccess.h"
#include "App/Support/OptionCardHarness.h"
#include "App/Support/WidgetLookup.h"
#include "Workspace/FilePlanView.h"
#include "Workspace/MediaFileTextOptionsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace Quillet;
using QuilletTest::child;
using QuilletTest::labelText;
using QuilletTest::modelState;
using QuilletTest::OptionCardHarness;
using QuilletTest::planRows;
using QuilletTest::shown;
namespace fs = std::filesystem;

namespace {

// An ASSERT in a helper leaves only the helper, so after a null field the calling test still runs
// on, already marked as failed. keyClicks() sends the characters one at a time: "First-X" makes
// seven separate edits.
void typeInto(QWidget* field, const QString& typed)
{
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, typed);
}

TEST(FilePlanView, fastTypingInThePrefixShowsOnlyTheLastPlan)
{
    OptionCardHarness harness(WorkflowID::renameFiles, true);
    harness.add({harness.file("a.txt"), harness.file("b.txt")});
    ASSERT_TRUE(harness.planSettled());
    MediaFileTextOptionsView view(*harness.model, harness.task());
    harness.model->setPlanReviewed(true);
    ASSERT_TRUE(child<QCheckBox>(view, "files.reviewed")->isChecked());

    // Each keystroke plans again; the plan for "First-" is held back until after the last one arrived.
    typeInto(child(view, "extended.prefix"), QStringLiteral("First-X"));
    EXPECT_EQ(harness.model->renameSettings().prefix, "First-X");
    EXPECT_FALSE(harness.model->planReviewed());
    ASSERT_TRUE(harness.planSettled());
    const std::vector<std::pair<QString, QString>> last{{"a.txt", "First-Xa.txt"}, {"b.txt", "First-Xb.txt"}};
    EXPECT_EQ(planRows(view), last);

    harness.steered.releaseFirst();
    ASSERT_TRUE(harness.waitFor([&] { return harness.steered.firstReturned.load(); }));
    ASSERT_TRUE(modelState(*harness.model).drain());
    EXPECT_EQ(planRows(view), last);
    EXPECT_FALSE(harness.model->previewLoading());
    EXPECT_FALSE(shown(child(view, "plan.loading"), &view));
    auto* reviewed = child<QCheckBox>(view, "files.reviewed");
    EXPECT_TRUE(shown(reviewed, &view));
    EXPECT_FALSE(reviewed->isChecked());
    EXPECT_EQ(reviewed->text(), "I reviewed the names and folders for all 2 copies");
}

TEST(FilePlanView, threeFilesShowLoadingThenRowsAndAnUncheckedToggle)
{
    OptionCardHarness harness(WorkflowID::renameFiles, true);
    MediaFileTextOptionsView view(*harness.model, harness.task());
    EXPECT_FALSE(shown(child(view, "files.reviewed"), &view));
    EXPECT_TRUE(planRows(view).empty());
    EXPECT_EQ(child(view, "plan.list")->height(), 0);

    // Held: the plan of prefix "First-" waits for the test.
    RenameOptions held = harness.model->renameSettings();
    held.prefix = "First-";
    harness.model->setRenameSettings(held);
    harness.add({harness.file("one.txt"), harness.file("two.txt"), harness.file("three.txt")});
    EXPECT_TRUE(shown(child(view, "plan.loading"), &view));
    EXPECT_EQ(labelText(view, "plan.loadingText"), "Preparing the plan…");
    EXPECT_FALSE(shown(child(view, "files.reviewed"), &view));
    harness.steered.releaseFirst();
    ASSERT_TRUE(harness.planSettled());
    EXPECT_FALSE(shown(child(view, "plan.loading"), &view));
    EXPECT_EQ(planRows(view).size(), 3u);
    auto* reviewed = child<QCheckBox>(view, "files.reviewed");
    EXPECT_TRUE(shown(reviewed, &view));
    EXPECT_FALSE(reviewed->isChecked());
    EXPECT_EQ(reviewed->text(), "I reviewed the names and folders for all 3 copies");
    reviewed->click();
    EXPECT_TRUE(harness.model->planReviewed());

    // Reordering plans again and withdraws the confirmation; until the new plan arrives it cannot be given.
    harness.model->moveInput(0, 1);
    EXPECT_FALSE(reviewed->isChecked());
    EXPECT_FALSE(reviewed->isEnabled());
    ASSERT_TRUE(harness.planSettled());
    EXPECT_FALSE(reviewed->isChecked());
    EXPECT_TRUE(reviewed->isEnabled());
}

// Typing in the prefix plans again at every key; the card keeps its height meanwhile, so the screen stays put.
TEST(FilePlanView, keepsItsPlaceWhilePlanningAgain)
{
    OptionCardHarness harness(WorkflowID::renameFiles, true);
    harness.add({harness.file("one.txt"), harness.file("two.txt"), harness.file("three.txt")});
    ASSERT_TRUE(harness.planSettled());
    MediaFileTextOptionsView view(*harness.model, harness.task());
    view.resize(700, view.sizeHint().height());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const int before = view.sizeHint().height();

    // Held: the plan of prefix "First-" waits for the test.
    RenameOptions held = harness.model->renameSettings();
    held.prefix = "First-";
    harness.model->setRenameSettings(held);
    ASSERT_TRUE(harness.model->previewLoading());
    EXPECT_EQ(view.sizeHint().height(), before);
    EXPECT_FALSE(child<QCheckBox>(view, "files.reviewed")->isEnabled());
    child<QCheckBox>(view, "files.reviewed")->click();
    EXPECT_FALSE(harness.model->planReviewed());

    harness.steered.releaseFirst();
    ASSERT_TRUE(harness.planSettled());
    const std::vector<std::pair<QString, QString>> planned{
        {"one.txt", "First-one.txt"}, {"two.txt", "First-two.txt"}, {"three.txt", "First-three.txt"}};
    EXPECT_EQ(planRows(view), planned);
    EXPECT_TRUE(child<QCheckBox>(view, "files.reviewed")->isEnabled());
}

TEST(FilePlanView, listsAllOf300PlannedCopiesInsideTheCappedList)
{
    OptionCardHarness harness(WorkflowID::renameFiles);
    std::vector<fs::path> paths;
    for (int index = 1; index <= 300; ++index)
        paths.push_back(harness.file("photo " + std::to_string(index) + ".jpg"));
    harness.add(paths);
    ASSERT_TRUE(harness.planSettled());
    ASSERT_EQ(harness.model->filePlan().size(), 300u);
    MediaFileTextOptionsView view(*harness.model, harness.task());
    view.resize(700, 900);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    const auto rows = planRows(view);
    ASSERT_EQ(rows.size(), 300u);
    EXPECT_EQ(rows.front(), (std::pair<QString, QString>{"photo 1.jpg", "001-photo 1.jpg"}));
    EXPECT_EQ(rows.back(), (std::pair<QString, QString>{"photo 300.jpg", "300-photo 300.jpg"}));
    auto* list = child<QScrollArea>(view, "plan.list");
    EXPECT_EQ(list->height(), FilePlanView::maximumListHeight);
    EXPECT_GT(list->widget()->height(), list->viewport()->height());
    EXPECT_EQ(child<QCheckBox>(view, "files.reviewed")->text(), "I reviewed the names and folders for all 300 copies");

    // A short plan makes a short list.
    harness.model->removeInput(0);
    for (int index = 0; index < 297; ++index)
        harness.model->removeInput(0);
    ASSERT_TRUE(harness.planSettled());
    EXPECT_EQ(planRows(view).size(), 2u);
    EXPECT_LT(list->height(), FilePlanView::maximumListHeight);
    EXPECT_GT(list->height(), 0);
}

TEST(FilePlanView, organisingShowsEachCopyUnderItsFolder)
{
    OptionCardHarness harness(WorkflowID::organizeFiles);
    harness.add({harness.file("Invoice.PDF"), harness.file("notes.txt"), harness.file("README")});
    ASSERT_TRUE(harness.planSettled());
    MediaFileTextOptionsView view(*harness.model, harness.task());
    const std::vector<std::pair<QString, QString>> byType{
        {"Invoice.PDF", "pdf/Invoice.PDF"}, {"notes.txt", "txt/notes.txt"}, {"README", "No extension/README"}};
    EXPECT_EQ(planRows(view), byType);

    emit child<QComboBox>(view, "extended.organizationRule")->activated(1);
    ASSERT_TRUE(harness.planSettled());
    const auto rows = planRows(view);
    ASSERT_EQ(rows.size(), 3u);
    const QString month = QFileInfo(QString::fromStdString((harness.files / "notes.txt").string()))
                              .lastModified()
                              .toString(QStringLiteral("yyyy-MM"));
    EXPECT_EQ(rows[1], (std::pair<QString, QString>{"notes.txt", month + "/notes.txt"}));
}

TEST(FilePlanView, namesAreShownAsPlainTextAndTheOutputCanBeSelected)
{
    OptionCardHarness harness(WorkflowID::renameFiles);
    harness.add({harness.file("<b>bold.txt")});
    ASSERT_TRUE(harness.planSettled());
    MediaFileTextOptionsView view(*harness.model, harness.task());
    const auto rows = planRows(view);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().first, "<b>bold.txt");
    EXPECT_EQ(rows.front().second, "001-<b>bold.txt");
    auto* output = view.findChild<QLabel*>(QStringLiteral("plan.output"));
    EXPECT_EQ(output->textFormat(), Qt::PlainText);
    EXPECT_TRUE(output->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("plan.original"))->textFormat(), Qt::PlainText);
}

TEST(FilePlanView, aFailedPlanSaysWhyWithoutRowsOrToggle)
{
    OptionCardHarness harness(WorkflowID::renameFiles);
    harness.speakSpanish();
    // A name the rename options make unsafe fails the plan.
    RenameOptions settings = harness.model->renameSettings();
    settings.prefix = "a/b";
    harness.model->setRenameSettings(settings);
    harness.add({harness.file("one.txt")});
    ASSERT_TRUE(harness.planSettled());
    ASSERT_TRUE(harness.model->previewError().has_value());
    MediaFileTextOptionsView view(*harness.model, harness.task());
    EXPECT_TRUE(shown(child(view, "plan.error"), &view));
    EXPECT_EQ(
        labelText(view, "plan.error"), "Estos ajustes no corresponden a esta tarea o están fuera del rango admitido.");
    EXPECT_TRUE(planRows(view).empty());
    EXPECT_FALSE(shown(child(view, "files.reviewed"), &view));
}

} // namespace
