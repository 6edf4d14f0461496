/*
 * Checks the crop overlay and the thumbnail that carries it, first as geometry and then as pixels.
 * The parameterised cases compare the inner rectangle and the shade path with worked numbers. The
 * overlay tests paint onto an opaque white picture and sample single pixels, sorting them into
 * shaded or clear with two shared predicates. The thumbnail tests fit a picture into a space, lay
 * the overlay over the fitted part, and feed the decoder data it must turn down.
 */
#include "App/Support/WidgetRendering.h"
#include "Workspace/CropOverlay.h"
#include "Workspace/ThumbnailImage.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <string>

namespace {

// The overlay over a white picture of the given size: what a person sees of each region.
QImage drawn(int width, int height, qint64 percent)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    CropOverlay(percent).paint(painter, QRectF(0, 0, width, height));
    return image;
}

// White under black at 35 %.
bool shaded(const QColor& colour)
{
    // White keeps 65 % of its value under the shade: 255 × 0.65 = 165.75, hence 166 with two steps
    // of slack for rounding. Equal channels are required too, so a tinted shade fails.
    return std::abs(colour.red() - 166) <= 2 && colour.red() == colour.green() && colour.green() == colour.blue();
}

// Exact, alpha included: a transparent pixel does not count as clear.
bool clear(const QColor& colour)
{
    return colour == QColor(Qt::white);
}

// One row of the geometry test: `inner` is the rectangle expected when `percent` of the width goes
// from the left and right, and `percent` of the height from the top and bottom.
struct GeometryCase
{
    const char* name;
    QSizeF space;
    qint64 percent;
    QRectF inner;
};

class CropGeometry : public testing::TestWithParam<GeometryCase>
{
};

TEST_P(CropGeometry, insetsEachEdgeByItsShareUnrounded)
{
    const auto& row = GetParam();
    const CropOverlay overlay(row.percent);
    const QRectF space(QPointF(0, 0), row.space);
    EXPECT_EQ(overlay.innerRect(space), row.inner);
    // The shade is exactly the band between the two rectangles.
    const QPainterPath shade = overlay.shade(space);
    // Under the odd-even rule a point inside both rectangles is enclosed twice and so falls
    // outside the path, which is what keeps the centre unshaded.
    EXPECT_EQ(shade.fillRule(), Qt::OddEvenFill);
    // Half of the inner offset lies in the middle of the band, whatever its width: x = 8 for a
    // margin of 16, 0.8 for one of 1.6.
    EXPECT_TRUE(shade.contains(QPointF(row.inner.left() / 2, row.space.height() / 2)));
    EXPECT_TRUE(shade.contains(QPointF(row.space.width() / 2, row.inner.top() / 2)));
    EXPECT_FALSE(shade.contains(row.inner.center()));
    EXPECT_NEAR(shade.boundingRect().width(), row.space.width(), 1e-9);
}

// Each margin counts twice: 97 wide at 10 % loses 9.7 per side and keeps 77.6. The fractional rows
// would fail if margins were rounded to whole pixels. The row's name becomes part of the test
// name, so it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(CropOverlay,
    CropGeometry,
    testing::Values(GeometryCase{"tenPercent", {160, 120}, 10, QRectF(16, 12, 128, 96)},
        GeometryCase{"onePercent", {160, 120}, 1, QRectF(1.6, 1.2, 156.8, 117.6)},
        GeometryCase{"fortyPercent", {160, 120}, 40, QRectF(64, 48, 32, 24)},
        GeometryCase{"fractionalSpace", {97, 131}, 10, QRectF(9.7, 13.1, 77.6, 104.8)}),
    [](const testing::TestParamInfo<GeometryCase>& info) { return std::string(info.param.name); });

TEST(CropOverlay, shadesTheMarginsOutlinesTheInnerRectangleInWhiteAndLeavesItClear)
{
    const QImage image = drawn(160, 120, 10);
    // Margins of 16 on the left and right, 12 at the top and bottom.
    for (const QPoint point : {QPoint(2, 60), QPoint(14, 60), QPoint(157, 60), QPoint(80, 2), QPoint(80, 10),
             QPoint(80, 117), QPoint(1, 1), QPoint(158, 118)})
        EXPECT_TRUE(shaded(image.pixelColor(point))) << point.x() << "," << point.y();
    // The 1 px outline straddles the edge: half on the shade, half inside.
    EXPECT_TRUE(clear(image.pixelColor(16, 60)));
    // Half-covered by white, this pixel should land near 166 + 89 / 2, about 210; the bound just
    // asks for clearly lighter than the shade.
    EXPECT_GT(image.pixelColor(15, 60).red(), 166 + 10);
    EXPECT_TRUE(clear(image.pixelColor(80, 12)));
    for (const QPoint point : {QPoint(18, 60), QPoint(80, 60), QPoint(141, 14), QPoint(141, 105)})
        EXPECT_TRUE(clear(image.pixelColor(point))) << point.x() << "," << point.y();
}

