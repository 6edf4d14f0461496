// Before any Qt header: poppler's glib headers use the word "signals".
#include "Processors/PDFProcessor.h"

#include "App/Support/WindowRoad.h"
#include "Model/AppModel.h"

#include "Support/FileFixtures.h"
#include "Support/PDFFixtures.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QUrl>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;
using namespace Quillet;
using namespace QuilletTest::Road;

namespace {

using MainRoad = WindowRoad;

// Drags `urls` from outside the program onto `target` and drops them, as the window system delivers a drop from a
// file manager: to the window, which finds the widget under the pointer that takes drops. True when the drop
// was taken.
bool dropOnto(QWidget& window, QWidget& target, const QList<QUrl>& urls)
{
    QWindow* handle = window.windowHandle();
    if (!handle)
        return false;
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target.mapTo(&window, target.rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &enter);
    if (!enter.isAccepted()) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(handle, &leave);
        return false;
    }
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &drop);
    return drop.isAccepted() && drop.dropAction() != Qt::IgnoreAction;
}

QList<QUrl> urlsOf(const std::vector<fs::path>& paths)
{
    QList<QUrl> urls;
    for (const auto& path : paths)
        urls.append(QUrl::fromLocalFile(qpath(path)));
    return urls;
}

QStringList listedNames(QWidget& window)
{
    QStringList names;
    auto rows = window.findChildren<QWidget*>(QStringLiteral("files.row"));
    std::sort(rows.begin(), rows.end(),
        [&](QWidget* a, QWidget* b) { return a->mapTo(&window, QPoint()).y() < b->mapTo(&window, QPoint()).y(); });
    for (auto* row : rows)
        if (auto* name = row->findChild<QLabel*>(QStringLiteral("files.name")))
            names.append(name->text());
    return names;
}

// Files, a folder and a refused type dropped onto the inputs card of the real window.
TEST_F(MainRoad, dropsFromAFileManagerLandInTheInputsCard)
{
    const fs::path first = inputs / "Chapter one.pdf";
    const fs::path second = inputs / "Chapter two.pdf";
    const fs::path notes = inputs / "notes.txt";
    QuilletTest::writeBytes(first, QuilletTest::PDFFixtures::letterPages(2));
    QuilletTest::writeBytes(second, QuilletTest::PDFFixtures::letterPages(1));
    std::ofstream(notes) << "Notes for the next chapter";
    MainWindow& window = showWindow();

    openTask(WorkflowID::mergePDF);
    QWidget* card = nullptr;
    ASSERT_TRUE(settles([&] { return (card = shown<QWidget>(window, QStringLiteral("files.card"))) != nullptr; }));
    EXPECT_TRUE(dropOnto(window, *card, urlsOf({first, second})));
    ASSERT_TRUE(settles([&] { return listedNames(window).size() == 2; })) << "the dropped files were not listed";
    EXPECT_EQ(listedNames(window), (QStringList{QStringLiteral("Chapter one.pdf"), QStringLiteral("Chapter two.pdf")}));
    EXPECT_EQ(shown<QLabel>(window, QStringLiteral("task.error")), nullptr);

    // A text file is no input of this task: it is refused with the notice, and the list stays as it was.
    card = shown<QWidget>(window, QStringLiteral("files.card"));
    ASSERT_NE(card, nullptr);
    dropOnto(window, *card, urlsOf({notes}));
    QLabel* notice = nullptr;
    ASSERT_TRUE(settles([&] { return (notice = shown<QLabel>(window, QStringLiteral("task.error"))) != nullptr; }));
    EXPECT_EQ(notice->text().toStdString(),
        std::string(AppModel::filesNotAddedStart)
            + std::to_string(WorkflowCatalog::definition(WorkflowID::mergePDF).maximumInputs())
            + std::string(AppModel::filesNotAddedEnd));
    EXPECT_EQ(listedNames(window).size(), 2);

    // Something that is no file at all is not taken.
    QMimeData text;
    text.setText(QStringLiteral("Chapter three"));
    QDragEnterEvent enter(
        card->mapTo(&window, card->rect().center()), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.windowHandle(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(window.windowHandle(), &leave);

    // A folder, for the task that measures folders.
    press(QStringLiteral("workspace.back"));
    openTask(WorkflowID::folderSizes);
    ASSERT_TRUE(settles([&] {
        card = shown<QWidget>(window, QStringLiteral("files.card"));
        return card && listedNames(window).isEmpty();
    }));
    EXPECT_TRUE(dropOnto(window, *card, urlsOf({inputs})));
    ASSERT_TRUE(settles([&] { return listedNames(window) == QStringList{QStringLiteral("inputs")}; }))
        << listedNames(window).join(QLatin1Char(',')).toStdString();
}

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
