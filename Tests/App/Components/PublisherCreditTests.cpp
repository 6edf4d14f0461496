/*
 * Checks the credit once as an accessible element and once as a picture. The first test reads the
 * name back through the accessibility interface after a language change, where a translated name
 * would show up. The second derives the expected size from the widget's font, then renders it in a
 * light and a dark palette and samples single pixels.
 */
#include "Components/PublisherCredit.h"

#include "App/Support/WidgetRendering.h"
#include "Components/CorvelsLabsLogo.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <gtest/gtest.h>

namespace {

TEST(PublisherCredit, isOneElementNamedByTheUntranslatedMaker)
{
    PublisherCredit credit;
    EXPECT_EQ(credit.objectName(), QStringLiteral("publisherCredit"));
    EXPECT_EQ(QString::fromUtf8(PublisherCredit::makerName), QString::fromUtf8("Corvel\xE2\x80\x99s Labs"));
    // sendEvent delivers before it returns, so the checks below see the widget after it has
    // handled the change.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&credit, &change);

    auto* interface = QAccessible::queryAccessibleInterface(&credit);
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->role(), QAccessible::StaticText);
    EXPECT_EQ(interface->text(QAccessible::Name), QString::fromUtf8("Corvel\xE2\x80\x99s Labs"));
    EXPECT_EQ(interface->childCount(), 0);
}

TEST(PublisherCredit, placesTheLogoBeforeTheName)
{
    PublisherCredit credit;
    EXPECT_EQ(credit.font().pixelSize(), 12);
    EXPECT_EQ(credit.font().weight(), QFont::DemiBold);
    QFontMetricsF metrics(credit.font());
    auto hint = credit.sizeHint();
    // Logo, gap and text are added before rounding up, so a fractional text width is not cut: an
    // advance of 90.3 gives 126.3 and a hint of 127.
    EXPECT_EQ(hint.width(),
        static_cast<int>(std::ceil(28 + 8 + metrics.horizontalAdvance(QString::fromUtf8(PublisherCredit::makerName)))));
    EXPECT_EQ(hint.height(), static_cast<int>(std::ceil(std::max(28.0, metrics.height()))));

    for (const auto& palette : {WidgetRendering::lightPalette(), WidgetRendering::darkPalette()}) {
        auto image = WidgetRendering::render(credit, palette);
        auto foreground = palette.color(QPalette::WindowText);
        // The logo is a template in the text colour, in its 28 × 28 frame, vertically centred.
        auto top = (image.height() - 28) / 2.0;
        // A point in the logo's unit square; times 28 it lands at (7, 16.8) from the frame's top
        // left corner.
        auto logoPoint = QPointF(0.25, 0.6);
        ASSERT_TRUE(CorvelsLabsLogo::shape().contains(logoPoint));
        EXPECT_TRUE(WidgetRendering::sameOpaqueColour(
            WidgetRendering::pixel(image, logoPoint.x() * 28, top + logoPoint.y() * 28), foreground));
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        // Nothing is drawn in the spacing between logo and name.
        for (int y = 0; y < image.height(); ++y)
            EXPECT_EQ(image.pixelColor(30, y).alpha(), 0) << y;
    }
}

} // namespace
