#include "Components/Card.h"

#include "App/Support/WidgetRendering.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

TEST(Card, padsTheCallersContent)
{
    Card card;
    EXPECT_EQ(card.objectName(), QStringLiteral("card"));
    auto* label = new QLabel(QStringLiteral("Content"));
    card.setContent(label);
    card.resize(300, 120);
    card.layout()->activate();
    EXPECT_EQ(label->geometry().topLeft(), QPoint(22, 22));
    EXPECT_EQ(card.width() - label->geometry().right() - 1, 22);

    // Replacing the content deletes the old one.
    QPointer<QLabel> old = label;
    card.setContent(new QLabel(QStringLiteral("Other")));
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(card.contentLayout()->count(), 1);
}

TEST(Card, borderLiesInsideTheEdge)
{
    auto border = Card::borderRect(QRectF(0, 0, 200, 100));
    EXPECT_EQ(border, QRectF(0.5, 0.5, 199, 99));
}

TEST(Card, drawsBaseColourWithAFaintHairlineInsideRoundedCorners)
{
    for (const auto& palette : {WidgetRendering::lightPalette(), WidgetRendering::darkPalette()}) {
        Card card;
        card.resize(200, 100);
        auto image = WidgetRendering::render(card, palette);
        auto base = palette.color(QPalette::Base);
        auto text = palette.color(QPalette::WindowText);

        // The corner outside the radius stays clear; the middle is the base colour.
        EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
        EXPECT_EQ(image.pixelColor(100, 50).rgba(), base.rgba());
        // The edge pixel: the base with 7 % of the text colour over it.
        auto edge = image.pixelColor(100, 0);
        EXPECT_EQ(edge.alpha(), 255);
        EXPECT_NEAR(edge.redF(), base.redF() + Card::borderOpacity * (text.redF() - base.redF()), 0.01);
        // The line is one pixel: the next row in is the base again.
        EXPECT_EQ(image.pixelColor(100, 1).rgba(), base.rgba());
    }
}

} // namespace
