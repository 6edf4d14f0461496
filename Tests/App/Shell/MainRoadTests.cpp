// Before any Qt header: poppler's glib headers use the word "signals".
#include "Processors/PDFProcessor.h"

#include "App/Support/RoadHarness.h"

#include "Support/FileFixtures.h"
#include "Support/PDFFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;
using namespace Quillet;
using namespace QuilletTest::Road;

namespace {

std::int64_t pagesOf(const fs::path& file)
{
    return PDFProcessor::read(file).pageCount();
}

class MainRoad : public RoadTest
{
protected:
    fs::path destination = root.path() / "Combined";

    void SetUp() override
    {
        RoadTest::SetUp();
        fs::create_directories(destination);
    }
};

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

    showWindow();
    ASSERT_FALSE(HasFatalFailure());
    openTask(WorkflowID::mergePDF);
    ASSERT_FALSE(HasFatalFailure());
    chooseInputs({first, second});
    ASSERT_FALSE(HasFatalFailure());
    chooseDestination(destination);
    ASSERT_FALSE(HasFatalFailure());
    runToResult();
    ASSERT_FALSE(HasFatalFailure());
    saveScreenshot("main-road.png");

    // On disk: exactly one new result folder, with the combined PDF and a receipt that matches it.
    std::vector<fs::path> pdfs;
    for (const auto& file : publishedFiles(destination, WorkflowID::mergePDF))
        if (file.extension() == ".pdf")
            pdfs.push_back(file);
    ASSERT_EQ(pdfs.size(), 1u) << "one combined PDF";
    EXPECT_EQ(pagesOf(pdfs.front()), expectedPages);

    // The originals are untouched, and the inputs folder holds nothing new.
    EXPECT_EQ(QuilletTest::readBytes(first), firstBytes);
    EXPECT_EQ(QuilletTest::readBytes(second), secondBytes);
    EXPECT_EQ(entriesOf(inputs), (std::set<fs::path>{first, second}));
}

} // namespace
