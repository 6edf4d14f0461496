#include "Processors/ImageOperations.h"

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include "Processors/PDFDocument.h"
#include "Runs/WorkflowExecutor.h"
#include "Support/ErrorChecks.h"
#include "Support/FaultyWriters.h"
#include "Support/FileFixtures.h"
#include "Support/ImageFixtures.h"
#include "Support/JobFixture.h"

namespace {

using namespace Quillet;
namespace fs = std::filesystem;
namespace Fixtures = QuilletTest::ImageFixtures;
using Bytes = std::vector<std::byte>;
using ImageProcessor::ContactSheetCell;

class ContactSheetTest : public QuilletTest::JobFixture
{
protected:
    // Inputs "Image 01.png" ... of one colour each: red, then blue for the 13th and later.
    std::vector<fs::path> inputs(int count)
    {
        std::vector<fs::path> files;
        for (int i = 1; i <= count; ++i) {
            const std::string name = (i < 10 ? "Image 0" : "Image ") + std::to_string(i) + ".png";
            files.push_back(
                file(name, i <= 12 ? Fixtures::solidPNG(60, 40, 255, 0, 0) : Fixtures::solidPNG(40, 60, 0, 0, 255)));
        }
        return files;
    }

    JobResult run(const std::vector<fs::path>& files)
    {
        return m_executor.run(request(WorkflowID::contactSheet, files),
            [this](const JobProgress& report) { m_reports.push_back(report); });
    }

    WorkflowExecutor m_executor{
        QuilletTest::fixedCapacity(std::int64_t{1} << 40), OutputTransaction::defaultWriteFunction()};
    std::vector<JobProgress> m_reports;
};

TEST(ContactSheetCells, fillThreeColumnsAndFourRowsPerPage)
{
    EXPECT_EQ(ImageProcessor::contactSheetCell(0), (ContactSheetCell{0, 0, 0}));
    EXPECT_EQ(ImageProcessor::contactSheetCell(2), (ContactSheetCell{0, 370, 0}));
    EXPECT_EQ(ImageProcessor::contactSheetCell(3), (ContactSheetCell{0, 0, 195}));
    EXPECT_EQ(ImageProcessor::contactSheetCell(11), (ContactSheetCell{0, 370, 585}));
    EXPECT_EQ(ImageProcessor::contactSheetCell(12), (ContactSheetCell{1, 0, 0}));
    EXPECT_EQ(ImageProcessor::contactSheetCell(25), (ContactSheetCell{2, 185, 0}));
}

TEST_F(ContactSheetTest, thirteenImagesTakeTwoPagesWithTheLastAtTheTopLeft)
{
    const auto result = run(inputs(13));
    EXPECT_EQ(result.summary, "Created a contact sheet for 13 images. Originals preserved.");
    ASSERT_EQ(result.outputs.size(), 1u);
    EXPECT_EQ(result.outputs[0].filename(), "Contact sheet.pdf");
    EXPECT_EQ(m_reports[m_reports.size() - 3].message, "Placed 13 thumbnails");
    EXPECT_DOUBLE_EQ(m_reports[m_reports.size() - 3].fraction, 0.9);

    const PDFProcessor::PDFDocument sheet = PDFProcessor::read(QuilletTest::readBytes(result.outputs[0]));
    ASSERT_EQ(sheet.pageCount(), 2);
    // At 72 dpi a pixel is a point. Page 2: the blue 40 x 60 thumbnail, 155 high, centred in the
    // first box (28 to 193 across, 10 to 165 down); the other cells are empty.
    const ImageProcessor::Image second = PDFProcessor::render(sheet, 1, 72, 2000);
    ASSERT_EQ(std::pair(second.width(), second.height()), (std::pair<std::int64_t, std::int64_t>(595, 842)));
    const auto at = [&](const ImageProcessor::Image& page, int x, int y) { return page.pixels().getpoint(x, y); };
    EXPECT_GT(at(second, 110, 87)[2], 200);
    EXPECT_LT(at(second, 110, 87)[0], 60);
    EXPECT_GT(at(second, 40, 87)[0], 240); // beside the narrow thumbnail: white
    EXPECT_GT(at(second, 295, 87)[0], 240);
    EXPECT_GT(at(second, 110, 282)[0], 240);
    // Page 1: red in the last cell (370 across, 585 down).
    const ImageProcessor::Image first = PDFProcessor::render(sheet, 0, 72, 2000);
    EXPECT_GT(at(first, 370 + 110, 585 + 87)[0], 200);
    EXPECT_LT(at(first, 370 + 110, 585 + 87)[2], 60);
}

TEST_F(ContactSheetTest, twelveImagesFitOnePageAndEachIsCaptioned)
{
    std::vector<fs::path> files = inputs(11);
    const std::string longName = "A caption far too long for its box, which shrinks it to fit the width.png";
    files.push_back(file(longName, Fixtures::markerPNG()));
    const auto result = run(files);
    const Bytes bytes = QuilletTest::readBytes(result.outputs.at(0));
    std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(
        reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pages(), 1);
    std::unique_ptr<poppler::page> page(document->create_page(0));
    const std::string text = page->text().to_latin1();
    EXPECT_NE(text.find("Image 01.png"), std::string::npos);
    EXPECT_NE(text.find("Image 11.png"), std::string::npos);
    // The long caption: under the last cell's thumbnail, inside its 165-point box.
    double left = 1e9;
    double right = 0;
    for (const poppler::text_box& box : page->text_list()) {
        if (box.bbox().top() < 585 + 170)
            continue;
        if (box.bbox().left() < 370)
            continue;
        left = std::min(left, box.bbox().left());
        right = std::max(right, box.bbox().right());
    }
    EXPECT_GE(left, 370 + 28 - 0.5);
    EXPECT_LE(right, 370 + 28 + 165 + 0.5);
    EXPECT_GT(right, 370 + 28 + 150);
}

TEST_F(ContactSheetTest, anInputThatCannotBeDecodedEndsTheSheet)
{
    std::vector<fs::path> files = inputs(2);
    files.push_back(file("Cut.jpg", Fixtures::jpegCutMidScan()));
    EXPECT_QUILLET_ERROR(invalidImage, run(files));
    EXPECT_TRUE(entries(m_destination).empty());
}

TEST_F(ContactSheetTest, cancellationStopsBeforeTheNextThumbnail)
{
    const std::vector<fs::path> files = inputs(8);
    std::stop_source stop;
    int placed = 0;
    EXPECT_CANCELLED(m_executor.run(
        request(WorkflowID::contactSheet, files),
        [&](const JobProgress& report) {
            if (report.message.rfind("Placed ", 0) == 0 && ++placed == 2)
                stop.request_stop();
        },
        stop.get_token()));
    EXPECT_EQ(placed, 2);
    EXPECT_TRUE(entries(m_destination).empty());
}

} // namespace
