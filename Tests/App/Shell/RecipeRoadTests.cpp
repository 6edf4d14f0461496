/*
 * Clicks two recipe templates through the real main window, from the Recipes section to a finished
 * result folder, then checks the files on disk. Opening a template has to come before a run,
 * because the run works on the controls that the opened editor shows. Both helpers report failures
 * to GoogleTest and return early, so the test looks for a fatal failure or an empty path before it
 * goes on. The progress texts of a run stay in the fixture until the next run clears them, so they
 * are checked between the two runs.
 */
#include "App/Support/WindowRoad.h"

#include "Model/AppModel.h"

#include "Support/ExternalTools.h"
#include "Support/ImageFixtures.h"
#include "Support/PDFTaskFixtures.h"

#include <QLabel>
#include <QScrollArea>

#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace Quillet;
using namespace QuilletTest::Road;

namespace {

// The recipes road: a template opened from the Recipes section, run on files chosen through the real open
// panel, into one verified result folder.
class RecipeRoad : public WindowRoad
{
protected:
    // What the workspace's progress line showed while the recipe ran, in order, without repeats.
    std::vector<std::string> progressShown;

    // A failed ASSERT leaves only this helper, not the test that called it, which is why callers
    // check HasFatalFailure() afterwards.
    void openTemplate(MainWindow& window, const char* name)
    {
        QAbstractButton* section = nullptr;
        // The lambda assigns and tests in one expression: it polls until the lookup yields a
        // widget, and that pointer is kept for the click.
        ASSERT_TRUE(settles([&] { return (section = shown<QAbstractButton>(window, QStringLiteral("nav.Recipes"))); }));
        click(*section);
        QAbstractButton* card = nullptr;
        ASSERT_TRUE(settles([&] { return (card = shown<QAbstractButton>(window, QString::fromLatin1(name))); }))
            << "no template card " << name;
        // A card further down the list can lie outside the visible part of the scroll area, so it
        // is brought into view before the click.
        if (auto* scroll = shown<QScrollArea>(window, QStringLiteral("recipes.scroll")))
            scroll->ensureWidgetVisible(card);
        click(*card);
        ASSERT_TRUE(settles([&] { return shown<QWidget>(window, QStringLiteral("recipe.editor")) != nullptr; }))
            << "the recipe editor never showed";
    }

    // Chooses `files` and `destination` through the real panels, runs, and returns the one new result folder.
    fs::path run(MainWindow& window, const std::vector<fs::path>& files, const fs::path& destination)
    {
        QAbstractButton* choose = nullptr;
        // EXPECT with an explicit return stands in for ASSERT here, since ASSERT can only be used
        // in functions that return void.
        EXPECT_TRUE(settles([&] { return (choose = shown<QAbstractButton>(window, QStringLiteral("files.choose"))); }));
        if (!choose)
            return {};
        click(*choose);
        QStringList paths;
        for (const auto& file : files)
            paths.append(qpath(file));
        answer(window, paths);
        if (HasFatalFailure())
            return {};
        // The count must match exactly, so rows left from an earlier choice would fail this as
        // surely as missing ones: three photos need three rows.
        EXPECT_TRUE(settles([&] {
            return window.findChildren<QWidget*>(QStringLiteral("files.row")).size()
                == static_cast<qsizetype>(files.size());
        })) << "the chosen files were not listed";

        QAbstractButton* destinationButton = nullptr;
        EXPECT_TRUE(settles([&] {
            return (destinationButton = shown<QAbstractButton>(window, QStringLiteral("destination.choose")));
        }));
        if (!destinationButton)
            return {};
        click(*destinationButton);
        answer(window, {qpath(destination)});
        if (HasFatalFailure())
            return {};

        QAbstractButton* runButton = nullptr;
        // The button is looked up afresh on each poll and must also be enabled; being visible is
        // not enough to start the run.
        EXPECT_TRUE(settles([&] {
            runButton = shown<QAbstractButton>(window, QStringLiteral("task.run"));
            return runButton && runButton->isEnabled();
        })) << "Run never became available";
        if (!runButton)
            return {};
        // Without this, the second recipe's check could be answered by messages of the first.
        progressShown.clear();
        // Queued, so the workspace has shown the new progress by the time it is read.
        const auto watch = QObject::connect(
            &app->model(), &AppModel::progressChanged, &window,
            [this, &window] {
                // Only a text equal to the one just before it is dropped, so A, A, B, A is kept as
                // A, B, A.
                if (auto* label = shown<QLabel>(window, QStringLiteral("task.progressMessage"))) {
                    const std::string text = label->text().toStdString();
                    if (progressShown.empty() || progressShown.back() != text)
                        progressShown.push_back(text);
                }
            },
            Qt::QueuedConnection);
        // The watch is connected before the click, so the first progress change of the run is
        // caught too.
        click(*runButton);
        EXPECT_TRUE(settles([&] { return shown<QWidget>(window, QStringLiteral("result.success")) != nullptr; }))
            << "the result card never showed; error: "
            << (shown<QLabel>(window, QStringLiteral("task.error"))
                       ? shown<QLabel>(window, QStringLiteral("task.error"))->text().toStdString()
                       : std::string("none"));
        QObject::disconnect(watch);

        // Everything in the destination counts as made by this run, so each call needs a
        // destination folder that starts out empty.
        const auto made = entriesOf(destination);
        EXPECT_EQ(made.size(), 1u) << "one result folder";
        return made.empty() ? fs::path() : *made.begin();
    }

