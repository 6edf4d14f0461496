#include "Processors/VipsImage.h"

#include <filesystem>
#include <numeric>
#include <optional>
#include <string>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include "Core/QuilletError.h"
#include "Processors/ByteCountFormatter.h"
#include "Processors/ImageOperations.h"
#include "Runs/WorkflowExecutor.h"
#include "Support/ErrorChecks.h"
#include "Support/FaultyWriters.h"
#include "Support/FileFixtures.h"
#include "Support/ImageFixtures.h"
#include "Support/JobFixture.h"
#include "Support/PDFFixtures.h"

namespace {

using namespace Quillet;
namespace fs = std::filesystem;
namespace Fixtures = QuilletTest::ImageFixtures;
using Bytes = std::vector<std::byte>;
using Code = QuilletError::Code;
using W = WorkflowID;

// Runs image tasks once over all their inputs, as the workflow executor does.
class ImageTaskTest : public QuilletTest::JobFixture
{
protected:
    // The options must be the kind that belongs to the task id; callers pair them by hand. Errors
    // from the executor pass straight through to the test.
    JobResult run(WorkflowID id, const std::vector<fs::path>& inputs, ImageOptions options)
    {
        return m_executor.run(request(id, inputs, WorkflowOptions{std::move(options)}),
            [this](const JobProgress& report) { m_reports.push_back(report); });
    }

    static ImageProcessor::Image decoded(const fs::path& file)
    {
        // Decoding at the largest permitted side avoids any shrinking, so pixel coordinates in the
        // tests match the file. decode also applies any orientation, so a turn left in an output
        // would show up as swapped sides.
        return ImageProcessor::decode(QuilletTest::readBytes(file), ImageProcessor::maximumSide);
    }

    static std::vector<double> pixel(const ImageProcessor::Image& image, int x, int y)
    {
        return image.pixels().getpoint(x, y);
    }

