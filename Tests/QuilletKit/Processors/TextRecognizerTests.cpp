#include "Processors/TextRecognizer.h"

#include "Processors/VipsImage.h"
#include "Support/ImageFixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace Quillet;

// Small text is read from an enlarged copy; the boxes still lie in the picture's own pixels, where
// a searchable PDF page places them.
TEST(TextRecognizer, readsSmallTextWithBoxesInThePicturesOwnPixels)
{
    const auto image = ImageProcessor::decode(
        QuilletTest::ImageFixtures::textPNG(
            {"Settings and preferences are stored in the config folder", "The quick brown fox jumps over the lazy dog"},
            8, false),
        ImageProcessor::maximumSide);
    TextRecognizer recognizer;
    const auto lines = recognizer.lines(image);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0].text, "Settings and preferences are stored in the config folder");
    EXPECT_EQ(lines[1].text, "The quick brown fox jumps over the lazy dog");
    for (const auto& line : lines) {
        // The text starts 20 pixels in; its lines are about 8 pixels high.
        EXPECT_NEAR(line.left, 20, 3);
        EXPECT_LT(line.height, 14);
        EXPECT_LE(line.left + line.width, static_cast<double>(image.width()));
        EXPECT_LE(line.top + line.height, static_cast<double>(image.height()));
    }
    EXPECT_NEAR(lines[0].top, 20, 3);
    EXPECT_GT(lines[1].top, lines[0].top + lines[0].height / 2);
}

} // namespace
