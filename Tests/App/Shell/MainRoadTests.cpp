// Before any Qt header: poppler's glib headers use the word "signals".
#include "Processors/PDFProcessor.h"

#include "App/Support/WindowRoad.h"

#include "Core/JSONReader.h"
#include "Engine/DurableExecutor.h"
#include "Engine/SHA256.h"
#include "Support/FileFixtures.h"
#include "Support/PDFFixtures.h"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace Quillet;

namespace {

using namespace WindowRoad;

std::int64_t pagesOf(const fs::path& file)
{
    return PDFProcessor::read(file).pageCount();
}

// The real program's application object and window over a home of its own.
using MainRoad = Road;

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

    // Under the test runner's virtual display this is the real window system, not the offscreen stand-in.
    if (qEnvironmentVariableIsSet("QUILLET_ON_VIRTUAL_DISPLAY")) {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    MainWindow& window = app->window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Home: the task's card.
    QAbstractButton* card = nullptr;
    ASSERT_TRUE(settles([&] { return (card = shown<QAbstractButton>(window, QStringLiteral("workflow.pdf.merge"))); }))
        << "no Combine PDFs card on the first screen";
    if (auto* scroll = shown<QScrollArea>(window, QStringLiteral("search.scroll")))
        scroll->ensureWidgetVisible(card);
    click(*card);

    // Inputs, through the real open panel.
    QAbstractButton* choose = nullptr;
    ASSERT_TRUE(settles([&] { return (choose = shown<QAbstractButton>(window, QStringLiteral("files.choose"))); }))
        << "the workspace never showed its file chooser";
    click(*choose);
    answer(window, {qpath(first), qpath(second)});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(settles([&] { return window.findChildren<QWidget*>(QStringLiteral("files.row")).size() == 2; }))
        << "the two chosen files were not listed";

    // Destination, through the real folder panel.
    QAbstractButton* destinationButton = nullptr;
    ASSERT_TRUE(settles(
        [&] { return (destinationButton = shown<QAbstractButton>(window, QStringLiteral("destination.choose"))); }));
    click(*destinationButton);
    answer(window, {qpath(destination)});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(settles([&] {
        auto* selected = shown<QLabel>(window, QStringLiteral("destination.selected"));
        return selected && selected->text().contains(QStringLiteral("Combined"));
    })) << "the chosen destination is not shown";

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

    const auto receiptBytes = QuilletTest::readBytes(folder / DurableExecutor::receiptName);
    const auto receipt = receiptFromJSON(nlohmann::json::parse(reinterpret_cast<const char*>(receiptBytes.data()),
        reinterpret_cast<const char*>(receiptBytes.data()) + receiptBytes.size()));
    EXPECT_EQ(receipt.workflowID, WorkflowID::mergePDF);
    ASSERT_FALSE(receipt.files.empty());
    std::set<fs::path> listed;
    std::vector<fs::path> pdfs;
    for (const auto& entry : receipt.files) {
        const fs::path file = folder / entry.name;
        ASSERT_TRUE(fs::is_regular_file(file)) << entry.name;
        const auto digest = SHA256::ofFile(file, DurableExecutor::copyLimit);
        EXPECT_EQ(digest.hex, entry.sha256) << entry.name;
        EXPECT_EQ(digest.bytes, entry.bytes) << entry.name;
        listed.insert(file);
        if (file.extension() == ".pdf")
            pdfs.push_back(file);
    }
    ASSERT_EQ(pdfs.size(), 1u) << "one combined PDF";
    EXPECT_EQ(pagesOf(pdfs.front()), expectedPages);
    // Nothing unlisted besides the receipt and the run report.
    for (const auto& entry : entriesOf(folder)) {
        const auto name = entry.filename().string();
        if (name != DurableExecutor::receiptName && name != DurableExecutor::runReportName) {
            EXPECT_TRUE(listed.contains(entry)) << "unlisted " << name;
        }
    }

    // The originals are untouched, and the inputs folder holds nothing new.
    EXPECT_EQ(QuilletTest::readBytes(first), firstBytes);
    EXPECT_EQ(QuilletTest::readBytes(second), secondBytes);
    EXPECT_EQ(entriesOf(inputs), (std::set<fs::path>{first, second}));
}

} // namespace
