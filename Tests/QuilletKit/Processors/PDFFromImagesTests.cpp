#include "Processors/PDFDocument.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "Processors/VipsImage.h"
#include "Processors/VipsRuntime.h"
#include "Runs/WorkflowExecutor.h"
#include "Support/FileFixtures.h"
#include "Support/ImageFixtures.h"
#include "Support/JobFixture.h"

namespace {

using namespace Quillet;
namespace fs = std::filesystem;
namespace Fixtures = QuilletTest::ImageFixtures;
using Bytes = std::vector<std::byte>;

class ImagesToPDFColours : public QuilletTest::JobFixture
{
protected:
    Bytes place(const std::string& name, const Bytes& image)
    {
        const JobResult result = m_executor.run(request(WorkflowID::imagesToPDF, {file(name, image)},
                                                    WorkflowOptions{PDFOptions{PDFOptions::FromImages{}}}),
            {});
        EXPECT_EQ(result.outputs.size(), 1u);
        return QuilletTest::readBytes(result.outputs.at(0));
    }

    // The colour at the middle of the placed page, as poppler draws it, against the picture's own
    // middle as the image decoder gives it in sRGB.
    static void expectSameColour(const Bytes& pdf, const Bytes& image)
    {
        PDFProcessor::PDFDocument document = PDFProcessor::read(Bytes(pdf));
        const std::vector<double> shown = PDFProcessor::render(document, 0, 72, 10'000).pixels().getpoint(297, 421);
        const ImageProcessor::Image decoded = ImageProcessor::decode(image, 40'000);
        const std::vector<double> expected
            = decoded.pixels().getpoint(static_cast<int>(decoded.width() / 2), static_cast<int>(decoded.height() / 2));
        for (std::size_t band = 0; band < 3; ++band)
            EXPECT_NEAR(shown[band], expected[band], 12) << "band " << band;
    }

    // The image dictionary of the first page's only image.
    static QPDFObjectHandle placedImage(QPDF& document)
    {
        std::vector<QPDFObjectHandle> images;
        QPDFPageDocumentHelper(document).getAllPages().at(0).forEachImage(
            true, [&](QPDFObjectHandle& image, QPDFObjectHandle&, const std::string&) { images.push_back(image); });
        EXPECT_EQ(images.size(), 1u);
        return images.at(0);
    }

    WorkflowExecutor m_executor{[](const fs::path&) { return std::optional<std::int64_t>(std::int64_t{1} << 40); },
        OutputTransaction::defaultWriteFunction()};
};

// Adobe's CMYK is stored inverted; placed as it is, red would print navy.
TEST_F(ImagesToPDFColours, aCMYKJPEGShowsItsOwnColours)
{
    const Bytes cmyk = Fixtures::cmykJPEG();
    expectSameColour(place("print.jpg", cmyk), cmyk);
}

TEST_F(ImagesToPDFColours, aProfiledJPEGIsPlacedInItsProfile)
{
    const Bytes photo = Fixtures::displayP3JPEG();
    const Bytes pdf = place("wide.jpg", photo);

    QPDF document;
    document.processMemoryFile("Images.pdf", reinterpret_cast<const char*>(pdf.data()), pdf.size());
    QPDFObjectHandle space = placedImage(document).getDict().getKey("/ColorSpace");
    ASSERT_TRUE(space.isArray());
    ASSERT_EQ(space.getArrayNItems(), 2);
    EXPECT_TRUE(space.getArrayItem(0).isNameAndEquals("/ICCBased"));
    QPDFObjectHandle profile = space.getArrayItem(1);
    ASSERT_TRUE(profile.isStream());
    EXPECT_EQ(profile.getDict().getKey("/N").getIntValue(), 3);

    startVips();
    const vips::VImage header = vips::VImage::new_from_buffer(photo.data(), photo.size(), "");
    std::size_t size = 0;
    const auto* embedded = static_cast<const char*>(header.get_blob("icc-profile-data", &size));
    const std::shared_ptr<Buffer> placed = profile.getStreamData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(placed->getBuffer()), placed->getSize()),
        std::string(embedded, size));

    expectSameColour(pdf, photo);
}

} // namespace
