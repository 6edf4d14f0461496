/*
 * Shows one symbol at a fixed size, choosing its colour on each paint from the tint and the
 * current palette. The symbol, size and tint are set once, in the constructor.
 */
#include "Components/SymbolGlyph.h"

#include "Components/Accessibility.h"
#include "Components/Palette.h"
#include "Components/SymbolIcons.h"

#include <QPainter>

#include <cmath>

SymbolGlyph::SymbolGlyph(std::string symbol, double size, Tint tint, QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_size(size), m_tint(tint)
{
    Accessibility::present(this, Accessibility::Presentation::hidden);
    // Clicks go to the widget underneath, so a glyph placed on a control does not block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

QColor SymbolGlyph::colour() const
{
    switch (m_tint) {
    case Tint::accent:
        return Palette::accent().resolved(palette());
    case Tint::green:
        return Palette::green().resolved(palette());
    case Tint::secondary:
        return Palette::secondaryForeground(palette());
    }
    // Reached only by a value outside the enum, which is drawn as secondary.
    return Palette::secondaryForeground(palette());
}

QSize SymbolGlyph::sizeHint() const
{
    // Rounds up: 13.5 gives a 14 px square.
    auto edge = static_cast<int>(std::ceil(m_size));
    return {edge, edge};
}

void SymbolGlyph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    SymbolIcons::paint(painter, m_symbol, QRectF(0, 0, m_size, m_size), colour());
}