    // Whether the progress line named a step of `count` at least once ("Step 2 of 3 · …").
    bool showedSteps(int count) const
    {
        // The spaces and the dot around the number keep the match exact: a count of 2 looks for "
        // of 2 · ", which "Step 1 of 20 · " does not contain. The label text arrives as UTF-8, so
        // the dot has to be UTF-8 here as well.
        const std::string tail = " of " + std::to_string(count) + " \u00b7 ";
        bool named = false;
        for (const auto& text : progressShown) {
            if (text.starts_with("Step ") && text.find(tail) != std::string::npos)
                named = true;
        }
        return named;
    }
};

TEST_F(RecipeRoad, runsBothTemplatesThroughTheWindowIntoVerifiedResultFolders)
{
    MainWindow& window = app->window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Every input as written, to compare with what is left at the end.
    std::map<fs::path, std::vector<std::byte>> written;

    // Photos into a named PDF: resize, rename, images to PDF.
    std::vector<fs::path> photos;
    // The different red values give each photo its own bytes, so one photo overwritten by another
    // would be noticed in the final comparison.
    for (const auto& [name, red] : std::vector<std::pair<std::string, std::uint8_t>>{
             {"Beach.png", 200}, {"Dunes.png", 120}, {"Harbour.png", 40}}) {
        photos.push_back(inputs / name);
        written[photos.back()] = QuilletTest::ImageFixtures::solidPNG(2000, 1500, red, 90, 160);
        QuilletTest::writeBytes(photos.back(), written[photos.back()]);
    }
    const fs::path photoResults = root.path() / "Photo results";
    fs::create_directories(photoResults);
    openTemplate(window, "recipes.template.photos");
    if (HasFatalFailure())
        return;
    const fs::path photoFolder = run(window, photos, photoResults);
    ASSERT_FALSE(photoFolder.empty());
    EXPECT_TRUE(showedSteps(3)) << "no \"Step k of 3\" progress was shown";
    {
        const auto receipt = checkedReceipt(photoFolder);
        // The receipt carries the workflow of the recipe's first step, the resize, although the
        // folder holds the PDF made by the last step.
        EXPECT_EQ(receipt.workflowID, WorkflowID::resizeImages);
        ASSERT_EQ(receipt.files.size(), 1u);
        EXPECT_EQ(fs::path(receipt.files.front().name).extension(), ".pdf");
        EXPECT_EQ(pagesOf(photoFolder / receipt.files.front().name), 3);
    }

    // Back to the list, then Searchable documents, together: OCR, then combine.
    QAbstractButton* back = shown<QAbstractButton>(window, QStringLiteral("workspace.back"));
    ASSERT_NE(back, nullptr);
    click(*back);
    const std::vector<std::vector<std::string>> lines{
        {"The penguin reads a book by the window."}, {"The harbour lights shine at night."}};
    const std::vector<fs::path> scans{inputs / "Scan one.pdf", inputs / "Scan two.pdf"};
    for (std::size_t index = 0; index < scans.size(); ++index) {
        written[scans[index]] = QuilletTest::PDFTaskFixtures::scannedPage(lines[index]);
        QuilletTest::writeBytes(scans[index], written[scans[index]]);
    }
    // A second folder, because the photo run's result would otherwise be counted as a second
    // result of this run.
    const fs::path scanResults = root.path() / "Scan results";
    fs::create_directories(scanResults);
    openTemplate(window, "recipes.template.scans");
    if (HasFatalFailure())
        return;
    const fs::path scanFolder = run(window, scans, scanResults);
    ASSERT_FALSE(scanFolder.empty());
    EXPECT_TRUE(showedSteps(2)) << "no \"Step k of 2\" progress was shown";

    const fs::path artifacts = QUILLET_TEST_ARTIFACTS;
    fs::create_directories(artifacts);
    // Pending layouts first, so the picture shows the settled window.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(window.grab().save(qpath(artifacts / "recipe-road.png"))) << "the screenshot was not saved";

    const auto receipt = checkedReceipt(scanFolder);
    EXPECT_EQ(receipt.workflowID, WorkflowID::ocrPDF);
    ASSERT_EQ(receipt.files.size(), 1u);
    const fs::path combined = scanFolder / receipt.files.front().name;
    EXPECT_EQ(pagesOf(combined), 2);
    const auto text = QuilletTest::runTool({"pdftotext", combined.string(), "-"}, root.path());
    ASSERT_EQ(text.status, 0) << text.output;
    // Two words come from each scan. Single words are enough to show that both pages were
    // recognised, and a misread word elsewhere does not fail the test.
    for (const char* word : {"penguin", "window", "harbour", "lights"})
        EXPECT_NE(text.output.find(word), std::string::npos) << word << " not in: " << text.output;
    // The first file's words come first.
    EXPECT_LT(text.output.find("penguin"), text.output.find("harbour"));

    // The originals are untouched, and the inputs folder holds nothing new.
    std::set<fs::path> originals(photos.begin(), photos.end());
    originals.insert(scans.begin(), scans.end());
    // Three photos and two scans: exactly these five paths may be in the folder.
    EXPECT_EQ(entriesOf(inputs), originals);
    for (const auto& [file, bytes] : written)
        EXPECT_EQ(QuilletTest::readBytes(file), bytes) << file;
}

} // namespace
