/*
 * Checks the icon's proportions, its accessors and its drawing. The drawing test renders an icon
 * for each workflow in the catalog in both palettes, and separates tile from symbol by opacity:
 * the tile is faint, so fully opaque pixels can only belong to the symbol.
 */
#include "Components/WorkflowIcon.h"

#include "App/Support/WidgetRendering.h"
#include "Components/Palette.h"

#include <QAccessible>
#include <gtest/gtest.h>

namespace {

const Quillet::WorkflowDefinition& mergePDF()
{
    return Quillet::WorkflowCatalog::definition(Quillet::WorkflowID::mergePDF);
}

TEST(WorkflowIcon, geometryScalesWithTheSize)
{
    // The symbol takes 0.43 of the size and the corner radius 0.27: 46 gives 19.78 and 12.42, and
    // 92 gives twice as much.
    auto geometry = WorkflowIcon::geometry(46);
    EXPECT_NEAR(geometry.symbolSize, 19.78, 1e-9);
    EXPECT_NEAR(geometry.cornerRadius, 12.42, 1e-9);
    auto doubled = WorkflowIcon::geometry(92);
    EXPECT_NEAR(doubled.symbolSize, 39.56, 1e-9);
    EXPECT_NEAR(doubled.cornerRadius, 24.84, 1e-9);
}

TEST(WorkflowIcon, readsOnlySymbolAndCategory)
{
    WorkflowIcon icon(mergePDF(), 46);
    EXPECT_EQ(icon.symbol(), mergePDF().symbol);
    EXPECT_EQ(icon.category(), Quillet::WorkflowCategory::pdf);
    EXPECT_EQ(icon.size(), QSize(46, 46));
    EXPECT_EQ(icon.objectName(), QStringLiteral("workflowIcon"));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&icon)->state().invisible);
}

TEST(WorkflowIcon, drawsATintedTileWithTheSymbolInTheCategoryColour)
{
    constexpr double size = 100;
    for (const auto& palette : {WidgetRendering::lightPalette(), WidgetRendering::darkPalette()}) {
        for (const auto& definition : Quillet::WorkflowCatalog::all()) {
            SCOPED_TRACE(definition.title);
            WorkflowIcon icon(definition, size);
            auto image = WidgetRendering::render(icon, palette);
            // Resolved for each palette, since a category colour may differ between light and
            // dark.
            auto colour = Palette::category(definition.category).resolved(palette);

            // Outside the rounded corner: nothing.
            EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
            // Inside the tile, away from the symbol: the category colour at 10 %.
            auto tile = image.pixelColor(50, 5);
            EXPECT_NEAR(tile.alphaF(), WorkflowIcon::tileOpacity, 0.01);
            // The colour tolerance is wider than the one for opacity: stored premultiplied in 8
            // bits, a channel at 10 % has about 25 steps, so reading it back can be off by 0.02.
            EXPECT_NEAR(tile.redF(), colour.redF(), 0.05);
            EXPECT_NEAR(tile.greenF(), colour.greenF(), 0.05);
            EXPECT_NEAR(tile.blueF(), colour.blueF(), 0.05);

            // The symbol: some opaque pixels of the category colour, all within its centred square.
            auto symbol = WorkflowIcon::geometry(size).symbolSize;
            QRectF frame(0, 0, symbol, symbol);
            // At size 100 the symbol is 43 wide, so the frame runs from 28.5 to 71.5; the check
            // below allows one pixel more on each side.
            frame.moveCenter(QPointF(size / 2, size / 2));
            int opaque = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y).alpha() == 255) {
                        ++opaque;
                        EXPECT_TRUE(frame.adjusted(-1, -1, 1, 1).contains(QPointF(x, y)));
                        EXPECT_TRUE(WidgetRendering::sameOpaqueColour(image.pixelColor(x, y), colour));
                    }
            // Without this count an icon that draws no symbol would pass, because the checks in
            // the loop would not run.
            EXPECT_GT(opaque, 20);
        }
    }
}

} // namespace
