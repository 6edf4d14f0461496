/*
 * Draws the tile from the symbol, category and size copied at construction, so the definition need
 * not outlive the widget. The colour is resolved from the current palette at each paint, which
 * lets a palette change show without any stored colour to refresh.
 */
#include "Components/WorkflowIcon.h"

#include "Components/Accessibility.h"
#include "Components/Palette.h"
#include "Components/SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

WorkflowIcon::WorkflowIcon(const Quillet::WorkflowDefinition& workflow, double size, QWidget* parent)
    : QWidget(parent), m_symbol(workflow.symbol), m_category(workflow.category), m_size(size)
{
    setObjectName(QStringLiteral("workflowIcon"));
    Accessibility::present(this, Accessibility::Presentation::hidden);
    setFixedSize(sizeHint());
}

WorkflowIcon::Geometry WorkflowIcon::geometry(double size) noexcept
{
    // Both measures scale with the tile: a size of 100 gives a 43 px symbol square and a 27 px
    // corner radius.
    return {0.43 * size, 0.27 * size};
}

QSize WorkflowIcon::sizeHint() const
{
    // Rounds up, so a tile of 30.5 px gets a 31 px widget and is not clipped.
    auto edge = static_cast<int>(std::ceil(m_size));
    return {edge, edge};
}

void WorkflowIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    auto shape = geometry(m_size);
    auto colour = Palette::category(m_category).resolved(palette());

    QRectF tile(0, 0, m_size, m_size);
    QColor tint = colour;
    // Only the copy is made faint; the symbol below uses the colour at its own opacity.
    tint.setAlphaF(static_cast<float>(tileOpacity));
    QPainterPath background;
    background.addRoundedRect(tile, shape.cornerRadius, shape.cornerRadius);
    painter.fillPath(background, tint);

    QRectF symbolFrame(0, 0, shape.symbolSize, shape.symbolSize);
    symbolFrame.moveCenter(tile.center());
    SymbolIcons::paint(painter, m_symbol, symbolFrame, colour);
}
