#include "Components/QuilletMark.h"

#include "App/Support/WidgetRendering.h"
#include "Components/CorvelsLabsLogo.h"
#include "Components/Palette.h"

#include <QAccessible>
#include <gtest/gtest.h>

namespace {

void expectRect(const QRectF& actual, double x, double y, double width, double height)
{
    EXPECT_NEAR(actual.x(), x, 1e-9);
    EXPECT_NEAR(actual.y(), y, 1e-9);
    EXPECT_NEAR(actual.width(), width, 1e-9);
    EXPECT_NEAR(actual.height(), height, 1e-9);
}

void expectPoint(const QPainterPath::Element& element, double x, double y)
{
    EXPECT_NEAR(element.x, x, 1e-9);
    EXPECT_NEAR(element.y, y, 1e-9);
}

TEST(QuilletMark, geometryAtTheSidebarSize)
{
    auto geometry = QuilletMark::geometry(46);
    expectRect(geometry.body, 5.52, 18.4, 28.98, 23.92);
    EXPECT_NEAR(geometry.handleWidth, 2.99, 1e-9);
    EXPECT_NEAR(geometry.wispWidth, 1.61, 1e-9);
    EXPECT_NEAR(geometry.bodyRadii.topLeft, 1.84, 1e-9);
    EXPECT_NEAR(geometry.bodyRadii.topRight, 1.84, 1e-9);
    EXPECT_NEAR(geometry.bodyRadii.bottomRight, 5.98, 1e-9);
    EXPECT_NEAR(geometry.bodyRadii.bottomLeft, 5.98, 1e-9);
    expectRect(geometry.rim, 5.52, 16.1, 28.98, 5.52);
    expectRect(geometry.surface, 8.74, 17.48, 22.54, 2.53);
    expectRect(geometry.emblem, 11.27, 22.08, 17.48, 17.48);
    // The emblem is centred on the body.
    EXPECT_NEAR(geometry.emblem.center().x(), geometry.body.center().x(), 1e-9);
}

TEST(QuilletMark, handleIsOneCurveWithControlPointsJustOutsideTheSquare)
{
    auto handle = QuilletMark::geometry(100).handle;
    ASSERT_EQ(handle.elementCount(), 4);
    EXPECT_TRUE(handle.elementAt(0).isMoveTo());
    EXPECT_TRUE(handle.elementAt(1).isCurveTo());
    expectPoint(handle.elementAt(0), 69, 47);
    expectPoint(handle.elementAt(1), 101, 38);
    expectPoint(handle.elementAt(2), 101, 83);
    expectPoint(handle.elementAt(3), 69, 77);
    // The drawn curve stays inside, reaching about 0.93 of the edge.
    EXPECT_NEAR(handle.boundingRect().right(), 93, 0.5);
}

TEST(QuilletMark, wispsAreThreeSeparateCurves)
{
    auto wisps = QuilletMark::geometry(100).wisps;
    ASSERT_EQ(wisps.elementCount(), 12);
    const double starts[] = {28, 44, 60};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(wisps.elementAt(4 * i).isMoveTo());
        expectPoint(wisps.elementAt(4 * i), starts[i], 28);
        expectPoint(wisps.elementAt(4 * i + 1), starts[i] - 12, 20);
        expectPoint(wisps.elementAt(4 * i + 2), starts[i] + 10, 14);
        expectPoint(wisps.elementAt(4 * i + 3), starts[i], 5);
    }
}

TEST(QuilletMark, roundedRectKeepsEachCornerRadius)
{
    QRectF rect(10, 20, 100, 50);
    auto path = QuilletMark::roundedRect(rect, {4, 4, 13, 13});
    EXPECT_EQ(path.boundingRect(), rect);
    // A small top radius leaves the point just inside the top corners filled; the bottom ones are cut.
    EXPECT_TRUE(path.contains(QPointF(11.5, 21.5)));
    EXPECT_TRUE(path.contains(QPointF(108.5, 21.5)));
    EXPECT_FALSE(path.contains(QPointF(12, 68)));
    EXPECT_FALSE(path.contains(QPointF(108, 68)));
    // Radii beyond half the shorter side are clamped: the shape becomes a capsule, not a loop.
    auto capsule = QuilletMark::roundedRect(rect, {80, 80, 80, 80});
    EXPECT_EQ(capsule.boundingRect(), rect);
    EXPECT_TRUE(capsule.contains(rect.center()));
}

TEST(QuilletMark, rendersItsLayersInOrder)
{
    constexpr double size = 200;
    for (const auto& palette : {WidgetRendering::lightPalette(), WidgetRendering::darkPalette()}) {
        QuilletMark mark(size);
        auto image = WidgetRendering::render(mark, palette);
        ASSERT_EQ(image.size(), QSize(200, 200));
        auto geometry = QuilletMark::geometry(size);

        // Body beside the emblem, rim, and the far end of the handle: the same fill in both appearances.
        EXPECT_TRUE(WidgetRendering::sameOpaqueColour(
            WidgetRendering::pixel(image, 0.15 * size, 0.80 * size), Palette::actionFill()));
        EXPECT_TRUE(WidgetRendering::sameOpaqueColour(
            WidgetRendering::pixel(image, 0.14 * size, 0.41 * size), Palette::actionFill()));
        EXPECT_TRUE(WidgetRendering::sameOpaqueColour(
            WidgetRendering::pixel(image, 0.925 * size, 0.62 * size), Palette::actionFill()));
        // The surface over the rim.
        EXPECT_TRUE(WidgetRendering::sameOpaqueColour(
            WidgetRendering::pixel(image, geometry.surface.center().x(), geometry.surface.center().y()),
            Palette::cream()));
        // The emblem over the body: a point of the logo's shape is cream.
        auto logoPoint = QPointF(0.25, 0.6);
        ASSERT_TRUE(CorvelsLabsLogo::shape().contains(logoPoint));
        auto emblemPoint = geometry.emblem.topLeft() + logoPoint * geometry.emblem.width();
        EXPECT_TRUE(WidgetRendering::sameOpaqueColour(
            WidgetRendering::pixel(image, emblemPoint.x(), emblemPoint.y()), Palette::cream()));
        // A wisp's start: the accent at 0.75 opacity, over nothing.
        auto wisp = WidgetRendering::pixel(image, 0.28 * size, 0.275 * size);
        EXPECT_NEAR(wisp.alphaF(), QuilletMark::wispOpacity, 0.02);
        auto accent = Palette::accent().resolved(palette);
        EXPECT_NEAR(wisp.redF(), accent.redF(), 0.02);
        EXPECT_NEAR(wisp.greenF(), accent.greenF(), 0.02);
        EXPECT_NEAR(wisp.blueF(), accent.blueF(), 0.02);
        // The corners of the square are left clear.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(image.pixelColor(199, 199).alpha(), 0);
    }
}

TEST(QuilletMark, isHiddenFromAccessibility)
{
    QuilletMark mark(46);
    EXPECT_EQ(mark.objectName(), QStringLiteral("quilletMark"));
    EXPECT_EQ(mark.size(), QSize(46, 46));
    auto* interface = QAccessible::queryAccessibleInterface(&mark);
    ASSERT_NE(interface, nullptr);
    EXPECT_TRUE(interface->state().invisible);
}

} // namespace
