/*
 * Checks that reading a screenshot from disk yields either an attachment with a preview or one
 * refusal error. Each table row builds its bytes in memory, writes them under a chosen name into a
 * temporary folder and passes that path to readScreenshot. The rows sit on both sides of the byte,
 * side and pixel limits, and some carry a name that disagrees with their content. A separate test
 * covers paths that have no readable file behind them.
 */
#include "Feedback/ScreenshotFile.h"

#include "Support/FeedbackAttachment.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Support/ImageFixtures.h"
#include "Support/TemporaryDirectory.h"

using namespace Quillet;
using QuilletTest::ImageFixtures::Bytes;

namespace {

// The image goes through an in-memory buffer at quality 40, then its chars are reinterpreted as
// std::byte, the element type the fixtures use.
Bytes encoded(const QImage& image, const char* format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 40);
    const auto* first = reinterpret_cast<const std::byte*>(data.constData());
    return Bytes(first, first + data.size());
}

// A flat grey JPEG: tiny on disk whatever its size in pixels.
Bytes greyJPEG(int width, int height)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(128);
    return encoded(image, "JPEG");
}

// Zeros are appended after the data, so a small PNG keeps its valid start while its byte count
// grows past the limit. A size below the current one would cut the data instead.
Bytes padded(Bytes data, std::size_t size)
{
    data.resize(size, std::byte{0});
    return data;
}

Bytes text(std::string_view content)
{
    const auto* first = reinterpret_cast<const std::byte*>(content.data());
    return Bytes(first, first + content.size());
}

struct ScreenshotCase
{
    // Becomes the suffix of the generated test name, so it must be unique in the table and hold
    // only letters, digits or underscores.
    const char* name;
    const char* fileName;
    // A function rather than ready bytes, so the large images are built when their own row runs
    // and not while the table is being set up.
    std::function<Bytes()> content;
    // The attachment's type when accepted; none when refused.
    std::optional<std::string> type;
};

class ScreenshotFile : public testing::TestWithParam<ScreenshotCase>
{
protected:
    QuilletTest::TemporaryDirectory folder;
};

TEST_P(ScreenshotFile, acceptsOnlyOneSmallPNGOrJPEGWithinThePixelLimits)
{
    const auto& row = GetParam();
    const auto file = folder.path() / row.fileName;
    const Bytes content = row.content();
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before readScreenshot opens the file.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));

    auto read = readScreenshot(file);
    if (!row.type) {
        // The assertion leaves the test on a wrong alternative, so the std::get below cannot
        // throw.
        ASSERT_TRUE(std::holds_alternative<FeedbackError>(read));
        EXPECT_EQ(std::get<FeedbackError>(read), FeedbackError::attachment);
        return;
    }
    ASSERT_TRUE(std::holds_alternative<Screenshot>(read));
    const auto& screenshot = std::get<Screenshot>(read);
    EXPECT_EQ(screenshot.attachment.type(), *row.type);
    // The attachment's name follows the detected type, not the file's name: JPEG bytes stored as
    // shot.png come out as Screenshot.jpg.
    EXPECT_EQ(screenshot.attachment.filename(), *row.type == "image/png" ? "Screenshot.png" : "Screenshot.jpg");
    EXPECT_EQ(screenshot.attachment, std::get<FeedbackAttachment>(FeedbackAttachment::make(content, *row.type)));
    ASSERT_FALSE(screenshot.preview.isNull());
    EXPECT_LE(screenshot.preview.width(), Screenshot::previewWidth);
    EXPECT_LE(screenshot.preview.height(), Screenshot::previewHeight);
}

// The pixel rows bracket the limit: 4000 x 8000 is 32,000,000 pixels and passes, 8001 x 4000 is
// 32,004,000 and is refused. The 20,000 x 10 image has just 200,000 pixels, so it is its side that
// rules it out.
INSTANTIATE_TEST_SUITE_P(Files,
    ScreenshotFile,
    testing::Values(
        ScreenshotCase{"smallPNG", "shot.png", [] { return QuilletTest::ImageFixtures::png(64, 40); }, "image/png"},
        ScreenshotCase{"jpegNamedPNG", "shot.png", [] { return QuilletTest::ImageFixtures::jpeg(); }, "image/jpeg"},
        ScreenshotCase{"jpegOfExactlyThePixelLimit", "tall.jpg", [] { return greyJPEG(4000, 8000); }, "image/jpeg"},
        ScreenshotCase{"overOneMegabyte", "big.png",
            [] { return padded(QuilletTest::ImageFixtures::png(64, 40), 2 * FeedbackAttachment::maximumBytes); },
            std::nullopt},
        ScreenshotCase{"oneByteOverTheLimit", "big.png",
            [] { return padded(QuilletTest::ImageFixtures::png(64, 40), FeedbackAttachment::maximumBytes + 1); },
            std::nullopt},
        ScreenshotCase{
            "sideOver16000", "wide.png", [] { return QuilletTest::ImageFixtures::png(20'000, 10); }, std::nullopt},
        ScreenshotCase{
            "overThePixelLimit", "large.png", [] { return QuilletTest::ImageFixtures::png(8001, 4000); }, std::nullopt},
        ScreenshotCase{
            "animatedPNG", "moving.png", [] { return QuilletTest::ImageFixtures::animatedPNG(); }, std::nullopt},
        ScreenshotCase{
            "twoImageTIFF", "pages.png", [] { return QuilletTest::ImageFixtures::twoImageTIFF(); }, std::nullopt},
        ScreenshotCase{"noImage", "notes.png", [] { return text("not a picture at all"); }, std::nullopt},
        ScreenshotCase{"empty", "empty.png", [] { return Bytes{}; }, std::nullopt},
        ScreenshotCase{"cutShortPNG", "cut.png",
            [] {
                // Half of a valid PNG still begins like one, so looking at the first bytes is not
                // enough to refuse it.
                Bytes data = QuilletTest::ImageFixtures::png(64, 40);
                data.resize(data.size() / 2);
                return data;
            },
            std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenshotFileRead, refusesAMissingFileAndAFolder)
{
    QuilletTest::TemporaryDirectory folder;
    EXPECT_EQ(std::get<FeedbackError>(readScreenshot(folder.path() / "missing.png")), FeedbackError::attachment);
    EXPECT_EQ(std::get<FeedbackError>(readScreenshot(folder.path())), FeedbackError::attachment);
}

} // namespace