    // A fixed capacity of 2^40 bytes and the default write function, so that neither room nor
    // writing gets in the way of what these tests look at.
    WorkflowExecutor m_executor{
        QuilletTest::fixedCapacity(std::int64_t{1} << 40), OutputTransaction::defaultWriteFunction()};
    // Reports of every run in a test pile up here in order; run does not clear them.
    std::vector<JobProgress> m_reports;
};

// Red and blue as a test sees them in an output, by their strongest channel.
enum class Hue { red, blue, white, other };

// Sorts a colour by wide limits, so that lossy outputs still count. Anything between the limits is
// other: blue under a band of 75% white becomes about (191, 191, 255), where red is neither above
// 200 nor below 60. That is why the watermarked photograph expects other in its lower half.
Hue hue(const std::vector<double>& rgb)
{
    if (rgb[0] > 200 && rgb[1] > 200 && rgb[2] > 200)
        return Hue::white;
    if (rgb[0] > 200 && rgb[2] < 60)
        return Hue::red;
    if (rgb[2] > 200 && rgb[0] < 60)
        return Hue::blue;
    return Hue::other;
}

struct OutputCase
{
    const char* name;
    WorkflowID id;
    ImageOptions options;
    // A plain function pointer, so it takes only functions and lambdas that capture nothing and
    // need no arguments.
    Bytes (*input)();
    const char* inputName;
    const char* outputName;
    // The type found in the written bytes, checked apart from the extension in outputName.
    ImageProcessor::SourceType type;
    std::int64_t width;
    std::int64_t height;
    // The output's colour at the centre of its top half and of its bottom half, or of its left and
    // right halves when `sideBySide`.
    bool sideBySide;
    Hue first;
    Hue second;
};

void PrintTo(const OutputCase& row, std::ostream* out)
{
    *out << row.name;
}

class OutputShape : public ImageTaskTest, public testing::WithParamInterface<OutputCase>
{
};

TEST_P(OutputShape, isTheTasksFormatSizeAndOrientation)
{
    const OutputCase& row = GetParam();
    const auto result = run(row.id, {file(row.inputName, row.input())}, row.options);
    // Asserted, because the lines below index the first output.
    ASSERT_EQ(result.outputs.size(), 1u);
    EXPECT_EQ(result.outputs[0].filename(), row.outputName);
    const Bytes written = QuilletTest::readBytes(result.outputs[0]);
    const ImageProcessor::ImageSource found = ImageProcessor::source(written);
    EXPECT_EQ(found.type, row.type);
    // Compared as a pair, so that a failure prints both sides and swapped ones are easy to see.
    EXPECT_EQ(std::pair(found.width, found.height), std::pair(row.width, row.height));

    const auto image = decoded(result.outputs[0]);
    const int w = static_cast<int>(image.width());
    const int h = static_cast<int>(image.height());
    if (row.sideBySide) {
        // Samples sit in the middle of each half, away from the boundary between the colours. In a
        // 40 x 20 picture they are (10, 10) and (30, 10); in a 20 x 40 one, sampled top and
        // bottom, (10, 10) and (10, 30).
        EXPECT_EQ(hue(pixel(image, w / 4, h / 2)), row.first);
        EXPECT_EQ(hue(pixel(image, w * 3 / 4, h / 2)), row.second);
    } else {
        EXPECT_EQ(hue(pixel(image, w / 2, h / 4)), row.first);
        EXPECT_EQ(hue(pixel(image, w / 2, h * 3 / 4)), row.second);
    }
}

Bytes wideMarker()
{
    return Fixtures::markerPNG();
}
// The sides are chosen so that 10% is not a whole number. Across, the kept part runs from 100.1 to
// 900.9 and widens to 100 and 901, giving 801 pixels. Down, 50.1 to 450.9 becomes 50 to 451,
// giving 401.
Bytes crop1001()
{
    return Fixtures::solidPNG(1001, 501, 255, 0, 0);
}
// A single colour, so its rows say nothing of direction, only that a quarter turn swaps 400 x 300
// to 300 x 400 and a mirror does not.
Bytes red400()
{
    return Fixtures::solidPNG(400, 300, 255, 0, 0);
}

using ST = ImageProcessor::SourceType;
using IO = ImageOptions;

// The marker is red on the left and blue on the right. A clockwise turn brings the left side to
// the top, a counterclockwise one to the bottom. A half turn and a horizontal mirror both swap
// left and right, while a vertical mirror leaves them in place. Photograph rows expect the same
// results measured from the upright picture, not from the stored one.
INSTANTIATE_TEST_SUITE_P(ImageTasks,
    OutputShape,
    testing::Values(
        // Orientation 6: the stored 40 x 20 picture is shown turned clockwise, its left half on top.
        OutputCase{"convertPhotoUprightPNG", W::convertImages, IO{IO::Convert{ImageFormat::png, 0.8}},
            Fixtures::orientedPhotoJPEG, "Photo.jpg", "001-Photo.png", ST::png, 20, 40, false, Hue::red, Hue::blue},
        OutputCase{"convertPhotoUprightTIFF", W::convertImages, IO{IO::Convert{ImageFormat::tiff, 0.8}},
            Fixtures::orientedPhotoJPEG, "Photo.jpg", "001-Photo.tiff", ST::tiff, 20, 40, false, Hue::red, Hue::blue},
        OutputCase{"convertPhotoUprightHEIC", W::convertImages, IO{IO::Convert{ImageFormat::heic, 0.9}},
            Fixtures::orientedPhotoJPEG, "Photo.jpg", "001-Photo.heic", ST::heic, 20, 40, false, Hue::red, Hue::blue},
        OutputCase{"convertHEICUprightJPEG", W::convertImages, IO{IO::Convert{ImageFormat::jpeg, 0.9}},
            [] { return Fixtures::orientedHEIC(true); }, "Phone.heic", "001-Phone.jpeg", ST::jpeg, 20, 40, false,
            Hue::red, Hue::blue},
        OutputCase{"compressPNGWritesJPEG", W::compressImages, IO{IO::Compress{0.7}}, wideMarker, "Shot.png",
            "001-Shot.jpeg", ST::jpeg, 40, 20, true, Hue::red, Hue::blue},
        OutputCase{"compressPhotoUpright", W::compressImages, IO{IO::Compress{0.7}}, Fixtures::orientedPhotoJPEG,
            "Photo.jpg", "001-Photo.jpeg", ST::jpeg, 20, 40, false, Hue::red, Hue::blue},
        // 100.1 and 50.1 pixels off each side, rounded outward.
        OutputCase{"cropRoundsOutward", W::cropImages, IO{IO::Crop{10}}, crop1001, "Wide.png", "001-Wide.png", ST::png,
            801, 401, true, Hue::red, Hue::red},
        OutputCase{"cropPhotoUpright", W::cropImages, IO{IO::Crop{10}}, Fixtures::orientedPhotoJPEG, "Photo.jpg",
            "001-Photo.png", ST::png, 16, 32, false, Hue::red, Hue::blue},
        OutputCase{"clockwiseSwapsTheSides", W::transformImages, IO{IO::Transform{ImageTransform::clockwise}},
            wideMarker, "Marker.png", "001-Marker.png", ST::png, 20, 40, false, Hue::red, Hue::blue},
        OutputCase{"clockwise400x300", W::transformImages, IO{IO::Transform{ImageTransform::clockwise}}, red400,
            "Red.png", "001-Red.png", ST::png, 300, 400, false, Hue::red, Hue::red},
        OutputCase{"mirrorHorizontal400x300", W::transformImages, IO{IO::Transform{ImageTransform::mirrorHorizontal}},
            red400, "Red.png", "001-Red.png", ST::png, 400, 300, false, Hue::red, Hue::red},
        OutputCase{"counterclockwise", W::transformImages, IO{IO::Transform{ImageTransform::counterclockwise}},
            wideMarker, "Marker.png", "001-Marker.png", ST::png, 20, 40, false, Hue::blue, Hue::red},
        OutputCase{"halfTurn", W::transformImages, IO{IO::Transform{ImageTransform::halfTurn}}, wideMarker,
            "Marker.png", "001-Marker.png", ST::png, 40, 20, true, Hue::blue, Hue::red},
        OutputCase{"mirrorHorizontalKeepsTheSize", W::transformImages,
            IO{IO::Transform{ImageTransform::mirrorHorizontal}}, wideMarker, "Marker.png", "001-Marker.png", ST::png,
            40, 20, true, Hue::blue, Hue::red},
        OutputCase{"mirrorVertical", W::transformImages, IO{IO::Transform{ImageTransform::mirrorVertical}}, wideMarker,
            "Marker.png", "001-Marker.png", ST::png, 40, 20, true, Hue::red, Hue::blue},
        // The turn applies to the upright photograph: clockwise once more puts its left half on the right.
        OutputCase{"clockwisePhotoTurnsTheUprightPicture", W::transformImages,
            IO{IO::Transform{ImageTransform::clockwise}}, Fixtures::orientedPhotoJPEG, "Photo.jpg", "001-Photo.png",
            ST::png, 40, 20, true, Hue::blue, Hue::red},
        OutputCase{"watermarkPhotoUpright", W::watermarkImages, IO{IO::Watermark{"DRAFT"}}, Fixtures::orientedPhotoJPEG,
            "Photo.jpg", "001-Photo.png", ST::png, 20, 40, false, Hue::red, Hue::other},
        OutputCase{"removeMetadataPhotoUpright", W::stripImageMetadata, IO{IO::RemoveMetadata{}},
            Fixtures::orientedPhotoJPEG, "Photo.jpg", "001-Photo.png", ST::png, 20, 40, false, Hue::red, Hue::blue}),
    [](const auto& info) { return std::string(info.param.name); });

// Every task that decodes pixels, with each output format.
const std::vector<std::pair<WorkflowID, ImageOptions>>& pixelTasks()
{
    // Built once, on the first call, so the returned reference stays valid for the rest of the
    // program. An entry added here is at once covered by the metadata and refusal tests, so it has
    // to accept a single image as input. Resizing is kept out, because it admits larger areas and
    // RefusedInput treats it separately.
    static const std::vector<std::pair<WorkflowID, ImageOptions>> tasks = {
        {W::convertImages, IO{IO::Convert{ImageFormat::png, 0.8}}},
        {W::convertImages, IO{IO::Convert{ImageFormat::jpeg, 0.8}}},
        {W::convertImages, IO{IO::Convert{ImageFormat::tiff, 0.8}}},
        {W::convertImages, IO{IO::Convert{ImageFormat::heic, 0.8}}},
        {W::compressImages, IO{IO::Compress{0.5}}},
        {W::cropImages, IO{IO::Crop{5}}},
        {W::transformImages, IO{IO::Transform{ImageTransform::halfTurn}}},
        {W::watermarkImages, IO{IO::Watermark{"Mine"}}},
        {W::stripImageMetadata, IO{IO::RemoveMetadata{}}},
        {W::contactSheet, IO{IO::ContactSheet{}}},
    };
    return tasks;
}

TEST_F(ImageTaskTest, transparencyBecomesWhiteOnlyInJPEG)
{
    const fs::path input = file("Clear.png", Fixtures::halfTransparentPNG());
    // JPEG cannot store alpha, so the clear left half has to be painted over. Using at(0) makes a
    // run without outputs throw instead of reading past the end.
    const auto jpeg = decoded(run(W::compressImages, {input}, IO{IO::Compress{0.9}}).outputs.at(0));
    EXPECT_FALSE(jpeg.hasAlpha());
    EXPECT_EQ(hue(pixel(jpeg, 5, 10)), Hue::white);
    EXPECT_EQ(hue(pixel(jpeg, 35, 10)), Hue::blue);

    for (ImageFormat format : {ImageFormat::png, ImageFormat::tiff}) {
        const auto kept = decoded(run(W::convertImages, {input}, IO{IO::Convert{format, 0.8}}).outputs.at(0));
        // Must hold before index 3 is read below, since an opaque image has no fourth band.
        ASSERT_TRUE(kept.hasAlpha());
        // Exact values are fair here because neither PNG nor this TIFF output may alter alpha: 0
        // in the clear half, 255 in the blue one.
        EXPECT_EQ(pixel(kept, 5, 10)[3], 0);
        EXPECT_EQ(pixel(kept, 35, 10)[3], 255);
    }
}

// Every task that writes an image reads the photograph with its camera maker, GPS position,
// orientation and ICC profile; none of them may reach an output.
TEST_F(ImageTaskTest, noOutputCarriesTheSourcesMetadata)
{
    // exiv2 opens HEIC files only with this switched on, and the loop below opens a HEIC output.
    // The setting holds for the whole process.
    Exiv2::enableBMFF(true);
    const fs::path input = file("Photo.jpg", Fixtures::photoWithMakerNote(64));
    for (const auto& [id, options] : pixelTasks()) {
        const fs::path output = run(id, {input}, options).outputs.at(0);
        SCOPED_TRACE(output.filename().string());
        // The raw bytes are searched first, which also finds text in places that a metadata reader
        // would not report.
        const Bytes bytes = QuilletTest::readBytes(output);
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        EXPECT_EQ(text.find(Fixtures::cameraMaker), std::string_view::npos);
        // The search minds capitals, so the lower-case keyword and the capitalised title each need
        // their own check.
        EXPECT_EQ(text.find("harbour"), std::string_view::npos);
        EXPECT_EQ(text.find("Harbour at dawn"), std::string_view::npos);
        // The contact sheet gets only the byte search above; the tag checks below are for the
        // tasks that write one image per input.
        if (id == W::contactSheet)
            continue;
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(output.string());
        image->readMetadata();
        // A TIFF's own structure is read as EXIF tags too; nothing of the camera may be among them.
        for (const Exiv2::Exifdatum& datum : image->exifData()) {
            EXPECT_NE(datum.groupName(), "GPSInfo") << datum.key();
            EXPECT_NE(datum.groupName(), "Photo") << datum.key();
            EXPECT_NE(datum.tagName(), "Make");
            EXPECT_NE(datum.tagName(), "Model");
            if (datum.tagName() == "Orientation") {
                EXPECT_EQ(datum.toLong(), 1);
            }
        }
        EXPECT_TRUE(image->iptcData().empty());
        EXPECT_TRUE(image->xmpData().empty());
        // Having no profile may show as a null pointer or as an empty buffer, and either is
        // accepted.
        EXPECT_TRUE(image->iccProfile() == nullptr || image->iccProfile()->size_ == 0);
    }
}

TEST(ImageWatermark, layoutFollowsTheImageWidth)
{
    using ImageProcessor::WatermarkLayout;
    // At 100 pixels the text would be 4.5: it stays at the smallest size, 8.
    EXPECT_EQ(ImageProcessor::watermarkLayout(100), (WatermarkLayout{8, 16, 4, 4.4, 92}));
    // Above the smallest size everything follows the width: text is 4.5% of 1000, so 45, the band
    // is twice that, 90, the left margin is 4%, so 40, and the box is what remains between two
    // such margins, 1000 - 80 = 920.
    const WatermarkLayout wide = ImageProcessor::watermarkLayout(1000);
    EXPECT_DOUBLE_EQ(wide.textSize, 45);
    EXPECT_EQ(wide.bandHeight, 90);
    EXPECT_DOUBLE_EQ(wide.textLeft, 40);
    EXPECT_DOUBLE_EQ(wide.boxWidth, 920);
    // Text is shrunk to the box, never enlarged.
    EXPECT_DOUBLE_EQ(ImageProcessor::fittingScale(184, 92), 0.5);
    // 92 / 50 would be 1.84, which is held at 1.
    EXPECT_DOUBLE_EQ(ImageProcessor::fittingScale(50, 92), 1.0);
    // A text width below 1 counts as 1, so the result is 0.25 / 1 and not 0.25 / 0.5. The same
    // rule keeps a width of zero from being divided by.
    EXPECT_DOUBLE_EQ(ImageProcessor::fittingScale(0.5, 0.25), 0.25);
}

TEST(ImageWatermark, drawsATranslucentBandAndKeepsTheTextInsideIt)
{
    // At 200 pixels wide the text size is 200 x 0.045 = 9. The edge of 1000 is above both sides,
    // so the fixture keeps its size.
    const auto grey = ImageProcessor::decode(Fixtures::png(200, 100), 1000);
    // Band: 0.75 white over grey 128, 18 rows (2 x size 9) along the bottom.
    const auto band = ImageProcessor::watermarked(grey, "");
    EXPECT_EQ(std::pair(band.width(), band.height()), std::pair(grey.width(), grey.height()));
    EXPECT_FALSE(band.hasAlpha());
    // 0.75 x 255 + 0.25 x 128 is 223.25. The corners show that the band reaches both sides: row 82
    // is its first row and row 81 the last one left untouched.
    EXPECT_NEAR(band.pixels().getpoint(199, 99)[0], 223, 2);
    EXPECT_NEAR(band.pixels().getpoint(0, 82)[0], 223, 2);
    EXPECT_NEAR(band.pixels().getpoint(0, 81)[0], 128, 1);

    // Far wider than the box at full size, so it can stay inside only if it is scaled down.
    const std::string longText(200, 'W');
    for (const std::string& text : {std::string("DRAFT"), longText}) {
        SCOPED_TRACE(text.size());
        const auto marked = ImageProcessor::watermarked(grey, text);
        // Ink where the text differs from the band alone: inside the box (8 to 192 pixels from the
        // left, on the band), nowhere else.
        const vips::VImage ink = (marked.pixels().extract_band(0) - band.pixels().extract_band(0)).abs() > 40;
        // The comparison gives 255 where the difference is over 40 and 0 elsewhere, so a maximum
        // above 0 means at least one inked pixel. The areas that must be empty stop a pixel or two
        // short of the box, which leaves room for soft glyph edges: columns 7 and 192 and rows 80
        // and 81 are not checked.
        EXPECT_GT(ink.extract_area(8, 82, 184, 18).max(), 0);
        EXPECT_EQ(ink.extract_area(0, 0, 7, 100).max(), 0);
        EXPECT_EQ(ink.extract_area(193, 0, 7, 100).max(), 0);
        EXPECT_EQ(ink.extract_area(0, 0, 200, 80).max(), 0);
    }
    // The short text keeps its size: its ink spans far less than the box.
    const vips::VImage shortInk
        = (ImageProcessor::watermarked(grey, "DRAFT").pixels().extract_band(0) - band.pixels().extract_band(0)).abs()
        > 40;
    int rightmost = 0;
    // The columns are walked from left to right without stopping, so the last match is the
    // rightmost ink. With no ink at all it stays 0 and fails the lower bound below.
    for (int x = 0; x < 200; ++x)
        if (shortInk.extract_area(x, 82, 1, 18).max() > 0)
            rightmost = x;
    // The text starts at column 8 and the box runs on to 192. Ending between 31 and 59 shows that
    // the short text was neither stretched to fill the box nor shrunk.
    EXPECT_LT(rightmost, 60);
    EXPECT_GT(rightmost, 30);
}

TEST(ImageNames, followTheInputsName)
{
    struct Case
    {
        const char* input;
        std::int64_t index;
        const char* extension;
        std::string expected;
    };
    // The number is the index plus one, padded to three digits, so 0 gives 001 and 122 gives 123.
    // Colons, backslashes and control characters are dropped from the stem, and when nothing is
    // left the name becomes Image. In the fifth row the slash separates folders, so only the part
    // after it counts and yields bc.
    const std::vector<Case> cases = {
        {"Holiday: trip.JPG", 0, "png", "001-Holiday trip.png"},
        {"Photo:1.jpg", 0, "png", "001-Photo1.png"},
        {"::.jpg", 0, "png", "001-Image.png"},
        {"\x01\x02\x7f.jpg", 0, "png", "001-Image.png"},
        {"a/b\\c.heic", 11, "json", "012-bc.json"},
        {"Scan.tiff", 122, "jpeg", "123-Scan.jpeg"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(ImageProcessor::name(fs::path("/in") / row.input, row.index, row.extension), row.expected);
    // The stem is cut at 60 characters, with the number and the extension added on top of that.
    const std::string letters(80, 'q');
    EXPECT_EQ(ImageProcessor::name("/in/" + letters + ".png", 0, "png"), "001-" + letters.substr(0, 60) + ".png");
}

TEST_F(ImageTaskTest, summaryTotalsTheBytesReadAndWritten)
{
    const std::vector<fs::path> inputs = {
        file("a.png", Fixtures::png(300, 200)), file("b.jpg", Fixtures::jpeg()), file("c.png", Fixtures::markerPNG())};
    const auto result = run(W::compressImages, inputs, IO{IO::Compress{0.6}});
    auto total = [](const std::vector<fs::path>& files) {
        // The starting value is a 64-bit zero because accumulate keeps the type it starts with; a
        // plain 0 would add up in int.
        return std::accumulate(files.begin(), files.end(), std::int64_t{0}, [](std::int64_t sum, const fs::path& file) {
            return sum + static_cast<std::int64_t>(fs::file_size(file));
        });
    };
    // The totals come from the files on disk, so the summary has to agree with what was really
    // published and not with an estimate.
    EXPECT_EQ(result.summary,
        "Created 3 verified copies. " + ByteCountFormatter::fileStyle(total(inputs)) + " input \u2192 "
            + ByteCountFormatter::fileStyle(total(result.outputs)) + " output. Originals preserved.");
    // One message is copied for each report, in the same order, so a position in messages is also
    // a position in m_reports.
    std::vector<std::string> messages;
    for (const JobProgress& report : m_reports)
        messages.push_back(report.message);
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Processed 2 of 3 images"), messages.end());
    const auto third = std::find(messages.begin(), messages.end(), "Processed 3 of 3 images");
    // The next line turns this iterator into an index, which would be out of range if the message
    // were missing.
    ASSERT_NE(third, messages.end());
    // After the last image the fraction is 0.9, not 1, because the job is not finished when the
    // images are.
    EXPECT_DOUBLE_EQ(m_reports[static_cast<std::size_t>(third - messages.begin())].fraction, 0.9);

    const std::string one = run(W::cropImages, {inputs[0]}, IO{IO::Crop{10}}).summary;
    // rfind with position 0 can match only at the very start, so this tests how the summary
    // begins. A single output needs the singular wording.
    EXPECT_EQ(one.rfind("Created 1 verified copy. ", 0), 0u) << one;
}

struct RefusedCase
{
    const char* name;
    // Several rows give foreign content a .png name, so the refusal has to come from the bytes and
    // not from the extension.
    const char* fileName;
    Bytes (*bytes)();
    Code code;
    // The resize task admits images of up to 100,000,000 pixels.
    bool resizeRefusesToo = true;
};

void PrintTo(const RefusedCase& row, std::ostream* out)
{
    *out << row.name;
}

class RefusedInput : public ImageTaskTest, public testing::WithParamInterface<RefusedCase>
{
};

// Each task that reads pixels, images to PDF included, refuses these before publishing anything.
TEST_P(RefusedInput, failsTheRunAndPublishesNothing)
{
    const RefusedCase& row = GetParam();
    const fs::path input = file(row.fileName, row.bytes());
    for (const auto& [id, options] : pixelTasks()) {
        SCOPED_TRACE(std::string(rawValue(id)));
        EXPECT_EQ(
            QuilletTest::unlessThrows(row.code, [&, &id = id, &options = options] { run(id, {input}, options); }), "");
        EXPECT_TRUE(entries(m_destination).empty());
    }
    const JobRequest toPDF = request(W::imagesToPDF, {input}, WorkflowOptions{PDFOptions{PDFOptions::FromImages{}}});
    EXPECT_EQ(QuilletTest::unlessThrows(row.code, [&] { m_executor.run(toPDF, {}); }), "");
    EXPECT_TRUE(entries(m_destination).empty());
    if (!row.resizeRefusesToo)
        return;
    EXPECT_EQ(QuilletTest::unlessThrows(row.code, [&] { m_executor.run(request(W::resizeImages, {input}), {}); }), "");
    EXPECT_TRUE(entries(m_destination).empty());
}

INSTANTIATE_TEST_SUITE_P(ImageTasks,
    RefusedInput,
    testing::Values(RefusedCase{"gif", "Picture.png", Fixtures::gif, Code::invalidImage},
        RefusedCase{"webp", "Picture.png", Fixtures::webp, Code::invalidImage},
        RefusedCase{"bmp", "Picture.png", Fixtures::bmp, Code::invalidImage},
        RefusedCase{"apng", "Moving.png", Fixtures::animatedPNG, Code::invalidImage},
        RefusedCase{"twoImageTIFF", "Pages.tiff", Fixtures::twoImageTIFF, Code::invalidImage},
        RefusedCase{"jpegCutMidScan", "Cut.jpg", Fixtures::jpegCutMidScan, Code::invalidImage},
        RefusedCase{"pngWithBadChunk", "Bad.png", Fixtures::pngWithBadChunk, Code::invalidImage},
        RefusedCase{"pngFailingItsChecks", "Checks.png", Fixtures::pngFailingItsChecks, Code::invalidImage},
        RefusedCase{"jpegWithCorruptScan", "Bands.jpg", Fixtures::jpegWithCorruptScan, Code::invalidImage},
        RefusedCase{
            "jpegClaimingMoreThanItHolds", "Grey.jpg", Fixtures::jpegClaimingMoreThanItHolds, Code::invalidImage},
        RefusedCase{"sideOver40000", "Strip.png", [] { return Fixtures::png(40'001, 1); }, Code::invalidImage},
        RefusedCase{
            "areaOver40000000", "Big.png", [] { return Fixtures::png(8'000, 5'001); }, Code::invalidImage, false},
        RefusedCase{
            "pdfRenamed", "Letter.png", [] { return QuilletTest::PDFFixtures::letterPages(1); }, Code::invalidImage},
        RefusedCase{"textRenamed", "Notes.png",
            [] {
                const std::string_view text = "not a picture\n";
                const auto* first = reinterpret_cast<const std::byte*>(text.data());
                return Bytes(first, first + text.size());
            },
            Code::invalidImage}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageTaskTest, cancellationStopsBeforeTheNextInput)
{
    // Two inputs are the least that leave a next one to stop before.
    const std::vector<fs::path> inputs = {file("a.png", Fixtures::png(30, 10)), file("b.png", Fixtures::png(30, 10))};
    std::stop_source stop;
    auto job = request(W::convertImages, inputs, WorkflowOptions{IO{IO::Convert{ImageFormat::tiff, 0.8}}});
    EXPECT_CANCELLED(m_executor.run(
        job,
        [&](const JobProgress& report) {
            // The stop is requested from inside the progress callback, after the first image is
            // done and before the second begins, so the moment does not depend on timing. The text
            // must match the executor's message exactly, or the run would finish without being
            // cancelled.
            if (report.message == "Processed 1 of 2 images")
                stop.request_stop();
        },
        stop.get_token()));
    // One image had already been processed by then. Finding nothing shows that outputs are
    // published together at the end and not one by one.
    EXPECT_TRUE(entries(m_destination).empty());
}

} // namespace
