#include "Components/SymbolIcons.h"

#include "Catalog/Catalog.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include <set>

namespace {

// Every symbol a task or a component names.
std::set<std::string> usedSymbols()
{
    std::set<std::string> symbols = {"desktopcomputer"};
    for (const auto& definition : Quillet::WorkflowCatalog::all())
        symbols.insert(definition.symbol);
    return symbols;
}

TEST(SymbolIcons, everyUsedSymbolHasAnIconThatLoads)
{
    for (const auto& symbol : usedSymbols()) {
        SCOPED_TRACE(symbol);
        auto path = SymbolIcons::resourcePath(symbol);
        ASSERT_FALSE(path.isEmpty());
        QSvgRenderer renderer(path);
        EXPECT_TRUE(renderer.isValid());
        EXPECT_FALSE(renderer.viewBoxF().isEmpty());
    }
}

TEST(SymbolIcons, unmappedOrPathLikeNamesHaveNoIcon)
{
    for (const char* symbol : {"", "no.such.symbol", "../symbols/crop", "crop/", "COPYING"})
        EXPECT_TRUE(SymbolIcons::resourcePath(symbol).isEmpty()) << symbol;
}

TEST(SymbolIcons, paintsTheShapeInTheGivenColourOnly)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const QColor colour(200, 40, 10);
    {
        QPainter painter(&image);
        ASSERT_TRUE(SymbolIcons::paint(painter, "minus.rectangle", QRectF(0, 0, 64, 64), colour));
        EXPECT_FALSE(SymbolIcons::paint(painter, "no.such.symbol", QRectF(0, 0, 64, 64), colour));
    }
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            auto pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 255) {
                ++opaque;
                // The theme's own dark grey never shows: the icon is a mask.
                EXPECT_EQ(pixel.rgb(), colour.rgb()) << x << "," << y;
            }
        }
    EXPECT_GT(opaque, 64 * 64 / 4);
    // The icon's rounded corner stays clear.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

// The task cards' corner symbol points up and to the right: the upper right corner holds the head and the lower
// left the tail, the other two corners stay clear.
TEST(SymbolIcons, theUpAndRightArrowPointsUpAndToTheRight)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        ASSERT_TRUE(SymbolIcons::paint(painter, "arrow.up.right", QRectF(0, 0, 64, 64), Qt::black));
    }
    const auto ink = [&](int left, int top, int edge = 16) {
        int count = 0;
        for (int y = top; y < top + edge; ++y)
            for (int x = left; x < left + edge; ++x)
                count += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
        return count;
    };
    const int upperRight = ink(48, 0);
    const int lowerLeft = ink(0, 48);
    EXPECT_GT(upperRight, 0);
    EXPECT_GT(lowerLeft, 0);
    // The head's two strokes make the upper right half the heavier one.
    EXPECT_GT(ink(32, 0, 32), ink(0, 32, 32));
    EXPECT_EQ(ink(0, 0), 0);
    EXPECT_EQ(ink(48, 48), 0);
}

} // namespace