TEST(CropOverlay, atFortyPercentOnlyAFifthOfEachSideStaysClear)
{
    // The inner rectangle spans x 64 to 96 and y 48 to 72. The samples keep a pixel or more away
    // from those edges, so the outline does not touch them.
    const QImage image = drawn(160, 120, 40);
    EXPECT_TRUE(shaded(image.pixelColor(62, 60)));
    EXPECT_TRUE(clear(image.pixelColor(66, 60)));
    EXPECT_TRUE(clear(image.pixelColor(93, 70)));
    EXPECT_TRUE(shaded(image.pixelColor(98, 60)));
    EXPECT_TRUE(shaded(image.pixelColor(80, 46)));
    EXPECT_TRUE(shaded(image.pixelColor(80, 74)));
}

TEST(CropOverlay, atOnePercentOnlyAThinBandIsShaded)
{
    const QImage image = drawn(160, 120, 1);
    // Bands of 1.6 and 1.2 px, the outer pixels partly under the outline.
    EXPECT_TRUE(shaded(image.pixelColor(0, 60)));
    // The outline around y = 1.2 begins at 0.7 and lightens part of this row, so the exact shade
    // cannot be expected, just something darker than white.
    EXPECT_LT(image.pixelColor(80, 0).red(), 250);
    EXPECT_TRUE(clear(image.pixelColor(4, 60)));
    EXPECT_TRUE(clear(image.pixelColor(80, 4)));
}

TEST(ThumbnailImage, laysTheOverlayOverThePictureFittedIntoItsSpace)
{
    struct Case
    {
        QSizeF picture;
        QRectF space;
        QRectF fitted;
    };
    // The smaller of the two scales wins and the rest is split evenly: 400 × 300 takes 0.4, giving
    // 160 × 120 with 20 left on each side. The last row shows that small pictures are enlarged,
    // here tenfold.
    for (const auto& row : std::vector<Case>{{{400, 300}, {0, 0, 200, 120}, {20, 0, 160, 120}},
             {{300, 400}, {0, 0, 200, 120}, {55, 0, 90, 120}}, {{20, 10}, {0, 0, 200, 120}, {0, 10, 200, 100}}}) {
        EXPECT_EQ(ThumbnailImage::fitted(row.picture, row.space), row.fitted);
    }

    // A 4:3 picture in a 200 × 120 space is shown 160 × 120 and its overlay takes that size.
    QImage source(400, 300, QImage::Format_RGB32);
    source.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(source.save(&buffer, "PNG"));
    ThumbnailImage thumbnail;
    thumbnail.setPNG(png);
    thumbnail.setOverlay(10);
    // An explicit size is kept by `render`, which otherwise falls back to the size hint.
    thumbnail.resize(200, 120);
    EXPECT_EQ(thumbnail.fittedRect(), QRectF(20, 0, 160, 120));
    const QImage image = WidgetRendering::render(thumbnail);
    // Beside the fitted picture nothing is painted, neither picture nor shade, so the image stays
    // transparent there.
    EXPECT_EQ(image.pixelColor(10, 60).alpha(), 0);
    // Ten pixels into the picture, within its left margin of 16; the sample at y = 6 lies likewise
    // within the top margin of 12.
    EXPECT_TRUE(shaded(image.pixelColor(30, 60)));
    EXPECT_TRUE(clear(image.pixelColor(100, 60)));
    EXPECT_TRUE(shaded(image.pixelColor(100, 6)));
}

TEST(ThumbnailImage, refusesDataThatIsNoPNGOrTooLarge)
{
    // A valid PNG one pixel over the limit in width alone, so its refusal can come from nothing
    // but the size.
    QImage large(ThumbnailImage::maximumEdge + 1, 2, QImage::Format_RGB32);
    large.fill(Qt::black);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(large.save(&buffer, "PNG"));
    EXPECT_TRUE(ThumbnailImage::decode(png).isNull());
    EXPECT_TRUE(ThumbnailImage::decode(QByteArray("GIF89a")).isNull());
    // Cut in half, the data still starts like a PNG; a partly decoded picture must not be
    // returned.
    EXPECT_TRUE(ThumbnailImage::decode(png.left(png.size() / 2)).isNull());
    EXPECT_TRUE(ThumbnailImage::decode({}).isNull());
}

} // namespace
