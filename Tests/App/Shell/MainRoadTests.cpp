// Before any Qt header: poppler's glib headers use the word "signals".
#include "Processors/PDFProcessor.h"

#include "App/Support/WindowRoad.h"

#include "Support/FileFixtures.h"
#include "Support/PDFFixtures.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;
using namespace Quillet;
using namespace QuilletTest::Road;

namespace {

using MainRoad = WindowRoad;

TEST_F(MainRoad, combinesTwoPDFsThroughTheWindowIntoOneVerifiedResultFolder)
{
    const fs::path first = inputs / "Chapter one.pdf";
    const fs::path second = inputs / "Chapter two.pdf";
    QuilletTest::writeBytes(first, QuilletTest::PDFFixtures::letterPages(2));
    QuilletTest::writeBytes(second, QuilletTest::PDFFixtures::letterPages(3));
    const auto firstBytes = QuilletTest::readBytes(first);
    const auto secondBytes = QuilletTest::readBytes(second);
    const std::int64_t expectedPages = pagesOf(first) + pagesOf(second);
    ASSERT_EQ(expectedPages, 5);

    MainWindow& window = showWindow();

    // Home: the task's card.
    QAbstractButton* card = nullptr;
    ASSERT_TRUE(settles([&] { return (card = shown<QAbstractButton>(window, QStringLiteral("workflow.pdf.merge"))); }))
        << "no Combine PDFs card on the first screen";
    if (auto* scroll = shown<QScrollArea>(window, QStringLiteral("search.scroll")))
        scroll->ensureWidgetVisible(card);
    click(*card);

    // Inputs, through the real open panel.
    chooseInputs(window, {qpath(first), qpath(second)});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(settles([&] { return window.findChildren<QWidget*>(QStringLiteral("files.row")).size() == 2; }))
        << "the two chosen files were not listed";

    // Destination, through the real folder panel.
    chooseDestination(window);
    if (HasFatalFailure())
        return;

    // Run, and wait for the result card.
    QAbstractButton* run = nullptr;
    ASSERT_TRUE(settles([&] {
        run = shown<QAbstractButton>(window, QStringLiteral("task.run"));
        return run && run->isEnabled();
    })) << "Run never became available";
    click(*run);
    ASSERT_TRUE(settles([&] { return shown<QWidget>(window, QStringLiteral("result.success")) != nullptr; }))
        << "the result card never showed";
    EXPECT_NE(shown<QAbstractButton>(window, QStringLiteral("result.reveal")), nullptr);
    // The job has ended: the sidebar stops showing work in progress.
    EXPECT_TRUE(settles([&] { return shown<QWidget>(window, QStringLiteral("nav.busy")) == nullptr; }))
        << "Activity still shows a task in progress";

    const fs::path artifacts = QUILLET_TEST_ARTIFACTS;
    fs::create_directories(artifacts);
    EXPECT_TRUE(window.grab().save(qpath(artifacts / "main-road.png"))) << "the screenshot was not saved";

    // On disk: exactly one new result folder, with the combined PDF and a receipt that matches it.
    const auto made = entriesOf(destination);
    ASSERT_EQ(made.size(), 1u);
    const fs::path folder = *made.begin();
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(folder.filename().string().starts_with("Quillet — Combine PDFs — ")) << folder.filename();

    const auto receipt = checkedReceipt(folder);
    EXPECT_EQ(receipt.workflowID, WorkflowID::mergePDF);
    std::vector<fs::path> pdfs;
    for (const auto& entry : receipt.files) {
        if (fs::path(entry.name).extension() == ".pdf")
            pdfs.push_back(folder / entry.name);
    }
    ASSERT_EQ(pdfs.size(), 1u) << "one combined PDF";
    EXPECT_EQ(pagesOf(pdfs.front()), expectedPages);

    // The originals are untouched, and the inputs folder holds nothing new.
    EXPECT_EQ(QuilletTest::readBytes(first), firstBytes);
    EXPECT_EQ(QuilletTest::readBytes(second), secondBytes);
    EXPECT_EQ(entriesOf(inputs), (std::set<fs::path>{first, second}));
}

} // namespace
