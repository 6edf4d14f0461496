/*
 * Checks a small heading label that passes its English title through a translator, turns the
 * result into capitals, and then shows that text, paints it and reports it to accessibility. The
 * text tests compare strings, and one of them sends a language change event to make an existing
 * label translate again. The painting tests render the label into an image and measure pixels: the
 * strongest ink for colour under a light and a dark palette, and the rows with ink for height. A
 * local Spanish table serves as the translator where a test needs one.
 */
#include "Components/Eyebrow.h"

#include "App/Support/WidgetRendering.h"
#include "Components/Palette.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

// Stands in for the translation table: a few entries, English otherwise.
Translator spanish()
{
    // The table is static, so the returned lambda reaches it without a capture and stays valid
    // after this function returns. std::less<> lets find take the string_view without building a
    // string first.
    static const std::map<std::string, std::string, std::less<>> table = {
        {"Your workbench", "Tu mesa de trabajo"},
        {"Straße", "straße"},
    };
    return [](std::string_view english) {
        auto found = table.find(english);
        return found == table.end() ? std::string(english) : found->second;
    };
}

TEST(Eyebrow, showsTheTranslationInCapitals)
{
    struct Case
    {
        const char* name;
        const char* title;
        Translator translate;
        QString expected;
    };
    // The Spanish rows also fix the order of the steps. The table holds "Your workbench" but not
    // "YOUR WORKBENCH", so capitals before the lookup would miss the entry and leave the English.
    // "Straße" becomes "straße" in the table and only then STRASSE.
    const std::vector<Case> cases = {
        {"english", "Your workbench", identityTranslator(), QStringLiteral("YOUR WORKBENCH")},
        {"spanishTranslatesFirst", "Your workbench", spanish(), QStringLiteral("TU MESA DE TRABAJO")},
        {"untranslatedStaysEnglish", "Recent activity", spanish(), QStringLiteral("RECENT ACTIVITY")},
        {"accentsUpperCase", "Qué tal", identityTranslator(), QString::fromUtf8("QUÉ TAL")},
        {"sharpSBecomesTwoLetters", "Straße", spanish(), QStringLiteral("STRASSE")},
        {"emptyTranslatorIsIdentity", "Your workbench", Translator(), QStringLiteral("YOUR WORKBENCH")},
    };
    for (const auto& c : cases) {
        Eyebrow eyebrow(c.title, c.translate);
        EXPECT_EQ(eyebrow.text(), c.expected) << c.name;
        // The English title keeps its own case and language, because it is the key a later
        // translation looks up.
        EXPECT_EQ(eyebrow.englishTitle(), c.title) << c.name;
    }
}

TEST(Eyebrow, translatesAgainWhenTheLanguageChanges)
{
    std::string language = "en";
    // The lambda holds the language by reference, so assigning to the variable changes what the
    // next lookup returns. The variable is declared before the label and therefore outlives it.
    Eyebrow eyebrow("Your workbench",
        [&language](std::string_view english) { return language == "es" ? spanish()(english) : std::string(english); });
    EXPECT_EQ(eyebrow.text(), QStringLiteral("YOUR WORKBENCH"));
    language = "es";
    QEvent change(QEvent::LanguageChange);
    // sendEvent delivers before it returns, so the new text can be checked at once without running
    // an event loop.
    QCoreApplication::sendEvent(&eyebrow, &change);
    EXPECT_EQ(eyebrow.text(), QStringLiteral("TU MESA DE TRABAJO"));
}

TEST(Eyebrow, isAPlainTextHeadingInTheSmallSemiboldFont)
{
    // The title carries markup on purpose: as plain text the tags are ordinary characters, so they
    // are capitalised with the rest and <b> turns into <B>.
    Eyebrow eyebrow("<b>Your</b> workbench");
    EXPECT_EQ(eyebrow.objectName(), QStringLiteral("eyebrow"));
    EXPECT_EQ(eyebrow.textFormat(), Qt::PlainText);
    EXPECT_EQ(eyebrow.font().pixelSize(), 10);
    EXPECT_EQ(eyebrow.font().weight(), QFont::DemiBold);
    // Absolute spacing is measured in pixels. 1.6 px is 102.4 steps, so the stored value can be
    // 102 / 64 = 1.594, which lies within the one step allowed.
    EXPECT_EQ(eyebrow.font().letterSpacingType(), QFont::AbsoluteSpacing);
    // Qt keeps spacing in 1/64 px steps.
    EXPECT_NEAR(eyebrow.font().letterSpacing(), 1.6, 1.0 / 64);

    auto* interface = QAccessible::queryAccessibleInterface(&eyebrow);
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->role(), QAccessible::Heading);
    EXPECT_EQ(interface->text(QAccessible::Name), QStringLiteral("<B>YOUR</B> WORKBENCH"));
}

TEST(Eyebrow, paintsInTheSecondaryTextColour)
{
    for (const auto& palette : {WidgetRendering::lightPalette(), WidgetRendering::darkPalette()}) {
        Eyebrow eyebrow("Your workbench");
        eyebrow.setPalette(palette);
        eyebrow.resize(eyebrow.sizeHint());
        auto window = palette.color(QPalette::Window);
        QImage image(eyebrow.size(), QImage::Format_RGB32);
        image.fill(window);
        // DrawChildren alone leaves out the widget's own background, so the text blends straight
        // onto the window colour filled in above.
        eyebrow.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);

        // The strongest ink reaches the secondary colour over the window, never the full text colour.
        auto secondary = Palette::secondaryForeground(palette);
        // Ordinary blending of a translucent colour over an opaque one: black at half alpha over
        // white would give 1 + 0.5 * (0 - 1) = 0.5.
        auto expected = window.redF() + secondary.alphaF() * (secondary.redF() - window.redF());
        double strongest = window.redF();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                auto red = image.pixelColor(x, y).redF();
                // Distance from the window colour is compared, not brightness, so the same loop
                // works for ink darker or lighter than its background.
                if (std::abs(red - window.redF()) > std::abs(strongest - window.redF()))
                    strongest = red;
            }
        EXPECT_NEAR(strongest, expected, 0.06);
    }
}

// Spanish headings put accents on capitals; the label is tall enough for them and they are drawn whole: the
// rendered heading's ink is as tall as the text's ink in the font.
TEST(Eyebrow, holdsTheAccentsOfCapitalLetters)
{
    // Counts the rows from the first with ink to the last, both included, so a gap between an
    // accent and its letter counts too. Ink in rows 3 to 9 gives 7; a blank image gives 0.
    const auto inkRows = [](const QImage& image) {
        int first = -1;
        int last = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > 0) {
                    first = first < 0 ? y : first;
                    last = y;
                    break;
                }
        return first < 0 ? 0 : last - first + 1;
    };
    for (const char* word : {"más", "día", "tú"}) {
        Eyebrow heading(word);
        const QFontMetrics metrics(heading.font());
        const QRect ink = metrics.tightBoundingRect(heading.text());
        // The ink rectangle is relative to the baseline, with negative values above it, so -top is
        // the height above the baseline. If an accent reached 12 px up in a font with an ascent of
        // 10, the label would need 12 plus the descent.
        EXPECT_GE(heading.sizeHint().height(), std::max(metrics.ascent(), -ink.top()) + metrics.descent()) << word;
        EXPECT_GE(inkRows(WidgetRendering::render(heading)), ink.height()) << word;
    }
}

} // namespace
