/*
 * Checks a badge that draws an icon and a translated title inside a translucent green capsule. The
 * title test drives the translator and a language change event, then reads the result back through
 * the widget and its accessible interface. The size test compares the hint with the font's metrics
 * plus the padding constants. The drawing test renders the badge under a light and a dark palette
 * and samples pixels by region, using the same constants to find where the icon ends and the text
 * begins.
 */
#include "Components/LocalBadge.h"

#include "App/Support/WidgetRendering.h"
#include "Components/Palette.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <gtest/gtest.h>

namespace {

TEST(LocalBadge, showsTheTranslatedTitle)
{
    std::vector<std::string> asked;
    std::string language = "es";
    // The translator logs each key it is asked for and reads the language by reference, so the
    // test can see the lookups and switch the answer later.
    LocalBadge badge([&](std::string_view english) {
        asked.emplace_back(english);
        return language == "es" ? std::string("En este ordenador") : std::string(english);
    });
    EXPECT_EQ(badge.objectName(), QStringLiteral("localBadge"));
    // Comparing the whole list shows that construction made exactly one lookup, with the English
    // text as its key.
    EXPECT_EQ(asked, std::vector<std::string>{"On this computer"});
    EXPECT_EQ(badge.title(), QStringLiteral("En este ordenador"));

    language = "en";
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&badge, &change);
    EXPECT_EQ(badge.title(), QStringLiteral("On this computer"));

    auto* interface = QAccessible::queryAccessibleInterface(&badge);
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->role(), QAccessible::StaticText);
    EXPECT_EQ(interface->text(QAccessible::Name), QStringLiteral("On this computer"));
}

TEST(LocalBadge, sizeIsTheContentPlusItsPadding)
{
    LocalBadge badge;
    EXPECT_EQ(badge.font().pixelSize(), 11);
    EXPECT_EQ(badge.font().weight(), QFont::Medium);
    QFontMetricsF metrics(badge.font());
    auto hint = badge.sizeHint();
    // The hint is in whole pixels while the metrics are fractional, so up to 2 px of rounding is
    // accepted. A text height of 13.4 allows 14 or 15 besides the padding.
    EXPECT_GE(hint.height(), metrics.height() + 2 * LocalBadge::verticalPadding);
    EXPECT_LE(hint.height(), metrics.height() + 2 * LocalBadge::verticalPadding + 2);
    // Strictly greater, because the width must also hold the icon and the gap after it.
    EXPECT_GT(hint.width(), metrics.horizontalAdvance(badge.title()) + 2 * LocalBadge::horizontalPadding);
}

TEST(LocalBadge, drawsAGreenCapsuleWithTheIconAndTitle)
{
    for (const auto& palette : {WidgetRendering::lightPalette(), WidgetRendering::darkPalette()}) {
        LocalBadge badge;
        auto image = WidgetRendering::render(badge, palette);
        auto green = Palette::green().resolved(palette);

        // The capsule's rounded ends leave the corners clear.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1).alpha(), 0);
        // The padding: the green at 8 %.
        auto padding = image.pixelColor(image.width() / 2, 1);
        // Row 1 lies in the padding above the text, so only the capsule fill is sampled. At 8 %
        // the alpha is about 20 of 255, which leaves few steps per colour channel, hence the wider
        // tolerance for green.
        EXPECT_NEAR(padding.alphaF(), LocalBadge::capsuleOpacity, 0.01);
        EXPECT_NEAR(padding.greenF(), green.greenF(), 0.05);

        // The icon and the text are both drawn in the green; small antialiased text has few fully opaque
        // pixels, so mostly covered ones count too.
        auto opaqueIn = [&](int fromX, int toX) {
            // Counts matching pixels over the full height, from fromX up to but not including toX.
            // The faint capsule fill falls below the alpha limit of 128, so it cannot pass for
            // ink.
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = fromX; x < toX; ++x) {
                    QColor colour = image.pixelColor(x, y);
                    if (colour.alpha() < 128)
                        continue;
                    // With alpha raised to full, a partly covered edge pixel is judged by its
                    // colour and not by its coverage.
                    colour.setAlpha(255);
                    if (WidgetRendering::sameOpaqueColour(colour, green))
                        ++count;
                }
            return count;
        };
        // Estimates the icon's right edge from the cap height, dropping the fraction: a cap height
        // of 8 gives 10 px after the padding.
        auto iconEnd = LocalBadge::horizontalPadding + static_cast<int>(QFontMetricsF(badge.font()).capHeight() * 1.3);
        EXPECT_GT(opaqueIn(LocalBadge::horizontalPadding, iconEnd), 5);
        EXPECT_GT(opaqueIn(iconEnd + LocalBadge::iconSpacing, image.width() - LocalBadge::horizontalPadding), 20);
    }
}

} // namespace
