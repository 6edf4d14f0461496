/*
 * Turns fixed colour triples and the widget's palette into the QColors that are drawn. An adaptive
 * colour picks its dark or light triple through appearanceOf(), which judges by the window colour
 * alone. The text colours come straight from the palette and need no such choice.
 */
#include "Components/Palette.h"

#include <QPalette>

namespace Palette {

namespace {

QColor opaque(Rgb rgb)
{
    return QColor::fromRgbF(
        static_cast<float>(rgb.red), static_cast<float>(rgb.green), static_cast<float>(rgb.blue), 1.0f);
}

// Matches the secondary label colour of common desktop themes (about half the text's strength).
constexpr double secondaryOpacity = 0.55;

} // namespace

Appearance appearanceOf(const QPalette& palette)
{
    // A lightness of exactly 0.5 counts as light.
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

Appearance resolvedAppearance(std::string_view appearance, const QPalette& systemPalette)
{
    // The comparison is exact, so "Dark" with a capital falls through to light.
    if (appearance == "dark")
        return Appearance::dark;
    if (appearance == "system")
        return appearanceOf(systemPalette);
    return Appearance::light;
}

QColor AdaptiveColor::resolved(Appearance appearance) const
{
    return opaque(appearance == Appearance::dark ? m_dark : m_light);
}

QColor AdaptiveColor::resolved(const QPalette& palette) const
{
    return resolved(appearanceOf(palette));
}

const AdaptiveColor& accent()
{
    // The dark triple comes first, then the light one; swapping them would still compile.
    static const AdaptiveColor color{{0.94, 0.65, 0.45}, {0.64, 0.30, 0.15}};
    return color;
}

const AdaptiveColor& green()
{
    static const AdaptiveColor color{{0.56, 0.77, 0.65}, {0.25, 0.48, 0.38}};
    return color;
}

const QColor& actionFill()
{
    // The same triple as the accent's light one, so the two should be changed together if they are
    // to keep matching.
    static const QColor color = opaque({0.64, 0.30, 0.15});
    return color;
}

QColor cream()
{
    return opaque({1.0, 0.96, 0.87});
}

AdaptiveColor category(Quillet::WorkflowCategory category)
{
    using Quillet::WorkflowCategory;
    switch (category) {
    case WorkflowCategory::pdf:
        return {{0.90, 0.63, 0.54}, {0.67, 0.36, 0.29}};
    case WorkflowCategory::images:
        return {{0.58, 0.77, 0.66}, {0.32, 0.47, 0.39}};
    case WorkflowCategory::files:
        return {{0.63, 0.72, 0.92}, {0.35, 0.43, 0.63}};
    case WorkflowCategory::media:
        return {{0.78, 0.64, 0.86}, {0.55, 0.37, 0.61}};
    case WorkflowCategory::documents:
        return {{0.84, 0.75, 0.52}, {0.55, 0.45, 0.24}};
    }
    // Reached only by a value outside the cases above; it gets the colours of documents.
    return {{0.84, 0.75, 0.52}, {0.55, 0.45, 0.24}};
}

QColor secondaryForeground(const QPalette& palette)
{
    return foreground(palette, secondaryOpacity);
}

QColor foreground(const QPalette& palette, double opacity)
{
    QColor color = palette.color(QPalette::WindowText);
    // Multiplies the colour's own alpha instead of replacing it: text at 0.8 with an opacity of
    // 0.55 ends at 0.44.
    color.setAlphaF(static_cast<float>(opacity * color.alphaF()));
    return color;
}

} // namespace Palette
