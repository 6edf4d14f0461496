/*
 * Checks the JSON that ImageProcessor::inspectionReport gives for image bytes held in memory.
 * Fixtures supply the bytes, report() runs the inspection and parses the text, and the tests
 * compare fields of the parsed object. Key order and layout are checked on the raw text, because
 * parsing into plain nlohmann::json sorts the keys and would hide a wrong order. Input that must
 * be refused has to raise invalidImage.
 */
#include "Processors/ImageOperations.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Core/QuilletError.h"
#include "Support/ErrorChecks.h"
#include "Support/ImageFixtures.h"

#include <vips/vips8>

namespace {

using namespace Quillet;
namespace Fixtures = QuilletTest::ImageFixtures;
using nlohmann::json;
using Bytes = std::vector<std::byte>;

std::string text(const Bytes& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

json report(const Bytes& image)
{
    return json::parse(text(ImageProcessor::inspectionReport(image)));
}

// Every object's keys, as written, in byte order.
void expectSortedKeys(const nlohmann::ordered_json& value)
{
    if (value.is_object()) {
        // The empty string sorts before every non-empty key, so the first key passes the strict
        // comparison.
        std::string previous;
        for (const auto& [key, member] : value.items()) {
            EXPECT_LT(previous, key);
            previous = key;
            expectSortedKeys(member);
        }
    } else if (value.is_array()) {
        for (const auto& member : value)
            expectSortedKeys(member);
    }
}

TEST(ImageInspection, reportsPixelFactsAndEveryMetadataFamily)
{
    const Bytes photo = Fixtures::photoWithMakerNote(37);
    const json found = report(photo);
    // The size and orientation as stored: the report describes the file, not the upright picture.
    EXPECT_EQ(found["PixelWidth"], 40);
    EXPECT_EQ(found["PixelHeight"], 20);
    EXPECT_EQ(found["Orientation"], 6);
    EXPECT_EQ(found["Depth"], 8);
    EXPECT_EQ(found["HasAlpha"], false);
    EXPECT_EQ(found["ColorModel"], "RGB");
    EXPECT_EQ(found["{TIFF}"]["Make"], std::string(Fixtures::cameraMaker));
    EXPECT_EQ(found["{TIFF}"]["Orientation"], 6);
    EXPECT_EQ(found["{GPS}"]["GPSLatitudeRef"], "N");
    EXPECT_EQ(found["{GPS}"]["GPSLatitude"], json::array({41.0, 23.0, 1.0}));
    EXPECT_EQ(found["{Exif}"]["MakerNote"], "Binary metadata (37 bytes)");
    EXPECT_EQ(found["{IPTC}"]["Keywords"], json::array({"harbour", "boats"}));
    // Searching the dumped value finds the title whether it is stored as a plain string or inside
    // an object.
    EXPECT_NE(found["{XMP}"]["dc:title"].dump().find("Harbour at dawn"), std::string::npos);

    // ordered_json keeps the keys as they stand in the text, which makes the order check
    // meaningful.
    const std::string written = text(ImageProcessor::inspectionReport(photo));
    expectSortedKeys(nlohmann::ordered_json::parse(written));
    // Pretty-printed as the result files are.
    EXPECT_EQ(written.substr(0, 20), "{\n  \"ColorModel\" : \"");
}

TEST(ImageInspection, numbersThatAreNotFiniteBecomeNull)
{
    // 1/0 has no finite value and JSON has no infinity. 1/4 is exact in binary, so 0.25 can be
    // compared with plain equality.
    EXPECT_TRUE(
        report(Fixtures::jpegWithRational("Exif.Photo.ExposureTime", 1, 0))["{Exif}"]["ExposureTime"].is_null());
    EXPECT_EQ(report(Fixtures::jpegWithRational("Exif.Photo.ExposureTime", 1, 4))["{Exif}"]["ExposureTime"], 0.25);
}

// HEIC metadata is in the container's boxes, which exiv2 reads only with its BMFF support on.
TEST(ImageInspection, readsHEICMetadata)
{
    // vips carries the photograph's EXIF over into the HEIC it writes. exiv2 0.27 misses the EXIF of
    // HEICs under about 200 pixels wide, so the photograph is enlarged first.
    const Bytes photo = Fixtures::orientedPhotoJPEG();
    // With no free function the blob only borrows the bytes, so the photo must outlive it.
    VipsBlob* blob = vips_blob_new(nullptr, photo.data(), photo.size());
    // Eight times the stored 40 pixels gives a width of 320, clear of the limit of about 200.
    VipsBlob* heic = vips::VImage::jpegload_buffer(blob).resize(8).heifsave_buffer(
        vips::VImage::option()->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC));
    vips_area_unref(VIPS_AREA(blob));
    std::size_t size = 0;
    const auto* data = static_cast<const std::byte*>(vips_blob_get(heic, &size));
    // The copy must come before the unref below, which gives up the memory that data points to.
    const Bytes bytes(data, data + size);
    vips_area_unref(VIPS_AREA(heic));

    const json found = report(bytes);
    EXPECT_EQ(found["{TIFF}"]["Make"], std::string(Fixtures::cameraMaker));
    EXPECT_EQ(found["{GPS}"]["GPSLongitudeRef"], "E");
}

TEST(ImageInspection, plainImagesHaveOnlyTheirPixelFacts)
{
    const json found = report(Fixtures::halfTransparentPNG());
    // Comparing the whole object also fails on any extra key, such as an empty metadata family or
    // an Orientation the file never stated.
    EXPECT_EQ(found,
        (json{{"ColorModel", "RGB"}, {"Depth", 8}, {"HasAlpha", true}, {"PixelHeight", 20}, {"PixelWidth", 40}}));
}

TEST(ImageInspection, refusesWhatSourceRefuses)
{
    EXPECT_QUILLET_ERROR(invalidImage, ImageProcessor::inspectionReport(Fixtures::gif()));
    EXPECT_QUILLET_ERROR(invalidImage, ImageProcessor::inspectionReport(Fixtures::twoImageTIFF()));
    EXPECT_QUILLET_ERROR(invalidImage, ImageProcessor::inspectionReport(Fixtures::jpegCutMidScan()));
}

} // namespace
