/*
 * Checks how colours are chosen for light and dark appearance. An appearance comes either from the
 * lightness of a palette's window colour or from a named setting with the system palette behind
 * it. Adaptive colours then resolve to one of two fixed triples, while a few others are the same
 * everywhere. The tests pin the triples as numbers, so a change to a colour in the palette code
 * has to be made here as well.
 */
#include "Components/Palette.h"

#include "App/Support/WidgetRendering.h"

#include <gtest/gtest.h>

namespace {

using Palette::Appearance;
using Palette::Rgb;
using Quillet::WorkflowCategory;

// Compares a resolved colour with its expected triple and requires it to be fully opaque and
// stored as RGB. QColor keeps each channel in 16 bits, so a value such as 0.94 comes back slightly
// rounded and needs the small tolerance.
void expectRgb(const QColor& colour, Rgb expected)
{
    EXPECT_NEAR(colour.redF(), expected.red, 1e-4);
    EXPECT_NEAR(colour.greenF(), expected.green, 1e-4);
    EXPECT_NEAR(colour.blueF(), expected.blue, 1e-4);
    EXPECT_EQ(colour.alphaF(), 1.0);
    EXPECT_EQ(colour.spec(), QColor::Rgb);
}

TEST(Palette, appearanceFollowsTheWindowColourOfThePalette)
{
    EXPECT_EQ(Palette::appearanceOf(WidgetRendering::lightPalette()), Appearance::light);
    EXPECT_EQ(Palette::appearanceOf(WidgetRendering::darkPalette()), Appearance::dark);

    // Lightness 0.5 is the first light value.
    QPalette middle;
    middle.setColor(QPalette::Window, QColor::fromHslF(0, 0, 0.5f));
    EXPECT_EQ(Palette::appearanceOf(middle), Appearance::light);
    // 0.49 sits just under the limit, so together with 0.5 above it pins the switch to that narrow
    // gap.
    middle.setColor(QPalette::Window, QColor::fromHslF(0, 0, 0.49f));
    EXPECT_EQ(Palette::appearanceOf(middle), Appearance::dark);
}

TEST(Palette, namedAppearanceFallsBackToLightWhenItMatchesNeither)
{
    struct Case
    {
        const char* name;
        const char* appearance;
        QPalette system;
        Appearance expected;
    };
    // The unmatched words are paired with a dark system palette, so their light result can only
    // come from the fallback and not from following the system. Only "system" looks at the
    // palette.
    const std::vector<Case> cases = {
        {"darkOverLightSystem", "dark", WidgetRendering::lightPalette(), Appearance::dark},
        {"lightOverDarkSystem", "light", WidgetRendering::darkPalette(), Appearance::light},
        {"systemDark", "system", WidgetRendering::darkPalette(), Appearance::dark},
        {"systemLight", "system", WidgetRendering::lightPalette(), Appearance::light},
        {"unknownWordOverDarkSystem", "high-contrast", WidgetRendering::darkPalette(), Appearance::light},
        {"emptyOverDarkSystem", "", WidgetRendering::darkPalette(), Appearance::light},
        {"caseMatters", "Dark", WidgetRendering::darkPalette(), Appearance::light},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Palette::resolvedAppearance(c.appearance, c.system), c.expected) << c.name;
}

TEST(Palette, accentResolvesToItsTriplePerAppearance)
{
    expectRgb(Palette::accent().resolved(Appearance::dark), {0.94, 0.65, 0.45});
    expectRgb(Palette::accent().resolved(Appearance::light), {0.64, 0.30, 0.15});
    // Resolving with a palette must give the same triple as resolving with the appearance that
    // palette stands for.
    expectRgb(Palette::accent().resolved(WidgetRendering::darkPalette()), {0.94, 0.65, 0.45});
    expectRgb(Palette::accent().resolved(WidgetRendering::lightPalette()), {0.64, 0.30, 0.15});
    expectRgb(Palette::green().resolved(Appearance::dark), {0.56, 0.77, 0.65});
    expectRgb(Palette::green().resolved(Appearance::light), {0.25, 0.48, 0.38});
}

TEST(Palette, actionFillIsTheSameInEveryAppearance)
{
    // The fill takes no appearance and equals the accent's light triple, so changing that accent
    // alone would make the two differ.
    expectRgb(Palette::actionFill(), {0.64, 0.30, 0.15});
    expectRgb(Palette::cream(), {1.0, 0.96, 0.87});
}

TEST(Palette, categoryColoursMatchTheirTable)
{
    struct Case
    {
        WorkflowCategory category;
        Rgb dark;
        Rgb light;
    };
    const std::vector<Case> cases = {
        {WorkflowCategory::pdf, {0.90, 0.63, 0.54}, {0.67, 0.36, 0.29}},
        {WorkflowCategory::images, {0.58, 0.77, 0.66}, {0.32, 0.47, 0.39}},
        {WorkflowCategory::files, {0.63, 0.72, 0.92}, {0.35, 0.43, 0.63}},
        {WorkflowCategory::media, {0.78, 0.64, 0.86}, {0.55, 0.37, 0.61}},
        {WorkflowCategory::documents, {0.84, 0.75, 0.52}, {0.55, 0.45, 0.24}},
    };
    // A category added without a row here fails at this line, before the loop could pass without
    // having checked it.
    ASSERT_EQ(cases.size(), Quillet::allWorkflowCategories().size());
    for (const auto& c : cases) {
        // Failures inside expectRgb report the same lines for each row, so the trace adds the
        // category's name to tell them apart.
        SCOPED_TRACE(std::string(Quillet::displayName(c.category)));
        auto colour = Palette::category(c.category);
        expectRgb(colour.resolved(Appearance::dark), c.dark);
        expectRgb(colour.resolved(Appearance::light), c.light);
    }
}

TEST(Palette, secondaryForegroundIsTheTextColourWeakened)
{
    auto colour = Palette::secondaryForeground(WidgetRendering::darkPalette());
    // rgb() ignores the colour's own alpha, so this compares only the white text colour. The
    // weakening is checked separately through the alpha, as a range and not an exact value.
    EXPECT_EQ(colour.rgb(), QColor(255, 255, 255).rgb());
    EXPECT_GT(colour.alphaF(), 0.3);
    EXPECT_LT(colour.alphaF(), 0.8);
    // foreground() takes the opacity from its caller, and the tolerance covers the rounding of the
    // stored alpha.
    EXPECT_NEAR(Palette::foreground(WidgetRendering::lightPalette(), 0.07).alphaF(), 0.07, 1e-3);
}

} // namespace
