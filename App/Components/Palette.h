#pragma once

#include "Catalog/Catalog.h"

#include <QColor>

#include <string_view>

class QPalette;

// The shared colours. An adaptive colour holds a dark and a light sRGB triple and is resolved at paint time
// from the palette the widget is drawn with, so it follows an appearance change without rebuilding anything.
namespace Palette {

enum class Appearance { light, dark };

// A palette whose window colour has a lightness below 0.5 is dark; every other palette is light.
Appearance appearanceOf(const QPalette& palette);
// The appearance words of the settings: "dark" and "light" name themselves, "system" follows the palette;
// any other word matches neither appearance and resolves to light.
Appearance resolvedAppearance(std::string_view appearance, const QPalette& systemPalette);

struct Rgb
{
    double red = 0;
    double green = 0;
    double blue = 0;

    bool operator==(const Rgb&) const = default;
};

class AdaptiveColor
{
public:
    constexpr AdaptiveColor(Rgb dark, Rgb light) noexcept : m_dark(dark), m_light(light) { }

    // Fully opaque sRGB.
    QColor resolved(Appearance appearance) const;
    QColor resolved(const QPalette& palette) const;

    Rgb dark() const noexcept { return m_dark; }
    Rgb light() const noexcept { return m_light; }

    bool operator==(const AdaptiveColor&) const = default;

private:
    Rgb m_dark;
    Rgb m_light;
};

// Shared for the life of the process; safe to read from any thread.
const AdaptiveColor& accent();
const AdaptiveColor& green();
// The same in every appearance.
const QColor& actionFill();
// The mark's fixed cream.
QColor cream();
// A new value on every call.
AdaptiveColor category(Quillet::WorkflowCategory category);

// The palette's text colour at a reduced opacity: the second level of the text hierarchy.
QColor secondaryForeground(const QPalette& palette);
// The palette's text colour at the given opacity, for hairlines and tints.
QColor foreground(const QPalette& palette, double opacity);

} // namespace Palette
